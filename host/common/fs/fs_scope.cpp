/*
 * Decides whether a path may be used by reducing it to canonical forms and matching those against
 * forbidden and allowed globs. Settings patterns are compiled as given, while run-time grants are
 * first turned into several escaped spellings of the same path. A check resolves links on disk
 * before taking a lock, then needs both the target and the entry to be admitted. Dialog and drop
 * grants go to both scopes, and each scope keeps its own pattern lists.
 */
#include "common/fs/fs_scope.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

namespace wenk {
namespace {

namespace fsys = std::filesystem;

// Uses lstat, so a dangling link counts as existing. `error` is written only when the result is
// false.
bool exists_no_follow(const fsys::path& path, int& error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  error = errno;
  return false;
}

std::optional<fsys::path> real_path(const fsys::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return fsys::path(resolved.get());
}

bool is_special_name(const fsys::path& name) { return name.empty() || name == "." || name == ".."; }

// Both canonical forms of `path`, or nullopt when it must be refused.
std::optional<ScopedPath> canonical_forms(const fsys::path& path) {
  // A NUL would end the string early in the system calls, so the path resolved on disk would
  // differ from the one matched and returned.
  if (path.empty() || path.native().find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  const fsys::path absolute = path.is_absolute() ? path : fsys::absolute(path, ec);
  if (ec) return std::nullopt;

  int error = 0;
  if (exists_no_follow(absolute, error)) {
    ScopedPath out;
    out.exists = true;
    auto target = real_path(absolute);
    if (!target) return std::nullopt;  // exists, but cannot be made canonical
    out.target = *target;
    const fsys::path name = absolute.filename();
    // With "/a/b/", "/a/.." or "/" the last component does not name an entry in its parent, so the
    // resolved target serves as the entry too.
    if (is_special_name(name) || absolute == absolute.root_path()) {
      out.entry = out.target;
    } else {
      auto parent = real_path(absolute.parent_path());
      if (!parent) return std::nullopt;
      out.entry = *parent / name;
    }
    return out;
  }
  // Only these two errors show that nothing is there. With another one, such as a denied search
  // permission, the path might exist, so it is refused.
  if (error != ENOENT && error != ENOTDIR) return std::nullopt;

  // Not there yet: canonicalise the deepest ancestor that exists, then add the missing names.
  std::vector<fsys::path> missing;
  // For "/a/new/x.txt" where only "/a" exists, the loop collects "x.txt", then "new", and stops at
  // "/a". Adding them in reverse to the real path of "/a" rebuilds the full path. Reaching the
  // root without success ends the loop with a refusal.
  fsys::path existing = absolute;
  for (;;) {
    missing.push_back(existing.filename());
    existing = existing.parent_path();
    if (exists_no_follow(existing, error)) break;
    if ((error != ENOENT && error != ENOTDIR) || existing == existing.root_path()) return std::nullopt;
  }
  auto base = real_path(existing);
  if (!base) return std::nullopt;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // A trailing slash leaves an empty name here, which adds nothing to the path.
    if (it->empty() || *it == ".") continue;
    if (*it == "..") return std::nullopt;  // would climb out of what was checked
    *base /= *it;
  }
  // The last name does not exist, so it cannot be a link, and target and entry are the same.
  return ScopedPath{*base, *base, false};
}

// The path as written, made absolute, with "." components, doubled and trailing separators
// dropped ("..": kept, since only the system can resolve it through links).
fsys::path tidy(const fsys::path& path) {
  // "/a//./b/" becomes "/a/b", while "/a/../b" stays as it is.
  std::error_code ec;
  const fsys::path absolute = path.is_absolute() ? path : fsys::absolute(path, ec);
  fsys::path out = absolute.root_path();
  for (const auto& part : absolute.relative_path()) {
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

// The spellings a grant is stored under: as written, with every link followed, and with the
// parent's links followed (what checks of the entry itself compare with).
std::vector<std::string> grant_spellings(const fsys::path& path) {
  std::vector<std::string> out;
  auto add = [&out](const fsys::path& p) {
    const std::string& text = p.native();
    if (text.empty() || text.find('\0') != std::string::npos) return;
    for (const auto& s : out)
      if (s == text) return;
    out.push_back(text);
  };
  // The written spelling is added even when canonical_forms refuses the path, in which case it is
  // the only one. For a path without links all three are usually equal and one is stored.
  add(tidy(path));
  if (auto forms = canonical_forms(path)) {
    add(forms->target);
    add(forms->entry);
  }
  return out;
}

PathGlob must_compile(const std::string& pattern, GlobOptions options) {
  auto glob = PathGlob::compile(pattern, options);
  // Escaped text is always a valid pattern.
  if (!glob) {
    std::cerr << "scope: " << glob.error().text << std::endl;
    std::abort();
  }
  return std::move(*glob);
}

}  // namespace

Status FsScope::allow_pattern(std::string_view pattern) {
  auto glob = PathGlob::compile(pattern, options_);
  if (!glob) return fail(glob.error());
  // The pattern is compiled before the lock is taken, so a bad one leaves the set unchanged and
  // checks wait only for the append.
  std::lock_guard lock(allowed_lock_);
  allowed_.push_back(std::move(*glob));
  return {};
}

Status FsScope::forbid_pattern(std::string_view pattern) {
  auto glob = PathGlob::compile(pattern, options_);
  if (!glob) return fail(glob.error());
  std::lock_guard lock(forbidden_lock_);
  forbidden_.push_back(std::move(*glob));
  return {};
}

// Adds all globs under one lock, so a concurrent check sees either every spelling of a grant or
// none.
void FsScope::add_allowed(std::vector<PathGlob> globs) {
  std::lock_guard lock(allowed_lock_);
  for (auto& glob : globs) allowed_.push_back(std::move(glob));
}

void FsScope::allow_file(const fsys::path& path) {
  std::vector<PathGlob> globs;
  for (const auto& spelling : grant_spellings(path)) globs.push_back(must_compile(escape_glob(spelling), options_));
  add_allowed(std::move(globs));
}

void FsScope::allow_directory(const fsys::path& path, bool recursive) {
  std::vector<PathGlob> globs;
  for (const auto& spelling : grant_spellings(path)) {
    const std::string escaped = escape_glob(spelling);
    const std::string below = escaped.ends_with('/') ? escaped : escaped + "/";
    globs.push_back(must_compile(escaped, options_));
    globs.push_back(must_compile(below + (recursive ? "**" : "*"), options_));
  }
  add_allowed(std::move(globs));
}

// A forbidden match wins over any allowed one, and a scope with no allowed patterns admits
// nothing.
bool FsScope::admits(std::string_view canonical) const {
  {
    std::lock_guard lock(forbidden_lock_);
    for (const auto& glob : forbidden_)
      if (glob.matches(canonical)) return false;
  }
  std::lock_guard lock(allowed_lock_);
  for (const auto& glob : allowed_)
    if (glob.matches(canonical)) return true;
  return false;
}

Result<ScopedPath> FsScope::check(const fsys::path& path) const {
  auto forms = canonical_forms(path);
  // For a link "/home/u/l" to "/etc/x", both "/etc/x" and "/home/u/l" must be admitted. The second
  // match is skipped when the two forms are equal.
  if (forms && admits(forms->target.native()) && (forms->entry == forms->target || admits(forms->entry.native()))) {
    return std::move(*forms);
  }
  return fail(std::string(kScopeRefusal) + path.string());
}

void FileScopes::grant_file(const fsys::path& path) {
  fs.allow_file(path);
  asset.allow_file(path);
}

void FileScopes::grant_directory(const fsys::path& path, bool recursive) {
  fs.allow_directory(path, recursive);
  asset.allow_directory(path, recursive);
}

void FileScopes::grant_dropped(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    std::error_code ec;
    // This follows links, so a link to a regular file is granted as a file. An error reads as
    // false and leads to the directory grant.
    if (fsys::is_regular_file(path, ec)) {
      grant_file(path);
    } else {
      grant_directory(path, false);
    }
  }
}

void load_scope_patterns(FsScope& scope, const std::vector<std::string>& allowed, const KnownFolders& folders,
                         std::string_view identifier) {
  // Adds to the allowed set of the one scope passed in. A pattern that fails to expand or compile
  // does not stop the ones after it.
  for (const auto& pattern : allowed) {
    const auto expanded = expand_scope_variable(pattern, folders, identifier);
    if (!expanded) continue;  // its folder does not exist on this system
    if (auto added = scope.allow_pattern(*expanded); !added) {
      std::cerr << "scope pattern skipped: " << added.error().text << std::endl;
    }
  }
}

}  // namespace wenk
