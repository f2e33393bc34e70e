#include "modules/fs/dir_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fs/os_error.h"
#include "common/fs/safe_open.h"
#include "common/text/text_decode.h"

namespace wenk::modules::fs {
namespace {

constexpr const char* kTreeChanged = "directory tree changed while it was walked";
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void add_name(std::string& path, const std::string& name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator<(const Identity& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
  bool operator==(const Identity&) const = default;
};

Result<Identity> identity(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return os_failure();
  return Identity{st.st_dev, st.st_ino};
}

struct Name {
  std::string name;
  unsigned char type;  // d_type: DT_UNKNOWN where the file system does not say
};

// Every name in the open directory `fd` but "." and "..", read whole before anything is
// changed in it. `budget` (when given) is spent one per name; running out fails.
Result<std::vector<Name>> read_names(int fd, std::size_t* budget = nullptr) {
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return os_failure();
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const int error = errno;
    ::close(copy);
    return os_failure(error);
  }
  std::vector<Name> names;
  for (;;) {
    errno = 0;  // readdir tells the end from a failure only by errno
    const dirent* e = ::readdir(stream);
    if (e == nullptr) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (budget != nullptr) {
      if (*budget == 0) {
        ::closedir(stream);
        return fail("directory listing has more than " + std::to_string(kMaxDirEntries) + " entries");
      }
      --*budget;
    }
    names.push_back({std::string(name), e->d_type});
  }
  const int error = errno;
  ::closedir(stream);
  if (error != 0) return os_failure(error);
  return names;
}

// The parent of the open directory `current`, which must be `expected`: a directory moved
// while it was walked would lead elsewhere.
Result<Fd> open_parent_of(int current, const Identity& expected) {
  Fd parent(::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return os_failure();
  auto id = identity(parent.get());
  if (!id) return fail(id.error());
  if (!(*id == expected)) return fail(kTreeChanged);
  return parent;
}

std::string refusal(const std::string& shown, const std::string& relative) {
  std::string path = shown;
  add_name(path, relative);
  return std::string(kScopeRefusal) + path;
}

// Refuses the first entry the scope does not admit; removes nothing.
class ScopeCheck : public TreeVisitor {
 public:
  ScopeCheck(const std::string& canonical, const std::string& shown, const FsScope& scope)
      : canonical_(canonical), shown_(shown), scope_(scope) {}
  Status entry(int, const std::string&, const std::string& relative, bool) override {
    std::string path = canonical_;
    add_name(path, relative);
    if (!scope_.admits(path)) return fail(refusal(shown_, relative));
    return {};
  }
  Status leave(int, const std::string&) override { return {}; }

 protected:
  const std::string& canonical_;
  const std::string& shown_;
  const FsScope& scope_;
};

// Checks each entry again (the tree may have grown since) and removes it.
class Removal : public ScopeCheck {
 public:
  using ScopeCheck::ScopeCheck;
  Status entry(int dir, const std::string& name, const std::string& relative, bool is_dir) override {
    if (auto admitted = ScopeCheck::entry(dir, name, relative, is_dir); !admitted) return admitted;
    if (!is_dir && ::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return os_failure();
    return {};
  }
  Status leave(int dir, const std::string& name) override {
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return os_failure();
    return {};
  }
};

}  // namespace

Status walk_tree(int folder, const std::string& name, TreeVisitor& visitor) {
  struct Level {
    std::string name;
    Identity id;
    std::vector<std::string> dirs;  // subdirectories still to enter, the next one last
    std::size_t relative_size;      // of `relative` while in this directory
  };
  std::vector<Level> stack;
  std::string relative;  // of the current directory below the top
  Fd current(::openat(folder, name.c_str(), kDirFlags));
  if (!current) return os_failure();

  // Visits the entries of the directory just opened as `current`, then stacks it.
  auto enter = [&](std::string dir_name) -> Status {
    auto id = identity(current.get());
    if (!id) return fail(id.error());
    auto names = read_names(current.get());
    if (!names) return fail(names.error());
    Level level{std::move(dir_name), *id, {}, relative.size()};
    for (auto& n : *names) {
      bool is_dir = n.type == DT_DIR;
      if (n.type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(current.get(), n.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;  // gone meanwhile
          return os_failure();
        }
        is_dir = S_ISDIR(st.st_mode);
      }
      std::string path = relative;
      add_name(path, n.name);
      if (auto visited = visitor.entry(current.get(), n.name, path, is_dir); !visited) return visited;
      if (is_dir) level.dirs.push_back(std::move(n.name));
    }
    std::reverse(level.dirs.begin(), level.dirs.end());
    stack.push_back(std::move(level));
    return {};
  };

  if (auto entered = enter(name); !entered) return entered;
  while (!stack.empty()) {
    Level& top = stack.back();
    if (!top.dirs.empty()) {
      std::string child = std::move(top.dirs.back());
      top.dirs.pop_back();
      Fd next(::openat(current.get(), child.c_str(), kDirFlags));
      if (!next) {
        if (errno == ENOENT) continue;  // gone meanwhile: nothing left beneath it
        return os_failure();
      }
      current = std::move(next);
      add_name(relative, child);
      if (auto entered = enter(std::move(child)); !entered) return entered;
      continue;
    }
    Level done = std::move(stack.back());
    stack.pop_back();
    Fd parent;
    int parent_fd = folder;
    if (!stack.empty()) {
      auto opened = open_parent_of(current.get(), stack.back().id);
      if (!opened) return fail(opened.error());
      parent = std::move(*opened);
      parent_fd = parent.get();
      relative.resize(stack.back().relative_size);
    }
    current.reset();
    if (auto left = visitor.leave(parent_fd, done.name); !left) return left;
    current = std::move(parent);
  }
  return {};
}

Status check_beneath(int folder, const std::string& name, const std::string& canonical, const std::string& shown,
                     const FsScope& scope) {
  ScopeCheck check(canonical, shown, scope);
  return walk_tree(folder, name, check);
}

Status remove_beneath(int folder, const std::string& name, const std::string& canonical, const std::string& shown,
                      const FsScope& scope) {
  if (auto admitted = check_beneath(folder, name, canonical, shown, scope); !admitted) return admitted;
  Removal removal(canonical, shown, scope);
  return walk_tree(folder, name, removal);
}

// ---- Listing ------------------------------------------------------------------------------

namespace {

struct Found {
  std::string name;
  bool is_dir;
  bool is_link;
};

// A JSON string literal of `text` (undecodable bytes replaced).
void append_string(std::string& out, const std::string& text) { out += nlohmann::json(utf8_lossy(text)).dump(); }

class Lister {
 public:
  Lister(const FsScope& scope, bool recursive) : scope_(scope), recursive_(recursive) {}

  Result<std::string> run(const std::string& shown, const std::string& canonical) {
    auto top = open_path(AT_FDCWD, canonical, O_RDONLY | O_DIRECTORY, Resolve::NoSymlinks);
    if (!top) return fail(top.error());
    current_ = std::move(*top);
    shown_ = shown;
    canonical_ = canonical;
    out_ = "[";
    if (auto entered = enter(); !entered) return fail(entered.error());
    while (!stack_.empty()) {
      if (out_.size() > kMaxListingBytes) {
        return fail("directory listing is larger than the " + std::to_string(kMaxListingBytes >> 20) +
                    " MiB answer limit");
      }
      Level& level = stack_.back();
      if (level.next == level.found.size()) {
        if (auto left = leave(); !left) return fail(left.error());
        continue;
      }
      const Found& f = level.found[level.next++];
      const std::size_t shown_size = shown_.size(), canonical_size = canonical_.size();
      add_name(shown_, f.name);
      add_name(canonical_, f.name);
      // What the scope does not admit is not there as far as the page can tell.
      if (scope_.admits(canonical_)) {
        if (level.written++) out_ += ',';
        out_ += "{\"path\":";
        append_string(out_, shown_);
        out_ += ",\"name\":";
        append_string(out_, f.name);
        if (!f.is_dir) {
          out_ += '}';
        } else {
          out_ += ",\"children\":[";
          auto descended = recursive_ ? descend(f, shown_size, canonical_size) : Result<bool>(false);
          if (!descended) return fail(descended.error());
          if (*descended) continue;  // the entry is closed when the directory is left
          out_ += "]}";
        }
      }
      shown_.resize(shown_size);
      canonical_.resize(canonical_size);
    }
    return std::move(out_);
  }

 private:
  struct Level {
    std::vector<Found> found;
    std::size_t next = 0;
    std::size_t written = 0;
    Identity id;
    std::size_t shown_size = 0;  // of the names of the entry that led here, to go back to
    std::size_t canonical_size = 0;
    // Entered through a link: where ".." does not lead back, so the way back is kept, and the
    // canonical path it replaced.
    Fd back;
    std::string canonical_before;
  };

  // Reads the directory open as `current_` and stacks it.
  Status enter(Fd back = {}, std::string canonical_before = {}) {
    auto id = identity(current_.get());
    if (!id) return fail(id.error());
    entered_.insert(*id);
    auto names = read_names(current_.get(), &budget_);
    if (!names) return fail(names.error());
    Level level;
    level.id = *id;
    level.back = std::move(back);
    level.canonical_before = std::move(canonical_before);
    for (auto& n : *names) {
      struct stat st;
      // An entry whose metadata cannot be read (a dangling link, a race) is left out.
      if (::fstatat(current_.get(), n.name.c_str(), &st, 0) != 0) continue;
      bool is_link = n.type == DT_LNK;
      if (n.type == DT_UNKNOWN) {
        struct stat own;
        is_link = ::fstatat(current_.get(), n.name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
      }
      level.found.push_back({std::move(n.name), S_ISDIR(st.st_mode), is_link});
    }
    stack_.push_back(std::move(level));
    return {};
  }

  // Enters the directory entry `f` of the current directory (its names already added to the
  // paths, which were `shown_size` and `canonical_size` long before): false when it is not to be
  // entered (a link leading out of the scope, or somewhere entered before).
  Result<bool> descend(const Found& f, std::size_t shown_size, std::size_t canonical_size) {
    Fd next;
    Fd back;
    std::string canonical_before;
    if (!f.is_link) {
      next.reset(::openat(current_.get(), f.name.c_str(), kDirFlags));
      if (!next) return os_failure();
    } else {
      auto inside = scope_.check(canonical_);
      if (!inside) return false;
      auto opened = open_path(AT_FDCWD, inside->target.native(), O_RDONLY | O_DIRECTORY, Resolve::NoSymlinks);
      if (!opened) return false;
      next = std::move(*opened);
      canonical_before = std::exchange(canonical_, inside->target.native());
    }
    auto id = identity(next.get());
    if (!id) return fail(id.error());
    if (entered_.count(*id)) {
      if (f.is_link) canonical_ = std::move(canonical_before);
      return false;
    }
    if (f.is_link) back = std::move(current_);
    current_ = std::move(next);
    if (auto entered = enter(std::move(back), std::move(canonical_before)); !entered) return fail(entered.error());
    stack_.back().shown_size = shown_size;
    stack_.back().canonical_size = canonical_size;
    return true;
  }

  // Closes the directory on top of the stack and goes back to the one holding it.
  Status leave() {
    out_ += ']';
    Level done = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) return {};
    out_ += '}';
    if (done.back) {
      current_ = std::move(done.back);
      canonical_ = std::move(done.canonical_before);
    } else {
      auto parent = open_parent_of(current_.get(), stack_.back().id);
      if (!parent) return fail(parent.error());
      current_ = std::move(*parent);
    }
    canonical_.resize(done.canonical_size);
    shown_.resize(done.shown_size);
    return {};
  }

  const FsScope& scope_;
  const bool recursive_;
  std::size_t budget_ = kMaxDirEntries;
  std::set<Identity> entered_;
  std::vector<Level> stack_;
  Fd current_;
  std::string shown_;      // of the entry being written, or of the current directory
  std::string canonical_;  // likewise
  std::string out_;
};

}  // namespace

Result<std::string> list_dir_json(const std::string& shown, const std::string& canonical, bool recursive,
                                  const FsScope& scope) {
  Lister lister(scope, recursive);
  return lister.run(shown, canonical);
}

}  // namespace wenk::modules::fs
