// Characters allowed in event names and window labels (both modules check them): Unicode
// alphanumerics plus - / : _.
#pragma once

#include <string_view>

namespace wenk {

// True when every character of the UTF-8 text is a letter (Alphabetic property), a number
// (general category Nd, Nl or No) or one of '-', '/', ':', '_'. The empty text passes.
// Text that is not valid UTF-8 fails.
bool is_valid_name(std::string_view text);

inline constexpr std::string_view kBadEventNameText =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
inline constexpr std::string_view kBadWindowLabelText =
    "Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

}  // namespace wenk
