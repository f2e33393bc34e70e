// The Fs module: files and directories within the file-system scope.
#pragma once

#include "bridge/router.h"
#include "common/fs_scope.h"
#include "modules/path/base_dir_join.h"

namespace wenk::modules::fs {

// Registers the module `Fs` with the router; its commands run on the worker pool. `scope`
// must outlive the router.
void register_fs_module(bridge::Router& router, const FsScope& scope, path::BaseDirs dirs);

}  // namespace wenk::modules::fs
