// Writing a file's whole content. Where it can, a write replaces the file, so that a failure or
// a crash leaves the old content: the new content goes to an unnamed file in the same folder,
// which is flushed, then named and renamed over the target. Nothing of an interrupted save
// outlives the process, except in the short moment between naming and renaming, or on file
// systems without unnamed files; start-up removes those leftovers.
//
// A replacement is a new file, though: it would break hard links, lose extended attributes and
// ACLs, change the owner, or write where the file itself is read-only. So an existing file is
// replaced only when it is a regular file with one link, owned by this user, writable, without
// extended attributes, in a folder this user may write, and the new file takes its owner, group
// and mode; otherwise it is truncated and written in place, as a plain write would. FIFOs and
// devices are refused ("not a regular file"), never opened.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/fs/safe_open.h"

namespace wenk {

// The folder an entry is in, opened without following links, and the entry's name there.
struct InFolder {
  Fd folder;
  std::string name;
};

bool write_all(int fd, std::string_view data);

// A new file that takes the place of `name` in `folder` only when it is complete.
class Replacement {
 public:
  // The system's text when the file cannot be created.
  static Result<Replacement> create(InFolder target);
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  ~Replacement();

  int fd() const { return file_.get(); }
  // Flushes, names and renames the file over the target; errno on failure.
  bool commit();

 private:
  Replacement() = default;
  bool create_named();
  std::string temporary_name() const;

  InFolder target_;
  Fd file_;
  std::string temporary_;  // the name it has in the folder, until renamed
};

// Where writing a whole file failed: while opening, creating or truncating it, or putting the
// new file in place (`open`), or while writing the bytes (`write`).
struct WriteFailure {
  enum class Step { open, write } step;
  Error error;
};

// Writes the content into an open, empty file; false with errno set on failure. It may be
// called twice (a replacement that ran out of room is retried in place), each time from the start.
using FillFile = std::function<bool(int fd)>;

// Writes the whole content of `name` in `target.folder`, creating the file when it is missing:
// by replacement or in place as the header says. A symlink named as the target is replaced,
// never followed. Failures are the system's text, or kNotRegularFile for FIFOs and devices.
std::optional<WriteFailure> write_whole_file(InFolder target, const FillFile& fill);

// write_whole_file with `content`, the failure as its text alone.
Status replace_file(InFolder target, std::string_view content);

// Removes the temporary files of replacements whose process is gone, in `folder` and its
// sub-folders. Symlinks are not followed.
void remove_stale_temporaries(const std::string& folder);

}  // namespace wenk
