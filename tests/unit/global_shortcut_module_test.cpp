/*
 * Drives the GlobalShortcut module as a page would: a JSON message is decoded through the router,
 * the resulting task runs, and the script it answers with is compared. The fixture shares one fake
 * platform and one recording sink among its helpers. The platform's hotkey_grabs shows which
 * combinations are held, taken elsewhere or waiting, and the sink collects the scripts that key
 * presses send to windows. With defer set, a grab stays undecided until settle() is called, so
 * tests can look at the state in between.
 */
#include <gtest/gtest.h>

#include "bridge/answer_script.h"
#include "bridge/module_call.h"
#include "modules/global_shortcut/shortcut_message.h"
#include "modules/global_shortcut/shortcut_module.h"
#include "support/decode_error.h"
#include "support/fake_platform.h"

namespace wenk::modules::global_shortcut {
namespace {

using platform::Key;
using platform::KeyCombination;
using testing::AnswerProbe;
using testing::FakePlatform;
using testing::RecordingSink;
using Json = nlohmann::json;

// These must equal what the parser makes of the texts used below, because presses and lookups in
// held go by combination. Space is therefore a character key with U' ', while F4 carries the
// character 0.
constexpr KeyCombination kCtrlShiftK{KeyCombination::kControl | KeyCombination::kShift, Key::kCharacter, U'k'};
constexpr KeyCombination kAltF4{KeyCombination::kAlt, platform::function_key(4), 0};
constexpr KeyCombination kSuperSpace{KeyCombination::kSuper, Key::kCharacter, U' '};

// Gives the decoder's error text, or "<decoded>" when the message is accepted, so one table can
// hold both outcomes.
std::string decode_error(const Json& message) { return testing_support::decode_error_of(decode_shortcut_message, message); }

// Only the decoder runs here. Shortcut texts are not parsed at this stage, so a message fails for
// its shape: an absent field, a wrong type, a handler outside u32 or an unknown command.
TEST(GlobalShortcutMessage, DecodeTexts) {
  const struct {
    Json message;
    std::string text;
  } cases[] = {
      {{{"cmd", "register"}, {"handler", 1}}, "missing field `shortcut`"},
      {{{"cmd", "register"}, {"shortcut", "a"}}, "missing field `handler`"},
      {{{"cmd", "register"}, {"shortcut", "a"}, {"handler", -1}}, "invalid value: integer `-1`, expected u32"},
      {{{"cmd", "registerAll"}, {"shortcuts", "a"}, {"handler", 1}}, "invalid type: string \"a\", expected a sequence"},
      {{{"cmd", "unregister"}, {"shortcut", 3}}, "invalid type: integer `3`, expected a string"},
      {{{"cmd", "isRegistered"}}, "missing field `shortcut`"},
      {{{"cmd", "unregisterAll"}}, "<decoded>"},
      {{{"cmd", "grab"}},
       "unknown variant `grab`, expected one of `register`, `registerAll`, `unregister`, `unregisterAll`, "
       "`isRegistered`"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.message), c.text) << c.message.dump();
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own router,
// platform, windows and sink.
class GlobalShortcutModule : public ::testing::Test {
 protected:
  // The body runs after all members are initialised, so platform and presses are ready although
  // they are declared further down. The module gets the same sink that press() reads.
  GlobalShortcutModule() { register_global_shortcut_module(router, {platform, presses}); }

  // A call from `window` as the dispatcher makes it; key grabs belong on the user-interface
  // thread, where every task of the module runs.
  AnswerProbe call(const Json& message, const testing::FakeWindow& window) {
    // A returned probe still shows an answer that comes later: AnswersWaitForTheDesktop reads the
    // same one before and after settle().
    AnswerProbe probe;
    // The window given here is the one a registered shortcut later calls back, which is how tests
    // tell main and second apart.
    const bridge::CallContext caller{window.id(), window.label(), "quelm://localhost/"};
    const auto task = bridge::decode_module_call(router, caller, {{"module", "GlobalShortcut"}, {"message", message}});
    EXPECT_EQ(task.runs_on(), bridge::RunsOn::ui_thread);
    task(probe.answer);
    return probe;
  }
  AnswerProbe call(const Json& message) { return call(message, main); }
  // The scripts one press delivered, as (window, script).
  std::vector<std::pair<bridge::WindowId, std::string>> press(const KeyCombination& keys) {
    // Leaves just the scripts of this press. Without the clearing, a second press in the same test
    // would return the first one's script as well.
    presses->windows.clear();
    presses->scripts.clear();
    platform.hotkey_grabs.press(keys);
    std::vector<std::pair<bridge::WindowId, std::string>> out;
    // The sink's two lists run in parallel: entry i of windows is the target of entry i of
    // scripts.
    for (std::size_t i = 0; i < presses->scripts.size(); ++i) out.emplace_back(presses->windows[i], presses->scripts[i]);
    return out;
  }
  static std::pair<bridge::WindowId, std::string> handler_call(bridge::WindowId window, std::uint32_t handler,
                                                               const std::string& text) {
    // The handler receives the shortcut text as its argument, so an expected call names the
    // window, the handler number and the exact text.
    return {window, bridge::callback_script(handler, text)};
  }

  bridge::Router router;
  FakePlatform platform;
  std::shared_ptr<RecordingSink> presses = std::make_shared<RecordingSink>();
  // The window references come from platform, so they have to be declared after it: members are
  // initialised in order of declaration.
  testing::FakeWindow& main = platform.add_window("main");
  testing::FakeWindow& second = platform.add_window("quelm");
};

TEST_F(GlobalShortcutModule, PressesCallTheRegisteringWindowWithTheTextAsSent) {
  EXPECT_EQ(call({{"cmd", "register"}, {"shortcut", "ctrl+shift+k"}, {"handler", 7}}).script(), AnswerProbe::ok(nullptr));
  // The blanks are deliberate: they do not stop the grab of Alt+F4, yet the handler must get " Alt
  // + F4" back unchanged.
  EXPECT_EQ(call({{"cmd", "register"}, {"shortcut", " Alt + F4"}, {"handler", 9}}, second).script(),
            AnswerProbe::ok(nullptr));
  // Comparing the whole list also proves that the other window received nothing.
  EXPECT_EQ(press(kCtrlShiftK), (std::vector{handler_call(main.id(), 7, "ctrl+shift+k")}));
  EXPECT_EQ(press(kAltF4), (std::vector{handler_call(second.id(), 9, " Alt + F4")}));
  EXPECT_EQ(press(kCtrlShiftK), (std::vector{handler_call(main.id(), 7, "ctrl+shift+k")})) << "every press calls";
}

// isRegistered parses its text, so any spelling of the keys matches and a malformed text is
// answered with the parse error. unregister compares texts, so even "not a shortcut" is answered
// with success.
TEST_F(GlobalShortcutModule, IsRegisteredAsksByCombinationUnregisterByExactText) {
  call({{"cmd", "register"}, {"shortcut", "ctrl+shift+k"}, {"handler", 7}});
  for (const char* text : {"ctrl+shift+k", "Shift+Ctrl+K", "CommandOrControl+Shift+KeyK"}) {
    EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", text}}).script(), AnswerProbe::ok(true)) << text;
  }
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "ctrl+k"}}).script(), AnswerProbe::ok(false));
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "ctrl++k"}}).script(),
            AnswerProbe::failed("[AcceleratorParseError]: Unexpected empty token while parsing accelerator"));

  // Another text for the same keys, or one never registered: nothing happens.
  for (const char* text : {"Shift+Ctrl+K", "alt+x", "not a shortcut"}) {
    EXPECT_EQ(call({{"cmd", "unregister"}, {"shortcut", text}}).script(), AnswerProbe::ok(nullptr)) << text;
    // Checked after each text, so a failure names the spelling that wrongly released the keys.
    EXPECT_TRUE(platform.hotkey_grabs.held.count(kCtrlShiftK)) << text;
  }
  EXPECT_EQ(call({{"cmd", "unregister"}, {"shortcut", "ctrl+shift+k"}}).script(), AnswerProbe::ok(nullptr));
  EXPECT_FALSE(platform.hotkey_grabs.held.count(kCtrlShiftK));
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "ctrl+shift+k"}}).script(), AnswerProbe::ok(false));
}

