#include "common/fs/file_replace.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <utility>

#include "common/fs/bounded_read.h"
#include "common/fs/os_error.h"

namespace wenk {
namespace {

// "." + target name + ".wenk-" + pid + "-" + counter + ".tmp"
constexpr std::string_view kTemporaryMark = ".wenk-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// The pid in a temporary file's name, or 0 when the name is not one of ours.
pid_t temporary_owner(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix)) return 0;
  const auto mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos) return 0;
  std::string_view rest = name.substr(mark + kTemporaryMark.size());
  rest.remove_suffix(kTemporarySuffix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-') return 0;
  unsigned counter = 0;
  const auto [counter_end, counter_error] = std::from_chars(end + 1, rest.data() + rest.size(), counter);
  if (counter_error != std::errc() || counter_end != rest.data() + rest.size()) return 0;
  return pid;
}

bool process_gone(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Result<Replacement> Replacement::create(InFolder target) {
  Replacement r;
  r.target_ = std::move(target);
  const int dir = r.target_.folder.get();
  r.file_.reset(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!r.file_) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(os_error_text(errno));
    // A file system without unnamed files: a hidden temporary name from the start.
    if (!r.create_named()) return fail(os_error_text(errno));
  }
  return r;
}

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)), file_(std::move(other.file_)), temporary_(std::exchange(other.temporary_, {})) {}

Replacement::~Replacement() {
  if (!temporary_.empty()) ::unlinkat(target_.folder.get(), temporary_.c_str(), 0);
}

bool Replacement::commit() {
  if (::fsync(file_.get()) != 0) return false;
  const int dir = target_.folder.get();
  if (temporary_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
    for (int attempt = 0; temporary_.empty(); ++attempt) {
      const std::string name = temporary_name();
      if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = name;
      } else if (errno != EEXIST || attempt > 8) {
        return false;
      }
    }
  }
  if (!file_.close()) return false;
  if (::renameat(dir, temporary_.c_str(), dir, target_.name.c_str()) != 0) return false;
  temporary_.clear();
  ::fsync(dir);  // the rename itself made durable; the content is safe either way
  return true;
}

std::string Replacement::temporary_name() const {
  static std::atomic<unsigned> counter{0};
  return "." + target_.name + std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" +
         std::to_string(counter++) + std::string(kTemporarySuffix);
}

bool Replacement::create_named() {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = temporary_name();
    file_.reset(::openat(target_.folder.get(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                         0666));
    if (file_) {
      temporary_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

namespace {

using Step = WriteFailure::Step;

WriteFailure failure(Step step, int error = errno) { return WriteFailure{step, Error{os_error_text(error)}}; }

bool has_extended_attributes(int fd) {
  const ssize_t size = ::flistxattr(fd, nullptr, 0);
  // A file system without them has none; any other doubt counts as having some.
  return size != 0 && !(size < 0 && errno == ENOTSUP);
}

// Whether a new file can take the place of the open regular file `fd` (`old` its metadata)
// without losing anything a write in place would keep.
bool replaceable(int folder, int fd, const struct stat& old) {
  return old.st_nlink == 1 && old.st_uid == ::geteuid() && !has_extended_attributes(fd) &&
         ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// The owner, group and mode of `old` given to the new file; false when the system refuses
// any of them (a group this user is not a member of, say).
bool take_attributes(int fd, const struct stat& old) {
  return ::fchown(fd, old.st_uid, old.st_gid) == 0 && ::fchmod(fd, old.st_mode & 07777) == 0;
}

// A new file put in place of `name` (or created as it) once complete.
std::optional<WriteFailure> by_replacement(InFolder target, const FillFile& fill, const struct stat* old) {
  auto file = Replacement::create(std::move(target));
  if (!file) return WriteFailure{Step::open, file.error()};
  if (old != nullptr && !take_attributes(file->fd(), *old)) return failure(Step::open);
  if (!fill(file->fd())) return failure(Step::write);
  if (!file->commit()) return failure(Step::open);
  return std::nullopt;
}

std::optional<WriteFailure> in_place(int fd, const FillFile& fill) {
  if (::ftruncate(fd, 0) != 0) return failure(Step::open);
  if (::lseek(fd, 0, SEEK_SET) < 0 || !fill(fd)) return failure(Step::write);
  return std::nullopt;
}

}  // namespace

std::optional<WriteFailure> write_whole_file(InFolder target, const FillFile& fill) {
  const std::string& name = target.name;
  if (name.empty() || name == "." || name == "..") return failure(Step::open, EISDIR);
  struct stat old {};
  if (::fstatat(target.folder.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return failure(Step::open);
    return by_replacement(std::move(target), fill, nullptr);  // a new file appears complete
  }
  if (S_ISLNK(old.st_mode)) return by_replacement(std::move(target), fill, nullptr);
  if (S_ISDIR(old.st_mode)) return failure(Step::open, EISDIR);
  if (!S_ISREG(old.st_mode)) return WriteFailure{Step::open, Error{kNotRegularFile}};
  // Opened for writing first: a file this user may not write is refused as a plain write
  // would refuse it, and the checks below see the file that will be written.
  Fd file(::openat(target.folder.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return failure(Step::open);
  if (::fstat(file.get(), &old) != 0) return failure(Step::open);
  if (!S_ISREG(old.st_mode)) return WriteFailure{Step::open, Error{kNotRegularFile}};
  if (replaceable(target.folder.get(), file.get(), old)) {
    // A replacement that fails leaves the old file as it was; the write in place may still
    // work where the replacement could not (no room for two copies, say).
    InFolder again{Fd(::dup(target.folder.get())), name};
    if (again.folder && !by_replacement(std::move(again), fill, &old)) return std::nullopt;
  }
  if (auto failed = in_place(file.get(), fill)) return failed;
  if (!file.close()) return failure(Step::write);
  return std::nullopt;
}

Status replace_file(InFolder target, std::string_view content) {
  const auto failed = write_whole_file(std::move(target), [content](int fd) { return write_all(fd, content); });
  if (failed) return fail(failed->error);
  return {};
}

void remove_stale_temporaries(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const pid_t owner = temporary_owner(it->path().filename().native());
    if (owner > 0 && it->is_regular_file(error) && process_gone(owner)) {
      std::error_code ignored;
      if (fs::remove(it->path(), ignored)) std::cerr << "removed an interrupted save: " << it->path() << std::endl;
    }
  }
}

}  // namespace wenk
