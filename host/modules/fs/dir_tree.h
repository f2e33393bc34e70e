// Directory trees walked by descriptor and without recursion, so that neither the depth of a
// tree nor the length of its paths costs more than its entries: each directory is opened from
// its parent (never through a link) and left through "..", checked to be the parent it came
// from. A walk holds two descriptors at a time however deep it goes.
#pragma once

#include <string>

#include "common/fs/fs_scope.h"
#include "common/result.h"

namespace wenk::modules::fs {

// What a walk does with the entries it meets.
class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // Each entry beneath the top, in the system's order, before the walk enters it when it is a
  // directory (a link is never entered). `dir` holds it; `relative` is its path below the top
  // ("sub/name"). A failure ends the walk with it.
  virtual Status entry(int dir, const std::string& name, const std::string& relative, bool is_dir) = 0;
  // After everything beneath the directory `name` in `dir` (the top included) was visited.
  virtual Status leave(int dir, const std::string& name) = 0;
};

// Walks everything beneath the directory `name` in `folder`. Failures are the system's text.
Status walk_tree(int folder, const std::string& name, TreeVisitor& visitor);

// Fails with the scope's refusal of the first entry beneath the directory `name` in `folder`
// that the scope does not admit. `canonical` is the directory's canonical path (the scope sees
// entries below it), `shown` how the page named it (the refusal names the entry below that).
Status check_beneath(int folder, const std::string& name, const std::string& canonical, const std::string& shown,
                     const FsScope& scope);

// Removes the directory `name` in `folder` and everything beneath it (links go as links), after
// check_beneath found every entry admitted: nothing is removed when anything would be refused.
Status remove_beneath(int folder, const std::string& name, const std::string& canonical, const std::string& shown,
                      const FsScope& scope);

// Most entries one listing looks at, and most bytes of its answer text.
inline constexpr std::size_t kMaxDirEntries = 100000;
inline constexpr std::size_t kMaxListingBytes = std::size_t{64} << 20;

// The readDir answer (a JSON array of DiskEntry) for the directory at `canonical`, its entries
// named below `shown`. Only entries the scope admits are listed. Recursive listings enter each
// directory once; a link to a directory is entered only when the scope admits where it leads.
Result<std::string> list_dir_json(const std::string& shown, const std::string& canonical, bool recursive,
                                  const FsScope& scope);

}  // namespace wenk::modules::fs
