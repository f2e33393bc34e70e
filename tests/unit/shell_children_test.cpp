// The child runner with real processes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/proc/nofile_limit.h"
#include "modules/shell/children.h"

namespace wenk::modules::shell {
namespace {

using Kind = ChildEvent::Kind;

// Collects a child's events; tests wait for Terminated. The wait has a generous safety limit
// so that a broken runner fails the test instead of hanging it.
class EventLog {
 public:
  ChildEvents sink() {
    return [this](const ChildEvent& event) {
      std::function<void(const ChildEvent&)> react;
      {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        // The reaction is copied while the lock is held and called after it is released. The mutex
        // is not recursive, so a reaction that called described() under the lock would deadlock.
        react = on_event;
      }
      if (react) react(event);
      cv_.notify_all();
    };
  }
  bool wait_terminated() {
    std::unique_lock lock(mutex_);
    // The predicate looks at the last event alone, so it depends on Terminated being the final
    // event of a child. On timeout wait_for returns the predicate's value, which is false unless
    // that event has come.
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      return !events_.empty() && events_.back().kind == Kind::Terminated;
    });
  }
  // Searches everything received so far, so a line that came before the call counts too. The kind
  // is not compared: a Stderr line or an Error with the same text would also match.
  bool wait_for_line(const std::string& text) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& e : events_) {
        if (e.text == text) return true;
      }
      return false;
    });
  }
  // "out:a", "err:b", "error:…", "exit:0", "signal:9".
  std::vector<std::string> described() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      switch (e.kind) {
        case Kind::Stdout: out.push_back("out:" + e.text); break;
        case Kind::Stderr: out.push_back("err:" + e.text); break;
        case Kind::Error: out.push_back("error:" + e.text); break;
        case Kind::Terminated:
          out.push_back(e.code ? "exit:" + std::to_string(*e.code)
                               : e.signal ? "signal:" + std::to_string(*e.signal) : "ended");
          break;
      }
    }
    return out;
  }
  std::function<void(const ChildEvent&)> on_event;  // set before start

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ChildEvent> events_;
};

SpawnSpec shell(const std::string& script, std::optional<std::map<std::string, std::string>> env = std::nullopt) {
  SpawnSpec spec{"/bin/sh", {"-c", script}, std::nullopt, std::move(env)};
  return spec;
}

using Described = std::vector<std::string>;

// Runs one child to its end and returns its events.
Described run(Children& children, const SpawnSpec& spec, std::optional<std::string> encoding = std::nullopt) {
  EventLog log;
  auto id = children.start(spec, std::move(encoding), log.sink());
  // A refused start becomes a one-entry list, so the caller's comparison prints the error text
  // instead of waiting for events that will not come.
  if (!id) return {"start failed: " + id.error().text};
  // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
  // function that returns one.
  EXPECT_TRUE(log.wait_terminated());
  return log.described();
}

