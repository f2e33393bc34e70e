/*
 * Tests replacing a file's content as a whole, where the file is given as a folder descriptor plus
 * a name inside that folder. A plain file is exchanged for a new one, while a file with another
 * hard link, extended attributes or a foreign owner is written in place so that these survive. The
 * remaining tests cover targets that must be refused, failures reported with the step they
 * happened in, and the start-up removal of temporaries from ended processes. Most tests finish by
 * comparing the folder's full list of names, which would reveal a leftover temporary.
 */
#include "common/fs/file_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "support/temp_folder.h"

namespace wenk {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Opens a new descriptor on each call and hands it to the returned InFolder, so callers have
// nothing to close.
InFolder in(const fs::path& folder, std::string name) {
  return InFolder{Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), std::move(name)};
}

TEST(FileReplace, ReplacesWholeFilesKeepingModeAndLeavingNoTemporaries) {
  TempFolder tmp;
  // The old content is longer than "new", so a write that left the old tail behind would show in
  // the comparison.
  tmp.write("a.txt", "old content that is longer");
  ::chmod((tmp / "a.txt").c_str(), 0640);
  tmp.write("outside/secret.txt", "secret");
  fs::create_symlink(tmp / "outside/secret.txt", tmp / "link");

  ASSERT_TRUE(replace_file(in(tmp.path(), "a.txt"), "new"));
  ASSERT_TRUE(replace_file(in(tmp.path(), "b.txt"), "created"));
  ASSERT_TRUE(replace_file(in(tmp.path(), "link"), "mine"));  // the link is replaced, not followed
  EXPECT_EQ(contents(tmp / "a.txt"), "new");
  // The mask keeps the nine permission bits; owner read and write plus group read is the 0640 set
  // above, which the new file has to take over from the old one.
  EXPECT_EQ(fs::status(tmp / "a.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(contents(tmp / "b.txt"), "created");
  EXPECT_FALSE(fs::is_symlink(tmp / "link"));
  EXPECT_EQ(contents(tmp / "outside/secret.txt"), "secret");
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"a.txt", "b.txt", "link", "outside"}));
}

TEST(FileReplace, AFolderIsNeverReplaced) {
  TempFolder tmp;
  tmp.write("sub/keep.txt", "k");
  // An empty name, . and .. do not name an entry to replace, and they must fail with the same text
  // as a real subfolder.
  for (const std::string name : {"sub", "", ".", ".."}) {
    const Status written = replace_file(in(tmp.path(), name), "x");
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error().text, "Is a directory (os error 21)") << name;
  }
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"sub"}));
  EXPECT_EQ(names_in(tmp / "sub"), (std::set<std::string>{"keep.txt"}));
}

// lstat does not follow links, so for a symlink this is the number of the link and not of its
// target.
ino_t inode(const fs::path& file) {
  struct stat st {};
  ::lstat(file.c_str(), &st);
  return st.st_ino;
}

