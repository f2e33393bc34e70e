// The Fs module: files and directories within the file-system scope.
#pragma once

#include <functional>

#include "bridge/router.h"
#include "common/fs/base_dir_join.h"
#include "common/fs/fs_scope.h"
#include "common/result.h"

namespace wenk::modules::fs {

// Runs a task on the workers of file work, apart from the shared ones; fails (with the text the
// page gets) when too many tasks are waiting there already.
using FileWork = std::function<Status(std::function<void()>)>;

// Registers the module `Fs` with the router. `exists` runs on the shared worker pool: it is
// quick, and must stay so while file work is busy. Every other command can take long (a copy,
// a listing or removal of a whole tree, a large read or write) and runs through `file_work`.
// `scope` must outlive the router.
void register_fs_module(bridge::Router& router, const FsScope& scope, BaseDirs dirs, FileWork file_work);

}  // namespace wenk::modules::fs
