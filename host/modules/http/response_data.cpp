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

// Bytes allowed after a lead byte, per lead: count of continuation bytes and the range of the
// first one (the later ones are always 80..BF).
struct Lead {
  int continuations;
  unsigned char first_min, first_max;
};

std::optional<Lead> lead_of(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return Lead{1, 0x80, 0xBF};
  if (b == 0xE0) return Lead{2, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return Lead{2, 0x80, 0xBF};
  if (b == 0xED) return Lead{2, 0x80, 0x9F};
  if (b == 0xF0) return Lead{3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return Lead{3, 0x80, 0xBF};
  if (b == 0xF4) return Lead{3, 0x80, 0x8F};
  return std::nullopt;
}

// Writes parser events back as compact JSON text.
class CompactWriter : public nlohmann::json_sax<Json> {
 public:
  std::string out;
  std::string error;

  bool null() override { return scalar("null"); }
  bool boolean(bool v) override { return scalar(v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return scalar(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& text) override { return scalar(text); }
  bool string(string_t& v) override {
    before_value();
    append_json_string(out, v);
    return true;
  }
  bool binary(binary_t&) override { return false; }  // not produced by the JSON reader
  bool start_object(std::size_t) override { return open('{', false); }
  bool key(string_t& v) override {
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
      error = "recursion limit exceeded";
      return false;
    }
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
    if (words.rfind("[json.exception.", 0) == 0) {
      if (auto close = words.find("] "); close != std::string::npos) words.erase(0, close + 2);
    }
    constexpr std::string_view kLastRead = "; last read: '";
    constexpr std::size_t kMaxToken = 64;
    if (auto at = words.find(kLastRead); at != std::string::npos) {
      const std::size_t token = at + kLastRead.size();
      if (words.size() > token + kMaxToken + 1) words = words.substr(0, token + kMaxToken) + "…'";
    }
    return words;
  }
};


// {url, status, headers, rawHeaders} as JSON text, or the UTF-8 error of a header.
Result<std::string> head_text(const HttpResponse& response) {
  Json head = Json::object();
  Json& last = head["headers"] = Json::object();
  Json& all = head["rawHeaders"] = Json::object();
  for (const auto& [name, value] : response.headers) {
    for (std::string_view text : {std::string_view(name), std::string_view(value)}) {
      if (auto error = utf8_error(text)) return fail(*error);
    }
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

std::optional<std::string> utf8_error(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    const std::string at = " from index " + std::to_string(i);
    const auto lead = lead_of(b);
    if (!lead) return "invalid utf-8 sequence of 1 bytes" + at;
    for (int k = 1; k <= lead->continuations; ++k) {
      if (i + k >= bytes.size()) return "incomplete utf-8 byte sequence" + at;
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      const unsigned char min = k == 1 ? lead->first_min : 0x80;
      const unsigned char max = k == 1 ? lead->first_max : 0xBF;
      if (c < min || c > max) return "invalid utf-8 sequence of " + std::to_string(k) + " bytes" + at;
    }
    i += 1 + lead->continuations;
  }
  return std::nullopt;
}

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
  writer.out = std::move(out);
  const std::size_t start = writer.out.size();
  writer.out.reserve(start + text.size());
  const bool ok = Json::sax_parse(text.begin(), text.end(), &writer, nlohmann::detail::input_format_t::json, true);
  out = std::move(writer.out);
  if (!ok) {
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
