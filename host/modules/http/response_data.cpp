/*
 * Turns an HTTP response into the answer text for the page. response_data_text() first has
 * head_text() build the small head object, then either hands the raw bytes over beside it or
 * reopens the head's text and appends the body as its last member. A JSON body passes through
 * CompactWriter, which receives parser events and writes them out at once, so no value tree is
 * built for it.
 */
#include "modules/http/response_data.h"

#include <algorithm>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/message.h"
#include "bridge/router.h"
#include "common/text/ascii.h"
#include "common/text/text_decode.h"

namespace wenk::modules::http {
namespace {

using Json = nlohmann::json;

// Writes parser events back as compact JSON text.
class CompactWriter : public nlohmann::json_sax<Json> {
 public:
  // Starts with the caller's text, moved in by append_compact_json(); events only append to it.
  std::string out;
  std::string error;

  bool null() override { return scalar("null"); }
  bool boolean(bool v) override { return scalar(v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return scalar(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v)); }
  // Takes the number's source text, not the parsed double, so 1.10 stays 1.10 and no digits are
  // lost to rounding.
  bool number_float(number_float_t, const string_t& text) override { return scalar(text); }
  bool string(string_t& v) override {
    before_value();
    append_json_string(out, v);
    return true;
  }
  bool binary(binary_t&) override { return false; }  // not produced by the JSON reader
  bool start_object(std::size_t) override { return open('{', false); }
  bool key(string_t& v) override {
    // Inside an object the comma is written here, before the key; before_value() therefore adds
    // nothing for object members.
    if (!levels_.back().first) out += ',';
    levels_.back().first = false;
    append_json_string(out, v);
    out += ':';
    return true;
  }
  bool end_object() override { return close('}'); }
  bool start_array(std::size_t) override { return open('[', true); }
  bool end_array() override { return close(']'); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = parser_words(e.what());
    return false;
  }

 private:
  struct Level {
    bool array;
    bool first;
  };
  // The containers now open, outermost first; empty while at the top level. `first` stays true
  // until the container gets its first member.
  std::vector<Level> levels_;

  void before_value() {
    if (levels_.empty() || !levels_.back().array) return;
    if (!levels_.back().first) out += ',';
    levels_.back().first = false;
  }
  bool scalar(std::string_view text) {
    before_value();
    out += text;
    return true;
  }
  bool open(char c, bool array) {
    // The answer carries the value one level down, so the limit counts from there.
    if (levels_.size() + 1 >= bridge::kMaxMessageDepth) {
      // The parser does not call parse_error() when a handler stops it, so the words are set here.
      // With a limit of N, N-1 containers may be open at once and the next is refused.
      error = "recursion limit exceeded";
      return false;
    }
    // Must run before the push: the comma belongs to the parent's level, not to the one being
    // opened.
    before_value();
    out += c;
    levels_.push_back({array, true});
    return true;
  }
  bool close(char c) {
    levels_.pop_back();
    out += c;
    return true;
  }

  // The parser's words without its exception prefix, and a long "last read" token cut short.
  static std::string parser_words(std::string words) {
    // "[json.exception.parse_error.101] parse error at …" becomes "parse error at …".
    if (words.rfind("[json.exception.", 0) == 0) {
      if (auto close = words.find("] "); close != std::string::npos) words.erase(0, close + 2);
    }
    constexpr std::string_view kLastRead = "; last read: '";
    constexpr std::size_t kMaxToken = 64;
    if (auto at = words.find(kLastRead); at != std::string::npos) {
      const std::size_t token = at + kLastRead.size();
      // The extra 1 is the closing quote: a 64-byte token stays whole, while a 65-byte one is cut
      // to 64 and closed again with an ellipsis.
      if (words.size() > token + kMaxToken + 1) words = words.substr(0, token + kMaxToken) + "…'";
    }
    return words;
  }
};


// {url, status, headers, rawHeaders} as JSON text, or the UTF-8 error of a header.
Result<std::string> head_text(const HttpResponse& response) {
  Json head = Json::object();
  // This reference outlives the insertion of "rawHeaders" because the default Json object is a
  // std::map, whose nodes do not move.
  Json& last = head["headers"] = Json::object();
  Json& all = head["rawHeaders"] = Json::object();
  for (const auto& [name, value] : response.headers) {
    for (std::string_view text : {std::string_view(name), std::string_view(value)}) {
      // Checked here because dump() throws on a string that is not UTF-8.
      if (auto error = utf8_error_text(text); !error.empty()) return fail(std::move(error));
    }
    // Names differing only in case share one key: "Set-Cookie: a" then "set-cookie: b" gives "b"
    // in headers and ["a","b"] in rawHeaders.
    const std::string key = ascii_lower(name);
    last[key] = value;
    Json& values = all[key];
    if (values.is_null()) values = Json::array();
    values.push_back(value);
  }
  head["status"] = response.status;
  head["url"] = response.url;
  return head.dump();
}

}  // namespace

// Bytes from 0x20 up, other than the quote and backslash, pass unchanged, so multi-byte characters
// stay as they are and the result is valid only if `text` is UTF-8.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

bool append_compact_json(std::string& out, std::string_view text, std::string* error) {
  CompactWriter writer;
  // Moved in and back out rather than copied; the text returns to `out` on failure too.
  writer.out = std::move(out);
  const std::size_t start = writer.out.size();
  writer.out.reserve(start + text.size());
  // The final `true` makes the parser refuse anything but whitespace after the value.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &writer, nlohmann::detail::input_format_t::json, true);
  out = std::move(writer.out);
  if (!ok) {
    // Drops what was written before the error, leaving the caller's own text.
    out.resize(start);
    if (error) *error = writer.error;
  }
  return ok;
}

Result<std::string> response_data_text(const HttpResponse& response, ResponseType type) {
  auto head = head_text(response);
  if (!head) return head;
  // Bytes travel beside the head in base64, and reach the page as the array of `data`.
  if (type == ResponseType::Binary) return bridge::AnswerText::with_bytes(response.body, std::move(*head), "data").take_text();
  std::string text = std::move(*head);
  // The head always has members, so cutting its brace and adding a comma gives valid JSON:
  // {"headers":…,"url":"…" continues with ,"data": then the value and a new brace.
  text.pop_back();  // the head object's "}"
  text += ",\"data\":";
  switch (type) {
    case ResponseType::Json: {
      std::string words;
      if (!append_compact_json(text, response.body, &words)) {
        return fail("Network Error: " + HttpError{HttpError::Kind::Decode, response.url, words}.text());
      }
      break;
    }
    case ResponseType::Text:
      append_json_string(text, decode_body_text(response.body, response.header("content-type")));
      break;
    case ResponseType::Binary:
      break;  // above
  }
  text += '}';
  return text;
}

}  // namespace wenk::modules::http
