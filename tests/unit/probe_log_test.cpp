#include <gtest/gtest.h>

#include <sstream>

#include "src/main/probe_log.h"

namespace wenk {
namespace {

constexpr std::string_view kProbe = "http://app.example.com//static/chk.js";

std::string probe_url(std::size_t path_length) {
  return "http://app.example.com/" + std::string(path_length, 'p') + "//static/chk.js";
}

TEST(ProbeLog, NamesWhatAFailedProbeGotBack) {
  struct Case {
    std::string_view url;
    CommandOutcome outcome;
    std::optional<std::string> line;
  };
  const std::string probe(kProbe);
  const Case cases[] = {
      {kProbe, CommandOutcome(std::string("1")), std::nullopt},
      {kProbe, CommandOutcome(std::string("1\n")), "probe of " + probe + ": answered \"1\\n\", not \"1\""},
      {kProbe, CommandOutcome(std::string("")), "probe of " + probe + ": answered \"\", not \"1\""},
      {kProbe, CommandOutcome(std::string("say \"hi\" \\ \x1b[2J\r\t\x7f")),
       "probe of " + probe + ": answered \"say \\\"hi\\\" \\\\ \\x1b[2J\\r\\t\\x7f\", not \"1\""},
      {kProbe, CommandOutcome(std::string("\xc2\x9b" "31m \xc3\xbc")), "probe of " + probe + ": answered \"\\u009b31m \xc3\xbc\", not \"1\""},
      {kProbe, fail("error sending request for url (" + probe + "): Connection refused"),
       "probe of " + probe + ": error sending request for url (" + probe + "): Connection refused"},
      {"http://a.example.com/ai//static/chk.js", fail("builder error"),
       "probe of http://a.example.com/ai//static/chk.js: builder error"},
      // Other get_code calls are the page's business.
      {"http://app.example.com/hello.txt", fail("error sending request"), std::nullopt},
      {"http://app.example.com/static/chk.js.map", CommandOutcome(std::string("x")), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(failed_probe_line(c.url, c.outcome), c.line) << c.url;
}

TEST(ProbeLog, PageTextCannotDriveTheTerminalOrFloodIt) {
  const std::string url = "http://x.example.com/\x1b[31m//static/chk.js";
  const std::string answer = std::string(5000, 'a') + "\n";
  const auto line = failed_probe_line(url, CommandOutcome(answer));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->find('\x1b'), std::string::npos) << *line;
  EXPECT_EQ(line->find('\n'), std::string::npos);
  EXPECT_LT(line->size(), 400u);
  EXPECT_NE(line->find("… (5001 bytes)"), std::string::npos) << *line;

  // A failure's reason is shown whole, however long its URL makes it; only a flood is cut.
  const std::string reason = "error sending request for url (" + probe_url(300) + "): dns error: Could not resolve host";
  EXPECT_EQ(failed_probe_line(kProbe, fail(reason)), "probe of " + std::string(kProbe) + ": " + reason);
  const auto flood = failed_probe_line(kProbe, fail(std::string(10000, 'e')));
  ASSERT_TRUE(flood);
  EXPECT_LT(flood->size(), 4500u);
  EXPECT_NE(flood->find("… (10000 bytes)"), std::string::npos);

  // A cut never splits a multi-byte character.
  const auto wide = failed_probe_line(kProbe, CommandOutcome(std::string(200, 'a').replace(119, 1, "\xc3\xbc")));
  ASSERT_TRUE(wide);
  EXPECT_NE(wide->find("a\xc3\xbc… ("), std::string::npos) << *wide;
}

TEST(ProbeLog, WritesOneLine) {
  std::ostringstream out;
  log_failed_probe(kProbe, CommandOutcome(std::string("0")), &out);
  log_failed_probe(kProbe, CommandOutcome(std::string("1")), &out);
  EXPECT_EQ(out.str(), "probe of " + std::string(kProbe) + ": answered \"0\", not \"1\"\n");
}

}  // namespace
}  // namespace wenk
