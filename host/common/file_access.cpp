/*
 * Opens, reads and replaces files by relative path below a folder descriptor. Reads and saves go
 * through open_beneath, which tries openat2 and falls back to walk_beneath when the system call
 * does not exist. A save writes and flushes a temporary file in the target's folder, gives it a
 * name if it has none, and renames it over the target. Temporary names carry the writer's pid,
 * which lets remove_stale_temporaries find files whose process has gone.
 */
#include "common/file_access.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <vector>

#include "common/os_error.h"

namespace wenk {
namespace {

std::atomic<bool> walk_forced{false};

constexpr std::string_view kTemporaryPrefix = ".wenk-save-";
constexpr std::string_view kTemporarySuffix = ".tmp";

Unexpected os_failure(int error) { return fail(os_error_text(error)); }

// O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; a non-zero test would
// take a plain O_DIRECTORY open for a creating one.
bool creates(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

int openat2_beneath(int dir_fd, const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 answers EINVAL to a mode without a creating flag, unlike openat, which ignores it.
  how.mode = creates(flags) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, dir_fd, path.c_str(), &how, sizeof how);
    if (fd < 0 && errno == EINTR) continue;
    return static_cast<int>(fd);
  }
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // Empty and "." parts vanish: "a//./b" gives "a" and "b", while ".." stays for the caller to
    // refuse.
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Without openat2: one component at a time, refusing every symlink on the way.
Result<UniqueFd> walk_beneath(int dir_fd, std::string_view path, int flags, mode_t mode) {
  if (path.starts_with('/')) return fail(std::string(kOutsideFolder));
  const auto parts = components(path);
  for (auto part : parts)
    if (part == "..") return fail(std::string(kOutsideFolder));
  UniqueFd current;
  int at = dir_fd;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name(parts[i]);
    // Opened relative to the previous folder, whose descriptor must stay open until this call
    // returns; the move below then closes it. dir_fd is only borrowed and is not closed here.
    UniqueFd next(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return os_failure(errno);
    current = std::move(next);
    at = current.get();
  }
  const std::string last = parts.empty() ? "." : std::string(parts.back());
  const int fd = ::openat(at, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, creates(flags) ? mode : 0);
  if (fd < 0) return os_failure(errno);
  return UniqueFd(fd);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // write may take only part of the data, so the rest goes round again.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
         std::string(kTemporarySuffix);
}

// fsync reports a delayed write error too, so closing afterwards has nothing left to tell.
Status write_and_flush(int fd, std::string_view content) {
  if (!write_all(fd, content) || ::fsync(fd) != 0) return os_failure(errno);
  return {};
}

// Gives the unnamed file `file` the name `temporary` in `dir`.
bool link_unnamed(int file, int dir, const std::string& temporary) {
  // AT_SYMLINK_FOLLOW makes linkat go through the /proc entry to the open file; without it, the
  // link would be to the entry itself.
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  return ::linkat(AT_FDCWD, self.c_str(), dir, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A named temporary file in `dir`, for file systems without unnamed ones.
Result<std::pair<UniqueFd, std::string>> named_temporary(int dir) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = temporary_name();
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::make_pair(UniqueFd(fd), std::move(name));
    // Only a taken name is worth another try, since the counter gives a new one each time.
    if (errno != EEXIST) return os_failure(errno);
  }
  return os_failure(EEXIST);
}

Status rename_into_place(int dir, const std::string& temporary, const std::string& name) {
  if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    // Saved first because unlinkat may overwrite errno.
    const int error = errno;
    ::unlinkat(dir, temporary.c_str(), 0);
    return os_failure(error);
  }
  ::fsync(dir);  // makes the rename itself durable; the content is safe either way
  return {};
}

// The pid of a temporary file's name, or 0 when the name is not one of ours.
pid_t temporary_owner(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return 0;
  name.remove_prefix(kTemporaryPrefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // ".wenk-save-412-3.tmp" yields 412. The suffix still in the view stops the digits, so end
  // points at a readable character.
  if (error != std::errc() || end == name.data() || *end != '-') return 0;
  return pid;
}

// Signal 0 sends nothing and only checks that the process exists. EPERM means that it does, so
// only ESRCH counts as gone.
bool process_gone(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void force_component_walk_for_tests(bool on) { walk_forced = on; }

Result<UniqueFd> open_beneath(int dir_fd, std::string_view path, int flags, mode_t mode) {
  const std::string text = path.empty() ? "." : std::string(path);
  if (!walk_forced) {
    const int fd = openat2_beneath(dir_fd, text, flags, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == EXDEV) return fail(std::string(kOutsideFolder));
    // Other errors are final; only a missing system call leads to the walk.
    if (errno != ENOSYS) return os_failure(errno);
  }
  return walk_beneath(dir_fd, text, flags, mode);
}

Result<std::string> read_regular_file(int dir_fd, std::string_view path, std::size_t max_bytes) {
  // Non-blocking, so that opening a FIFO returns at once (and is then refused below).
  auto file = open_beneath(dir_fd, path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file) return fail(file.error());
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) return os_failure(errno);
  if (S_ISDIR(info.st_mode)) return os_failure(EISDIR);
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegularFile));
  const auto too_large = [&] { return fail("file is larger than " + std::to_string(max_bytes) + " bytes"); };
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large();
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file->get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure(errno);
    if (n == 0) break;
    // content never exceeds max_bytes, so the subtraction cannot wrap: with a cap of 100 and 80
    // held, a read of 30 is more than the 20 left.
    if (static_cast<std::size_t>(n) > max_bytes - content.size()) return too_large();  // it grew meanwhile
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

Status replace_file_beneath(int dir_fd, std::string_view path, std::string_view content) {
  const auto slash = path.rfind('/');
  // "notes/a.txt" splits into "notes/" and "a.txt". Keeping the slash leaves "/a.txt" with the
  // folder "/", which open_beneath refuses.
  const std::string folder = slash == std::string_view::npos ? "." : std::string(path.substr(0, slash + 1));
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name.empty() || name == ".") return os_failure(EISDIR);
  if (name == "..") return fail(std::string(kOutsideFolder));
  auto dir = open_beneath(dir_fd, folder, O_PATH | O_DIRECTORY);
  if (!dir) return fail(dir.error());

