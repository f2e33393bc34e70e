// Opening paths a page named without being led elsewhere by symlinks.
#pragma once

#include <fcntl.h>

#include <string>
#include <utility>

#include "common/fd.h"
#include "common/result.h"

namespace wenk {

// What a Beneath open answers for a path that leads out of its folder.
inline constexpr const char* kOutsideFolder = "path leads outside its folder";

enum class Resolve {
  Follow,      // as the system resolves any path
  NoSymlinks,  // no symlink anywhere on the way (canonical paths: nothing swapped in since)
  Beneath,     // relative to the folder and never above it, no ".." out and no symlinks
};

// Opens `path` relative to `dir_fd` (AT_FDCWD: the working directory; an absolute path ignores
// it) with `flags` plus O_CLOEXEC. Failures are the system's text ("… (os error N)").
Result<Fd> open_path(int dir_fd, const std::string& path, int flags, Resolve how, mode_t mode = 0);

namespace detail {
// The way open_path goes where the kernel has no openat2: component by component, refusing
// every symlink (O_NOFOLLOW), and ".." too when `how` is Beneath.
int open_by_walking(int dir_fd, const std::string& path, int flags, Resolve how, mode_t mode);
}  // namespace detail

}  // namespace wenk
