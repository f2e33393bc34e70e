/*
 * Runs read_data_file and save_data_file against real folders and checks both the returned outcome
 * and what is left on disk. The fixture keeps the two sides apart: reads take from <root>/data,
 * while saves land in <root>/exe/data, so a file saved here is not the one a read would find.
 * Failures are compared as whole texts, including the system's wording and error number.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "common/fs/os_error.h"
#include "src/main/host_commands.h"

namespace wenk {
namespace {

namespace fs = std::filesystem;

const std::string kRefused = "path must be relative and must not contain `..`";

// Reads in binary so that CR LF and NUL bytes come back as stored. A file that cannot be opened
// gives an empty string, so only a non-empty expected text also proves that the file exists.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unnamed stream is closed at the end of the statement, so the bytes are in the file before
// the next line runs. The parent folder has to exist already.
void write(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The set makes the comparison independent of the order in which the folder is listed. A missing
// folder throws, so comparing with an empty set also proves that the folder exists.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A fresh folder per test: <tmp>/data is the read folder, <tmp>/exe the executable's folder.
class CommandsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wenk-commands-XXXXXX").string();
    // mkdtemp overwrites the X's in place, which is why it is given a mutable string.
    root = ::mkdtemp(pattern.data());
    fs::create_directories(root / "data");
    fs::create_directories(root / "exe");
    paths.read_dir = root / "data";
    // Captures the fixture and looks up root when called, so the function must not outlive the
    // test.
    paths.exe_dir = [this] { return root / "exe"; };
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  HostCommandPaths paths;
};

TEST(CommandsOsError, DescribesTheErrorAndNamesItsNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

TEST_F(CommandsFilesTest, ReadsTheFileByteForByte) {
  // A byte order mark, a CR LF and a two-byte letter: a read that stripped, converted or
  // re-encoded anything would change this text.
  const std::string text = "\xEF\xBB\xBFline one\r\nzweite Zeile \xC3\xBC\n";
  write(root / "data" / "notes.txt", text);
  fs::create_directories(root / "data" / "sub");
  write(root / "data" / "sub" / "..x", "dots");
  EXPECT_EQ(read_data_file(paths, "notes.txt"), (CommandOutcome(std::string(text))));
  EXPECT_EQ(read_data_file(paths, "sub/..x"), (CommandOutcome(std::string("dots"))));
  EXPECT_EQ(read_data_file(paths, "sub\\..x").has_value(), false);  // a backslash is no separator here
}

TEST_F(CommandsFilesTest, ReadFailuresCarryTheSystemText) {
  // 0xC3 opens a two-byte sequence, but 0x28 is a plain `(` and cannot continue it, so the file is
  // not valid UTF-8.
  write(root / "data" / "bad.txt", "ok \xC3\x28");
  // The empty path names the data folder itself, hence the directory error instead of one about a
  // missing file.
  const struct {
    const char* path;
    std::string text;
  } cases[] = {
      {"missing.txt", "No such file or directory (os error 2)"},
      {"", "Is a directory (os error 21)"},
      {"bad.txt", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_data_file(paths, c.path), (CommandOutcome(fail(c.text)))) << c.path;
  }
}

TEST_F(CommandsFilesTest, RefusesPathsThatLeaveTheDataFolder) {
  // Placed directly above the read folder, so `../secret.txt` would reach a real file if it were
  // merely joined and opened.
  write(root / "secret.txt", "secret");
  write(root / "data" / "inner.txt", "inner");
  for (const char* path : {"../secret.txt", "..", "sub/../../secret.txt", "..\\secret.txt", "a\\..\\inner.txt",
                           "/etc/hostname", "\\etc\\hostname", "C:\\x.txt", "c:x.txt"}) {
    EXPECT_EQ(read_data_file(paths, path), (CommandOutcome(fail(kRefused)))) << path;
    EXPECT_EQ(save_data_file(paths, path, "x"), (CommandOutcome(fail(kRefused)))) << path;
  }
  EXPECT_EQ(contents(root / "secret.txt"), "secret");
  // Listing a missing folder would throw, so this also shows that exe/data exists after the
  // refused saves, with nothing in it.
  EXPECT_EQ(names_in(root / "exe" / "data"), std::set<std::string>{});
  // The explicit length keeps what follows the NUL: 9 + 1 + 2 = 12 bytes. Built from the bare
  // literal, the string would end at `inner.txt`, which exists and reads normally.
  const std::string with_nul("inner.txt\0/x", 12);
  EXPECT_EQ(read_data_file(paths, with_nul), (CommandOutcome(fail("file name contained an unexpected NUL byte"))));
}

TEST_F(CommandsFilesTest, ReadFolderIsTakenAgainstTheWorkingDirectory) {
  write(root / "data" / "here.txt", "here");
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process, so the outcome is stored and the old
  // directory restored before anything is compared. Default paths have to find data/here.txt below
  // it.
  fs::current_path(root);
  const CommandOutcome outcome = read_data_file(HostCommandPaths{}, "here.txt");
  fs::current_path(previous);
  EXPECT_EQ(outcome, (CommandOutcome(std::string("here"))));
}

TEST_F(CommandsFilesTest, SaveCreatesTheDataFolderAndReplacesTheWholeFile) {
  const fs::path data = root / "exe" / "data";
  EXPECT_EQ(save_data_file(paths, "a.txt", "x"), (CommandOutcome(std::string(data.string() + "/a.txt"))));
  EXPECT_EQ(contents(data / "a.txt"), "x");
  EXPECT_EQ(save_data_file(paths, "a.txt", "yz").has_value(), true);
  EXPECT_EQ(contents(data / "a.txt"), "yz");
  const std::string bytes("\0\xC3\xBC\r\n", 5);
  EXPECT_EQ(save_data_file(paths, "a.txt", bytes).has_value(), true);
  EXPECT_EQ(contents(data / "a.txt"), bytes);
  EXPECT_EQ(names_in(data), std::set<std::string>{"a.txt"});  // no temporary file left behind
}

TEST_F(CommandsFilesTest, SaveWritesIntoExistingSubFoldersOnly) {
  const fs::path data = root / "exe" / "data";
  // The save creates the data folder but not `new` inside it; the listing on the next line would
  // throw if data itself were missing.
  EXPECT_EQ(save_data_file(paths, "new/a.txt", "x"), (CommandOutcome(fail("No such file or directory (os error 2)"))));
  EXPECT_EQ(names_in(data), std::set<std::string>{});
  fs::create_directories(data / "old");
  EXPECT_EQ(save_data_file(paths, "old/a.txt", "x"), (CommandOutcome(std::string(data.string() + "/old/a.txt"))));
  EXPECT_EQ(contents(data / "old" / "a.txt"), "x");
}

TEST_F(CommandsFilesTest, FailedSaveLeavesTheFolderAsItWas) {
  const fs::path data = root / "exe" / "data";
  fs::create_directories(data / "folder");
  write(data / "folder" / "inside.txt", "kept");
  // A folder already holds the target name, so the save must fail, and the listing then shows that
  // no temporary file stays behind.
  EXPECT_EQ(save_data_file(paths, "folder", "x"), (CommandOutcome(fail("Is a directory (os error 21)"))));
  EXPECT_EQ(names_in(data), std::set<std::string>{"folder"});
  EXPECT_EQ(contents(data / "folder" / "inside.txt"), "kept");
}

// Links placed in the data folder lead nowhere else, and only regular files are read.
TEST_F(CommandsFilesTest, LinksOutOfTheDataFolderAndOddFilesAreRefused) {
  const fs::path data = root / "exe" / "data";
  fs::create_directories(data);
  fs::create_directories(root / "outside");
  write(root / "outside" / "secret.txt", "secret");
  // Both folders get the same two links, one to a folder and one to a file, so reads and saves
  // meet them under equal names.
  for (const fs::path& folder : {root / "data", data}) {
    fs::create_symlink(root / "outside", folder / "out");
    fs::create_symlink(root / "outside" / "secret.txt", folder / "secret");
  }
  // Opening a FIFO for reading normally blocks until a writer appears, so a read that did not deal
  // with this would hang the test.
  ASSERT_EQ(::mkfifo((root / "data" / "fifo").c_str(), 0600), 0);
  const CommandOutcome outside = fail("path leads outside its folder");
  EXPECT_EQ(read_data_file(paths, "secret"), outside);
  EXPECT_EQ(read_data_file(paths, "out/secret.txt"), outside);
  EXPECT_EQ(read_data_file(paths, "fifo"), (CommandOutcome(fail("not a regular file"))));
  EXPECT_EQ(save_data_file(paths, "out/planted.txt", "x"), outside);
  EXPECT_EQ(names_in(root / "outside"), std::set<std::string>{"secret.txt"});
  EXPECT_EQ(save_data_file(paths, "secret", "mine").has_value(), true);  // the link itself is replaced
  EXPECT_EQ(contents(root / "outside" / "secret.txt"), "secret");
}

TEST_F(CommandsFilesTest, SaveAnswersThePathWithUndecodableBytesReplaced) {
  // 0xFF cannot occur in UTF-8. The answer shows U+FFFD (EF BF BD) in its place, while the file
  // itself is written under the real name.
  const fs::path odd = root / "odd\xFF";
  paths.exe_dir = [odd] { return odd; };
  EXPECT_EQ(save_data_file(paths, "a.txt", "x"), (CommandOutcome(std::string((root / "odd\xEF\xBF\xBD").string() + "/data/a.txt"))));
  EXPECT_EQ(contents(odd / "data" / "a.txt"), "x");
}

TEST_F(CommandsFilesTest, SaveFailsWhenTheExecutableFolderIsUnknown) {
  // An exception from exe_dir must come back as a failed outcome with the text of its error
  // number, not escape from the save.
  paths.exe_dir = []() -> fs::path { throw std::system_error(ENOENT, std::generic_category()); };
  EXPECT_EQ(save_data_file(paths, "a.txt", "x"), (CommandOutcome(fail("No such file or directory (os error 2)"))));
}

}  // namespace
}  // namespace wenk
