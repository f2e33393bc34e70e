// Reading a whole file a page named, boundedly: the open never blocks (a FIFO or a device
// node waits for nobody), only regular files are read, and never more than a cap.
#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"
#include "common/fs/safe_open.h"

namespace wenk {

// Most bytes one read returns. A readFile answer becomes a JSON array of about four bytes per
// byte of content and the page holds its own copy too, so 32 MiB keeps one call well under
// half a gigabyte in every process that handles it.
inline constexpr std::size_t kMaxFileReadBytes = std::size_t{32} << 20;

// The failure texts besides the system's own.
inline constexpr const char* kNotRegularFile = "not a regular file";
std::string too_large_text(std::size_t cap);  // "file is larger than the 32 MiB read limit"

// Everything in the open file `fd`, when it is a regular file of at most `cap` bytes
// (a directory fails with the system's "Is a directory" text).
Result<std::string> read_regular(int fd, std::size_t cap = kMaxFileReadBytes);

// Opens `path` (relative to `dir_fd` unless absolute) read-only and non-blocking by rule
// `how`, then read_regular.
Result<std::string> read_regular_file(const std::string& path, Resolve how, int dir_fd = AT_FDCWD,
                                      std::size_t cap = kMaxFileReadBytes);

}  // namespace wenk
