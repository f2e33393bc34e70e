/*
 * Replaces a file by writing a second one beside it and renaming that over the target.
 * replace_file runs the steps in order: create a Replacement, copy the old attributes, write,
 * commit. temporary_ records whether the new file has a name in the folder: it is empty for an
 * unnamed file, set once the file is linked or created by name, and cleared after the rename. The
 * destructor relies on it to remove what was not committed.
 */
#include "common/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <utility>

#include "common/os_error.h"

namespace wenk {
namespace {

// "." + target name + ".wenk-" + pid + "-" + counter + ".tmp"
constexpr std::string_view kTemporaryMark = ".wenk-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// The pid in a temporary file's name, or 0 when the name is not one of ours.
pid_t temporary_owner(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix)) return 0;
  // The last mark counts, since the target's own name may contain one: ".a.wenk-b.wenk-412-3.tmp"
  // gives 412.
  const auto mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos) return 0;
  std::string_view rest = name.substr(mark + kTemporaryMark.size());
  rest.remove_suffix(kTemporarySuffix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-') return 0;
  unsigned counter = 0;
  const auto [counter_end, counter_error] = std::from_chars(end + 1, rest.data() + rest.size(), counter);
  // The counter must reach the end of the text, so "412-3x" is not taken for a temporary name.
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

// temporary_ is emptied explicitly so that the moved-from object's destructor has no name to
// unlink; a plain string move promises no particular content.
Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)), file_(std::move(other.file_)), temporary_(std::exchange(other.temporary_, {})) {}

Replacement::~Replacement() {
  if (!temporary_.empty()) ::unlinkat(target_.folder.get(), temporary_.c_str(), 0);
}

bool Replacement::commit() {
  // Flushed before it gets the target's name, so that name does not lead to content still
  // unwritten.
  if (::fsync(file_.get()) != 0) return false;
  const int dir = target_.folder.get();
  if (temporary_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
    // Up to ten names are tried: attempts 0 to 8 continue after EEXIST, and attempt 9 gives up.
    for (int attempt = 0; temporary_.empty(); ++attempt) {
      const std::string name = temporary_name();
      if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        // Recorded at once, so the destructor removes the name if closing or renaming fails.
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
      // Set only on success, or the destructor could unlink another save's file.
      temporary_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void keep_attributes(int fd, const struct stat& old) {
  // The owner changes first because chown can clear the set-user-ID and set-group-ID bits, which
  // the mode set afterwards includes.
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Only a privileged process may give a file away; the content matters more.
  }
  ::fchmod(fd, old.st_mode & 07777);
}

Status replace_file(InFolder target, std::string_view content) {
  if (target.name.empty() || target.name == "." || target.name == "..") return fail(os_error_text(EISDIR));
  struct stat old {};
  // Taken before target is moved away. For a symlink this describes the link itself, so the
  // S_ISREG test below skips its attributes.
  const bool replaces = ::fstatat(target.folder.get(), target.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  auto file = Replacement::create(std::move(target));
  if (!file) return fail(file.error());
  if (replaces && S_ISREG(old.st_mode)) keep_attributes(file->fd(), old);
  // The text is built from errno before file's destructor runs unlinkat, which could change it.
  if (!write_all(file->fd(), content) || !file->commit()) return fail(os_error_text(errno));
  return {};
}

void remove_stale_temporaries(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const pid_t owner = temporary_owner(it->path().filename().native());
    // A negative number can be parsed from the name, and kill would take it as a process group.
    if (owner > 0 && it->is_regular_file(error) && process_gone(owner)) {
      std::error_code ignored;
      if (fs::remove(it->path(), ignored)) std::cerr << "removed an interrupted save: " << it->path() << std::endl;
    }
  }
}

}  // namespace wenk
