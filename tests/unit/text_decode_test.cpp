/*
 * Table-driven checks of turning bytes into UTF-8 text. A charset comes out of a content type, is
 * resolved as a label to an encoding name, and that name selects the decoder; the body test runs
 * this whole path, while the tests before it pin the steps separately. The last three tests cover
 * the UTF-8 helpers for validity, repair, error wording and reading one character. The cases share
 * no state, so rows can be added in any order.
 */
#include "common/text/text_decode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace wenk {
namespace {

// Case and surrounding whitespace don't matter, but a space inside the label does: "utf 8" is
// unknown. Several labels share one encoding, so "ascii" and "iso-8859-1" both give windows-1252.
TEST(TextDecodeLabels, LabelsResolveToTheirEncoding) {
  const struct {
    const char* label;
    std::optional<std::string_view> encoding;
  } cases[] = {
      {"utf-8", "utf-8"},
      {"UTF8", "utf-8"},
      {"  \t latin1\r\n", "windows-1252"},
      {"ascii", "windows-1252"},
      {"iso-8859-1", "windows-1252"},
      {"Shift_JIS", "shift_jis"},
      {"x-sjis", "shift_jis"},
      {"gb2312", "gbk"},
      {"koi8", "koi8-r"},
      {"utf-16", "utf-16le"},
      {"iso-2022-kr", "replacement"},
      {"866", "ibm866"},
      {"x-user-defined", "x-user-defined"},
      {"replacement", std::nullopt},  // an encoding name that is not a label
      {"utf-7", std::nullopt},
      {"", std::nullopt},
      {"utf 8", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoding_for_label(c.label), c.encoding) << c.label;
  }
}

// UTF-16 input is built with an explicit length, because a plain literal would end at its first
// zero byte. x-user-defined maps bytes from 0x80 up to U+F780 plus the offset, so 0xFF becomes
// U+F7FF. "replacement" turns a whole non-empty input into one U+FFFD, and an unknown encoding
// name is decoded as UTF-8.
TEST(TextDecode, DecodesEachFamilyOfEncoding) {
  const struct {
    std::string_view encoding;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"utf-8", "h\xC3\xA9llo", "h\xC3\xA9llo"},
      {"windows-1252", "caf\xE9 \x80 \x81", "caf\xC3\xA9 \xE2\x82\xAC \xC2\x81"},
      {"iso-8859-16", "\xA4\xAA\x41", "\xE2\x82\xAC\xC8\x98" "A"},
      {"koi8-r", "\xC1\xC2", "\xD0\xB0\xD0\xB1"},
      {"shift_jis", "\x82\xA0", "\xE3\x81\x82"},
      {"gbk", "\xC4\xE3", "\xE4\xBD\xA0"},
      {"euc-kr", "\xB0\xA1", "\xEA\xB0\x80"},
      {"big5", "\xA4\x40", "\xE4\xB8\x80"},
      {"utf-16le", std::string("a\0\xAC\x20", 4), "a\xE2\x82\xAC"},
      {"utf-16be", std::string("\0a\x20\xAC", 4), "a\xE2\x82\xAC"},
      {"x-user-defined", "a\x80\xFF", "a\xEF\x9E\x80\xEF\x9F\xBF"},
      {"replacement", "anything", "\xEF\xBF\xBD"},
      {"replacement", "", ""},
      {"no-such-encoding", "ok \xFF", "ok \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text(c.bytes, c.encoding), c.text) << c.encoding;
  }
}

// The mark outranks even a named encoding: FF FE makes the rest UTF-16LE although "utf-8" was
// asked for, and "replacement" gives way to real decoding. Literals are split after a hex escape
// where the next letter would otherwise be read as another hex digit.
TEST(TextDecode, ByteOrderMarkOverridesTheEncodingAndIsRemoved) {
  const struct {
    std::string bytes;
    std::string_view encoding;
    std::string text;
  } cases[] = {
      {"\xEF\xBB\xBF" "caf\xC3\xA9", "windows-1252", "caf\xC3\xA9"},
      {std::string("\xFF\xFE" "a\0", 4), "utf-8", "a"},
      {std::string("\xFE\xFF\0a", 4), "shift_jis", "a"},
      {"\xEF\xBB\xBF", "utf-8", ""},
      // Only the first mark goes; a second one is text.
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "utf-8", "\xEF\xBB\xBFx"},
      {"\xEF\xBB\xBFz", "replacement", "z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text(c.bytes, c.encoding), c.text);
  }
}

// The number of U+FFFD matters, not just their presence. After F0 the second byte must be at least
// 90, so F0 80 80 fails at once and gives three marks, whereas E2 82 is a good beginning cut short
// and gives one.
TEST(TextDecode, InvalidSequencesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string_view encoding;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"utf-8", "a\xFF" "b", "a" + fffd + "b"},
      {"utf-8", "\xF0\x80\x80", fffd + fffd + fffd},  // overlong lead: every byte on its own
      {"utf-8", "\xE2\x82", fffd},                     // truncated: one for the whole subpart
      {"utf-8", "\xED\xA0\x80", fffd + fffd + fffd},  // surrogate
      {"utf-8", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"utf-16le", std::string("a\0b", 3), "a" + fffd},  // odd trailing byte
      {"utf-16le", std::string("\x00\xD8" "a\0", 4), fffd + "a"},  // lone surrogate
      {"shift_jis", "\x82\xA0\xFF", "\xE3\x81\x82" + fffd},
      {"iso-8859-8", "\xFF", fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text(c.bytes, c.encoding), c.text) << c.encoding;
  }
}

