#include <gtest/gtest.h>

#include "common/text/text_decode.h"
#include "modules/shell/output_lines.h"

namespace wenk::modules::shell {
namespace {

using Lines = std::vector<std::string>;

// Feeds the chunks in order and collects every line, the unterminated rest included.
Lines split(std::initializer_list<std::string_view> chunks, std::size_t max_line = LineSplitter::kDefaultMaxLine) {
  LineSplitter splitter(max_line);
  Lines lines;
  for (auto chunk : chunks) {
    for (auto& line : splitter.push(chunk)) lines.push_back(std::move(line));
  }
  if (auto rest = splitter.finish()) lines.push_back(std::move(*rest));
  return lines;
}

TEST(ShellOutputLines, LineFeedAndCarriageReturnRule) {
  const struct {
    std::initializer_list<std::string_view> chunks;
    Lines lines;
  } cases[] = {
      // CR LF: the LF ends the line and goes, the CR stays.
      {{"a\r\nb\n"}, {"a\r", "b"}},
      {{"a\nb\n"}, {"a", "b"}},
      {{"a\n\nb"}, {"a", "", "b"}},
      {{"tail without end"}, {"tail without end"}},
      {{""}, {}},
      {{"\n"}, {""}},
      // Before any LF a CR ends a line (progress output); it is kept.
      {{"10%\r20%\r", "done"}, {"10%\r", "20%\r", "done"}},
      // Once an LF has been seen, only LFs end lines.
      {{"x\n", "50%\r60%\r\n"}, {"x", "50%\r60%\r"}},
      // Lines split across reads are joined.
      {{"hel", "lo\nwo", "rld\n"}, {"hello", "world"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (auto chunk : c.chunks) shown += "[" + std::string(chunk) + "]";
    EXPECT_EQ(split(c.chunks), c.lines) << shown;
  }
}

TEST(ShellOutputLines, LongLinesAreCutAtUtf8Boundaries) {
  EXPECT_EQ(split({"abcdefghij\n"}, 4), (Lines{"abcd", "efgh", "ij"}));
  // "é" is two bytes: a cut between them moves before the "é".
  EXPECT_EQ(split({"abcé\n"}, 4), (Lines{"abc", "é"}));
  EXPECT_EQ(split({"ab", "cdef", "gh\n"}, 4), (Lines{"abcd", "efgh"}));
}

TEST(ShellOutputLines, DecodesWithTheEncodingOrRequiresUtf8) {
  EXPECT_EQ(decode_line("plain", std::nullopt), Result<std::string>("plain"));
  EXPECT_EQ(decode_line("\xE4\xBD\xA0\xE5\xA5\xBD", std::nullopt), Result<std::string>("你好"));
  // 你好 in GBK.
  EXPECT_EQ(decode_line("\xC4\xE3\xBA\xC3", std::string(*encoding_for_label("GBK"))), Result<std::string>("你好"));
  EXPECT_EQ(decode_line("caf\xE9", std::string("windows-1252")), Result<std::string>("café"));
  // A byte-order mark goes; bytes the encoding cannot decode become U+FFFD.
  EXPECT_EQ(decode_line("\xEF\xBB\xBFok", std::string("windows-1252")), Result<std::string>("ok"));
  EXPECT_EQ(decode_line("\xFF", std::string("gbk")), Result<std::string>("\xEF\xBF\xBD"));

  const struct {
    std::string bytes;
    std::string text;
  } invalid[] = {
      {"\xC4\xE3\xBA\xC3", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ok\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"ab\xE4\xBD", "incomplete utf-8 byte sequence from index 2"},
      {"\xE4\xBDx", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
  };
  for (const auto& c : invalid) {
    const auto line = decode_line(c.bytes, std::nullopt);
    ASSERT_FALSE(line) << c.text;
    EXPECT_EQ(line.error().text, c.text);
  }
}

}  // namespace
}  // namespace wenk::modules::shell
