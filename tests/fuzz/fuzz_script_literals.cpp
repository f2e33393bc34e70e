// Texts pasted into page scripts: the literals of the page-load scripts and the values of
// answer scripts. The node round trip in the unit tests checks them in a real engine; this
// target reads them back with a small reader of JavaScript string literals of its own.
//
// Properties:
//   - js_string and js_single_quoted are one string literal each, with no raw line
//     terminator (U+2028 and U+2029 included), that reads back as the text (invalid UTF-8 as
//     U+FFFD);
//   - js_literal of a value holding the text is JSON without raw U+2028/U+2029 that parses
//     back to the value;
//   - an answer script hands the value to the success callback, or, when the value cannot be
//     serialised (invalid UTF-8), a text to the failure callback; long values take the
//     JSON.parse form and still arrive intact.
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "answer_reader.h"
#include "bridge/answer_script.h"
#include "bridge/page_scripts.h"
#include "common/text/text_decode.h"
#include "fuzz_check.h"

namespace {

using namespace wenk;
using namespace wenk::fuzz;

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Reads one JavaScript string literal that must span the whole text; returns its UTF-16 code
// units, or none when the text is not exactly one literal without raw line terminators.
std::optional<std::u16string> read_js_string(std::string_view literal) {
  if (literal.size() < 2) return std::nullopt;
  const char quote = literal.front();
  if ((quote != '"' && quote != '\'') || literal.back() != quote) return std::nullopt;
  const auto body = icu::UnicodeString::fromUTF8(
      icu::StringPiece(literal.data() + 1, static_cast<std::int32_t>(literal.size() - 2)));
  std::u16string out;
  for (std::int32_t i = 0; i < body.length(); ++i) {
    const char16_t c = body.charAt(i);
    if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) return std::nullopt;
    if (c == static_cast<char16_t>(quote)) return std::nullopt;  // the literal ended early
    if (c != u'\\') {
      out += c;
      continue;
    }
    if (++i >= body.length()) return std::nullopt;
    const char16_t e = body.charAt(i);
    switch (e) {
      case u'n': out += u'\n'; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      case u'b': out += u'\b'; break;
      case u'f': out += u'\f'; break;
      case u'v': out += u'\v'; break;
      case u'u': {
        if (i + 4 >= body.length()) return std::nullopt;
        unsigned unit = 0;
        for (int k = 1; k <= 4; ++k) {
          const char16_t h = body.charAt(i + k);
          const auto digit = h < 0x80 ? hex_digit(static_cast<char>(h)) : std::nullopt;
          if (!digit) return std::nullopt;
          unit = unit * 16 + *digit;
        }
        out += static_cast<char16_t>(unit);
        i += 4;
        break;
      }
      case u'0': case u'x': case u'\n': case u'\r': return std::nullopt;  // never produced here
      default: out += e;  // \" \' \\ \/ stand for themselves
    }
  }
  return out;
}

std::u16string utf16_of(std::string_view utf8) {
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

bool has_raw_separator(std::string_view text) {
  return text.find("\u2028") != std::string_view::npos || text.find("\u2029") != std::string_view::npos;
}

void check_literals(std::string_view text) {
  const std::u16string expected = utf16_of(utf8_lossy(text));
  for (const std::string& literal : {bridge::js_string(text), bridge::js_single_quoted(text)}) {
    const auto read = read_js_string(literal);
    check(read.has_value(), "a literal is one string literal without raw line terminators", literal);
    check(*read == expected, "a literal reads back as the text", literal);
  }

  const Json value = {{std::string(text), {std::string(text), 1.5, nullptr}}};
  const std::string literal = bridge::js_literal(value);
  check(!has_raw_separator(literal), "js_literal escapes U+2028 and U+2029", literal);
  const auto parsed = parse_json_limited(literal);
  check(parsed.has_value(), "js_literal is JSON", literal);
  if (is_valid_utf8(text)) check(*parsed == value, "js_literal parses back to the value", literal);
}

void check_answer(const Json& value, bool serialisable) {
  const auto delivered = read_answer(bridge::answer_script(7, 9, true, value));
  if (serialisable) {
    check(delivered.id == 7 && delivered.value == value, "a value reaches the success callback intact", value.dump());
  } else {
    check(delivered.id == 9 && delivered.value.is_string(), "an unserialisable value becomes a failure text", "");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = as_text(data, size);
  check_literals(text);

  const bool valid = is_valid_utf8(text);
  check_answer(Json(std::string(text)), valid);
  // Past the threshold objects and arrays travel in the JSON.parse('...') form.
  if (!text.empty()) {
    std::string item;
    while (item.size() < 512) item += text;
    Json many = Json::array();
    while (many.size() * item.size() <= bridge::kParseWrapThreshold) many.push_back(item);
    check_answer(many, valid);
  }
  return 0;
}
