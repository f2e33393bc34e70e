/*
 * Turns a JSON object into a WindowConfig. The member names are first held against one list of
 * accepted spellings, then each field is read by its camelCase name, with the kebab-case alias
 * passed along where the name has more than one word. Fields start from the struct's own defaults,
 * so those are written down only in window_config.h. The theme and the title bar style are also
 * normalised on the way in.
 */
#include "settings/window_config_decode.h"

#include <algorithm>
#include <iterator>

#include "common/text/ascii.h"

namespace wenk {
namespace {

using decode::ObjectReader;

// Every accepted member name, each camelCase name followed by its kebab-case alias.
constexpr std::string_view kAccepted[] = {
    "label",          "url",
    "userAgent",      "user-agent",
    "fileDropEnabled", "file-drop-enabled",
    "center",         "x",
    "y",              "width",
    "height",         "minWidth",
    "min-width",      "minHeight",
    "min-height",     "maxWidth",
    "max-width",      "maxHeight",
    "max-height",     "resizable",
    "maximizable",    "minimizable",
    "closable",       "title",
    "fullscreen",     "focus",
    "transparent",    "maximized",
    "visible",        "decorations",
    "alwaysOnTop",    "always-on-top",
    "contentProtected", "content-protected",
    "skipTaskbar",    "skip-taskbar",
    "theme",          "titleBarStyle",
    "title-bar-style", "hiddenTitle",
    "hidden-title",   "acceptFirstMouse",
    "accept-first-mouse", "tabbingIdentifier",
    "tabbing-identifier", "additionalBrowserArgs",
    "additional-browser-args"};
// 33 members plus 14 kebab-case aliases, since single-word names have no alias. A new member needs
// its entry here, this sum and its read in decode_window_config changed together. Only the count
// is checked, so a misspelt name still compiles.
static_assert(std::size(kAccepted) == 33 + 14);

// "transparent" and "overlay" name those styles; anything else is the visible style.
std::string title_bar_style(const std::string& text) {
  // Compared in lower case, so "Overlay" gives "overlay", while "Visible" and an unknown word both
  // give "visible".
  const std::string lower = ascii_lower(text);
  return lower == "transparent" || lower == "overlay" ? lower : "visible";
}

}  // namespace

WindowConfig decode_window_config(const nlohmann::json& value) {
  const ObjectReader r(value, decode::Decoder<WindowConfig>::expected);
  // Looks at the names before any value is read; an alias missing from kAccepted would count as
  // unknown here even though a read below names it.
  r.deny_unknown(kAccepted);
  WindowConfig c;
  // `c` still holds the struct's default at this point, and that is what goes in as the fallback;
  // the same pattern serves every value_or below.
  c.label = r.value_or<std::string>("label", c.label);
  c.url = r.value_or<std::string>("url", c.url);
  c.userAgent = r.optional<std::string>("userAgent", {"user-agent"});
  c.fileDropEnabled = r.value_or<bool>("fileDropEnabled", c.fileDropEnabled, {"file-drop-enabled"});
  c.center = r.value_or<bool>("center", c.center);
  // Stays without a value when not given, so a caller can tell "no position" from a position of 0.
  c.x = r.optional<double>("x");
  c.y = r.optional<double>("y");
  c.width = r.value_or<double>("width", c.width);
  c.height = r.value_or<double>("height", c.height);
  c.minWidth = r.optional<double>("minWidth", {"min-width"});
  c.minHeight = r.optional<double>("minHeight", {"min-height"});
  c.maxWidth = r.optional<double>("maxWidth", {"max-width"});
  c.maxHeight = r.optional<double>("maxHeight", {"max-height"});
  c.resizable = r.value_or<bool>("resizable", c.resizable);
  c.maximizable = r.value_or<bool>("maximizable", c.maximizable);
  c.minimizable = r.value_or<bool>("minimizable", c.minimizable);
  c.closable = r.value_or<bool>("closable", c.closable);
  c.title = r.value_or<std::string>("title", c.title);
  c.fullscreen = r.value_or<bool>("fullscreen", c.fullscreen);
  c.focus = r.value_or<bool>("focus", c.focus);
  c.transparent = r.value_or<bool>("transparent", c.transparent);
  c.maximized = r.value_or<bool>("maximized", c.maximized);
  c.visible = r.value_or<bool>("visible", c.visible);
  c.decorations = r.value_or<bool>("decorations", c.decorations);
  c.alwaysOnTop = r.value_or<bool>("alwaysOnTop", c.alwaysOnTop, {"always-on-top"});
  c.contentProtected = r.value_or<bool>("contentProtected", c.contentProtected, {"content-protected"});
  c.skipTaskbar = r.value_or<bool>("skipTaskbar", c.skipTaskbar, {"skip-taskbar"});
  // Lower-cased so that "Dark" and "dark" compare equal later. Other words are kept as they are,
  // unlike the title bar style, and an absent theme stays empty.
  if (auto theme = r.optional<std::string>("theme")) c.theme = ascii_lower(*theme);
  // The fallback "visible" runs through title_bar_style too and comes out unchanged.
  c.titleBarStyle = title_bar_style(r.value_or<std::string>("titleBarStyle", c.titleBarStyle, {"title-bar-style"}));
  c.hiddenTitle = r.value_or<bool>("hiddenTitle", c.hiddenTitle, {"hidden-title"});
  c.acceptFirstMouse = r.value_or<bool>("acceptFirstMouse", c.acceptFirstMouse, {"accept-first-mouse"});
  c.tabbingIdentifier = r.optional<std::string>("tabbingIdentifier", {"tabbing-identifier"});
  c.additionalBrowserArgs = r.optional<std::string>("additionalBrowserArgs", {"additional-browser-args"});
  return c;
}

}  // namespace wenk