TEST_F(GlobalShortcutModule, RefusalsRegisterNothing) {
  // Marks Alt+F4 as held by another program. The other three rows fail while parsing, before the
  // keys matter.
  platform.hotkey_grabs.taken.insert(kAltF4);
  const struct {
    const char* shortcut;
    std::string text;
  } cases[] = {
      {"ctrl++k", "[AcceleratorParseError]: Unexpected empty token while parsing accelerator"},
      {"ctrl+k+j", "[AcceleratorParseError]: Unexpected accelerator string format: \"ctrl+k+j\""},
      {"ctrl+blob", "[AcceleratorParseError]: Couldn't identify \"blob\" as a valid `KeyCode`"},
      {"Alt+F4", "hotkey already registered: " + testing::FakeHotkeys::describe(kAltF4)},  // held by another program
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call({{"cmd", "register"}, {"shortcut", c.shortcut}, {"handler", 1}}).script(), AnswerProbe::failed(c.text));
  }
  EXPECT_TRUE(platform.hotkey_grabs.held.empty());
  // Keys taken by another program do not count as registered: the answer covers what this module
  // holds, not whether the keys are free.
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "Alt+F4"}}).script(), AnswerProbe::ok(false));
}

// Without Ctrl, Alt or Super a page could take typed keys from every program and read them.
TEST_F(GlobalShortcutModule, KeysThatTypeOrEditTextNeedCtrlAltOrSuper) {
  // The refusal quotes the text as the page sent it, such as "shift+z", not a normalised form.
  const auto refusal = [](const std::string& text) {
    return "global shortcut \"" + text +
           "\" refused: a key that types or edits text (a letter, digit, punctuation, Space, Enter, Tab, Backspace, "
           "Delete, Insert, a lock key or a numpad key) needs Ctrl, Alt or Super";
  };
  // Shift alone does not lift the refusal, as "shift+z" and "Shift+Digit5" show, because Shift
  // still leaves a key that types.
  const char* refused[] = {"A", "shift+z", "KeyQ", "Space", "Enter", "Tab", "Backspace", "Delete", "Insert", "0",
                           "Shift+Digit5", "Numpad5", "NumpadAdd", "NumpadEnter", "Slash", "'", "Shift+Plus",
                           "BracketLeft", "CapsLock", "NumLock"};
  for (const char* text : refused) {
    EXPECT_EQ(call({{"cmd", "register"}, {"shortcut", text}, {"handler", 1}}).script(), AnswerProbe::failed(refusal(text)))
        << text;
  }
  EXPECT_TRUE(platform.hotkey_grabs.held.empty());
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "A"}}).script(), AnswerProbe::ok(false));

  // Function, navigation and media keys pass without a modifier. Keys that type pass once Ctrl,
  // Alt or Super is present, and Shift may be added, as in "Ctrl+Shift+Numpad5".
  const char* allowed[] = {"F8",    "Shift+F12", "Escape",         "PageDown",  "Up",         "Home", "End",
                           "Pause", "PrintScreen", "MediaPlayPause", "VolumeUp", "Ctrl+A",    "Alt+Space",
                           "Super+1", "Ctrl+Shift+Numpad5", "Alt+Enter", "Ctrl+Delete"};
  for (const char* text : allowed) {
    EXPECT_EQ(call({{"cmd", "register"}, {"shortcut", text}, {"handler", 1}}).script(), AnswerProbe::ok(nullptr)) << text;
  }
  // The sizes match only if every text gives a different combination. A new entry must not repeat
  // the keys of another, nor use F9 or F10, which the registerAll check below needs free.
  EXPECT_EQ(platform.hotkey_grabs.held.size(), std::size(allowed));

  // registerAll stops at the first refused text; the ones before it stay.
  EXPECT_EQ(call({{"cmd", "registerAll"}, {"shortcuts", {"F9", "B", "F10"}}, {"handler", 2}}).script(),
            AnswerProbe::failed(refusal("B")));
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "F9"}}).script(), AnswerProbe::ok(true));
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "F10"}}).script(), AnswerProbe::ok(false));
}

