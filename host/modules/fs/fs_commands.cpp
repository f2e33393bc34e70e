/*
 * Carries out one file-system message from a page and returns its value or an error text.
 * run_fs_command joins the path to its base directory, has the scope check it and passes the
 * result to the function for the command; copy and rename check a second path the same way. The
 * work then uses the checked paths, while error texts name the path as the page knows it. Reading,
 * writing, listing and creating act on `target`; removing and renaming act on `entry`, so that a
 * link itself goes and not what it leads to.
 */
#include "modules/fs/fs_commands.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "bridge/byte_text.h"
#include "common/fs/bounded_read.h"
#include "common/fs/file_replace.h"
#include "common/fs/os_error.h"
#include "common/fs/safe_open.h"
#include "common/text/text_decode.h"
#include "modules/fs/dir_tree.h"

namespace wenk::modules::fs {
namespace {

using Json = nlohmann::json;
using Command = FsMessage::Command;
namespace stdfs = std::filesystem;

constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";
constexpr const char* kSameFile = "source and destination are the same file";

// "path: {path}: {cause}", "source: …, dest: …: {cause}", …
struct Prefix {
  std::string text;
  Unexpected operator()(const Error& cause) const { return fail(text + ": " + cause.text); }
  // Reads errno, so it must come directly after the failed call, before anything else can change
  // it.
  Unexpected os() const { return (*this)(Error{os_error_text(errno)}); }
};
Prefix path_prefix(const std::string& path) { return {"path: " + path}; }

// A refusal of the scope reads the same wherever it comes from.
bool scope_refusal(const Error& error) { return error.text.starts_with(kScopeRefusal); }

// The path a message names, joined to its base directory.
Result<std::string> resolved(const std::string& path, const FsMessage& m, const FsContext& c) {
  if (!m.dir) return path;
  if (auto joined = in_base_dir(path, *m.dir, c.dirs)) return std::move(*joined);
  return fail("path: " + path + ", base dir: Some(" + std::string(base_directory_name(*m.dir)) +
              "): " + kNoBaseDirText);
}

// A checked path: the text the page knows it by, and where the work happens.
struct Checked {
  std::string shown;
  ScopedPath where;
};

// The scope judges the joined path, not the raw text of the message. Errors of both steps pass
// through without a prefix.
Result<Checked> checked(const std::string& path, const FsMessage& m, const FsContext& c) {
  auto shown = resolved(path, m, c);
  if (!shown) return fail(shown.error());
  auto where = c.scope.check(*shown);
  if (!where) return fail(where.error());
  return Checked{std::move(*shown), std::move(*where)};
}

// Splits a path into an open folder and a last name: "/a/b/c.txt" gives a descriptor for "/a/b"
// and "c.txt". Later calls work on the name within that very folder, even if the path to it is
// changed meanwhile. O_PATH is enough, as the descriptor only serves as a starting point for other
// calls.
Result<InFolder> open_parent(const stdfs::path& entry) {
  auto folder = open_path(AT_FDCWD, entry.parent_path().native(), O_PATH | O_DIRECTORY, Resolve::NoSymlinks);
  if (!folder) return fail(folder.error());
  return InFolder{std::move(*folder), entry.filename().native()};
}

Result<FsValue> read_file(const Checked& p, bool as_text) {
  const Prefix prefix = path_prefix(p.shown);
  auto bytes = read_regular_file(p.where.target.native(), Resolve::NoSymlinks);
  if (!bytes) return prefix(bytes.error());
  if (!as_text) return FsValue(FileBytes{std::move(*bytes)});
  // Bad bytes are an error here and are not replaced; a Json string holding them would throw when
  // it is serialized.
  if (!is_valid_utf8(*bytes)) return prefix(Error{kInvalidUtf8});
  return FsValue(Json(std::move(*bytes)));
}

// Creating, truncating or putting the file in place fails with the path; writing the bytes
// fails with the system's text alone.
Result<FsValue> write_file(const Checked& p, const std::string& contents) {
  const Prefix prefix = path_prefix(p.shown);
  auto folder = open_parent(p.where.target);
  if (!folder) return prefix(folder.error());
  const auto failed = write_whole_file(std::move(*folder), [&contents](int fd) { return write_all(fd, contents); });
  // `failed` holds a value only when something went wrong, the reverse of a Result.
  if (!failed) return FsValue(Json(nullptr));
  if (failed->step == WriteFailure::Step::write) return fail(failed->error);
  return prefix(failed->error);
}

bool copy_all(int from, int to) {
  for (;;) {
    // Null offsets make the kernel advance both file positions, so the buffered loop below can
    // carry on where this one stopped. A file of 2.5 GiB needs at least three calls of up to 1
    // GiB, then one that returns 0 at the end.
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These four mean that the call does not work for this pair of files. Others, such as ENOSPC,
    // are real failures that a second method would only repeat.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;  // the kernel cannot do it here: copy through a buffer
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return false;
  }
}

Result<FsValue> copy_file(const Checked& source, const Checked& dest) {
  const Prefix prefix{"source: " + source.shown + ", dest: " + dest.shown};
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The type is checked afterwards on the descriptor,
  // so what is checked is also what is copied.
  auto from = open_path(AT_FDCWD, source.where.target.native(), O_RDONLY | O_NONBLOCK | O_NOCTTY, Resolve::NoSymlinks);
  if (!from) return prefix(from.error());
  struct stat src;
  if (::fstat(from->get(), &src) != 0) return prefix.os();
  if (S_ISDIR(src.st_mode)) return prefix(Error{os_error_text(EISDIR)});
  if (!S_ISREG(src.st_mode)) return prefix(Error{kNotRegularFile});
  auto folder = open_parent(dest.where.target);
  if (!folder) return prefix(folder.error());
  struct stat old;
  // The same device and inode mean one file, even under two names such as hard links; writing
  // could then destroy the data still to be read. A destination that does not exist fails the
  // fstatat and passes.
  if (::fstatat(folder->folder.get(), folder->name.c_str(), &old, 0) == 0 && old.st_dev == src.st_dev &&
      old.st_ino == src.st_ino) {
    return prefix(Error{kSameFile});
  }
  const int source_fd = from->get();
  // st_mode holds the file type as well, which the mask drops: 0100644 becomes 0644.
  const auto failed = write_whole_file(std::move(*folder), [source_fd, mode = src.st_mode](int fd) {
    // The copy takes the source's permission bits where this user may set them.
    ::fchmod(fd, mode & 07777);
    // copy_all moves the source position, so each call of this callback starts again from byte 0.
    return ::lseek(source_fd, 0, SEEK_SET) == 0 && copy_all(source_fd, fd);
  });
  if (failed) return prefix(failed->error);
  return FsValue(Json(nullptr));
}

// ---- Directories ------------------------------------------------------------------------

Result<FsValue> read_dir(const Checked& p, bool recursive, const FsScope& scope) {
  auto entries = list_dir_json(p.shown, p.where.target.native(), recursive, scope);
  // The listing is already JSON text; as a Json string it would be quoted once more.
  if (!entries) return path_prefix(p.shown)(entries.error());
  return FsValue(JsonText{std::move(*entries)});
}

// Creates every missing directory of the canonical `path`, never through a link.
Status create_all(const stdfs::path& path) {
  // Goes down from the root one name at a time, holding only the directory reached. For "/a/b/c"
  // with just "/a" present, it opens a, then makes and opens b and c. Directories that exist are
  // accepted, so repeating the call succeeds.
  Fd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) return os_failure();
  for (const auto& part : path.relative_path()) {
    if (part.empty()) continue;
    const char* name = part.c_str();
    Fd next(::openat(current.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next && errno == ENOENT) {
      // EEXIST means that someone else made the name after the open above failed. The second open
      // then decides: a directory is accepted, a file or a link fails.
      if (::mkdirat(current.get(), name, 0777) != 0 && errno != EEXIST) return os_failure();
      next.reset(::openat(current.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!next) return os_failure();
    current = std::move(next);
  }
  return {};
}

// The recursive form accepts a directory that exists and makes missing parents; the plain form
// fails in both cases.
Result<FsValue> create_dir(const Checked& p, bool recursive) {
  if (recursive) {
    if (auto made = create_all(p.where.target); !made) return path_prefix(p.shown)(made.error());
    return FsValue(Json(nullptr));
  }
  const Prefix prefix{"path: " + p.shown + " (non recursive)"};
  auto folder = open_parent(p.where.target);
  if (!folder) return prefix(folder.error());
  if (::mkdirat(folder->folder.get(), folder->name.c_str(), 0777) != 0) return prefix.os();
  return FsValue(Json(nullptr));
}

Result<FsValue> remove_dir(const Checked& p, bool recursive, const FsScope& scope) {
  const Prefix prefix{"path: " + p.shown + (recursive ? "" : " (non recursive)")};
  auto folder = open_parent(p.where.entry);
  if (!folder) return prefix(folder.error());
  if (recursive) {
    struct stat st;
    // The named entry must be a directory or a link (which goes as a link); a file is not.
    if (::fstatat(folder->folder.get(), folder->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return prefix.os();
    if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) return prefix(Error{os_error_text(ENOTDIR)});
    if (S_ISLNK(st.st_mode)) {
      if (::unlinkat(folder->folder.get(), folder->name.c_str(), 0) != 0) return prefix.os();
    } else if (auto removed = remove_beneath(folder->folder.get(), folder->name, p.where.entry.native(), p.shown, scope);
               !removed) {
      // A refusal already names the entry it concerns, so only other failures get the prefix.
      return scope_refusal(removed.error()) ? fail(removed.error()) : prefix(removed.error());
    }
  } else if (::unlinkat(folder->folder.get(), folder->name.c_str(), AT_REMOVEDIR) != 0) {
    // AT_REMOVEDIR acts as rmdir does: a directory with contents fails, and so does a file or a
    // link.
    return prefix.os();
  }
  return FsValue(Json(nullptr));
}

Result<FsValue> remove_file(const Checked& p) {
  const Prefix prefix = path_prefix(p.shown);
  auto folder = open_parent(p.where.entry);
  if (!folder) return prefix(folder.error());
  // Without AT_REMOVEDIR a directory is refused, and a link is removed without touching what it
  // leads to.
  if (::unlinkat(folder->folder.get(), folder->name.c_str(), 0) != 0) return prefix.os();
  return FsValue(Json(nullptr));
}

Result<FsValue> rename_file(const Checked& from, const Checked& to, const FsScope& scope) {
  const Prefix prefix{"old: " + from.shown + ", new: " + to.shown};
  auto old_folder = open_parent(from.where.entry);
  if (!old_folder) return prefix(old_folder.error());
  auto new_folder = open_parent(to.where.entry);
  if (!new_folder) return prefix(new_folder.error());
  // A folder takes everything beneath it along: all of it must be the page's to move.
  struct stat st;
  // When the entry is missing, this check is skipped and the renameat below reports the error.
  if (::fstatat(old_folder->folder.get(), old_folder->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    if (auto admitted = check_beneath(old_folder->folder.get(), old_folder->name, from.where.entry.native(), from.shown,
                                      scope);
        !admitted) {
      return scope_refusal(admitted.error()) ? fail(admitted.error()) : prefix(admitted.error());
    }
  }
  // An existing file at the new name is replaced in one step. Between two file systems the call
  // fails with EXDEV; there is no fallback to copying.
  if (::renameat(old_folder->folder.get(), old_folder->name.c_str(), new_folder->folder.get(),
                 new_folder->name.c_str()) != 0) {
    return prefix.os();
  }
  return FsValue(Json(nullptr));
}

}  // namespace

Result<FsValue> run_fs_command(const FsMessage& m, const FsContext& c) {
  auto first = checked(m.path, m, c);
  if (!first) return fail(first.error());
  switch (m.command) {
    case Command::ReadFile: return read_file(*first, false);
    case Command::ReadTextFile: return read_file(*first, true);
    case Command::WriteFile: return write_file(*first, m.contents);
    case Command::ReadDir: return read_dir(*first, m.recursive, c.scope);
    case Command::CreateDir: return create_dir(*first, m.recursive);
    case Command::RemoveDir: return remove_dir(*first, m.recursive, c.scope);
    case Command::RemoveFile: return remove_file(*first);
    // The answer was found by the scope check; the disk is not asked again.
    case Command::Exists: return FsValue(Json(first->where.exists));
    case Command::CopyFile:
    case Command::RenameFile: {
      // The second path is joined to the same base directory as the first.
      auto second = checked(m.second, m, c);
      if (!second) return fail(second.error());
      return m.command == Command::CopyFile ? copy_file(*first, *second) : rename_file(*first, *second, c.scope);
    }
  }
  return fail("unknown file-system command");
}

// Estimates the bytes a read takes: the contents plus their encoded answer. A 300-byte file costs
// 300 + 400 = 700 as base64 and 300 + 600 = 900 as text. Other commands, refused paths and
// anything but a regular file cost 0. The size can still change before the file is read.
std::size_t read_cost(const FsMessage& m, const FsContext& c) {
  if (m.command != Command::ReadFile && m.command != Command::ReadTextFile) return 0;
  auto p = checked(m.path, m, c);
  struct stat st;
  if (!p || ::stat(p->where.target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // A file above the limit is counted as kMaxFileReadBytes.
  const std::size_t size = std::min(static_cast<std::size_t>(st.st_size), kMaxFileReadBytes);
  // Bytes answer in base64; text as a JSON string, escapes included (at most about twice).
  return size + (m.command == Command::ReadFile ? bridge::base64_length(size) : 2 * size);
}

}  // namespace wenk::modules::fs
