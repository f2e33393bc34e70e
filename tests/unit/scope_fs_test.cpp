// File-system scopes against real folders: grants, canonicalisation and symlinks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/fs/fs_scope.h"
#include "support/temp_folder.h"

namespace wenk {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

struct Expect {
  fs::path path;
  bool allowed;
};

void expect_checks(const FsScope& scope, const std::vector<Expect>& cases) {
  for (const auto& c : cases) EXPECT_EQ(scope.is_allowed(c.path), c.allowed) << c.path;
}

class ScopeFsTest : public ::testing::Test {
 protected:
  TempFolder tmp{"wenk-scope"};
  FsScope scope;
};

TEST_F(ScopeFsTest, EmptyScopeRefusesEverythingWithThePath) {
  const auto file = tmp.write("a.txt", "x");
  auto checked = scope.check(file);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().text, "path not allowed on the configured scope: " + file.string());
  expect_checks(scope, {{tmp.path(), false}, {"/", false}, {tmp / "missing", false}});
}

TEST_F(ScopeFsTest, FileGrantAdmitsExactlyThatFile) {
  const auto picked = tmp.write("d/[x]*?.txt", "x");
  tmp.write("d/x.txt", "sibling");
  tmp.write("d/a.txt", "sibling");
  tmp.write("d/File.txt", "f");
  tmp.write("d/FILE.TXT", "other file");
  scope.allow_file(picked);
  scope.allow_file(tmp / "d/File.txt");
  expect_checks(scope, {
                           {picked, true},
                           {tmp / "d/x.txt", false},
                           {tmp / "d/a.txt", false},
                           {tmp / "d", false},
                           {tmp / "d/File.txt", true},
                           {tmp / "d/FILE.TXT", false},  // case matters on Linux
                           {tmp / "d/./[x]*?.txt", true},
                       });
}

TEST_F(ScopeFsTest, DirectoryGrantAdmitsEntriesOrEverythingBelow) {
  tmp.write("flat/a.txt", "a");
  tmp.write("flat/sub/b.txt", "b");
  tmp.write("deep/sub/b.txt", "b");
  tmp.write("flatter/c.txt", "not granted: only shares a prefix");
  scope.allow_directory(tmp / "flat", false);
  scope.allow_directory(tmp / "deep", true);
  expect_checks(scope, {
                           {tmp / "flat", true},
                           {tmp / "flat/a.txt", true},
                           {tmp / "flat/sub", true},
                           {tmp / "flat/sub/b.txt", false},
                           {tmp / "flat/new.txt", true},  // does not exist yet: writeFile may create it
                           {tmp / "flat/newdir/new.txt", false},
                           {tmp / "flatter/c.txt", false},
                           {tmp / "deep/sub/b.txt", true},
                           {tmp / "deep/x/y/z.txt", true},
                           {tmp / "deep/sub/../sub/b.txt", true},
                           {tmp / "deep/sub/../../flat/sub/b.txt", false},
                           {tmp / "deep/missing/../../flat/sub/b.txt", false},
                           {tmp.path(), false},
                       });
}

TEST_F(ScopeFsTest, SymlinksCannotLeadOutOfAGrant) {
  const auto secret = tmp.write("outside/secret.txt", "s");
  const auto inside = tmp.write("granted/real.txt", "r");
  fs::create_directory_symlink(tmp / "outside", tmp / "granted/out-dir");
  fs::create_symlink(secret, tmp / "granted/out-file");
  fs::create_symlink(tmp / "outside/new.txt", tmp / "granted/dangling");
  fs::create_directory_symlink(tmp / "outside/newdir", tmp / "granted/dangling-dir");
  fs::create_symlink(inside, tmp / "granted/in-file");
  fs::create_symlink(tmp / "granted/loop", tmp / "granted/loop");
  scope.allow_directory(tmp / "granted", true);
  expect_checks(scope, {
                           {tmp / "granted/out-dir/secret.txt", false},
                           {tmp / "granted/out-dir", false},
                           {tmp / "granted/out-file", false},
                           {tmp / "granted/dangling", false},      // writeFile would create outside/new.txt
                           {tmp / "granted/dangling-dir/a", false},
                           {tmp / "granted/loop", false},          // exists, cannot be canonicalised
                           {tmp / "granted/loop/x", false},
                           {tmp / "granted/in-file", true},
                       });
  auto link = scope.check(tmp / "granted/in-file");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->target, inside);                       // what a read opens
  EXPECT_EQ(link->entry, tmp / "granted/in-file");       // what a removal removes
  EXPECT_TRUE(link->exists);
}

