#include "bridge/message.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "common/json_decode.h"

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

struct DepthExceeded {};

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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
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

}  // namespace

std::optional<CallIds> readable_call_ids(std::string_view text) {
  const std::string repaired = without_lone_surrogates(text);
  // Same depth limit as the real parse; a deeper text has no ids to read.
  auto limit_depth = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        static_cast<std::size_t>(depth) >= kMaxMessageDepth)
      throw DepthExceeded{};
    return true;
  };
  Json root;
  try {
    root = Json::parse(repaired, limit_depth, false);
  } catch (const DepthExceeded&) {
    return std::nullopt;
  }
  if (!root.is_object()) return std::nullopt;
  const auto callback = root.find("callback");
  const auto error = root.find("error");
  if (callback == root.end() || error == root.end() || !callback->is_number_unsigned() || !error->is_number_unsigned())
    return std::nullopt;
  return CallIds{callback->get<std::uint64_t>(), error->get<std::uint64_t>()};
}

Message parse_message(std::string_view text) {
  const char* cursor = text.data();
  auto consumed = [&] { return static_cast<std::size_t>(cursor - text.data()); };
  std::map<std::string, std::size_t, std::less<>> member_end;  // known member -> where its value ends
  std::string key;
  std::size_t object_end = 0;

  auto on_event = [&](int depth, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        if (static_cast<std::size_t>(depth) >= kMaxMessageDepth) throw DepthExceeded{};
        break;
      case E::key:
        if (depth == 1) key = parsed.get<std::string>();
        break;
      case E::object_end:
        if (depth == 0) object_end = consumed();
        [[fallthrough]];
      case E::value:
      case E::array_end:
        if (depth == 1 && std::find(kFields.begin(), kFields.end(), key) != kFields.end()) {
          std::size_t at = consumed();
          // The lexer reads one character past a number to find its end.
          if (parsed.is_number() && at > 0 && !std::isdigit(static_cast<unsigned char>(text[at - 1]))) --at;
          member_end[key] = at;
        }
        break;
    }
    return true;
  };

  Json root;
  try {
    root = Json::parse(CountingIterator(text.data(), &cursor), CountingIterator(text.data() + text.size(), &cursor),
                       on_event);
  } catch (const DepthExceeded&) {
    throw MessageError("recursion limit exceeded" + position(text, consumed()));
  } catch (const Json::parse_error& e) {
    throw MessageError(parser_words(e.what()) + position(text, e.byte));
  } catch (const Json::exception& e) {
    throw MessageError(parser_words(e.what()) + position(text, consumed()));
  }
  if (!root.is_object())
    throw MessageError("invalid type: " + decode::describe(root) + ", expected a message object" +
                       position(text, consumed()));

  Message message;
  // Wrong types are reported in the order the members appear, missing members afterwards.
  std::vector<std::pair<std::size_t, std::string_view>> present;
  for (auto name : kFields)
    if (root.contains(name)) present.emplace_back(member_end.at(std::string(name)), name);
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
    if (!root.contains(name)) throw MessageError("missing field `" + std::string(name) + "`" + position(text, object_end));

  for (auto name : kFields) root.erase(std::string(name));
  message.payload = std::move(root);
  return message;
}

}  // namespace wenk::bridge