bool has_unreaped_children() {
  siginfo_t info{};
  // WNOWAIT leaves a finished child waitable, so the check does not take the exit status away from
  // the watcher. With WNOHANG, waitid returns 0 and a zero si_pid when children exist but none has
  // finished; with no children it returns -1. Both count as false.
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The bytes \304\343\272\303 are used twice: with "gbk" they decode to text, while without an
// encoding their line turns into an Error event and the next line, "ok", is still delivered. The
// row ending in "two" shows that output without a final newline is reported before Terminated.
TEST(ShellChildren, OutputLinesDecodingAndExitCode) {
  ChildWatcher watcher;
  Children children(watcher);
  const struct {
    SpawnSpec spec;
    std::optional<std::string> encoding;
    Described events;
  } cases[] = {
      {shell("printf 'a\\r\\nb\\n'"), std::nullopt, {"out:a\r", "out:b", "exit:0"}},
      {shell("printf 'one\\ntwo'; exit 3"), std::nullopt, {"out:one", "out:two", "exit:3"}},
      {shell("printf 'x\\n' >&2"), std::nullopt, {"err:x", "exit:0"}},
      {shell("printf '\\304\\343\\272\\303\\n'"), std::string("gbk"), {"out:你好", "exit:0"}},
      {shell("printf '\\304\\343\\272\\303\\nok\\n'"), std::nullopt,
       {"error:invalid utf-8 sequence of 1 bytes from index 0", "out:ok", "exit:0"}},
      {SpawnSpec{"printf", {"%s|%s\\n", "a b", "c"}, std::nullopt, std::map<std::string, std::string>{}},
       std::nullopt, {"out:a b|c", "exit:0"}},
      {SpawnSpec{"/bin/pwd", {}, std::string("/tmp"), std::nullopt}, std::nullopt, {"out:/tmp", "exit:0"}},
      // An empty environment is empty; variables given are the child's.
      {SpawnSpec{"/usr/bin/env", {}, std::nullopt, std::map<std::string, std::string>{}}, std::nullopt, {"exit:0"}},
      {SpawnSpec{"/usr/bin/env", {}, std::nullopt, std::map<std::string, std::string>{{"A", "1"}}}, std::nullopt,
       {"out:A=1", "exit:0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(children, c.spec, c.encoding), c.events) << c.spec.program << " " << (c.spec.args.empty() ? "" : c.spec.args.back());
  }
}

// Each failure must come back from start itself, with no event sent. The length 3 in
// `std::string("a\0b", 3)` keeps the NUL byte and what follows it, which a plain literal would cut
// off.
TEST(ShellChildren, StartFailuresAreTheSystemsTexts) {
  ChildWatcher watcher;
  Children children(watcher);
  const struct {
    SpawnSpec spec;
    std::string text;
  } cases[] = {
      {SpawnSpec{"/nonexistent/program", {}, std::nullopt, std::nullopt}, "No such file or directory (os error 2)"},
      {SpawnSpec{"no-such-program-anywhere", {}, std::nullopt, std::nullopt}, "No such file or directory (os error 2)"},
      {SpawnSpec{"/tmp", {}, std::nullopt, std::nullopt}, "Permission denied (os error 13)"},
      {SpawnSpec{"/bin/true", {}, std::string("/nonexistent/dir"), std::nullopt},
       "No such file or directory (os error 2)"},
      {SpawnSpec{"/bin/true", {std::string("a\0b", 3)}, std::nullopt, std::nullopt}, "nul byte found in provided data"},
      {SpawnSpec{"/bin/true", {}, std::nullopt, std::map<std::string, std::string>{{"A=B", "c"}}},
       "invalid environment variable name: A=B"},
  };
  for (const auto& c : cases) {
    EventLog log;
    const auto id = children.start(c.spec, std::nullopt, log.sink());
    ASSERT_FALSE(id) << c.spec.program;
    EXPECT_EQ(id.error().text, c.text) << c.spec.program;
    EXPECT_TRUE(log.described().empty());
  }
  EXPECT_FALSE(has_unreaped_children());
}

TEST(ShellChildren, OrderAcrossStdoutAndStderrFollowsProduction) {
  // Each output waits for the test's answer to the previous one, so the order is fixed.
  ChildWatcher watcher;
  Children children(watcher);
  EventLog log;
  std::uint32_t id = 0;
  log.on_event = [&](const ChildEvent& event) {
    if (event.kind == Kind::Stdout || event.kind == Kind::Stderr) children.write(id, "go\n", {});
  };
  // The id is taken through the last argument, not from the result, because the child's first line
  // can reach on_event before `started` is assigned. The reply to "one" releases `read a`, which
  // lets "two" out, and so on; the outcome of the reply to "four" is ignored.
  auto started = children.start(
      shell("echo one; read a; echo two >&2; read b; echo three; read c; echo four >&2"), std::nullopt,
      log.sink(), [&](std::uint32_t started_id) { id = started_id; });
  ASSERT_TRUE(started) << started.error().text;
  ASSERT_TRUE(log.wait_terminated());
  EXPECT_EQ(log.described(), (Described{"out:one", "err:two", "out:three", "err:four", "exit:0"}));
  EXPECT_FALSE(children.contains(*started));
}

TEST(ShellChildren, StandardInputRoundTrip) {
  ChildWatcher watcher;
  Children children(watcher);
  EventLog log;
  auto id = children.start(SpawnSpec{"head", {"-n", "2"}, std::nullopt, std::nullopt}, std::nullopt, log.sink());
  ASSERT_TRUE(id) << id.error().text;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Status> written;
  auto done = [&](Status status) {
    std::lock_guard lock(mutex);
    written.push_back(status);
    cv.notify_all();
  };
  // The two writes split the second line: "héllo\nwor" and "ld\n" must arrive joined and in order
  // for head to print "world". head stops after two lines, so "ignored" is not printed.
  ASSERT_TRUE(children.write(*id, "héllo\nwor", done));
  ASSERT_TRUE(children.write(*id, "ld\nignored\n", done));
  ASSERT_TRUE(log.wait_terminated());
  EXPECT_EQ(log.described(), (Described{"out:héllo", "out:world", "exit:0"}));
  std::unique_lock lock(mutex);
  // A write's completion can arrive after Terminated, so it is awaited separately. `done` also
  // refers to locals of this test, which must not go away while a completion is outstanding.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return written.size() == 2; }));
  EXPECT_TRUE(written[0]);
  // An unknown id is not written to.
  EXPECT_FALSE(children.write(*id, "late", done));
}

TEST(ShellChildren, WritingToAChildThatClosedItsInputFails) {
  ChildWatcher watcher;
  Children children(watcher);
  EventLog log;
  std::uint32_t id = 0;
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Status> result;
  log.on_event = [&](const ChildEvent& event) {
    // The text filter keeps the write from running for other events. By the time "closed" is
    // printed the shell has dropped its standard input, so the pipe has no reader left and the
    // write must fail.
    if (event.text != "closed") return;
    children.write(id, "data\n", [&](Status status) {
      std::lock_guard lock(mutex);
      result = status;
      cv.notify_all();
    });
  };
  auto started = children.start(shell("exec 0<&-; echo closed; read line 2>/dev/null; sleep 0"), std::nullopt, log.sink(),
                                [&](std::uint32_t i) { id = i; });
  ASSERT_TRUE(started);
  ASSERT_TRUE(log.wait_terminated());
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return result.has_value(); }));
  ASSERT_FALSE(*result);
  // The failure has to come back as a status; the test process must not die from SIGPIPE on the
  // way.
  EXPECT_EQ(result->error().text, "Broken pipe (os error 32)");
}

