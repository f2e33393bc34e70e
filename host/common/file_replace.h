// Replacing a file's whole content so that a failure or a crash leaves the old content: the
// new content goes to an unnamed file in the same folder, which is flushed, then named and
// renamed over the target. Nothing of an interrupted save outlives the process, except in the
// short moment between naming and renaming, or on file systems without unnamed files; start-up
// removes those leftovers.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/safe_open.h"

namespace wenk {

// The folder an entry is in, opened without following links, and the entry's name there.
struct InFolder {
  UniqueFd folder;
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
  UniqueFd file_;
  std::string temporary_;  // the name it has in the folder, until renamed
};

// Permission bits (and owner, where allowed) of a file the replacement takes over from.
void keep_attributes(int fd, const struct stat& old);

// Replaces (or creates) `target` with `content`, keeping a replaced regular file's attributes.
// A symlink named as the target is replaced, never followed. Failures are the system's text.
Status replace_file(InFolder target, std::string_view content);

// Removes the temporary files of replacements whose process is gone, in `folder` and its
// sub-folders. Symlinks are not followed.
void remove_stale_temporaries(const std::string& folder);

}  // namespace wenk
