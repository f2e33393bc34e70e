/*
 * Tests reading and replacing files by a path relative to an open folder descriptor, with the rule
 * that no path may lead out of that folder. The parameterised tests run once with openat2 and once
 * with the component walk; the two differ in how they treat symlinks and in some error texts, so
 * several expectations depend on walking(). SetUp builds a fresh tree with regular files, links, a
 * fifo and an outside folder, and TearDown removes it and resets the switch. A separate test
 * covers the clean-up of temporary files that ended processes left behind.
 */
#include "common/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "common/os_error.h"

namespace wenk {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so compare the result with non-empty text
// where the file has to exist.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// <root>/data is the folder names are taken in; <root>/outside holds what they must not reach.
// The parameter forces the component walk used where the kernel has no openat2.
class FileAccessTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The switch lives outside the fixture and would carry over into later tests, which is why
    // TearDown turns it off again.
    force_component_walk_for_tests(GetParam());
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer and not a
    // temporary or a literal.
    std::string pattern = (fs::temp_directory_path() / "wenk-files-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "data/sub");
    fs::create_directories(root / "outside");
    write(root / "data/a.txt", "alpha");
    write(root / "data/sub/b.txt", "beta");
    write(root / "outside/secret.txt", "secret");
    fs::create_symlink(root / "outside/secret.txt", root / "data/to-secret");
    fs::create_symlink(root / "outside", root / "data/to-outside");
    // Reading /dev/zero never reaches an end, so a reader that followed this link would run until
    // its cap.
    fs::create_symlink("/dev/zero", root / "data/to-zero");
    fs::create_symlink("sub/b.txt", root / "data/to-b");
    ASSERT_EQ(::mkfifo((root / "data/fifo").c_str(), 0600), 0);
    // An O_PATH descriptor only stands for the folder: it can be the starting point of
    // openat-style calls but cannot itself be read or listed.
    data = ::open((root / "data").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(data, 0);
  }
  void TearDown() override {
    ::close(data);
    // remove_all deletes symlinks as links, so /dev/zero is left alone.
    fs::remove_all(root);
    force_component_walk_for_tests(false);
  }
  // Folds content and error into one string so a table row can expect either; the prefix keeps
  // file content from passing for an error text.
  std::string read_text(std::string_view path, std::size_t cap = kMaxFileRead) {
    auto r = read_regular_file(data, path, cap);
    return r ? "ok:" + *r : "error:" + r.error().text;
  }
  bool walking() const { return GetParam(); }

  fs::path root;
  int data = -1;
};

TEST_P(FileAccessTest, ReadsRegularFilesOnlyAndNeverLeavesTheFolder) {
  const std::string outside = "error:" + std::string(kOutsideFolder);
  // The walk refuses every symlink, even one that stays inside.
  const std::string symlink_refused = walking() ? "error:" + os_error_text(ELOOP) : outside;
  struct Case {
    std::string path;
    std::string expected;
  };
  // With the walk, a link as the last component gives ELOOP and a link in the middle gives
  // ENOTDIR. In sub/../../outside the first .. returns to data and the second leaves it, so the
  // path is refused as a whole. An absolute path is refused as well.
  const Case cases[] = {
      {"a.txt", "ok:alpha"},
      {"sub/b.txt", "ok:beta"},
      {"./sub//b.txt", "ok:beta"},
      {"missing.txt", "error:" + os_error_text(ENOENT)},
      {"sub", "error:" + os_error_text(EISDIR)},
      {"fifo", "error:" + std::string(kNotRegularFile)},  // returns at once, no writer needed
      {"to-secret", symlink_refused},
      {"to-outside/secret.txt", walking() ? "error:" + os_error_text(ENOTDIR) : outside},
      {"to-zero", symlink_refused},
      {"sub/../../outside/secret.txt", outside},
      {(root / "outside/secret.txt").string(), outside},
      {"to-b", walking() ? symlink_refused : "ok:beta"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.path), c.expected) << c.path;
}

TEST_P(FileAccessTest, ReadsStopAtTheCap) {
  // "alpha" is five bytes: a cap equal to the size still reads it, and one byte less fails instead
  // of returning a shortened text.
  EXPECT_EQ(read_text("a.txt", 5), "ok:alpha");
  EXPECT_EQ(read_text("a.txt", 4), "error:file is larger than 4 bytes");
}

TEST_P(FileAccessTest, ReplacesWholeFilesWithoutTemporariesLeft) {
  ASSERT_TRUE(replace_file_beneath(data, "a.txt", "new"));
  ASSERT_TRUE(replace_file_beneath(data, "sub/c.txt", "created"));
  EXPECT_EQ(contents(root / "data/a.txt"), "new");
  EXPECT_EQ(contents(root / "data/sub/c.txt"), "created");
  EXPECT_EQ(names_in(root / "data/sub"), (std::set<std::string>{"b.txt", "c.txt"}));

  // A symlink named as the target is replaced, not followed.
  ASSERT_TRUE(replace_file_beneath(data, "to-secret", "mine"));
  EXPECT_FALSE(fs::is_symlink(root / "data/to-secret"));
  EXPECT_EQ(contents(root / "data/to-secret"), "mine");
  EXPECT_EQ(contents(root / "outside/secret.txt"), "secret");
}

TEST_P(FileAccessTest, RefusedWritesChangeNothing) {
  const auto before_data = names_in(root / "data");
  const auto outside = std::string(kOutsideFolder);
  struct Case {
    std::string path;
    std::string expected;
  };
  // The last component must name a file: sub/.. resolves to the folder itself and counts as
  // outside, while sub and sub/ are existing folders. A missing parent such as new is reported and
  // not created.
  const Case cases[] = {
      {"to-outside/x.txt", walking() ? os_error_text(ENOTDIR) : outside},
      {"../outside/x.txt", outside},
      {"sub/..", outside},
      {"new/x.txt", os_error_text(ENOENT)},
      {"sub", os_error_text(EISDIR)},
      {"sub/", os_error_text(EISDIR)},
  };
  for (const auto& c : cases) {
    const Status written = replace_file_beneath(data, c.path, "x");
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error().text, c.expected) << c.path;
  }
  // A temporary file left by a refused write would show up as an extra name in one of these three
  // folders.
  EXPECT_EQ(names_in(root / "outside"), (std::set<std::string>{"secret.txt"}));
  EXPECT_EQ(names_in(root / "data"), before_data);
  EXPECT_EQ(names_in(root / "data/sub"), (std::set<std::string>{"b.txt"}));
}

// Bool() gives false, then true, so each TEST_P above runs with openat2 first and then with the
// walk.
INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, FileAccessTest, ::testing::Bool());

TEST(FileAccessStale, RemovesTemporariesOfGoneProcessesOnly) {
  std::string pattern = (fs::temp_directory_path() / "wenk-stale-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  fs::create_directories(root / "sub");
  const std::string mine = ".wenk-save-" + std::to_string(::getpid()) + "-1.tmp";
  const std::string gone = ".wenk-save-2147483646-7.tmp";  // above any pid the kernel hands out
  // Four names, one to be removed: this process is alive, keep.txt has no such pattern, and x is
  // no process number. The copy of the gone name in sub checks that the clean-up also looks into
  // subfolders.
  for (const auto& name : {mine, gone, std::string("keep.txt"), std::string(".wenk-save-x-1.tmp")})
    write(root / name, "x");
  write(root / "sub" / gone, "x");
  remove_stale_temporaries(root.string());
  EXPECT_EQ(names_in(root), (std::set<std::string>{mine, "keep.txt", ".wenk-save-x-1.tmp", "sub"}));
  EXPECT_TRUE(names_in(root / "sub").empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace wenk
