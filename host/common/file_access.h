// Files named by pages, opened so that the name cannot reach past its folder: resolution stays
// beneath a folder descriptor (symlinks included), reads take regular files only and stop at a
// size cap, writes replace a file whole through a temporary file that cannot outlive the process.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace wenk {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// The most one read hands back. A page answer holds a file several times over (text, escaped
// script, the page's string), so this keeps the worst case in the hundreds of megabytes while
// leaving room for any text file a page really works with.
inline constexpr std::size_t kMaxFileRead = 32u << 20;

inline constexpr std::string_view kOutsideFolder = "path leads outside its folder";
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// Opens `path` (relative) beneath the folder `dir_fd`, never resolving outside it: ".."
// components and symlinks that leave the folder are refused with kOutsideFolder. Uses openat2
// with RESOLVE_BENEATH; where the kernel lacks it, walks the components with O_NOFOLLOW (every
// symlink refused). Failures read as os_error_text(errno).
Result<UniqueFd> open_beneath(int dir_fd, std::string_view path, int flags, mode_t mode = 0);

// Reads a whole regular file beneath `dir_fd` without ever blocking on it (FIFOs and devices are
// refused with kNotRegularFile, a folder with the system's EISDIR text) and without holding
// more than `max_bytes` (a larger file fails with "file is larger than …").
Result<std::string> read_regular_file(int dir_fd, std::string_view path, std::size_t max_bytes = kMaxFileRead);

// Replaces the whole content of `path` beneath `dir_fd`, or creates it; its folder must exist.
// The content goes to an unnamed temporary file in the same folder first, is flushed and then
// renamed over the target, so a failure or a crash leaves the old content. A symlink named by
// `path` is replaced, never followed.
Status replace_file_beneath(int dir_fd, std::string_view path, std::string_view content);

// Removes temporary files of saves whose process is gone (left by a crash in the short moment
// between linking and renaming, or where unnamed temporary files are not supported), in
// `folder` and its sub-folders. Symlinks are not followed.
void remove_stale_temporaries(const std::string& folder);

// Exposed for tests: take the component walk even where openat2 exists.
void force_component_walk_for_tests(bool on);

}  // namespace wenk
