// One-shot brotli (RFC 7932) decompression.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wenk::web {

// The decompressed bytes of one complete brotli stream, or no value when `stream` is not
// exactly one valid stream (corrupt, truncated, or followed by extra bytes).
std::optional<std::string> brotli_decompress(std::string_view stream);

}  // namespace wenk::web
