#include "common/file_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

InFolder in(const fs::path& folder, std::string name) {
  return InFolder{UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), std::move(name)};
}

TEST(FileReplace, ReplacesWholeFilesKeepingModeAndLeavingNoTemporaries) {
  TempFolder tmp;
  tmp.write("a.txt", "old content that is longer");
  ::chmod((tmp / "a.txt").c_str(), 0640);
  tmp.write("outside/secret.txt", "secret");
  fs::create_symlink(tmp / "outside/secret.txt", tmp / "link");

  ASSERT_TRUE(replace_file(in(tmp.path(), "a.txt"), "new"));
  ASSERT_TRUE(replace_file(in(tmp.path(), "b.txt"), "created"));
  ASSERT_TRUE(replace_file(in(tmp.path(), "link"), "mine"));  // the link is replaced, not followed
  EXPECT_EQ(contents(tmp / "a.txt"), "new");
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
  for (const std::string name : {"sub", "", ".", ".."}) {
    const Status written = replace_file(in(tmp.path(), name), "x");
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error().text, "Is a directory (os error 21)") << name;
  }
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"sub"}));
  EXPECT_EQ(names_in(tmp / "sub"), (std::set<std::string>{"keep.txt"}));
}

TEST(FileReplace, StartUpRemovesTemporariesOfGoneProcessesOnly) {
  TempFolder tmp;
  const std::string mine = ".a.txt.wenk-" + std::to_string(::getpid()) + "-1.tmp";
  const std::string gone = ".a.txt.wenk-2147483646-7.tmp";  // above any pid the kernel hands out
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
