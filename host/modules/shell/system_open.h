// Opening a path or URL for the user: with a named program started from PATH, or with the
// desktop's default handler (which the program's start-up hands in).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/proc/child_watcher.h"
#include "common/result.h"

namespace wenk::modules::shell {

// Opens a path with the default handler or the named program. Fails with the system's text.
using Opener = std::function<Status(const std::string& path, const std::optional<std::string>& program)>;
// Opens a path with the default handler. Fails with the system's text.
using DefaultOpener = std::function<Status(const std::string& path)>;

// `program` is a name from open_program; it runs on its own, the watcher reaps it when it ends.
Status open_with_program(ChildWatcher& watcher, const std::string& program, const std::string& path);

// The named program through the watcher, or else the default handler.
Opener system_opener(ChildWatcher& watcher, DefaultOpener open_default);

}  // namespace wenk::modules::shell
