// Bridge messages as posted by pages: one JSON object with `cmd`, `callback`, `error`, an
// optional `__quelmModule`, and every other member kept as the call's payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wenk::bridge {

struct Message {
  std::string cmd;
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
  std::optional<std::string> module;  // present and not null: a module call
  nlohmann::json payload = nlohmann::json::object();
};

// what() names the problem and ends with " at line L column C".
struct MessageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Objects and arrays nest at most this deep (the message object itself is level 1).
inline constexpr std::size_t kMaxMessageDepth = 128;

// Parses one message; throws MessageError. Trailing white space is allowed, nothing else.
Message parse_message(std::string_view text);

struct CallIds {
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
};

// For a message that failed to parse: its callback ids, where they can still be read, so the
// call can be rejected instead of left waiting. Lone surrogate escapes (which JSON.stringify
// writes for a lone surrogate) are read as U+FFFD; the text must otherwise be an object with
// unsigned `callback` and `error` members.
std::optional<CallIds> readable_call_ids(std::string_view text);

}  // namespace wenk::bridge
