/*
 * Turns bytes in a named encoding into UTF-8 and works out that encoding from labels and content
 * types. decode_body_text chains the steps: charset parameter, label lookup, byte order mark,
 * decoder, with utf-8 standing in when there is no charset or its label is unknown. Decoding has
 * no error result; input that cannot be decoded shows up as U+FFFD. Validation, error texts,
 * single-character reads and lossy decoding all step through utf8_step, so they agree on where a
 * sequence ends.
 */
#include "common/text/text_decode.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include "common/text/ascii.h"
#include "common/text/trim.h"

namespace wenk {
namespace {

// One spelling of an encoding's name and the encoding it stands for. `encoding` must be written as
// decode_without_bom compares it, in lower case.
struct LabelEntry {
  std::string_view label;
  std::string_view encoding;
};
// Rows must be in ascending byte order of `label`, with labels in lower case, because
// encoding_for_label does a binary search with a lowered key.
constexpr LabelEntry kLabels[] = {
#include "common/text/encoding_labels.inc"
};

// ICU converter for each encoding that ICU decodes for us. The rest are decoded by hand below.
constexpr std::pair<std::string_view, const char*> kConverters[] = {
    {"ibm866", "IBM866"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8"},  // logical order only matters for display
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"koi8-r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"macintosh", "macintosh"},
    {"windows-874", "windows-874"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"gbk", "GB18030"},  // the gbk decoder is the gb18030 decoder
    {"gb18030", "GB18030"},
    {"big5", "Big5-HKSCS"},
    {"euc-jp", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"shift_jis", "windows-31j"},
    {"euc-kr", "windows-949"},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
};

// Upper half (0xA0-0xFF) of iso-8859-16, which ICU's data does not carry.
constexpr std::array<char16_t, 96> kIso8859_16High = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7,
    0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B,
    0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C,
    0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B,
    0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

struct Bom {
  std::string_view bytes;
  std::string_view encoding;
};
// No mark is a prefix of another, so the order of the rows does not matter.
constexpr Bom kBoms[] = {
    {"\xEF\xBB\xBF", "utf-8"}, {"\xFF\xFE", "utf-16le"}, {"\xFE\xFF", "utf-16be"}};

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Writes one to four bytes by the size of the code point. U+20AC takes three: 0xE0 | 2, 0x80 |
// 0x02, 0x80 | 0x2C, that is E2 82 AC. The value is not checked, so callers must pass neither
// surrogates nor anything past U+10FFFF.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One step of UTF-8 decoding at bytes[i]: a well-formed sequence, or the maximal ill-formed
// subpart (the lead byte and the continuation bytes that still fit), which becomes one U+FFFD.
struct Utf8Step {
  // Bytes to move on by. At least 1 even when invalid, which keeps the loops over utf8_step from
  // standing still.
  std::size_t length;
  bool valid;
};

// Needs i < bytes.size(). For E2 82 41 the lead asks for three bytes, 82 fits and 41 does not, so
// the result is {2, false} and the 41 is then read as a character of its own.
Utf8Step utf8_step(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    // Continuation bytes (80 to BF), C0 and C1, which could only start overlong forms, and F5
    // upwards, which would lie past U+10FFFF.
    return {1, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    // Input that ends too soon gives a length reaching exactly to the end; utf8_error_text relies
    // on this to tell incomplete from invalid.
    if (i + k >= bytes.size()) return {k, false};
    const auto c = static_cast<unsigned char>(bytes[i + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return {k, false};
  }
  return {length, true};
}

// Single-byte decoders without an ICU converter: each byte maps to one code point.
template <class Map>
std::string decode_single_byte(std::string_view bytes, Map map) {
  std::string out;
  out.reserve(bytes.size());
  // char may be signed, so the cast is needed for bytes from 0x80 up to reach the map as 128 to
  // 255.
  for (char b : bytes) append_utf8(out, map(static_cast<unsigned char>(b)));
  return out;
}

// ASCII stays as it is and the upper half moves to the private use area: 0x80 becomes U+F780 and
// 0xFF becomes U+F7FF.
char32_t x_user_defined(unsigned char b) { return b < 0x80 ? b : 0xF780 + (b - 0x80); }
// Bytes below 0xA0 map to themselves; 0xA4 reads entry 4 of the table, U+20AC.
char32_t iso_8859_16(unsigned char b) { return b < 0xA0 ? b : kIso8859_16High[b - 0xA0]; }

// Every undecodable sequence becomes exactly U+FFFD (ICU would give U+001A for unassigned bytes
// of some code pages).
void substitute_replacement_char(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                 UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  static const UChar replacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  // The error has to be cleared before this call: ICU enters the callback with it set, and its
  // functions do nothing when handed a failure code.
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

// Lets unique_ptr close the converter on every way out of decode_with_icu.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::string decode_with_icu(std::string_view bytes, const char* converter_name) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(converter_name, &error));
  // A converter that ICU cannot open is no error for the caller; the bytes are read as UTF-8
  // instead.
  if (U_FAILURE(error)) return utf8_lossy(bytes);
  // Must be set before the UnicodeString below is built, since its constructor runs the whole
  // conversion.
  ucnv_setToUCallBack(converter.get(), substitute_replacement_char, nullptr, nullptr, nullptr, &error);
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), error);
  std::string out;
  // Lone surrogates (possible from UTF-16 input) become U+FFFD here.
  text.toUTF8String(out);
  return out;
}

// Picks the decoder by exact name: the hand-written ones first, then the ICU table, and lossy
// UTF-8 for a name found in neither.
std::string decode_without_bom(std::string_view bytes, std::string_view encoding) {
  if (encoding == "utf-8") return utf8_lossy(bytes);
  // Non-empty input of any length gives a single U+FFFD.
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string(kReplacementChar);
  if (encoding == "x-user-defined") return decode_single_byte(bytes, x_user_defined);
  if (encoding == "iso-8859-16") return decode_single_byte(bytes, iso_8859_16);
  for (const auto& [name, converter] : kConverters) {
    if (name == encoding) return decode_with_icu(bytes, converter);
  }
  return utf8_lossy(bytes);
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  // " UTF-8 " and "utf-8" give the same key.
  const std::string key = ascii_lower(trim_ascii_whitespace(label));
  const auto* end = std::end(kLabels);
  const auto* it = std::lower_bound(std::begin(kLabels), end, key,
                                    [](const LabelEntry& e, const std::string& k) { return e.label < k; });
  // lower_bound gives the first label not less than the key, which may be a different label, so
  // equality is checked too. The returned view points into the static table, not into the
  // argument.
  if (it == end || it->label != key) return std::nullopt;
  return it->encoding;
}

// A byte order mark outranks `encoding` and is cut off: FF FE 41 00 gives "A" even when
// windows-1252 was asked for.
std::string decode_text(std::string_view bytes, std::string_view encoding) {
  for (const Bom& bom : kBoms) {
    if (bytes.starts_with(bom.bytes)) return decode_without_bom(bytes.substr(bom.bytes.size()), bom.encoding);
  }
  return decode_without_bom(bytes, encoding);
}

// Returns the first charset parameter, unquoted but in its original case. `text/html;
// charset="UTF-8"; a=b` gives UTF-8, and an empty `charset=` gives an empty string, not nullopt.
std::optional<std::string> charset_of_content_type(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  std::string_view essence = trim_ascii_whitespace(content_type.substr(0, semicolon));
  std::size_t slash = essence.find('/');
  // Both sides of the slash must be non-empty; `text` or `text/` gives nullopt even if a charset
  // follows.
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == essence.size()) return std::nullopt;

  std::string_view rest = semicolon == std::string_view::npos ? "" : content_type.substr(semicolon + 1);
  while (!rest.empty()) {
    std::size_t eq = rest.find('=');
    std::size_t next = rest.find(';');
    // In `x; charset=utf-8` the first '=' lies beyond the first ';', so it belongs to a later
    // parameter.
    if (eq == std::string_view::npos || (next != std::string_view::npos && next < eq)) {
      // A parameter without a value: skip it.
      rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
      continue;
    }
    std::string name = ascii_lower(trim_ascii_whitespace(rest.substr(0, eq)));
    rest = rest.substr(eq + 1);
    // Without this trim a quote after `= ` would not be seen as the first character.
    rest = trim_ascii_whitespace_start(rest);
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        // A backslash is dropped and the next character taken literally, so `a\"b` gives `a"b`. As
        // the very last character it is kept.
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        value += rest[i];
      }
      // Without a closing quote i is already at the end, and substr throws for a start past the
      // size, hence the min.
      rest = rest.substr(std::min(i + 1, rest.size()));
      // Searched again because `rest` has been cut and the earlier hit may have been a ';' inside
      // the quotes. Text between the closing quote and this ';' is ignored.
      next = rest.find(';');
    } else {
      next = rest.find(';');
      value = trim_ascii_whitespace(rest.substr(0, next));
    }
    rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
    if (name == "charset") return value;
  }
  return std::nullopt;
}

