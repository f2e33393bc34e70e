// Opening with a named program: a real process found in PATH, the path as one argument; without
// one, the default handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/shell/system_open.h"

namespace wenk::modules::shell {
namespace {

namespace fs = std::filesystem;

class ShellSystemOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("wenk-open-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fifo = dir / "report";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Stand-ins for the named programs report their argument vector.
    for (const char* name : {"firefox", "gio", "google-chrome"}) {
      const auto path = dir / name;
      std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$@\" > '" << fifo.string() << "'\n";
      fs::permissions(path, fs::perms::owner_all);
    }
    if (const char* path = getenv("PATH")) saved_path = path;
    setenv("PATH", (dir.string() + ":" + saved_path).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    fs::remove_all(dir);
  }

  // What the stand-in reported (waits with a safety limit).
  std::string report() {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string text;
    char buffer[512];
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) break;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 && !text.empty()) {
        break;
      } else if (n < 0 && errno != EAGAIN) {
        break;
      }
    }
    close(fd);
    return text;
  }

  fs::path dir, fifo;
  std::string saved_path;
  ChildWatcher watcher;
};

TEST_F(ShellSystemOpen, NamedProgramGetsThePathAsOneArgument) {
  // Were a shell involved, the command substitution would create the file.
  const std::string tricky = "https://example.com/a b;$(touch " + (dir / "x").string() + ")&c='d'";
  ASSERT_TRUE(open_with_program(watcher, "firefox", tricky));
  // $0 of a script is the file the system ran: the one found in PATH.
  EXPECT_EQ(report(), (dir / "firefox").string() + "\n1\n" + tricky + "\n");
  ASSERT_TRUE(open_with_program(watcher, "gio", "mailto:a@b"));
  EXPECT_EQ(report(), (dir / "gio").string() + "\n2\nopen\nmailto:a@b\n");
  ASSERT_TRUE(open_with_program(watcher, "google-chrome", "tel:1"));
  EXPECT_EQ(report(), (dir / "google-chrome").string() + "\n1\ntel:1\n");
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(ShellSystemOpen, WithoutAProgramThePathGoesToTheDefaultHandler) {
  std::vector<std::string> defaults;
  const Opener open = system_opener(watcher, [&](const std::string& path) {
    defaults.push_back(path);
    return Status{};
  });
  ASSERT_TRUE(open("mailto:a@b", std::nullopt));
  ASSERT_TRUE(open("tel:1", std::string("gio")));
  EXPECT_EQ(report(), (dir / "gio").string() + "\n2\nopen\ntel:1\n");
  EXPECT_EQ(defaults, std::vector<std::string>{"mailto:a@b"});
}

TEST_F(ShellSystemOpen, MissingProgramIsTheSystemsText) {
  const auto opened = open_with_program(watcher, "safari", "https://example.com");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace wenk::modules::shell
