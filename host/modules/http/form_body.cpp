/*
 * Writes bytes and form fields straight into one output string. encode_form URL-encodes names and
 * texts itself but leaves file contents to append_byte_array, whose form output is already escaped
 * and must not be encoded again.
 */
#include "modules/http/form_body.h"

#include <array>

#include "common/net/http_client.h"

namespace wenk::modules::http {
namespace {

// "0" to "255", so that a large array costs one table look-up per byte.
const std::array<std::string, 256>& decimal_texts() {
  static const std::array<std::string, 256> texts = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i) t[i] = std::to_string(i);
    return t;
  }();
  return texts;
}

}  // namespace

void append_byte_array(std::string& out, std::string_view bytes, bool form_encoded) {
  const std::string_view open = form_encoded ? "%5B" : "[";
  const std::string_view comma = form_encoded ? "%2C" : ",";
  const std::string_view close = form_encoded ? "%5D" : "]";
  const auto& texts = decimal_texts();
  // Three digits and a comma per byte is the upper bound, so the appends below do not reallocate:
  // for "hi", 10 reserved characters cover the 9 of [104,105].
  out.reserve(out.size() + open.size() + close.size() + bytes.size() * (3 + comma.size()));
  out += open;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += comma;
    // Without the cast, a byte such as 0xFF could be negative as a char and index outside the
    // table.
    out += texts[static_cast<unsigned char>(bytes[i])];
  }
  out += close;
}

Result<std::string> encode_form(const FormFields& fields, const FileReader& read) {
  std::string body;
  for (const auto& [name, part] : fields) {
    // A written field leaves at least its "=", so an empty body means this is the first one.
    if (!body.empty()) body += '&';
    body += form_urlencode(name);
    body += '=';
    if (const auto* text = std::get_if<std::string>(&part)) {
      body += form_urlencode(*text);
    } else if (const auto* file = std::get_if<FileBytes>(&part)) {
      append_byte_array(body, file->bytes, true);
    } else {
      auto content = read(std::get<FilePath>(part).path);
      if (!content) return fail(content.error());
      append_byte_array(body, *content, true);
    }
  }
  return body;
}

}  // namespace wenk::modules::http
