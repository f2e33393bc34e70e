// ASCII character rules and the white-space trims built on them: bytes outside ASCII belong to
// no class, keep their case and are never trimmed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/net/http_syntax.h"
#include "common/text/ascii.h"
#include "common/text/trim.h"

namespace wenk {
namespace {

TEST(Ascii, CaseMappingTouchesOnlyAsciiLetters) {
  // É (C3 89) and é (C3 A9) differ by 0x20 in their last byte, just as ASCII case pairs do, so a
  // mapping that flipped that bit without checking the range would alter them.
  const struct {
    std::string text, lower, upper;
  } cases[] = {
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"@[`{", "@[`{", "@[`{"},  // the neighbours of the letter ranges
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},  // ÉtÉ: only the t
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(ascii_upper(c.text), c.upper) << c.text;
  }
}

TEST(Ascii, CaseInsensitiveComparisons) {
  EXPECT_TRUE(ascii_iequals("Keep-Alive", "keep-ALIVE"));
  EXPECT_FALSE(ascii_iequals("keep", "keep-alive"));
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));  // É and é differ outside ASCII
  // These two differ only in the bit that separates upper from lower case, so comparing with that
  // bit masked out would wrongly match them.
  EXPECT_FALSE(ascii_iequals("@", "`"));                // 0x40 and 0x60 are no letters
  EXPECT_TRUE(ascii_istarts_with("<hTmL>", "<HTML"));
  // A prefix longer than the text is a plain mismatch; `:dark` below checks the same for a suffix
  // one character too long.
  EXPECT_FALSE(ascii_istarts_with("<HT", "<HTML"));
  EXPECT_TRUE(ascii_iends_with("Adwaita-Dark", "-dark"));
  EXPECT_FALSE(ascii_iends_with("dark", ":dark"));
}

TEST(Ascii, ClassesAndHexDigits) {
  for (int b = 0; b < 256; ++b) {
    // Where char is signed, values from 128 up become negative here, so the class functions must
    // cope with negative input.
    const char c = static_cast<char>(b);
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    const bool digit = b >= '0' && b <= '9';
    EXPECT_EQ(ascii_is_alpha(c), letter) << b;
    EXPECT_EQ(ascii_is_digit(c), digit) << b;
    EXPECT_EQ(ascii_is_alnum(c), letter || digit) << b;
  }
  // `/` and `:` are the neighbours of the digits. 0xC1 without its top bit is 0x41, the letter A,
  // so it catches a lookup that drops that bit.
  const struct {
    char c;
    std::optional<unsigned> value;
  } hex[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', std::nullopt}, {'G', std::nullopt},
             {'/', std::nullopt}, {':', std::nullopt}, {'\xC1', std::nullopt}};
  for (const auto& h : hex) EXPECT_EQ(ascii_hex_value(h.c), h.value) << h.c;
}

TEST(Trim, EachRuleCutsItsOwnSpaceOnly) {
  // The columns differ in what counts as space: http cuts only space and tab, ascii also CR, LF
  // and form feed, and c_space vertical tab as well. Trimming stops at the first byte outside the
  // set, so in the second row the outer `\v` shields the `\f` from the ascii rule.
  const struct {
    std::string text, ascii, c_space, http;
  } cases[] = {
      {" \t a b \r\n", "a b", "a b", "a b \r\n"},
      {"\v\fx\f\v", "\v\fx\f\v", "x", "\v\fx\f\v"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space stays
      {" \t\r\n\f", "", "", "\r\n\f"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ascii_whitespace(c.text), c.ascii) << c.text;
    EXPECT_EQ(trim_c_space(c.text), c.c_space) << c.text;
    EXPECT_EQ(trim_http_whitespace(c.text), c.http) << c.text;
  }
  // Only the front is cut; the space at the end stays.
  EXPECT_EQ(trim_ascii_whitespace_start("\n <p> "), "<p> ");
}

TEST(HttpSyntax, TokensAndFieldValues) {
  // A field value may be empty and may hold spaces, tabs and bytes above 0x7F, but no CR, LF, NUL
  // or DEL. visible_ascii differs from it only in refusing the high bytes, and a token also
  // excludes spaces and separators such as the colon.
  const struct {
    std::string text;
    bool token, value, visible_ascii;
  } cases[] = {
      {"X-Custom_1", true, true, true},
      {"!#$%&'*+-.^_`|~", true, true, true},
      {"", false, true, true},
      {"a b", false, true, true},
      {"a\tb", false, true, true},
      {"a:b", false, true, true},
      {"a\r\nb", false, false, false},
      {std::string("a\0b", 3), false, false, false},
      {"a\x7F", false, false, false},
      {"caf\xC3\xA9", false, true, false},  // bytes above 0x7F: a value, not plain ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_http_token(c.text), c.token) << c.text;
    EXPECT_EQ(is_http_header_value(c.text), c.value) << c.text;
    EXPECT_EQ(is_http_visible_ascii(c.text), c.visible_ascii) << c.text;
  }
}

}  // namespace
}  // namespace wenk