  // An unnamed file disappears by itself when the process dies before it is linked.
  UniqueFd unnamed(::openat(dir->get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (unnamed) {
    if (auto written = write_and_flush(unnamed.get(), content); !written) return written;
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::string temporary = temporary_name();
      if (link_unnamed(unnamed.get(), dir->get(), temporary)) return rename_into_place(dir->get(), temporary, name);
      if (errno != EEXIST) return os_failure(errno);
    }
    return os_failure(EEXIST);
  }
  // errno is still the one from openat. These three values are taken to mean that unnamed files
  // are not supported here; others, such as a full disk, end the save.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return os_failure(errno);

  auto named = named_temporary(dir->get());
  if (!named) return fail(named.error());
  auto& [file, temporary] = *named;
  // This file already has a name, so it must be unlinked on failure; the unnamed one goes when its
  // descriptor closes.
  if (auto written = write_and_flush(file.get(), content); !written) {
    ::unlinkat(dir->get(), temporary.c_str(), 0);
    return written;
  }
  return rename_into_place(dir->get(), temporary, name);
}

void remove_stale_temporaries(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const pid_t owner = temporary_owner(it->path().filename().native());
    // from_chars also accepts a minus sign, and kill treats a negative pid as a process group, so
    // owner must be positive before process_gone sees it.
    if (owner > 0 && it->is_regular_file(error) && process_gone(owner)) {
      std::error_code ignored;
      if (fs::remove(it->path(), ignored)) std::cerr << "removed an interrupted save: " << it->path() << std::endl;
    }
  }
}

}  // namespace wenk
