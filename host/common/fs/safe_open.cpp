#include "common/fs/safe_open.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/fs/os_error.h"

namespace wenk {

namespace detail {

int open_by_walking(int dir_fd, const std::string& path, int flags, Resolve how, mode_t mode) {
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute && how == Resolve::Beneath) {
    errno = EXDEV;
    return -1;
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t end = std::min(path.find('/', i), path.size());
    if (end > i && path.compare(i, end - i, ".") != 0) names.emplace_back(path, i, end - i);
    i = end + 1;
  }
  if (how == Resolve::Beneath) {
    for (const auto& name : names)
      if (name == "..") {
        errno = EXDEV;
        return -1;
      }
  }
  Fd current(::openat(absolute ? AT_FDCWD : dir_fd, absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) return -1;
  if (names.empty()) return ::openat(current.get(), ".", flags | O_CLOEXEC, mode);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    Fd next(::openat(current.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // A link on the way reads as "not a directory" here; say what the kernel's rule says.
      struct stat st;
      const int error = errno;
      const bool link = ::fstatat(current.get(), names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      errno = link ? ELOOP : error;
      return -1;
    }
    current = std::move(next);
  }
  return ::openat(current.get(), names.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace detail

Result<Fd> open_path(int dir_fd, const std::string& path, int flags, Resolve how, mode_t mode) {
  if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  int fd = -1;
  if (how == Resolve::Follow) {
    fd = ::openat(dir_fd, path.c_str(), flags | O_CLOEXEC, mode);
  } else {
    open_how request{};
    request.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    request.mode = (flags & (O_CREAT | __O_TMPFILE)) ? mode : 0;
    request.resolve = how == Resolve::NoSymlinks ? RESOLVE_NO_SYMLINKS : RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    fd = static_cast<int>(::syscall(SYS_openat2, dir_fd, path.c_str(), &request, sizeof request));
    // Kernels before 5.6 (or sandboxes that hide the call): the same rule, walked by hand.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) fd = detail::open_by_walking(dir_fd, path, flags, how, mode);
  }
  if (fd < 0 && how == Resolve::Beneath && errno == EXDEV) return fail(kOutsideFolder);
  if (fd < 0) return fail(os_error_text(errno));
  return Fd(fd);
}

}  // namespace wenk