// Whether a write replaced the file or wrote it in place shows in its inode; either way the
// content is new and what the file had besides its content is kept.
TEST(FileReplace, ReplacesOnlyWhereNothingButTheContentChanges) {
  TempFolder tmp;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> setup;
    bool replaced;
    std::function<void(const fs::path&)> kept;  // checks what must have survived
  };
  // Putting a new file under the name would leave other-name with the old content, drop the
  // user.tag attribute, and make the writing user the owner. The last case therefore expects a
  // replacement only when the test itself runs as user 4242, where the owner stays the same.
  const Case cases[] = {
      {"plain", [](const fs::path&) {}, true, [](const fs::path&) {}},
      {"linked", [&](const fs::path& f) { fs::create_hard_link(f, tmp / "other-name"); }, false,
       [&](const fs::path&) { EXPECT_EQ(contents(tmp / "other-name"), "new"); }},
      {"tagged",
       [](const fs::path& f) { ASSERT_EQ(::setxattr(f.c_str(), "user.tag", "t", 1, 0), 0) << "user xattrs"; }, false,
       [](const fs::path& f) {
         // getxattr returns the length of the value, which is 1 for "t".
         char value[4] = {};
         EXPECT_EQ(::getxattr(f.c_str(), "user.tag", value, sizeof value), 1);
       }},
      {"given away", [](const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), 4242, 4242), 0); },
       ::geteuid() == 4242, [](const fs::path& f) {
         struct stat st {};
         ::stat(f.c_str(), &st);
         EXPECT_EQ(st.st_uid, 4242u);
       }},
  };
  for (const auto& c : cases) {
    const fs::path file = tmp.write(c.name, "old content, longer than the new");
    ::chmod(file.c_str(), 0640);
    c.setup(file);
    // Taken after the setup and right before the write, so a changed number can only come from the
    // write.
    const ino_t before = inode(file);
    ASSERT_TRUE(replace_file(in(tmp.path(), c.name), "new")) << c.name;
    EXPECT_EQ(contents(file), "new") << c.name;
    EXPECT_EQ(inode(file) != before, c.replaced) << c.name;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640)) << c.name;
    c.kept(file);
  }
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"plain", "linked", "other-name", "tagged", "given away"}));
}

TEST(FileReplace, FifosAndDevicesAreNeverOpened) {
  TempFolder tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);  // opening it to write would wait for a reader
  // The result holds a value when the write failed, the reverse of Status, where true means
  // success. The callback would succeed, so the failure must come from the open step.
  const auto failed = write_whole_file(in(tmp.path(), "fifo"), [](int) { return true; });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->step, WriteFailure::Step::open);
  EXPECT_EQ(failed->error.text, "not a regular file");
  EXPECT_EQ(replace_file(in(fs::path("/dev"), "null"), "x").error().text, "not a regular file");
  EXPECT_TRUE(fs::is_fifo(tmp / "fifo"));
}

TEST(FileReplace, AFailureWhileWritingTheBytesIsToldApart) {
  TempFolder tmp;
  tmp.write("f", "old");
  // Covers an existing file and a name not there yet; after both failures the folder must list f
  // alone.
  for (const std::string name : {"f", "new"}) {
    // The callback reports failure by returning false with errno set, and the error text is built
    // from that errno: ENOSPC is 28.
    const auto failed = write_whole_file(in(tmp.path(), name), [](int) {
      errno = ENOSPC;
      return false;
    });
    ASSERT_TRUE(failed) << name;
    EXPECT_EQ(failed->step, WriteFailure::Step::write) << name;
    EXPECT_EQ(failed->error.text, "No space left on device (os error 28)") << name;
  }
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"f"}));  // no temporary left
}

TEST(FileReplace, StartUpRemovesTemporariesOfGoneProcessesOnly) {
  TempFolder tmp;
  const std::string mine = ".a.txt.wenk-" + std::to_string(::getpid()) + "-1.tmp";
  const std::string gone = ".a.txt.wenk-2147483646-7.tmp";  // above any pid the kernel hands out
  // Two names only resemble a temporary and must stay: .x.wenk-12.tmp has one number where the
  // pattern has two, and the .bak name goes on after .tmp even though its process number is a gone
  // one.
  for (const auto& name : {mine, gone, std::string("keep.txt"), std::string(".x.wenk-12.tmp"),
                           std::string(".x.wenk-2147483646-1.tmp.bak"), "sub/" + gone})
    tmp.write(name, "x");
  remove_stale_temporaries(tmp.path().string());
  EXPECT_EQ(names_in(tmp.path()),
            (std::set<std::string>{mine, "keep.txt", ".x.wenk-12.tmp", ".x.wenk-2147483646-1.tmp.bak", "sub"}));
  EXPECT_TRUE(names_in(tmp / "sub").empty());
}

}  // namespace
}  // namespace wenk
