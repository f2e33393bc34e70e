// Percent-decoding of scheme request paths.
#pragma once

#include <string>
#include <string_view>

namespace wenk::web {

// Each "%" followed by two hexadecimal digits becomes that byte; any other "%" stays as is.
std::string percent_decode(std::string_view text);

// percent_decode, then read as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace wenk::web