// Parameter names match in any case, while the value keeps its own. Quoted values are parsed as a
// unit, so the ";charset=y" inside a="x;charset=y" is not taken for a parameter, and a backslash
// escape is undone.
TEST(TextDecodeContentType, FindsTheCharsetParameter) {
  const struct {
    const char* value;
    std::optional<std::string> charset;
  } cases[] = {
      {"text/html; charset=utf-8", "utf-8"},
      {"text/html;charset=KOI8-R", "KOI8-R"},
      {"text/plain; CHARSET=\"Shift_JIS\"", "Shift_JIS"},
      {"text/plain; format=flowed; charset = latin1 ", "latin1"},
      {"text/plain; a=\"x;charset=y\"; charset=z", "z"},
      {"text/plain; charset=\"a\\\"b\"", "a\"b"},
      {"text/plain; flag; charset=gbk", "gbk"},
      {"text/plain", std::nullopt},
      {"text/plain; charsets=utf-8", std::nullopt},
      {"charset=utf-8", std::nullopt},  // not a media type
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charset_of_content_type(c.value), c.charset) << c.value;
  }
}

// An unknown charset falls back to UTF-8 just as a missing one does, so a lone E9 becomes U+FFFD
// without a charset but é under iso-8859-1. A UTF-8 mark beats the declared utf-16be.
TEST(TextDecodeBody, UsesTheCharsetOrUtf8) {
  EXPECT_EQ(decode_body_text("caf\xE9", "text/plain; charset=iso-8859-1"), "caf\xC3\xA9");
  EXPECT_EQ(decode_body_text("caf\xC3\xA9", std::nullopt), "caf\xC3\xA9");
  EXPECT_EQ(decode_body_text("caf\xC3\xA9", "text/plain; charset=klingon"), "caf\xC3\xA9");
  EXPECT_EQ(decode_body_text("caf\xE9", "text/plain"), "caf\xEF\xBF\xBD");
  EXPECT_EQ(decode_body_text("\xEF\xBB\xBF" "1", "text/plain; charset=utf-16be"), "1");
}

// Unlike decode_text, utf8_lossy keeps a leading byte order mark.
TEST(TextDecodeUtf8, ValidatesAndRepairs) {
  const struct {
    std::string bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xEF\xBB\xBFkept", true, "\xEF\xBB\xBFkept"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"x\xF0\x9F\x98", false, "x\xEF\xBF\xBD"},
      {"\x80x", false, "\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

// "Incomplete" means the input ended inside a sequence that was good so far; "invalid" means a
// wrong byte followed. F0 9F 98 at the end is incomplete, but with "(" after it the three bytes
// are reported as invalid. The index counts bytes, not characters.
TEST(TextDecodeUtf8, ErrorTextNamesTheFirstBadSequence) {
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"plain ascii", ""},
      {"gr\xC3\xBC\xC3\x9F", ""},
      {"\xF0\x9F\x98\x80", ""},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"a\xC3", "incomplete utf-8 byte sequence from index 1"},
      {"x\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 1"},
      {"\xE2\x28\xA1", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xF0\x9F\x98(", "invalid utf-8 sequence of 3 bytes from index 1"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_error_text(c.bytes), c.error) << c.bytes;
}

TEST(TextDecodeUtf8, ReadsOneCharacterAtAPosition) {
  const struct {
    std::string bytes;
    std::size_t at;
    std::optional<Utf8Char> read;
  } cases[] = {
      {"a", 0, Utf8Char{U'a', 1}},
      {"x\xC3\xA9", 1, Utf8Char{0xE9, 2}},
      {"\xE2\x82\xAC", 0, Utf8Char{0x20AC, 3}},
      {"\xF4\x8F\xBF\xBF", 0, Utf8Char{0x10FFFF, 4}},
      {"\xF0\x9F\x98\x80", 1, std::nullopt},  // a continuation byte
      {"\xF4\x90\x80\x80", 0, std::nullopt},  // past U+10FFFF
      {"\xED\xA0\x80", 0, std::nullopt},       // a surrogate
      {"\xE0\x80\xAF", 0, std::nullopt},       // overlong
      {"\xE2\x82", 0, std::nullopt},            // cut short
  };
  for (const auto& c : cases) {
    const auto read = utf8_char_at(c.bytes, c.at);
    // Stops the test on a mismatch, since the lines below dereference both optionals after testing
    // only one.
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.bytes;
    if (read) {
      EXPECT_EQ(read->code_point, c.read->code_point) << c.bytes;
      EXPECT_EQ(read->length, c.read->length) << c.bytes;
    }
  }
}

}  // namespace
}  // namespace wenk
