// The Fs and Path modules, the two file scopes they and the local file scheme share, and the
// grants that file drops make.
#pragma once

#include "bridge/event_hub.h"
#include "bridge/router.h"
#include "common/fs/base_dirs.h"
#include "common/fs/fs_scope.h"

namespace wenk {

// The file-system and local-file scopes of the running program; they only grow.
FileScopes& file_scopes();

// Fills the scopes from the settings, registers the Fs and Path modules, and grants every
// path dropped onto a window in both scopes before the drop event goes out.
void register_file_modules(bridge::Router& router, bridge::EventHub& events, const KnownFolders& folders);

}  // namespace wenk
