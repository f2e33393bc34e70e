// The folders this user's desktop names (music, documents, …, cache, config, data), the
// temporary folder and the program's own folder, as the system reports them now.
#pragma once

#include "common/fs/base_dirs.h"

namespace wenk::platform {

KnownFolders known_folders();

}  // namespace wenk::platform