TEST(ShellChildren, KillEndsTheWholeGroupAndTheChildIsReaped) {
  ChildWatcher watcher;
  Children children(watcher);
  EventLog log;
  // The background sleep holds the output pipe: Terminated can only come once it is gone too.
  auto id = children.start(shell("sleep 1000 & echo ready; wait"), std::nullopt, log.sink());
  ASSERT_TRUE(id) << id.error().text;
  // The sleep is put in the background before "ready" is echoed, so waiting for that line ensures
  // that the group has a second process when it is killed.
  ASSERT_TRUE(log.wait_for_line("ready"));
  ASSERT_TRUE(children.kill(*id));
  EXPECT_FALSE(children.contains(*id));
  ASSERT_TRUE(log.wait_terminated());
  EXPECT_EQ(log.described(), (Described{"out:ready", "signal:9"}));
  siginfo_t info{};
  // The id is the process id. waitid failing with ECHILD means that the child has already been
  // collected; a result of 0 would mean that a zombie or a live process is left.
  EXPECT_EQ(waitid(P_PID, static_cast<id_t>(*id), &info, WEXITED | WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // Killing again, or an id never used, is no failure.
  EXPECT_TRUE(children.kill(*id));
  // Process 1 exists but was not started here, so kill has to go by the runner's own ids and not
  // pass the number on to the system.
  EXPECT_TRUE(children.kill(1));
}

TEST(ShellChildren, KillAllEndsEveryChild) {
  ChildWatcher watcher;
  Children children(watcher);
  EventLog first, second;
  ASSERT_TRUE(children.start(shell("exec sleep 1000"), std::nullopt, first.sink()));
  ASSERT_TRUE(children.start(shell("exec sleep 1000"), std::nullopt, second.sink()));
  watcher.kill_all();
  // Checked before any wait, so kill_all itself must have reaped both children by the time it
  // returns.
  EXPECT_FALSE(has_unreaped_children());
  ASSERT_TRUE(first.wait_terminated());
  ASSERT_TRUE(second.wait_terminated());
  EXPECT_EQ(first.described(), Described{"signal:9"});
}

TEST(ShellChildren, ChildStartsCleanOfTheHostsState) {
  // Host state a child must not inherit: an ignored signal, a blocked signal, a descriptor
  // without close-on-exec, a raised open-file limit, the host's process group.
  struct sigaction ignore {}, previous_action{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous_action);
  sigset_t usr1, previous_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &previous_mask);
  const int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  rlimit current{};
  getrlimit(RLIMIT_NOFILE, &current);
  set_original_nofile_limit(rlimit{256, current.rlim_max});

  ChildWatcher watcher;
  Children children(watcher);
  // The last command compares the shell's process group with its own pid; they are equal only for
  // a group leader.
  const auto status = run(children, shell("grep -E '^Sig(Ign|Blk):' /proc/self/status; "
                                          "grep 'Max open files' /proc/self/limits | tr -s ' '; "
                                          "ls /proc/self/fd | sort -n | tr '\\n' ' '; echo; "
                                          "test $(ps -o pgid= -p $$) -eq $$ && echo own-group"));

  // These calls put back state that belongs to the whole test process, so nothing above may return
  // early: run() uses EXPECT, and the comparison waits until everything is restored.
  set_original_nofile_limit(current);
  close(leaked);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(SIGPIPE, &previous_action, nullptr);

  const std::string hard = current.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(current.rlim_max);
  // ls sees 0-2 and its own directory descriptor.
  EXPECT_EQ(status, (Described{"out:SigBlk:\t0000000000000000", "out:SigIgn:\t0000000000000000",
                               "out:Max open files 256 " + hard + " files ", "out:0 1 2 3 ", "out:own-group",
                               "exit:0"}));
}

TEST(ShellChildren, ManyShortChildrenLeaveNoZombieAndNoDescriptor) {
  ChildWatcher watcher;
  Children children(watcher);
  // The first child makes the runner open whatever it keeps for its lifetime, so that the baseline
  // count includes it and only descriptors left behind by later children change the number.
  ASSERT_EQ(run(children, SpawnSpec{"printf", {"warm\\n"}, std::nullopt, std::nullopt}), (Described{"out:warm", "exit:0"}));
  const std::size_t descriptors = open_descriptors();
  for (int i = 0; i < 200; ++i) {
    const auto events = run(children, SpawnSpec{"printf", {"%d\\n", std::to_string(i)}, std::nullopt, std::nullopt});
    ASSERT_EQ(events, (Described{"out:" + std::to_string(i), "exit:0"}));
  }
  EXPECT_FALSE(has_unreaped_children());
  EXPECT_EQ(open_descriptors(), descriptors);
}

}  // namespace
}  // namespace wenk::modules::shell