// The second attempts come from another window with handler 8, once with the same text and once
// with another spelling. The final press must produce a single call to handler 7, so a refused
// registration neither replaces the first nor is added to it.
TEST_F(GlobalShortcutModule, TheSameKeysTwiceAreRefusedAndTheFirstHandlerStays) {
  call({{"cmd", "register"}, {"shortcut", "ctrl+shift+k"}, {"handler", 7}});
  for (const char* again : {"ctrl+shift+k", "Shift+Control+K"}) {
    EXPECT_EQ(call({{"cmd", "register"}, {"shortcut", again}, {"handler", 8}}, second).script(),
              AnswerProbe::failed("hotkey already registered: " + testing::FakeHotkeys::describe(kCtrlShiftK)))
        << again;
  }
  EXPECT_EQ(press(kCtrlShiftK), (std::vector{handler_call(main.id(), 7, "ctrl+shift+k")}));
}

TEST_F(GlobalShortcutModule, RegisterAllStopsAtTheFirstFailureAndKeepsTheEarlierOnes) {
  // Alt+F4 is the middle of the three texts sent next, so the failure has one entry before it to
  // keep and one after it to skip.
  platform.hotkey_grabs.taken.insert(kAltF4);
  EXPECT_EQ(call({{"cmd", "registerAll"}, {"shortcuts", {"ctrl+shift+k", "Alt+F4", "Super+Space"}}, {"handler", 5}})
                .script(),
            AnswerProbe::failed("hotkey already registered: " + testing::FakeHotkeys::describe(kAltF4)));
  EXPECT_TRUE(platform.hotkey_grabs.held.count(kCtrlShiftK));
  EXPECT_FALSE(platform.hotkey_grabs.held.count(kSuperSpace)) << "nothing after the failure";
  EXPECT_EQ(press(kCtrlShiftK), (std::vector{handler_call(main.id(), 5, "ctrl+shift+k")}));

  // Super+Space was skipped above and can be registered now, so the failed call left no claim on
  // it.
  EXPECT_EQ(call({{"cmd", "registerAll"}, {"shortcuts", {"Super+Space", "alt+x"}}, {"handler", 6}}).script(),
            AnswerProbe::ok(nullptr));
  // Both texts share handler 6. The argument is the text of the pressed entry, which lets a page
  // tell them apart.
  EXPECT_EQ(press(kSuperSpace), (std::vector{handler_call(main.id(), 6, "Super+Space")}));
  // An empty list is a success, not an error.
  EXPECT_EQ(call({{"cmd", "registerAll"}, {"shortcuts", Json::array()}, {"handler", 6}}).script(), AnswerProbe::ok(nullptr));
}

