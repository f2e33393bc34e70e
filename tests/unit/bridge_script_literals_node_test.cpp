// Texts pasted into page scripts, read back by a real script engine (node): the literals of the
// page-load scripts and the values of answer scripts must arrive exactly as sent, whatever
// quotes, backslashes, line separators or script-closing tags they hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bridge/answer_script.h"
#include "bridge/page_scripts.h"
#include "common/text/text_decode.h"

namespace wenk::bridge {
namespace {

using Json = nlohmann::json;

// Texts that end literals early in careless escaping, then deterministic mixes of them.
std::vector<std::string> tricky_texts() {
  const std::vector<std::string> pieces = {
      "'", "\"", "\\", "\\\\", "`", "${x}", "\n", "\r", "\r\n", "\t", std::string(1, '\0'), "\x7f", "\x1b",
      "\u2028", "\u2029", "</script>", "<!--", "-->", "*/", "//", "\u00e9", "\U0001F600", "\uFEFF",
      "\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x80", "a", " ", "\\u2028", "\\'", "');", "\");"};
  std::vector<std::string> texts = pieces;
  texts.push_back("");
  texts.push_back("x');alert(1);('");
  texts.push_back("</script><script>alert(1)</script>");
  std::mt19937 random(20240611);
  for (int i = 0; i < 150; ++i) {
    std::string text;
    const auto length = random() % 12;
    for (unsigned k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
    texts.push_back(text);
  }
  return texts;
}

class ScriptLiteralsInNode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node not available";
    dir_ = std::filesystem::temp_directory_path() / ("wenk_literals_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Runs `body` as one script in which `out` collects values and window._5 / window._6 are
  // callbacks pushing to `ok` / `failed`; returns {out, ok, failed} as node wrote it.
  Json run(const std::string& body) {
    const auto script = dir_ / "script.js";
    std::ofstream(script, std::ios::binary) << "'use strict';\nconst out = [], ok = [], failed = [];\n"
                                            << "const window = {_5: (v) => ok.push(v), _6: (v) => failed.push(v)};\n"
                                            << body << "\nprocess.stdout.write(JSON.stringify({out, ok, failed}));\n";
    const std::string command = "node " + script.string() + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buf[4096];
    std::size_t n = 0;
    while (pipe && (n = fread(buf, 1, sizeof buf, pipe.get())) > 0) output.append(buf, n);
    const Json parsed = Json::parse(output, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << output.substr(0, 2000);
    return parsed;
  }

 private:
  std::filesystem::path dir_;
};

TEST_F(ScriptLiteralsInNode, PageScriptLiteralsReadBackAsTheirText) {
  const auto texts = tricky_texts();
  std::string body;
  for (const auto& text : texts) {
    body += "out.push(" + js_string(text) + ");\n";
    body += "out.push(" + js_single_quoted(text) + ");\n";
    // In a line comment, a raw line separator would end the comment and run the rest.
    body += "// " + js_string(text) + " out.push('comment broken');\n";
    body += "out.push(" + js_literal(Json{{text, Json::array({text, 1.5, nullptr})}}) + ");\n";
  }
  const Json result = run(body);
  ASSERT_TRUE(result.contains("out"));
  const Json& out = result["out"];
  ASSERT_EQ(out.size(), texts.size() * 3);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string expected = utf8_lossy(texts[i]);  // invalid UTF-8 arrives as U+FFFD
    EXPECT_EQ(out[3 * i], expected) << "js_string: " << js_string(texts[i]);
    EXPECT_EQ(out[3 * i + 1], expected) << "js_single_quoted: " << js_single_quoted(texts[i]);
    if (is_valid_utf8(texts[i])) {
      EXPECT_EQ(out[3 * i + 2], (Json{{texts[i], Json::array({texts[i], 1.5, nullptr})}}))
          << js_literal(Json{{texts[i], Json::array({texts[i], 1.5, nullptr})}});
    } else {
      // The same text as a JSON reader sees it: the engine reads the literal as JSON does.
      EXPECT_EQ(out[3 * i + 2], Json::parse(js_literal(Json{{texts[i], Json::array({texts[i], 1.5, nullptr})}})));
    }
  }
}

TEST_F(ScriptLiteralsInNode, AnswerValuesArriveIntactOrAsAFailureText) {
  const auto texts = tricky_texts();
  std::string body;
  std::vector<Json> sent;
  std::vector<std::string> unserialisable;
  for (const auto& text : texts) {
    // Plain form, and the JSON.parse('...') form past the size threshold.
    const std::string item = text.empty() ? "'\\\"" : text;
    Json wrapped = Json::array();
    // Each item takes at least its bytes, two quotes and a comma in the JSON text.
    while (wrapped.size() * (item.size() + 3) <= kParseWrapThreshold) wrapped.push_back(item);
    for (const Json& value : {Json(text), Json{{"k", text}}, wrapped}) {
      body += answer_script(5, 6, true, value) + "\n";
      if (is_valid_utf8(text)) {
        sent.push_back(value);
      } else {
        unserialisable.push_back(text);
      }
    }
  }
  const Json result = run(body);
  ASSERT_TRUE(result.contains("ok") && result.contains("failed"));
  ASSERT_EQ(result["ok"].size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(result["ok"][i], sent[i]) << sent[i].dump().substr(0, 200);
  ASSERT_EQ(result["failed"].size(), unserialisable.size());
  for (const Json& text : result["failed"]) {
    ASSERT_TRUE(text.is_string());
    EXPECT_NE(text.get<std::string>().find("UTF-8"), std::string::npos) << text;  // the serialiser's own words
  }
}

}  // namespace
}  // namespace wenk::bridge
