// The Clipboard module message: {cmd: "writeText", data: text} or {cmd: "readText", data: null}.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace wenk::modules::clipboard {

struct WriteText {
  std::string text;
};
struct ReadText {};
using ClipboardMessage = std::variant<WriteText, ReadText>;

// Throws decode::DecodeError with the decoder's text ("missing field `data`", ...).
ClipboardMessage decode_clipboard_message(const nlohmann::json& message);

}  // namespace wenk::modules::clipboard
