// The program's child watcher with real processes: one thread serves every child, so no child
// may hold up another, and the bound and the unattended children are its own rules.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/proc/child_watcher.h"

namespace wenk {
namespace {

namespace fs = std::filesystem;

// A child's output and end. Waits have a generous safety limit so that a broken watcher fails
// the test instead of hanging it.
class Recorder : public ChildListener {
 public:
  void output(ChildStream stream, std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    (stream == ChildStream::Stdout ? out_ : err_).append(bytes);
  }
  void read_failed(ChildStream, int) override {}
  void output_closed(ChildStream) override {}
  void ended(const ChildExit& exit) override {
    std::lock_guard lock(mutex_);
    exit_ = exit;
    cv_.notify_all();
  }
  // "exit:0 out:… err:…", or "signal:9 …".
  std::string wait_ended() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::seconds(60), [&] { return exit_.has_value(); })) return "did not end";
    const std::string end = exit_->code ? "exit:" + std::to_string(*exit_->code)
                                        : exit_->signal ? "signal:" + std::to_string(*exit_->signal) : "ended";
    return end + " out:" + out_ + " err:" + err_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string out_, err_;
  std::optional<ChildExit> exit_;
};

// A write's outcome as text: "ok", the failure's text, or "pending".
class WriteResult {
 public:
  WriteDone done() {
    return [this](Status status) {
      std::lock_guard lock(mutex_);
      text_ = status ? "ok" : status.error().text;
      cv_.notify_all();
    };
  }
  std::string now() {
    std::lock_guard lock(mutex_);
    return text_.value_or("pending");
  }
  std::string wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return text_.has_value(); });
    return text_.value_or("pending");
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<std::string> text_;
};

SpawnSpec program(std::string path, std::vector<std::string> args = {}) {
  SpawnSpec spec;
  spec.program = std::move(path);
  spec.args = std::move(args);
  return spec;
}

// Polls until `done` holds (safety limit 60 s); for states only the system shows.
template <typename Predicate>
bool eventually(Predicate done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool reaped(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

TEST(ChildWatcher, AChildThatDoesNotReadHoldsUpNobody) {
  ChildWatcher watcher;
  auto idle_log = std::make_shared<Recorder>();
  auto idle = watcher.start(program("/bin/sleep", {"1000"}), idle_log);
  ASSERT_TRUE(idle) << idle.error().text;

  // Input for it is queued up to 64 MiB; beyond that it is refused at once.
  WriteResult queued, beyond;
  (*idle)->write(std::string(64u << 20, 'x'), queued.done());
  (*idle)->write("y", beyond.done());
  EXPECT_EQ(beyond.now(), "Resource temporarily unavailable (os error 11)");

  // Meanwhile another child is written to, read and reaped as usual.
  auto echo_log = std::make_shared<Recorder>();
  auto echo = watcher.start(program("/bin/sh", {"-c", "head -n 1; echo done >&2"}), echo_log);
  ASSERT_TRUE(echo) << echo.error().text;
  WriteResult line;
  (*echo)->write("hello\n", line.done());
  EXPECT_EQ(echo_log->wait_ended(), "exit:0 out:hello\n err:done\n");
  EXPECT_EQ(line.wait(), "ok");
  EXPECT_EQ(queued.now(), "pending");

  // What the idle child never read fails once it is gone.
  ASSERT_TRUE((*idle)->kill());
  EXPECT_EQ(idle_log->wait_ended(), "signal:9 out: err:");
  EXPECT_EQ(queued.wait(), "Broken pipe (os error 32)");
  WriteResult late;
  (*idle)->write("z", late.done());
  EXPECT_EQ(late.now(), "Broken pipe (os error 32)");
  EXPECT_TRUE((*idle)->kill()) << "killing an ended child is no failure";
}

TEST(ChildWatcher, BoundedAndUnattendedChildrenOutliveKillAll) {
  const fs::path dir = fs::temp_directory_path() / ("wenk-watcher-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path fifo = dir / "pid";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int report = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(report, 0);

  ChildWatcher watcher(2);
  SpawnSpec unattended = program("/bin/sh", {"-c", "echo $$ > '" + fifo.string() + "'; exec sleep 1000"});
  unattended.stdio = SpawnSpec::Stdio::Inherited;
  ASSERT_TRUE(watcher.start_unattended(unattended));
  auto log = std::make_shared<Recorder>();
  ASSERT_TRUE(watcher.start(program("/bin/sleep", {"1000"}), log));

  const std::string full = "too many child processes running (at most 2)";
  const auto third = watcher.start(program("/bin/true"), std::make_shared<Recorder>());
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().text, full);
  const auto fourth = watcher.start_unattended(program("/bin/true"));
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error().text, full);

  std::string text;
  pollfd readable{report, POLLIN, 0};
  while (text.find('\n') == std::string::npos && poll(&readable, 1, 60000) > 0) {
    char buffer[32];
    const ssize_t n = read(report, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  close(report);
  fs::remove_all(dir);
  ASSERT_NE(text.find('\n'), std::string::npos) << "the unattended child did not report";
  const pid_t pid = std::stoi(text);

  // kill_all ends the watched child only.
  watcher.kill_all();
  EXPECT_EQ(log->wait_ended(), "signal:9 out: err:");
  // Alive: sleeping, running, or still paging in the program it just started (D).
  const char state = process_state(pid);
  EXPECT_TRUE(state == 'S' || state == 'R' || state == 'D') << state;

  // Ended by someone else, it is reaped, and its place is free again.
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return reaped(pid); }));
  auto next = std::make_shared<Recorder>();
  ASSERT_TRUE(watcher.start(program("/bin/echo", {"again"}), next));
  EXPECT_EQ(next->wait_ended(), "exit:0 out:again\n err:");
}

}  // namespace
}  // namespace wenk
