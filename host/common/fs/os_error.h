// Operating-system error texts as pages see them.
#pragma once

#include <cerrno>
#include <string>

#include "common/result.h"

namespace wenk {

// The system's description of errno value `error` followed by " (os error N)",
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error);

// A failed result with that text (errno by default).
inline Unexpected os_failure(int error = errno) { return fail(os_error_text(error)); }

}  // namespace wenk