TEST_F(ScopeFsTest, LinkOutsideTheGrantToAFileInsideIsRefused) {
  const auto inside = tmp.write("granted/real.txt", "r");
  fs::create_directories(tmp / "elsewhere");
  fs::create_symlink(inside, tmp / "elsewhere/link");
  scope.allow_directory(tmp / "granted", true);
  // Removing or renaming it would act on a name outside the grant.
  expect_checks(scope, {{tmp / "elsewhere/link", false}, {inside, true}});
}

TEST_F(ScopeFsTest, GrantThroughASymlinkMatchesBothSpellings) {
  tmp.write("real/dir/a.txt", "a");
  fs::create_directory_symlink(tmp / "real/dir", tmp / "link");
  scope.allow_directory(tmp / "link", false);
  expect_checks(scope, {
                           {tmp / "link", true},
                           {tmp / "link/a.txt", true},
                           {tmp / "real/dir/a.txt", true},
                           {tmp / "link/new.txt", true},
                           {tmp / "real/other", false},
                       });
  auto checked = scope.check(tmp / "link/a.txt");
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->target, tmp / "real/dir/a.txt");
  EXPECT_EQ(checked->entry, tmp / "real/dir/a.txt");
}

TEST_F(ScopeFsTest, ForbiddenPatternsWin) {
  tmp.write("t/open.txt", "o");
  tmp.write("t/secret/key", "k");
  ASSERT_TRUE(scope.allow_pattern(tmp.path().string() + "/t/**").has_value());
  ASSERT_TRUE(scope.forbid_pattern(tmp.path().string() + "/t/secret/**").has_value());
  expect_checks(scope, {{tmp / "t/open.txt", true}, {tmp / "t/secret/key", false}, {tmp / "t/secret", true}});
  EXPECT_FALSE(scope.allow_pattern("/x/[").has_value());
}

TEST_F(ScopeFsTest, NewPathsAreCheckedWhereTheyWouldLand) {
  tmp.mkdir("granted");
  scope.allow_directory(tmp / "granted", false);
  auto fresh = scope.check(tmp / "granted//new.txt");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->target, tmp / "granted/new.txt");
  EXPECT_FALSE(fresh->exists);
  EXPECT_FALSE(scope.is_allowed(std::string((tmp / "granted/a").string()) + std::string(1, '\0') + "/../../x"));
}

TEST_F(ScopeFsTest, DropsGrantFilesAsFilesAndTheRestAsFlatDirectories) {
  const auto file = tmp.write("drop/file.txt", "f");
  tmp.write("drop/file.txt.bak", "b");
  tmp.write("drop/dir/a.txt", "a");
  tmp.write("drop/dir/sub/b.txt", "b");
  FileScopes scopes;
  scopes.grant_dropped({file.string(), (tmp / "drop/dir").string()});
  for (const FsScope* s : {&scopes.fs, &scopes.asset}) {
    expect_checks(*s, {
                          {file, true},
                          {tmp / "drop/file.txt.bak", false},
                          {tmp / "drop/dir/a.txt", true},
                          {tmp / "drop/dir/sub/b.txt", false},
                      });
  }
}

TEST_F(ScopeFsTest, SettingsPatternsExpandTheirVariables) {
  tmp.write("home/notes.txt", "n");
  tmp.write("home/.config/id.x/c.json", "c");
  KnownFolders folders;
  folders.home = tmp / "home";
  folders.config = tmp / "home/.config";
  load_scope_patterns(scope, {"$APPCONFIG/*", "$HOME/*.txt", "$EXE/**", "["}, folders, "id.x");
  expect_checks(scope, {
                           {tmp / "home/notes.txt", true},
                           {tmp / "home/.config/id.x/c.json", true},
                           {tmp / "home/.config", false},
                       });
}

}  // namespace
}  // namespace wenk
