/*
 * Reads an opened regular file into a string while holding at most one byte more than the cap. The
 * path version opens the file and hands its descriptor to the descriptor version, which checks
 * type and size with fstat before allocating, then reads until end of file.
 */
#include "common/fs/bounded_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs/os_error.h"

namespace wenk {

std::string too_large_text(std::size_t cap) {
  // Whole MiB caps print in MiB, others in bytes: 33554432 gives "32 MiB", 1000 gives "1000 byte".
  if (cap % (std::size_t{1} << 20) == 0) {
    return "file is larger than the " + std::to_string(cap >> 20) + " MiB read limit";
  }
  return "file is larger than the " + std::to_string(cap) + " byte read limit";
}

Result<std::string> read_regular(int fd, std::size_t cap) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
  if (static_cast<std::uint64_t>(st.st_size) > cap) return fail(too_large_text(cap));
  std::string bytes;
  // The size is a hint: the file may grow or shrink while it is read, so read to the end and
  // stop one byte past the cap.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (bytes.size() > cap) return fail(too_large_text(cap));
      // A file reporting size 0 starts with a 1-byte buffer, then grows to 4096, 8192 and so on,
      // clamped to cap + 1.
      bytes.resize(std::min(cap + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
    }
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > cap) return fail(too_large_text(cap));
  bytes.resize(used);
  return bytes;
}

Result<std::string> read_regular_file(const std::string& path, Resolve how, int dir_fd, std::size_t cap) {
  auto fd = open_path(dir_fd, path, O_RDONLY | O_NONBLOCK | O_NOCTTY, how);
  if (!fd) return fail(fd.error());
  return read_regular(fd->get(), cap);
}

}  // namespace wenk
