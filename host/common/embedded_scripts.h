// The page scripts of host/bridge/js, embedded at build time as plain text.
#pragma once

#include <optional>
#include <string_view>

namespace wenk {

// The text of the script file `file_name` (its path below host/bridge/js, such as "ipc.js" or
// "api/core.js"), or no value when no such script was embedded.
std::optional<std::string_view> embedded_script(std::string_view file_name);

}  // namespace wenk
