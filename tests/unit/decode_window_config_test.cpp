/*
 * Feeds JSON to decode_window_config and checks either the fields of the resulting WindowConfig or
 * the exact text of the decode error. Accepted inputs pin down the defaults for absent keys, the
 * two spellings of multi-word keys and the handling of null. Refused inputs go through error_of,
 * so a change of wording in an error message fails here as surely as a change of behaviour.
 */
#include <gtest/gtest.h>

#include "settings/window_config_decode.h"
#include "support/decode_error.h"

namespace wenk {
namespace {

using Json = nlohmann::json;

// The text is parsed before the decoder is called, so it must be well-formed JSON; a syntax error
// would throw here instead of coming back as a decode error.
std::string error_of(const char* text) { return testing_support::decode_error_of(decode_window_config, Json::parse(text)); }

TEST(DecodeWindowConfig, EmptyObjectTakesDefaults) {
  const WindowConfig c = decode_window_config(Json::object());
  EXPECT_EQ(c.label, "main");
  EXPECT_EQ(c.url, "index.html");
  EXPECT_EQ(c.title, "Quelm App");
  EXPECT_EQ(c.width, 800);
  EXPECT_EQ(c.height, 600);
  EXPECT_TRUE(c.fileDropEnabled && c.resizable && c.maximizable && c.minimizable && c.closable && c.focus &&
              c.visible && c.decorations);
  EXPECT_FALSE(c.center || c.fullscreen || c.transparent || c.maximized || c.alwaysOnTop || c.contentProtected ||
               c.skipTaskbar || c.hiddenTitle || c.acceptFirstMouse);
  // These are tested for presence, not value: a userAgent holding an empty string would count as
  // set and fail.
  EXPECT_FALSE(c.userAgent || c.x || c.y || c.minWidth || c.minHeight || c.maxWidth || c.maxHeight || c.theme ||
               c.tabbingIdentifier || c.additionalBrowserArgs);
  EXPECT_EQ(c.titleBarStyle, "visible");
}

// The two documents differ only in how multi-word keys are spelled; keys such as label and width
// have one form. Each value checked in the loop differs from its default, so a key that was
// accepted but ignored would show up.
TEST(DecodeWindowConfig, EveryFieldInBothSpellings) {
  const WindowConfig camel = decode_window_config(Json::parse(R"({
    "label":"second","url":"https://a.example/","userAgent":"UA","fileDropEnabled":false,"center":true,
    "x":1.5,"y":2,"width":350,"height":650,"minWidth":10,"minHeight":11,"maxWidth":1000,"maxHeight":1001,
    "resizable":false,"maximizable":false,"minimizable":false,"closable":false,"title":"T","fullscreen":true,
    "focus":false,"transparent":true,"maximized":true,"visible":false,"decorations":false,"alwaysOnTop":true,
    "contentProtected":true,"skipTaskbar":true,"theme":"DARK","titleBarStyle":"Overlay","hiddenTitle":true,
    "acceptFirstMouse":true,"tabbingIdentifier":"tab","additionalBrowserArgs":"--x"})"));
  const WindowConfig kebab = decode_window_config(Json::parse(R"({
    "label":"second","url":"https://a.example/","user-agent":"UA","file-drop-enabled":false,"center":true,
    "x":1.5,"y":2,"width":350,"height":650,"min-width":10,"min-height":11,"max-width":1000,"max-height":1001,
    "resizable":false,"maximizable":false,"minimizable":false,"closable":false,"title":"T","fullscreen":true,
    "focus":false,"transparent":true,"maximized":true,"visible":false,"decorations":false,"always-on-top":true,
    "content-protected":true,"skip-taskbar":true,"theme":"DARK","title-bar-style":"Overlay","hidden-title":true,
    "accept-first-mouse":true,"tabbing-identifier":"tab","additional-browser-args":"--x"})"));
  for (const WindowConfig* c : {&camel, &kebab}) {
    EXPECT_EQ(c->label, "second");
    EXPECT_EQ(c->userAgent, "UA");
    EXPECT_FALSE(c->fileDropEnabled);
    EXPECT_EQ(c->x, 1.5);
    EXPECT_EQ(c->y, 2);
    EXPECT_EQ(c->width, 350);
    EXPECT_EQ(c->minWidth, 10);
    EXPECT_EQ(c->minHeight, 11);
    EXPECT_EQ(c->maxWidth, 1000);
    EXPECT_EQ(c->maxHeight, 1001);
    EXPECT_TRUE(c->alwaysOnTop && c->contentProtected && c->skipTaskbar && c->hiddenTitle && c->acceptFirstMouse);
    EXPECT_FALSE(c->visible || c->decorations || c->focus);
    // The input was "DARK" and "Overlay": both values are matched in any case and stored in lower
    // case.
    EXPECT_EQ(c->theme, "dark");
    EXPECT_EQ(c->titleBarStyle, "overlay");
    EXPECT_EQ(c->tabbingIdentifier, "tab");
    EXPECT_EQ(c->additionalBrowserArgs, "--x");
  }
}

// Null means absent for an optional field, while an unrecognised titleBarStyle falls back to
// "visible" instead of being refused.
TEST(DecodeWindowConfig, NullableAndStyleValues) {
  const WindowConfig c = decode_window_config(
      Json::parse(R"({"userAgent":null,"x":null,"theme":"blue","titleBarStyle":"whatever"})"));
  EXPECT_FALSE(c.userAgent || c.x);
  EXPECT_EQ(c.theme, "blue");  // anything but "dark" is the light theme
  EXPECT_EQ(c.titleBarStyle, "visible");
}

TEST(DecodeWindowConfig, RefusedInputs) {
  // Keys are case-sensitive, so this matches neither alwaysOnTop nor always-on-top and is refused.
  const std::string unknown = error_of(R"({"alwaysontop":true})");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(unknown.rfind("unknown field `alwaysontop`, expected one of `label`, `url`, `userAgent`, `user-agent`, ", 0),
            0u)
      << unknown;
  EXPECT_NE(unknown.find("`tabbingIdentifier`, `tabbing-identifier`, `additionalBrowserArgs`, "
                         "`additional-browser-args`"),
            std::string::npos);
  // Null is refused for width, which has a default, though x accepts it. The two spellings of
  // alwaysOnTop are distinct keys to the JSON parser but one field to the decoder, hence the
  // duplicate error.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"width":"wide"})", R"(invalid type: string "wide", expected f64)"},
      {R"({"width":null})", "invalid type: null, expected f64"},
      {R"({"resizable":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"title":null})", "invalid type: null, expected a string"},
      {R"({"titleBarStyle":null})", "invalid type: null, expected a string"},
      {R"({"always-on-top":true,"alwaysOnTop":true})", "duplicate field `alwaysOnTop`"},
      {R"("main")", R"(invalid type: string "main", expected struct WindowConfig)"},
  };
  for (const auto& [input, text] : cases) EXPECT_EQ(error_of(input), text) << input;
}

}  // namespace
}  // namespace wenk
