/*
 * Checks which folders data_folder_paths chooses: those of the portable layout, or a per-user
 * folder when the desktop entry for the application id lies in ../share/applications. The
 * environment comes in as a lookup function, so most tests feed it from a map, and only the last
 * one touches the real process environment. One test passes the chosen paths on to save_data_file
 * and read_data_file to show that the two agree.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "src/main/data_folders.h"

namespace wenk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppId = "com.example.wenk";

// The returned function owns the map, so it stays usable after the caller's map is gone. An absent
// name gives nullopt, which is not the same as an empty value.
EnvLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// <tmp>/portable holds an executable's folder with nothing around it; <tmp>/prefix/bin is an
// installed one, with the desktop entry in <tmp>/prefix/share/applications.
class DataFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wenk-folders-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "portable");
    fs::create_directories(root / "prefix" / "bin");
    fs::create_directories(root / "prefix" / "share" / "applications");
    std::ofstream(root / "prefix" / "share" / "applications" / "com.example.wenk.desktop") << "[Desktop Entry]\n";
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
};

TEST_F(DataFoldersTest, PortableProgramKeepsItsDataBesideTheExecutable) {
  const HostCommandPaths paths =
      data_folder_paths(root / "portable", kAppId, environment({{"XDG_DATA_HOME", "/data-home"}}));
  // XDG_DATA_HOME is set and absolute, yet has no effect: without a desktop entry the layout stays
  // portable.
  EXPECT_EQ(paths.exe_dir(), root / "portable");
  EXPECT_EQ(paths.read_dir, fs::path("data"));  // the working directory's
}

TEST_F(DataFoldersTest, InstalledProgramWorksInThePerUserFolder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> folder;  // none: the portable layout is kept
  };
  // An absolute XDG_DATA_HOME comes first, then .local/share below an absolute HOME. With neither,
  // even an installed program keeps the portable layout, as the last two rows show.
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/data-home"}, {"HOME", "/home/u"}}, "/data-home/com.example.wenk"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/com.example.wenk"},
      // A relative XDG_DATA_HOME is invalid and ignored.
      {{{"XDG_DATA_HOME", "rel/share"}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.example.wenk"},
      {{{"HOME", "relative-home"}}, std::nullopt},
      {{}, std::nullopt},
  };
  const fs::path exe_dir = root / "prefix" / "bin";
  for (const Case& c : cases) {
    const HostCommandPaths paths = data_folder_paths(exe_dir, kAppId, environment(c.env));
    if (c.folder) {
      EXPECT_EQ(paths.exe_dir(), *c.folder);
      EXPECT_EQ(paths.read_dir, *c.folder / "data");
    } else {
      EXPECT_EQ(paths.exe_dir(), exe_dir);
      EXPECT_EQ(paths.read_dir, fs::path("data"));
    }
  }
}

TEST_F(DataFoldersTest, OnlyTheDesktopEntryMarksAnInstalledProgram) {
  EXPECT_TRUE(is_installed_layout(root / "prefix" / "bin", kAppId));
  EXPECT_FALSE(is_installed_layout(root / "portable", kAppId));
  // The entry of another application id is not this program's.
  EXPECT_FALSE(is_installed_layout(root / "prefix" / "bin", "org.example.other"));
  // A folder of that name is not the entry.
  fs::remove(root / "prefix" / "share" / "applications" / "com.example.wenk.desktop");
  // The name exists again, but as a folder, so a check for mere existence would wrongly succeed.
  fs::create_directory(root / "prefix" / "share" / "applications" / "com.example.wenk.desktop");
  EXPECT_FALSE(is_installed_layout(root / "prefix" / "bin", kAppId));
}

// What a user of the installed program sees: a saved file reads back, from any working
// directory, and lives in the per-user folder.
TEST_F(DataFoldersTest, InstalledProgramReadsBackWhatItSaved) {
  // Nothing has created this folder yet, so the save has to make the whole chain of parents
  // itself.
  const fs::path data_home = root / "home" / ".local" / "share";
  const HostCommandPaths paths =
      data_folder_paths(root / "prefix" / "bin", kAppId, environment({{"XDG_DATA_HOME", data_home.string()}}));
  const CommandOutcome saved = save_data_file(paths, "note.txt", "kept");
  ASSERT_TRUE(saved) << saved.error().text;
  // The save adds `data` below exe_dir, and read_dir is that same folder, which is why the read on
  // the next line finds the file.
  EXPECT_EQ(*saved, (data_home / kAppId / "data" / "note.txt").string());
  EXPECT_EQ(read_data_file(paths, "note.txt"), (CommandOutcome(std::string("kept"))));
  EXPECT_FALSE(fs::exists(root / "prefix" / "data"));
}

TEST(DataFoldersEnvironment, HomeFallsBackToThePasswordDatabase) {
  const EnvLookup env = process_environment();
  const char* saved = std::getenv("HOME");
  // Copied before the variable is removed, because the pointer from getenv may no longer be valid
  // after unsetenv.
  const std::string previous = saved != nullptr ? saved : "";
  ::unsetenv("HOME");
  const std::optional<std::string> home = env("HOME");
  // Restored before the first assertion, since a failing ASSERT leaves the test at once and later
  // tests in the process would run without HOME.
  if (saved != nullptr) ::setenv("HOME", previous.c_str(), 1);
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(fs::path(*home).is_absolute()) << *home;
  // The fallback is special to HOME; another unset variable is simply absent.
  EXPECT_EQ(env("WENK_SURELY_UNSET_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace wenk
