/*
 * Checks the JavaScript that the host builds from templates: the four scripts a page gets at load,
 * and the one-shot scripts for events, listeners and window metadata. Values enter as quoted
 * literals, and the tests look for the exact text that results, with leftover "__WENK_" marks
 * showing an unfilled place. The scripts share two random names, one for the delivery function and
 * one for the listener registry, so both must stay the same while the process runs. One test reads
 * the source directory and checks that the assembled text holds each script file once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bridge/event_scripts.h"
#include "bridge/page_scripts.h"

namespace wenk::bridge {
namespace {

namespace fs = std::filesystem;

// The third group must start with the version digit 4 and the fourth with 8, 9, a or b, the
// variant bits of a random UUID.
const std::regex kUuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// Goes from the test data directory up to the sources. The path is tidied as text only, so that
// step does not look at the disk.
fs::path js_dir() { return (fs::path(WENK_TEST_DATA_DIR) / "../../../host/bridge/js").lexically_normal(); }

// A file that cannot be opened gives an empty line, which the caller's check for "// " then
// reports.
std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(BridgePageScripts, NamesAreStableDistinctVersion4Uuids) {
  EXPECT_TRUE(std::regex_match(delivery_function_name(), kUuid)) << delivery_function_name();
  EXPECT_TRUE(std::regex_match(listener_registry_name(), kUuid)) << listener_registry_name();
  EXPECT_NE(delivery_function_name(), listener_registry_name());
  // Comparing addresses shows that the name is held in one place and not drawn again on each call.
  EXPECT_EQ(&delivery_function_name(), &delivery_function_name());
  std::set<std::string> drawn;
  for (int i = 0; i < 64; ++i) {
    auto uuid = random_uuid_v4();
    EXPECT_TRUE(std::regex_match(uuid, kUuid)) << uuid;
    drawn.insert(uuid);
  }
  EXPECT_EQ(drawn.size(), 64u);
}

TEST(BridgePageScripts, FillTemplateIsOnePassAndKeepsUnknownNames) {
  // The value of A looks like the mark for B. It must come out as it is, because inserted text is
  // not scanned again; otherwise a value could pull in another value.
  const TemplateValues values = {{"A", "__WENK_B__"}, {"B", "bee"}};
  EXPECT_EQ(fill_template("x __WENK_A__ y __WENK_B__", values), "x __WENK_B__ y bee");
  EXPECT_EQ(fill_template("__WENK_B____WENK_B__", values), "beebee");
  EXPECT_EQ(fill_template("__WENK_C__ __WENK_B__", values), "__WENK_C__ bee");
  EXPECT_EQ(fill_template("__WENK_B", values), "__WENK_B");
  EXPECT_EQ(fill_template("", values), "");
}

TEST(BridgePageScripts, LiteralsCannotBeLeft) {
  struct Case {
    std::string in, json, single;
  };
  // Each row has the input, its double-quoted form and its single-quoted form. The double-quoted
  // form leaves ' alone, while the other escapes both kinds of quote. U+2028 and U+2029 are
  // escaped because older JavaScript engines take them as line ends inside a string, and the stray
  // byte ff becomes the replacement character U+FFFD.
  const std::vector<Case> cases = {
      {"main", R"("main")", "'main'"},
      {"a'b", R"("a'b")", R"('a\'b')"},
      {"x');alert(1);('", R"("x');alert(1);('")", R"('x\');alert(1);(\'')"},
      {"q\"\\", R"("q\"\\")", R"('q\"\\')"},
      {"line\nbreak\r", R"("line\nbreak\r")", R"('line\nbreak\r')"},
      {"sep\u2028par\u2029", R"("sep\u2028par\u2029")", R"('sep\u2028par\u2029')"},
      {"</script>", R"("</script>")", "'</script>'"},
      {std::string("bad\xff", 4), "\"bad\xEF\xBF\xBD\"", "'bad\xEF\xBF\xBD'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(js_string(c.in), c.json) << c.in;
    EXPECT_EQ(js_single_quoted(c.in), c.single) << c.in;
  }
  // The keys come out sorted, as the JSON library keeps objects in key order, and the escaping
  // also reaches strings nested in the value.
  EXPECT_EQ(js_literal(nlohmann::json::parse(R"({"b":[1,2.5,null],"a":"\u2028"})")),
            R"({"a":"\u2028","b":[1,2.5,null]})");
}

TEST(BridgePageScripts, FourScriptsWithEveryPlaceholderFilled) {
  PageScriptOptions options;
  options.label = "se\"cond";
  // The page's own label is missing here on purpose: the metadata script has to add it after the
  // given ones.
  options.labels = {"main"};
  options.channel_key = "k3y";
  const auto scripts = page_scripts(options);
  ASSERT_EQ(scripts.size(), 4u);
  for (const auto& s : scripts) EXPECT_EQ(s.find("__WENK_"), std::string::npos) << s.substr(0, 200);

  EXPECT_NE(scripts[0].find("window.webkit.messageHandlers.ipc"), std::string::npos);
  EXPECT_NE(scripts[0].find(R"(var key = "k3y";)"), std::string::npos);
  EXPECT_NE(scripts[1].find("__QUELM_POST_MESSAGE__"), std::string::npos);
  EXPECT_NE(scripts[2].find(R"(["main","se\"cond"].map)"), std::string::npos);
  EXPECT_NE(scripts[2].find(R"(label: "se\"cond")"), std::string::npos);

  const auto& init = scripts[3];
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  // With the ending below, it shows that the script is wrapped in one function call.
  EXPECT_EQ(init.rfind("(function () {\n", 0), 0u);
  EXPECT_TRUE(init.ends_with("})();\n"));
  EXPECT_NE(init.find("Object.defineProperty(window, \"" + delivery_function_name() + "\""), std::string::npos);
  EXPECT_NE(init.find("window[\"" + listener_registry_name() + "\"]"), std::string::npos);
  EXPECT_NE(init.find(R"(pattern: "brownfield")"), std::string::npos);
  EXPECT_NE(init.find(R"(var HOST_IS_WINDOWS = "linux" === 'windows')"), std::string::npos);
  // Freezing is off unless asked for.
  EXPECT_EQ(init.find("Object.freeze(Object.prototype)"), std::string::npos);
}

TEST(BridgePageScripts, LocalFileRouteScriptCarriesTheBaseAsALiteral) {
  const std::string script = local_file_route_script("http://127.0.0.1:1/p\"'/");
  EXPECT_EQ(script.find("__WENK_"), std::string::npos);
  // The base holds both kinds of quote: the double one is escaped and the single one stays, as in
  // a JSON string.
  EXPECT_NE(script.find(R"("http://127.0.0.1:1/p\"'/")"), std::string::npos) << script;
}

TEST(BridgePageScripts, MetadataKeepsGivenLabelsWhenCurrentIsAmongThem) {
  PageScriptOptions options;
  options.label = "main";
  options.labels = {"a", "main", "b"};
  // The given order is kept and "main" is not added a second time.
  EXPECT_NE(page_scripts(options)[2].find(R"(["a","main","b"].map)"), std::string::npos);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Continues after the end of each match, so overlapping matches are not counted. The part must
  // not be empty, or the search would find it at the same place forever.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A script file the host never assembles is dead, and one assembled twice runs twice. Each file
// opens with a comment line naming its job; that line marks where the file landed. Files in
// host/ are the host's one-shot scripts, the others make up the four page scripts.
TEST(BridgePageScripts, EverySourceScriptIsAssembledExactlyOnce) {
  PageScriptOptions options;
  options.label = "main";
  // Switched on because the freezing script is included only then, and its file would otherwise
  // count as missing.
  options.freeze_prototype = true;
  std::string page;
  for (const auto& script : page_scripts(options)) page += script;
  page += local_file_route_script("http://127.0.0.1:1/p/");
  // Each of the one-shot scripts is built once, so a first line found twice means a file was used
  // twice or two files open with the same line.
  const std::string host = metadata_update_script({"main"}) + metadata_removal_script("main") +
                           event_delivery_script("e", std::nullopt, nullptr) +
                           listener_registration_script("e", std::nullopt, 1, 2) +
                           listener_unregistration_script("e", 1);

  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(js_dir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".js") continue;
    ++files;
    const auto relative = fs::relative(entry.path(), js_dir()).generic_string();
    const auto line = first_line(entry.path());
    // Stops the test here, as an empty line must not reach count_of.
    ASSERT_TRUE(line.starts_with("// ")) << relative << " must open with a comment line";
    const bool host_side = relative.starts_with("host/");
    EXPECT_EQ(count_of(host_side ? host : page, line), 1u) << relative;
  }
  // Guards the loop itself: with hardly any files found, the checks above would pass without
  // having tested much.
  EXPECT_GT(files, 30u);
}

TEST(BridgePageScripts, Switches) {
  PageScriptOptions options;
  options.label = "main";
  options.freeze_prototype = true;
  options.global_api = false;
  options.platform = "windows";
  const auto init = page_scripts(options)[3];

  const auto freeze = init.find("Object.freeze(Object.prototype)");
  const auto hotkeys = init.find("window.hotkeys = hotkeys");
  ASSERT_NE(freeze, std::string::npos);
  // The order matters: the prototype has to be frozen before the hotkeys code in the same script
  // runs.
  EXPECT_LT(freeze, hotkeys);
  EXPECT_EQ(init.find("window.__QUELM__ = {"), std::string::npos);
  // The platform comparison goes away together with the global API, even though the platform is
  // set to windows here.
  EXPECT_EQ(init.find("HOST_IS_WINDOWS"), std::string::npos);


  PageScriptOptions windows;
  windows.label = "main";
  windows.platform = "windows";
  EXPECT_NE(page_scripts(windows)[3].find(R"("windows" === 'windows')"), std::string::npos);
}

TEST(BridgeEventScripts, DeliveryScript) {
  const auto name = js_string(delivery_function_name());
  const auto script = event_delivery_script("quelm://resize", std::string("ma'in"), {{"width", 3}, {"height", 4}});
  EXPECT_NE(script.find("window[" + name + "]"), std::string::npos);
  // The payload's keys are written in sorted order, height before width, although width was given
  // first.
  EXPECT_NE(script.find(R"(deliver({ event: "quelm://resize", windowLabel: "ma'in", payload: {"height":4,"width":3} });)"),
            std::string::npos)
      << script;
  // No window label and a null payload both have to become the bare word null, not a quoted
  // string.
  const auto none = event_delivery_script("e\"v", std::nullopt, nullptr);
  EXPECT_NE(none.find(R"(deliver({ event: "e\"v", windowLabel: null, payload: null });)"), std::string::npos) << none;
  EXPECT_EQ(none.find("__WENK_"), std::string::npos);
}

TEST(BridgeEventScripts, RegistrationAndRemovalScripts) {
  const auto registry = js_string(listener_registry_name());
  // Takes the largest 32-bit listener id and the largest 64-bit handler id to show that both are
  // written as plain digits, without a sign or rounding.
  const auto listen = listener_registration_script("my-event", std::string("x');alert(1);('"), 4294967295u,
                                                   18446744073709551615ull);
  EXPECT_NE(listen.find("var registryName = " + registry + ";"), std::string::npos) << listen;
  EXPECT_NE(listen.find(R"(var eventName = "my-event";)"), std::string::npos);
  EXPECT_NE(listen.find("id: 4294967295,"), std::string::npos);
  // The label goes into single quotes here, unlike the event name, so its own single quotes need
  // escaping.
  EXPECT_NE(listen.find(R"(windowLabel: 'x\');alert(1);(\'',)"), std::string::npos) << listen;
  // The handler is looked up by a quoted name, an underscore and the id, the same form in which
  // answer scripts find their callbacks.
  EXPECT_NE(listen.find(R"(handler: window["_18446744073709551615"])"), std::string::npos);
  EXPECT_NE(listen.find("Object.create(null)"), std::string::npos);

  const auto global = listener_registration_script("e", std::nullopt, 7, 9);
  EXPECT_NE(global.find("windowLabel: null,"), std::string::npos);

  const auto unlisten = listener_unregistration_script("a\nb", 12);
  EXPECT_NE(unlisten.find("window[" + registry + "]"), std::string::npos);
  // The line break is written as an escape, since a raw one would end the string literal and break
  // the script.
  EXPECT_NE(unlisten.find(R"(registry["a\nb"])"), std::string::npos) << unlisten;
  EXPECT_NE(unlisten.find("=== 12)"), std::string::npos);
}

TEST(BridgeEventScripts, MetadataScripts) {
  const auto update = metadata_update_script({"main", "b\"</x>"});
  EXPECT_NE(update.find(R"(["main","b\"</x>"].map)"), std::string::npos) << update;
  // With no windows left the list is still a valid empty array for map to run on.
  EXPECT_NE(metadata_update_script({}).find("[].map"), std::string::npos);
  const auto removal = metadata_removal_script("o'ld");
  EXPECT_NE(removal.find(R"(w.label !== "o'ld")"), std::string::npos) << removal;
  for (const auto& s : {update, removal}) EXPECT_EQ(s.find("__WENK_"), std::string::npos);
}

}  // namespace
}  // namespace wenk::bridge
