// Which local paths pages may touch: allowed and forbidden glob patterns over whole paths
// (common/fs/path_glob.h). Two instances exist, one for the file-system commands and one for the
// local file scheme; grants made while the program runs go to both and last until it exits.
//
// Checks canonicalise first, so that a symlink can not lead out of what was granted: an
// existing path by every link in it, a path that does not exist yet by its deepest existing
// ancestor (so a dangling link cannot make a new file appear elsewhere). A path that exists
// but cannot be canonicalised is refused.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs/base_dirs.h"
#include "common/fs/path_glob.h"
#include "common/result.h"

namespace wenk {

// How a scope refuses a path: this text, then the path.
inline constexpr std::string_view kScopeRefusal = "path not allowed on the configured scope: ";

// A path that passed a scope check, in the two canonical forms commands work on.
struct ScopedPath {
  // Every link followed: what reading or writing content opens. It holds no symlink at the
  // time of the check, so opening it without following links closes the window for swaps.
  std::filesystem::path target;
  // The parent's links followed, the last name kept: what removing or renaming acts on
  // (removing a link removes the link, not what it points to).
  std::filesystem::path entry;
  bool exists = false;
};

class FsScope {
 public:
  explicit FsScope(GlobOptions options = {}) : options_(options) {}
  FsScope(const FsScope&) = delete;
  FsScope& operator=(const FsScope&) = delete;

  // Patterns of the settings (variables already expanded).
  Status allow_pattern(std::string_view pattern);
  Status forbid_pattern(std::string_view pattern);

  // Run-time grants. Stored both as written and canonicalised, each with its glob characters
  // escaped: a file admits exactly its path, a directory itself plus its entries ("/*") or
  // everything below it ("/**").
  void allow_file(const std::filesystem::path& path);
  void allow_directory(const std::filesystem::path& path, bool recursive);

  // The canonical forms of `path` when the scope admits both, else "path not allowed on the
  // configured scope: {path}".
  Result<ScopedPath> check(const std::filesystem::path& path) const;
  bool is_allowed(const std::filesystem::path& path) const { return check(path).has_value(); }

  // Forbidden first, then allowed; no file-system access.
  bool admits(std::string_view canonical) const;

 private:
  void add_allowed(std::vector<PathGlob> globs);

  GlobOptions options_;
  // Each set has its own lock; a check takes one after the other, never both, and neither
  // is held while the disk is touched.
  mutable std::mutex forbidden_lock_;
  std::vector<PathGlob> forbidden_;
  mutable std::mutex allowed_lock_;
  std::vector<PathGlob> allowed_;
};

// The two scopes of the running program.
struct FileScopes {
  FsScope fs;     // file-system commands (and form file parts)
  FsScope asset;  // the local file scheme

  // A file or directory the user picked in a dialog: granted in both scopes.
  void grant_file(const std::filesystem::path& path);
  void grant_directory(const std::filesystem::path& path, bool recursive);
  // Paths dropped onto a window: an existing file as a file, anything else as a directory,
  // not recursive.
  void grant_dropped(const std::vector<std::string>& paths);
};

// Fills both scopes from settings patterns: each pattern's leading variable is expanded, and a
// pattern whose directory cannot be determined or that is not a valid glob is skipped.
void load_scope_patterns(FsScope& scope, const std::vector<std::string>& allowed, const KnownFolders& folders,
                         std::string_view identifier);

}  // namespace wenk
