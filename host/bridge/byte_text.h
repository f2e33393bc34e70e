// Byte arrays as text: the JSON array of numbers pages see, and the base64 form answers carry
// them in (a third of the length, and read by the page's channel without a JSON parse).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wenk::bridge {

// Appends "[1,2,255]".
void append_byte_numbers(std::string& out, std::string_view bytes);

// Length of the base64 text of `size` bytes (with padding).
inline constexpr std::size_t base64_length(std::size_t size) { return (size + 2) / 3 * 4; }
// Appends the base64 text of `bytes` (standard alphabet, padded).
void append_base64(std::string& out, std::string_view bytes);
// The bytes of a base64 text as append_base64 writes it; none for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace wenk::bridge