// A desktop that asks the user answers later: the page's answer waits for it, registerAll
// takes one text at a time, and only what the desktop granted counts as registered.
TEST_F(GlobalShortcutModule, AnswersWaitForTheDesktop) {
  platform.hotkey_grabs.defer = true;
  const auto registering = call({{"cmd", "register"}, {"shortcut", "ctrl+shift+k"}, {"handler", 7}});
  EXPECT_EQ(registering.script(), "<no answer>");
  // Still false while the desktop decides: a pending request does not count as a registration.
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "ctrl+shift+k"}}).script(), AnswerProbe::ok(false));
  platform.hotkey_grabs.settle();
  EXPECT_EQ(registering.script(), AnswerProbe::ok(nullptr));
  EXPECT_EQ(press(kCtrlShiftK), (std::vector{handler_call(main.id(), 7, "ctrl+shift+k")}));

  // The first settle() grants Super+Space, which puts Alt+F4 in the queue. Refusing that ends the
  // call, so alt+x is not asked for.
  const auto all = call({{"cmd", "registerAll"}, {"shortcuts", {"Super+Space", "Alt+F4", "alt+x"}}, {"handler", 5}});
  ASSERT_EQ(platform.hotkey_grabs.waiting.size(), 1u) << "one text at a time";
  platform.hotkey_grabs.settle();
  ASSERT_EQ(platform.hotkey_grabs.waiting.size(), 1u);
  EXPECT_EQ(all.script(), "<no answer>");
  // Given a text, settle() refuses the waiting grab, and that text reaches the page as the error.
  platform.hotkey_grabs.settle("declined by the user");
  EXPECT_EQ(all.script(), AnswerProbe::failed("declined by the user"));
  EXPECT_TRUE(platform.hotkey_grabs.waiting.empty()) << "nothing after the refusal";
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "super+space"}}).script(), AnswerProbe::ok(true));
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "alt+f4"}}).script(), AnswerProbe::ok(false));
}

