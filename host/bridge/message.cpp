#include "bridge/message.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "common/text/ascii.h"
#include "common/text/json_decode.h"

namespace wenk::bridge {
namespace {

using Json = nlohmann::json;

// A char iterator that publishes how far the parser has read, so that errors found after
// parsing can still point at the member they concern.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, const char** cursor) : p_(p), cursor_(cursor) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    *cursor_ = ++p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  const char** cursor_;
};

std::string position(std::string_view text, std::size_t consumed) {
  consumed = std::min(consumed, text.size());
  const std::string_view read = text.substr(0, consumed);
  const auto line = 1 + std::count(read.begin(), read.end(), '\n');
  const auto last_newline = read.rfind('\n');
  const auto column = last_newline == std::string_view::npos ? consumed : consumed - last_newline - 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The parser's own words without its exception prefix; a long "last read" token (a huge
// string) is left out so that error texts stay small.
std::string parser_words(const std::string& what) {
  std::string words = what;
  if (auto pe = words.find("parse error"); pe != std::string::npos) {
    if (auto colon = words.find(": ", pe); colon != std::string::npos) words = words.substr(colon + 2);
  } else if (words.rfind("[json.exception.", 0) == 0) {
    if (auto close = words.find("] "); close != std::string::npos) words = words.substr(close + 2);
  }
  constexpr std::string_view kLastRead = "; last read: '";
  constexpr std::size_t kMaxToken = 64;
  if (auto lr = words.find(kLastRead); lr != std::string::npos) {
    const auto token_start = lr + kLastRead.size();
    auto token_end = words.rfind("'; expected ");
    if (token_end == std::string::npos || token_end < token_start) token_end = words.size() - 1;
    if (token_end - token_start > kMaxToken) words.erase(lr, token_end + 1 - lr);
  }
  return words;
}

constexpr std::array<std::string_view, 4> kFields{"cmd", "callback", "error", "__quelmModule"};

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const auto digit = ascii_hex_value(text[i]);
    if (!digit) return -1;
    unit = unit * 16 + static_cast<long>(*digit);
  }
  return unit;
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with every escape of a lone surrogate inside a string replaced by "\ufffd".
std::string without_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!in_string || c != '\\') {
      if (c == '"') in_string = !in_string;
      out += c;
      ++i;
      continue;
    }
    const long unit = escaped_unit(text, i);
    if (unit < 0) {  // another escape: copy it whole, so an escaped quote stays inside the string
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
      out.append(text.substr(i, 12));
      i += 12;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      out += "\\ufffd";
      i += 6;
    } else {
      out.append(text.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

// Builds the message's JSON tree from parser events, keeping arrays of bytes packed, noting
// where each member of the message object ends (so that errors found afterwards can point at
// it), and refusing nesting deeper than the bridge allows.
class MessageBuilder : public nlohmann::json_sax<Json> {
 public:
  MessageBuilder(std::string_view text, const char* const* cursor) : text_(text), cursor_(cursor) {}

  Json root;
  std::map<std::string, std::size_t, std::less<>> member_end;  // known member -> where its value ends
  std::size_t object_end = 0;
  std::vector<Json::json_pointer> packed;
  std::optional<MessageError> error;

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool v) override { return scalar(Json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override {
    if (!frames_.empty()) {
      Frame& top = frames_.back();
      if (top.bytes_only && v <= 255) {
        top.bytes.push_back(static_cast<std::uint8_t>(v));
        return true;
      }
    }
    return scalar(Json(v));
  }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
  bool string(string_t& v) override { return scalar(Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }  // not produced by the JSON reader
  bool start_object(std::size_t) override { return open(Json::value_t::object); }
  bool start_array(std::size_t) override { return open(Json::value_t::array); }
  bool key(string_t& v) override {
    frames_.back().key = std::move(v);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception& e) override {
    error = MessageError(parser_words(e.what()) + position(text_, at));
    return false;
  }

 private:
  struct Frame {
    Json* value;
    std::string token;  // its name or index in its parent, for pointers
    std::string key;    // objects: the member being read
    bool bytes_only = false;  // arrays: nothing but bytes so far, kept in `bytes`
    std::vector<std::uint8_t> bytes;
  };

  std::size_t consumed() const { return static_cast<std::size_t>(*cursor_ - text_.data()); }

  // An array that turns out to hold more than bytes gets its bytes as numbers.
  static void spill(Frame& frame) {
    if (!frame.bytes_only) return;
    frame.bytes_only = false;
    auto& array = frame.value->get_ref<Json::array_t&>();
    array.reserve(frame.bytes.size() + 1);
    for (std::uint8_t b : frame.bytes) array.emplace_back(b);
    frame.bytes = {};
  }

  // Places a value in the container being read; returns where it went and its token.
  Json* place(Json&& value, std::string* token) {
    if (frames_.empty()) {
      root = std::move(value);
      return &root;
    }
    Frame& top = frames_.back();
    if (top.value->is_array()) {
      spill(top);
      auto& array = top.value->get_ref<Json::array_t&>();
      if (token) *token = std::to_string(array.size());
      array.push_back(std::move(value));
      return &array.back();
    }
    if (token) *token = top.key;
    Json& slot = (*top.value)[top.key];
    slot = std::move(value);
    return &slot;
  }

  // A value ended directly inside the message object: remember where, for known members.
  void member_ended(bool number) {
    if (frames_.size() != 1) return;
    const std::string& name = frames_.back().key;
    if (std::find(kFields.begin(), kFields.end(), name) == kFields.end()) return;
    std::size_t at = consumed();
    // The lexer reads one character past a number to find its end.
    if (number && at > 0 && !ascii_is_digit(text_[at - 1])) --at;
    member_end[name] = at;
  }

  bool scalar(Json&& value) {
    const bool number = value.is_number();
    place(std::move(value), nullptr);
    member_ended(number);
    return true;
  }

  bool open(Json::value_t type) {
    if (frames_.size() >= kMaxMessageDepth) {
      error = MessageError("recursion limit exceeded" + position(text_, consumed()));
      return false;
    }
    Frame frame;
    frame.value = place(Json(type), &frame.token);
    frame.bytes_only = type == Json::value_t::array;
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.bytes_only) {
      if (frame.bytes.size() >= kPackedBytesMin) {
        *frame.value = Json::binary(std::move(frame.bytes));
        Json::json_pointer where;
        for (std::size_t i = 1; i < frames_.size(); ++i) where.push_back(frames_[i].token);
        if (!frames_.empty()) where.push_back(frame.token);
        packed.push_back(std::move(where));
      } else {
        spill(frame);
      }
    }
    if (frames_.empty()) {
      object_end = consumed();
    } else {
      member_ended(false);
    }
    return true;
  }

  std::string_view text_;
  const char* const* cursor_;
  std::vector<Frame> frames_;
};

// Reads only the `callback` and `error` members of the message object.
class IdReader : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::uint64_t> callback, error;
  bool object_root = false;

  bool null() override { return other(); }
  bool boolean(bool) override { return other(); }
  bool number_integer(number_integer_t) override { return other(); }
  bool number_unsigned(number_unsigned_t v) override {
    if (depth_ == 1) {
      if (key_ == "callback") callback = v;
      else if (key_ == "error") error = v;
    }
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return other(); }
  bool string(string_t&) override { return other(); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool key(string_t& v) override {
    if (depth_ == 1) key_ = std::move(v);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A member of another type takes the place of an earlier one of the same name.
  bool other() {
    if (depth_ == 1) {
      if (key_ == "callback") callback.reset();
      else if (key_ == "error") error.reset();
    }
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) object_root = object;
    if (depth_ == 1) other();
    return ++depth_ <= kMaxMessageDepth;
  }
  bool close() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
  std::string key_;
};

}  // namespace

std::optional<CallIds> readable_call_ids(std::string_view text) {
  const std::string repaired = without_lone_surrogates(text);
  IdReader reader;
  if (!Json::sax_parse(repaired.begin(), repaired.end(), &reader) || !reader.object_root) return std::nullopt;
  if (!reader.callback || !reader.error) return std::nullopt;
  return CallIds{*reader.callback, *reader.error};
}

Message parse_message(std::string_view text) {
  const char* cursor = text.data();
  MessageBuilder builder(text, &cursor);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(CountingIterator(text.data(), &cursor),
                             CountingIterator(text.data() + text.size(), &cursor), &builder);
  } catch (const Json::exception& e) {
    throw MessageError(parser_words(e.what()) + position(text, static_cast<std::size_t>(cursor - text.data())));
  }
  if (!parsed) throw builder.error.value_or(MessageError("unreadable message" + position(text, 0)));
  Json& root = builder.root;
  if (!root.is_object())
    throw MessageError("invalid type: " + decode::describe(root) + ", expected a message object" +
                       position(text, static_cast<std::size_t>(cursor - text.data())));

  Message message;
  // Wrong types are reported in the order the members appear, missing members afterwards.
  std::vector<std::pair<std::size_t, std::string_view>> present;
  for (auto name : kFields)
    if (root.contains(name)) present.emplace_back(builder.member_end.at(std::string(name)), name);
  std::sort(present.begin(), present.end());
  for (const auto& [at, name] : present) {
    const Json& v = root[std::string(name)];
    try {
      if (name == "cmd") message.cmd = decode::as<std::string>(v);
      else if (name == "callback") message.callback = decode::as<std::uint64_t>(v);
      else if (name == "error") message.error = decode::as<std::uint64_t>(v);
      else message.module = decode::as<std::optional<std::string>>(v);
    } catch (const decode::DecodeError& e) {
      throw MessageError(e.what() + position(text, at));
    }
  }
  for (auto name : {"cmd", "callback", "error"})
    if (!root.contains(name))
      throw MessageError(decode::missing_field_text(name) + position(text, builder.object_end));

  for (auto name : kFields) root.erase(std::string(name));
  message.payload = std::move(root);
  for (auto& where : builder.packed) {
    // Packed values under the known members went with them.
    if (message.payload.contains(where)) message.packed.push_back(std::move(where));
  }
  return message;
}

void unpack_bytes(Message& message, const std::function<bool(const Json::json_pointer&)>& keep) {
  std::vector<Json::json_pointer> kept;
  for (auto& where : message.packed) {
    if (keep && keep(where)) {
      kept.push_back(std::move(where));
      continue;
    }
    Json& value = message.payload[where];
    if (!value.is_binary()) continue;
    const auto bytes = std::move(value.get_binary());
    Json array = Json::array();
    auto& items = array.get_ref<Json::array_t&>();
    items.reserve(bytes.size());
    for (std::uint8_t b : bytes) items.emplace_back(b);
    value = std::move(array);
  }
  message.packed = std::move(kept);
}

}  // namespace wenk::bridge
