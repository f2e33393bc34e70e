// Reading files a page named: no blocking, regular files only, a cap, and no symlink detours.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/fs/bounded_read.h"
#include "common/fs/os_error.h"
#include "common/fs/safe_open.h"
#include "support/temp_folder.h"

namespace wenk {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

TEST(FilesBoundedRead, ReadsRegularFilesUpToTheCap) {
  TempFolder tmp;
  // 5000 bytes against caps of 5000 and 4999 show that the cap is inclusive and that a file over
  // it fails instead of being cut short.
  const std::string content(5000, 'x');
  const auto file = tmp.write("a.bin", content);
  EXPECT_EQ(read_regular_file(file, Resolve::Follow), Result<std::string>(content));
  // An empty file is a success with an empty string and must not be mistaken for a failed read.
  EXPECT_EQ(read_regular_file(tmp.write("empty", ""), Resolve::Follow), Result<std::string>(""));
  EXPECT_EQ(read_regular_file(file, Resolve::Follow, AT_FDCWD, 5000), Result<std::string>(content));
  const auto over = read_regular_file(file, Resolve::Follow, AT_FDCWD, 4999);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text, "file is larger than the 4999 byte read limit");
  // The limit is worded to suit its size: 4999 is given in bytes, the default cap in MiB.
  EXPECT_EQ(too_large_text(kMaxFileReadBytes), "file is larger than the 32 MiB read limit");
}

TEST(FilesBoundedRead, RefusesWhatIsNotARegularFile) {
  TempFolder tmp;
  const auto fifo = tmp / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", tmp / "zero");
  // The link to /dev/zero is followed, so the refusal must rest on what was opened and not on the
  // name. A folder gets the system's own error text instead of the general one.
  const struct {
    fs::path path;
    const char* text;
  } cases[] = {
      {fifo, "not a regular file"},  // returns at once: no writer is waited for
      {"/dev/zero", "not a regular file"},
      {tmp / "zero", "not a regular file"},
      {tmp.path(), "Is a directory (os error 21)"},
      {tmp / "missing", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto read = read_regular_file(c.path, Resolve::Follow);
    ASSERT_FALSE(read.has_value()) << c.path;
    EXPECT_EQ(read.error().text, c.text) << c.path;
  }
}

TEST(FilesBoundedRead, ProcFilesWithoutASizeAreReadToTheEnd) {
  // Files in /proc report a size of 0, so a reader that trusted the size would return nothing; it
  // has to read until the end is reached.
  const auto status = read_regular_file("/proc/self/status", Resolve::Follow);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("Pid:"), std::string::npos);
}

// The parameter is false for the kernel's way and true for the walk. Both must accept and refuse
// the same paths, while the wording of errors differs.
class FilesSafeOpen : public ::testing::TestWithParam<bool> {
 protected:
  // Both ways of opening: the kernel's own, and the walk used where the kernel lacks it.
  Result<std::string> read(int dir_fd, const std::string& path, Resolve how) const {
    if (!GetParam()) return read_regular_file(path, how, dir_fd);
    Fd fd(detail::open_by_walking(dir_fd, path, O_RDONLY | O_NONBLOCK, how, 0));
    // errno still holds the reason from the failed open, so it has to be read before another call
    // can change it.
    if (!fd) return fail("errno " + std::to_string(errno));
    return read_regular(fd.get());
  }
  // Gives the expected text in the form read() produces for the current parameter: the bare number
  // for the walk, the system's message otherwise.
  std::string error_text(int error) const {
    return GetParam() ? "errno " + std::to_string(error) : os_error_text(error);
  }
};

TEST_P(FilesSafeOpen, NoSymlinksRefusesEveryLinkOnTheWay) {
  TempFolder tmp;
  const auto file = tmp.write("real/a.txt", "a");
  fs::create_directory_symlink(tmp / "real", tmp / "dirlink");
  fs::create_symlink(file, tmp / "real/filelink");
  // The path is absolute and checked from the root, so the temporary folder itself must be reached
  // without a symlink for this read to succeed.
  EXPECT_EQ(read(AT_FDCWD, file, Resolve::NoSymlinks), Result<std::string>("a"));
  // One link stands in the middle of the path and one at its end; both must give ELOOP.
  for (const auto& linked : {tmp / "dirlink/a.txt", tmp / "real/filelink"}) {
    const auto refused = read(AT_FDCWD, linked, Resolve::NoSymlinks);
    ASSERT_FALSE(refused.has_value()) << linked;
    EXPECT_EQ(refused.error().text, error_text(ELOOP)) << linked;
  }
}

TEST_P(FilesSafeOpen, BeneathStaysInTheFolder) {
  TempFolder tmp;
  tmp.write("data/in.txt", "in");
  tmp.write("secret.txt", "s");
  fs::create_symlink(tmp / "secret.txt", tmp / "data/out");
  Fd data(::open((tmp / "data").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(data);
  EXPECT_EQ(read(data.get(), "in.txt", Resolve::Beneath), Result<std::string>("in"));
  EXPECT_EQ(read(data.get(), "./in.txt", Resolve::Beneath), Result<std::string>("in"));
  // Three ways out of the folder: a step to the parent, an absolute path, and a link inside whose
  // target lies outside. Only the refusal is compared, not its text.
  for (const std::string& path : {std::string("../secret.txt"), (tmp / "secret.txt").string(), std::string("out")}) {
    EXPECT_FALSE(read(data.get(), path, Resolve::Beneath).has_value()) << path;
  }
}

// The name generator makes the two runs show up as Kernel and Walk instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(KernelAndWalk, FilesSafeOpen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Walk" : "Kernel"; });

}  // namespace
}  // namespace wenk
