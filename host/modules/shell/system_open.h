// Opening a path or URL for the user: with the desktop's default handler, or with a named
// program started from PATH.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace wenk::modules::shell {

// `program` is a name from open_program. Fails with the system's text.
Status system_open(const std::string& path, const std::optional<std::string>& program);

}  // namespace wenk::modules::shell