// Unregistered while the desktop still decides: released once granted, never registered.
TEST_F(GlobalShortcutModule, UnregisteredWhileWaitingIsReleasedOnceGranted) {
  platform.hotkey_grabs.defer = true;
  // Both commands must cancel a pending registration in the same way. The second round registers
  // the same keys again, so it also depends on the first having released them.
  for (const Json& unregister : {Json{{"cmd", "unregister"}, {"shortcut", "ctrl+shift+k"}}, Json{{"cmd", "unregisterAll"}}}) {
    const auto registering = call({{"cmd", "register"}, {"shortcut", "ctrl+shift+k"}, {"handler", 7}});
    // Unregistering is answered at once, without waiting for the desktop's decision.
    EXPECT_EQ(call(unregister).script(), AnswerProbe::ok(nullptr));
    platform.hotkey_grabs.settle();
    // The page that registered still gets a success, because the desktop did grant the keys, even
    // though they are released straight away.
    EXPECT_EQ(registering.script(), AnswerProbe::ok(nullptr)) << unregister.dump();
    EXPECT_TRUE(platform.hotkey_grabs.held.empty()) << unregister.dump();
    EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "ctrl+shift+k"}}).script(), AnswerProbe::ok(false));
    EXPECT_TRUE(press(kCtrlShiftK).empty());
  }
  // Another text for the same keys leaves the waiting one alone.
  const auto registering = call({{"cmd", "register"}, {"shortcut", "ctrl+shift+k"}, {"handler", 7}});
  // The exact-text rule of unregister holds for waiting registrations too, so this one goes on to
  // be registered.
  call({{"cmd", "unregister"}, {"shortcut", "Shift+Ctrl+K"}});
  platform.hotkey_grabs.settle();
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "ctrl+shift+k"}}).script(), AnswerProbe::ok(true));
}

TEST_F(GlobalShortcutModule, UnregisterAllReleasesEverything) {
  call({{"cmd", "registerAll"}, {"shortcuts", {"ctrl+shift+k", "Super+Space"}}, {"handler", 5}});
  // Confirms that both grabs exist first; otherwise the empty check after unregisterAll would
  // prove nothing.
  EXPECT_EQ(platform.hotkey_grabs.held.size(), 2u);
  EXPECT_EQ(call({{"cmd", "unregisterAll"}}).script(), AnswerProbe::ok(nullptr));
  EXPECT_TRUE(platform.hotkey_grabs.held.empty());
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "Super+Space"}}).script(), AnswerProbe::ok(false));
  // Free again: a new registration gets the keys.
  EXPECT_EQ(call({{"cmd", "register"}, {"shortcut", "ctrl+shift+k"}, {"handler", 9}}).script(), AnswerProbe::ok(nullptr));
}

TEST_F(GlobalShortcutModule, RegistrationsOutliveTheirWindow) {
  call({{"cmd", "register"}, {"shortcut", "ctrl+shift+k"}, {"handler", 7}}, second);
  platform.destroy(second.id());
  // The question comes from the main window, so registrations are visible across windows and not
  // tied to the one that made them.
  EXPECT_EQ(call({{"cmd", "isRegistered"}, {"shortcut", "ctrl+shift+k"}}).script(), AnswerProbe::ok(true));
  // The press still goes to the window that registered it; the script sink drops it there.
  EXPECT_EQ(press(kCtrlShiftK), (std::vector{handler_call(second.id(), 7, "ctrl+shift+k")}));
}

}  // namespace
}  // namespace wenk::modules::global_shortcut
