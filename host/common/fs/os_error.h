// Operating-system error texts as pages see them.
#pragma once

#include <string>

namespace wenk {

// The system's description of errno value `error` followed by " (os error N)",
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error);

}  // namespace wenk
