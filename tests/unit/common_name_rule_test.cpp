/*
 * Checks is_valid_name against a table of names: Unicode letters and numbers and the marks `-`,
 * `/`, `:` and `_` pass, while one other character or a byte sequence that is not valid UTF-8
 * makes the whole name invalid.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/text/name_rule.h"

namespace wenk {
namespace {

struct NameCase {
  // Printed on failure in place of the text, which may hold broken or invisible bytes.
  const char* what;
  std::string text;
  bool valid;
};

TEST(EventsNameRule, AcceptsUnicodeAlphanumericsAndTheFourMarks) {
  // The empty name passes because no character in it breaks the rule. Some literals are split
  // after an escape because a hex escape takes in all hex digits that follow, such as the `b` of
  // `ber`.
  const NameCase cases[] = {
      {"empty", "", true},
      {"ascii word", "main", true},
      {"built-in name", "quelm://close-requested", true},
      {"all four marks", "a-b/c:d_e", true},
      {"only marks", "-/:_", true},
      {"ascii digits", "window2", true},
      {"han letters", "\xE4\xB8\xBB\xE7\xAA\x97\xE5\x8F\xA3", true},       // 主窗口
      {"latin with diacritics", "\xC3\x9C" "ber-gr\xC3\xB6\xC3\x9F" "e", true},  // Über-größe
      {"cyrillic", "\xD0\xBE\xD0\xBA\xD0\xBD\xD0\xBE", true},               // окно
      {"arabic-indic digits (Nd)", "\xD9\xA1\xD9\xA2\xD9\xA3", true},      // ١٢٣
      {"roman numeral (Nl)", "\xE2\x85\xAB", true},                        // Ⅻ
      {"vulgar fraction (No)", "\xC2\xBD", true},                          // ½
      {"superscript two (No)", "x\xC2\xB2", true},                         // x²
      {"space", "close requested", false},
      {"dot", "file.drop", false},
      {"tab", "a\tb", false},
      {"plus", "a+b", false},
      {"backquote", "a`b", false},
      {"emoji", "\xF0\x9F\x98\x80", false},                                 // 😀
      {"no-break space", "a\xC2\xA0" "b", false},
      {"ideographic full stop", "a\xE3\x80\x82", false},                   // 。
      {"broken utf-8", "a\xFF" "b", false},
      {"truncated utf-8", "\xE4\xB8", false},
      {"nul", std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_name(c.text), c.valid) << c.what;
  }
}

}  // namespace
}  // namespace wenk
