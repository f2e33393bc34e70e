// Text decoding by WHATWG Encoding label, the UTF-8 checks, and the charset of a Content-Type.
// Input: one byte picking a label of the table, then the bytes to decode; the whole input is
// also tried as a label and as a Content-Type value.
//
// Properties:
//   - every label of the table finds its encoding, whatever its letter case and surrounding
//     ASCII white space;
//   - whatever the bytes and the encoding, the text is well-formed UTF-8;
//   - lossy UTF-8 equals ICU's UTF-8 decoder with U+FFFD substitution (one U+FFFD per maximal
//     ill-formed subpart), and keeps well-formed input as it is;
//   - single-byte encodings give one character per byte;
//   - text encoded as UTF-16 (either byte order) decodes back to itself;
//   - a quoted charset parameter comes back unquoted, exactly.
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "common/text/text_decode.h"
#include "fuzz_check.h"

namespace {

using namespace wenk;
using namespace wenk::fuzz;

struct LabelEntry {
  std::string_view label;
  std::string_view encoding;
};
constexpr LabelEntry kLabels[] = {
#include "common/text/encoding_labels.inc"
};

constexpr std::string_view kSingleByte[] = {
    "ibm866",       "iso-8859-2",   "iso-8859-3",   "iso-8859-4",   "iso-8859-5",   "iso-8859-6",
    "iso-8859-7",   "iso-8859-8",   "iso-8859-8-i", "iso-8859-10",  "iso-8859-13",  "iso-8859-14",
    "iso-8859-15",  "iso-8859-16",  "koi8-r",       "koi8-u",       "macintosh",    "windows-874",
    "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "x-user-defined",
};

bool starts_with_bom(std::string_view bytes) {
  return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

std::size_t code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::string icu_utf8_lossy(std::string_view bytes) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> utf8(ucnv_open("UTF-8", &error));
  check(U_SUCCESS(error), "ICU has a UTF-8 converter");
  icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()), utf8.get(), error);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string to_utf16(std::string_view utf8, bool big_endian) {
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  std::string out;
  for (std::int32_t i = 0; i < text.length(); ++i) {
    const char16_t unit = text.charAt(i);
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void check_labels(const LabelEntry& entry) {
  check(encoding_for_label(entry.label) == entry.encoding, "a label finds its encoding", entry.label);
  std::string shouted = " \t" + std::string(entry.label) + "\r\n\f";
  for (char& c : shouted) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  check(encoding_for_label(shouted) == entry.encoding, "labels ignore case and surrounding white space", shouted);
}

void check_decoding(std::string_view bytes, std::string_view encoding) {
  const std::string text = decode_text(bytes, encoding);
  check(is_valid_utf8(text), "decoded text is UTF-8", std::string(encoding) + ": " + std::string(bytes));
  if (starts_with_bom(bytes)) return;
  for (auto single : kSingleByte) {
    if (single == encoding)
      check(code_points(text) == bytes.size(), "single-byte encodings give one character per byte",
            std::string(encoding) + ": " + std::string(bytes));
  }
}

void check_utf8(std::string_view bytes) {
  const std::string lossy = utf8_lossy(bytes);
  check(is_valid_utf8(lossy), "lossy UTF-8 is UTF-8", bytes);
  if (is_valid_utf8(bytes)) check(lossy == bytes, "well-formed UTF-8 is kept as it is", bytes);
  check(lossy == icu_utf8_lossy(bytes), "lossy UTF-8 replaces as ICU's UTF-8 decoder does", bytes);

  for (bool big_endian : {false, true}) {
    const std::string encoded = to_utf16(lossy, big_endian);
    if (starts_with_bom(encoded)) continue;  // byte-order sniffing wins, by design
    check(decode_text(encoded, big_endian ? "utf-16be" : "utf-16le") == lossy, "UTF-16 decodes back to the text",
          lossy);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = as_text(data, size);
  if (input.empty()) return 0;

  const auto& entry = kLabels[static_cast<unsigned char>(input[0]) % std::size(kLabels)];
  const std::string_view bytes = input.substr(1);
  check_labels(entry);
  check_decoding(bytes, entry.encoding);
  check_utf8(bytes);

  if (const auto encoding = encoding_for_label(input)) check_decoding(bytes, *encoding);
  check(is_valid_utf8(decode_body_text(bytes, input)), "a body decoded by its Content-Type is UTF-8", input);
  const auto charset = charset_of_content_type("text/plain; charset=" + quoted(input));
  check(charset && *charset == input, "a quoted charset comes back exactly", input);
  return 0;
}