std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type) {
  std::string_view encoding = "utf-8";
  std::optional<std::string> charset;
  if (content_type) charset = charset_of_content_type(*content_type);
  // An unknown label counts as utf-8, not as a failure. decode_text may still override the choice
  // when the bytes start with a mark.
  if (charset) encoding = encoding_for_label(*charset).value_or("utf-8");
  return decode_text(bytes, encoding);
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

// Describes the first ill-formed sequence, or returns an empty string if there is none. For `a` E2
// 82 the step at 1 has length 2 and reaches the end: "incomplete utf-8 byte sequence from index
// 1".
std::string utf8_error_text(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    if (!step.valid) {
      const auto lead = static_cast<unsigned char>(bytes[i]);
      // A stray byte such as FF at the very end also reaches the end, but no further input could
      // complete it, so the lead is tested too.
      const bool multi_byte_lead = lead >= 0xC2 && lead <= 0xF4;
      if (multi_byte_lead && i + step.length == bytes.size()) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      }
      return "invalid utf-8 sequence of " + std::to_string(step.length) + " bytes from index " + std::to_string(i);
    }
    i += step.length;
  }
  return {};
}

// `at` must be below bytes.size(); pointing into the middle of a character gives nullopt. For E2
// 82 AC the lead leaves 2, then (2 << 6) | 2 is 0x82 and (0x82 << 6) | 0x2C is 0x20AC.
std::optional<Utf8Char> utf8_char_at(std::string_view bytes, std::size_t at) {
  const Utf8Step step = utf8_step(bytes, at);
  if (!step.valid) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[at]);
  constexpr unsigned char kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};  // by length - 1
  char32_t c = lead & kLeadBits[step.length - 1];
  for (std::size_t k = 1; k < step.length; ++k) c = (c << 6) | (static_cast<unsigned char>(bytes[at + k]) & 0x3F);
  return Utf8Char{c, step.length};
}

std::string utf8_lossy(std::string_view bytes) {
  // Valid text is copied whole, and the loop below runs only when something must be replaced.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // The extra 8 is only headroom: a bad byte can grow from one byte to three, and the string grows
  // further if needed.
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      // One U+FFFD per step, not per byte: `a` E2 82 `b` gives `a`, one U+FFFD, `b`.
      out.append(kReplacementChar);
    }
    i += step.length;
  }
  return out;
}

}  // namespace wenk
