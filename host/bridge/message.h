// Bridge messages as posted by pages: one JSON object with `cmd`, `callback`, `error`, an
// optional `__quelmModule`, and every other member kept as the call's payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace wenk::bridge {

// Arrays of at least this many bytes (integers 0 to 255) are read into one binary value of one
// byte per element instead of a JSON value per element. Receivers that take bytes say where
// (Router::keep_packed_bytes); everywhere else they are turned back into arrays of numbers.
inline constexpr std::size_t kPackedBytesMin = 256;

struct Message {
  std::string cmd;
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
  std::optional<std::string> module;  // present and not null: a module call
  nlohmann::json payload = nlohmann::json::object();
  // Where the payload holds packed byte arrays (binary values).
  std::vector<nlohmann::json::json_pointer> packed;
};

// Turns the packed byte arrays of `message` for which `keep` is false (all of them without
// one) back into arrays of numbers.
void unpack_bytes(Message& message,
                  const std::function<bool(const nlohmann::json::json_pointer&)>& keep = {});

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
