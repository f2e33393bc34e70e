// The Fs and Path modules, the two file scopes they and the local file scheme share, and the
// grants that file drops make.
#pragma once

#include "bridge/event_hub.h"
#include "bridge/router.h"
#include "common/executor.h"
#include "common/fs/base_dirs.h"
#include "common/fs/fs_scope.h"
#include "settings/settings.h"

namespace wenk {

// Fills `scopes` from the settings, registers the Fs and Path modules, and grants every path
// dropped onto a window in both scopes before the drop event goes out. The Fs module's file
// work runs on `file_work` (long work; its bound is the one pages meet). `scopes` and
// `file_work` must outlive the router.
void register_file_modules(bridge::Router& router, bridge::EventHub& events, const KnownFolders& folders,
                           const Settings& settings, FileScopes& scopes, Executor& file_work);

}  // namespace wenk
