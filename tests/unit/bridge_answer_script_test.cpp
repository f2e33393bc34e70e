/*
 * Checks the JavaScript that delivers an answer by calling a window function named by an
 * underscore and an id. The argument forms are compared as strings in C++. The NodeRoundTrip tests
 * write the script and a small runner into a folder, execute them with node and judge the printed
 * output: run compares one call with an expected value inside node, while calls brings back the
 * calls and warnings as JSON. Without node these tests are skipped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "bridge/answer_script.h"

namespace wenk::bridge {
namespace {

using Json = nlohmann::json;

// An object whose compact JSON is just over `size` bytes, full of backslashes and quotes.
Json tricky_object(std::size_t size) {
  Json obj = Json::object();
  // In the raw string the final \n is a backslash and an n, not a line break, so it adds to the
  // backslashes that need escaping.
  for (int i = 0; obj.dump().size() < size; ++i)
    obj["k" + std::to_string(i)] = R"(back\slash 'single' "double" ü \n)";
  return obj;
}

TEST(BridgeAnswerScript, ArgumentForms) {
  EXPECT_EQ(argument_expression("\"x\""), "\"x\"");
  const std::string small_obj = R"({"a":"it's"})";
  EXPECT_EQ(argument_expression(small_obj), small_obj);

  const std::string big = tricky_object(20000).dump();
  const std::string wrapped = argument_expression(big);
  ASSERT_TRUE(wrapped.starts_with("JSON.parse('") && wrapped.ends_with("')"));
  std::string unescaped;
  // The prefix JSON.parse(' has 12 characters and the suffix ') has 2, hence 12 and 14.
  const std::string inner = wrapped.substr(12, wrapped.size() - 14);
  // Undoes the quoting: a backslash must be followed by a backslash or a single quote, and that
  // second character is the one kept. A bare single quote would end the JavaScript string early.
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\') {
      ASSERT_TRUE(inner[i + 1] == '\\' || inner[i + 1] == '\'') << "lone escape at " << i;
      ++i;
    } else {
      ASSERT_NE(inner[i], '\'') << "unescaped quote at " << i;
    }
    unescaped += inner[i];
  }
  EXPECT_EQ(unescaped, big);

  // Exactly at the threshold, scalars and strings stay plain.
  std::string at_limit = "[" + std::string(kParseWrapThreshold - 2, '1') + "]";
  // Two brackets and threshold minus 2 digits make exactly the threshold, which is not wrapped.
  // The insert below adds one digit, and that is enough to wrap it.
  EXPECT_EQ(argument_expression(at_limit), at_limit);
  EXPECT_TRUE(argument_expression(at_limit.insert(1, "1")).starts_with("JSON.parse('"));
  const std::string long_string = Json(std::string(20000, '\'')).dump();
  EXPECT_EQ(argument_expression(long_string), long_string);
}

TEST(BridgeAnswerScript, UnserialisableValueIsRefusedWithAReason) {
  std::string error;
  // The byte C3 opens a two-byte UTF-8 sequence that never continues, so the string cannot be
  // written as JSON.
  EXPECT_FALSE(serialise(Json("\xc3"), &error));
  EXPECT_FALSE(error.empty());
}

// Runs the scripts in node's vm with a fake window; each callback records what it got.
class NodeRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node not available";
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("wenk_answer_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // dir_ is still empty when SetUp skipped the test, and TearDown runs even then.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Evaluates `script` where window._5 exists; returns what node printed.
  std::string run(const std::string& script, const Json& expected) {
    write("script.js", script);
    write("expected.json", expected.dump());
    // The runner lends its own JSON object to the context. Values from JSON.parse then share their
    // prototypes with expected, which the strict deepEqual also compares; an object written as a
    // literal in the script would have the context's prototypes and fail. Anything but exactly one
    // call prints the warned line.
    write("run.mjs", R"(
import vm from 'node:vm';
import fs from 'node:fs';
import assert from 'node:assert/strict';
const dir = process.argv[2];
const got = [];
const warnings = [];
const window = { _5: (v) => got.push(v) };
const context = vm.createContext({ window, JSON, console: { warn: (t) => warnings.push(t) } });
vm.runInContext(fs.readFileSync(dir + '/script.js', 'utf8'), context);
const expected = JSON.parse(fs.readFileSync(dir + '/expected.json', 'utf8'));
if (got.length === 1) { assert.deepEqual(got[0], expected); console.log('called'); }
else console.log('warned:' + warnings.join('|'));
)");
    return node("run.mjs");
  }

  // Evaluates `script` where window._1 to window._9 exist; returns {calls: [[id, value]...],
  // warnings: [...]}.
  Json calls(const std::string& script) {
    write("script.js", script);
    write("calls.mjs", R"(
import vm from 'node:vm';
import fs from 'node:fs';
const dir = process.argv[2];
const calls = [];
const warnings = [];
const window = {};
for (let id = 1; id <= 9; id++) window['_' + id] = (v) => calls.push([id, v]);
const context = vm.createContext({ window, JSON, console: { warn: (t) => warnings.push(t) } });
vm.runInContext(fs.readFileSync(dir + '/script.js', 'utf8'), context);
console.log(JSON.stringify({ calls, warnings }));
)");
    const std::string out = node("calls.mjs");
    const Json parsed = Json::parse(out, nullptr, false);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. Output that is not
    // JSON is shown in the failure message.
    EXPECT_FALSE(parsed.is_discarded()) << out;
    return parsed;
  }

 private:
  void write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string node(const std::string& runner) {
    // Standard error is merged in, so a failed assertion or a script error in node shows up in the
    // compared text.
    const std::string command = "node " + (dir_ / runner).string() + " " + dir_.string() + " 2>&1";
    // pclose also waits for node to end; the unique_ptr does not call it if popen gave null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    while (pipe && fgets(buf, sizeof buf, pipe.get())) out += buf;
    return out;
  }
  std::filesystem::path dir_;
};

TEST_F(NodeRoundTrip, LargeObjectAndStringArriveIntact) {
  const Json object = tricky_object(20000);
  const std::string object_script = answer_script(5, 6, true, object);
  ASSERT_NE(object_script.find("JSON.parse('"), std::string::npos);
  EXPECT_EQ(run(object_script, object), "called\n");

  Json array = Json::array();
  while (array.dump().size() < 20000) array.push_back("'\\'");
  EXPECT_EQ(run(callback_script(5, array), array), "called\n");

  // A string is passed as a plain literal whatever its length, so its escaping alone must carry
  // backslashes, single quotes and U+2028, a line terminator in JavaScript.
  const Json text = std::string(10000, '\\') + std::string(10000, '\'') + "\u2028";
  const std::string string_script = answer_script(5, 6, true, text);
  EXPECT_EQ(string_script.find("JSON.parse"), std::string::npos);
  EXPECT_EQ(run(string_script, text), "called\n");
}

TEST_F(NodeRoundTrip, SuccessAndFailureReachOnlyTheirOwnCallback) {
  // The first id is called on success and the second on failure, as the flag says. A null value
  // still arrives as an argument.
  EXPECT_EQ(calls(answer_script(1, 7, false, Json("command x not found"))),
            (Json{{"calls", {{7, "command x not found"}}}, {"warnings", Json::array()}}));
  EXPECT_EQ(calls(answer_script(1, 7, true, Json())), (Json{{"calls", {{1, nullptr}}}, {"warnings", Json::array()}}));
  EXPECT_EQ(calls(callback_script(3, Json{{"a", 1}})),
            (Json{{"calls", {{3, {{"a", 1}}}}}, {"warnings", Json::array()}}));
}

TEST_F(NodeRoundTrip, UnserialisableValueArrivesAsAFailure) {
  // The flag says success, but these bytes are not UTF-8, so the failure callback 7 must be called
  // with a reason instead.
  const Json got = calls(answer_script(1, 7, true, Json("\xff\xfe")));
  ASSERT_EQ(got["calls"].size(), 1u) << got;
  EXPECT_EQ(got["calls"][0][0], 7) << got;
  EXPECT_TRUE(got["calls"][0][1].is_string() && !got["calls"][0][1].get<std::string>().empty()) << got;
}

TEST_F(NodeRoundTrip, MissingCallbackOnlyWarns) {
  // The window in run has only _5, so id 7 is missing. Nothing is called, and the null passed as
  // the expected value is never compared.
  EXPECT_EQ(run(answer_script(9, 7, false, Json("late")), Json()),
            "warned:[QUELM] Couldn't find callback id 7 in window. This happens when the app is reloaded while "
            "Oskal is running an asynchronous operation.\n");
}

}  // namespace
}  // namespace wenk::bridge
