// Opening paths a page named without being led elsewhere by symlinks.
#pragma once

#include <fcntl.h>

#include <string>
#include <utility>

#include "common/result.h"

namespace wenk {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1);
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports the outcome (a delayed write error can surface here); errno is set.
  bool close();

 private:
  int fd_ = -1;
};

// What a Beneath open answers for a path that leads out of its folder.
inline constexpr const char* kOutsideFolder = "path leads outside its folder";

enum class Resolve {
  Follow,      // as the system resolves any path
  NoSymlinks,  // no symlink anywhere on the way (canonical paths: nothing swapped in since)
  Beneath,     // relative to the folder and never above it, no ".." out and no symlinks
};

// Opens `path` relative to `dir_fd` (AT_FDCWD: the working directory; an absolute path ignores
// it) with `flags` plus O_CLOEXEC. Failures are the system's text ("… (os error N)").
Result<UniqueFd> open_path(int dir_fd, const std::string& path, int flags, Resolve how, mode_t mode = 0);

namespace detail {
// The way open_path goes where the kernel has no openat2: component by component, refusing
// every symlink (O_NOFOLLOW), and ".." too when `how` is Beneath.
int open_by_walking(int dir_fd, const std::string& path, int flags, Resolve how, mode_t mode);
}  // namespace detail

}  // namespace wenk
