// Every child process of the program, watched by one thread: it reads their output pipes,
// writes their queued standard input, sees them exit through their pidfds and reaps them. It is
// the only reaper of the children it starts, so a child's PID and pidfd name that child until
// the watcher has reaped it.
//
// Owned by the program's start-up; modules get it by reference. Its destructor kills the
// children started with a listener (kill_all) and joins the thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/types.h>

#include "common/proc/child_spawn.h"
#include "common/fd.h"
#include "common/result.h"

namespace wenk {

enum class ChildStream { Stdout, Stderr };

struct ChildExit {
  std::optional<int> code;    // the exit status, when the child exited
  std::optional<int> signal;  // the signal that ended it, when one did
};

// What a child started with a listener produces. Called on the watcher thread, one call at a
// time, in the order it happened; `ended` is the last call, once the child has exited, both
// output streams are closed and the child is reaped. The watcher serves every child: a
// listener hands its work on and returns; it may write to or kill children, never wait for one.
class ChildListener {
 public:
  virtual ~ChildListener() = default;
  virtual void output(ChildStream stream, std::string_view bytes) = 0;
  // The stream cannot be read (the system's errno); it is closed next.
  virtual void read_failed(ChildStream stream, int error) = 0;
  // No more bytes come from the stream.
  virtual void output_closed(ChildStream stream) = 0;
  virtual void ended(const ChildExit& exit) = 0;
};

// Called once the bytes are written, or with the system's text when they cannot be.
using WriteDone = std::function<void(Status)>;

// A child started with a listener. Valid as long as anyone holds it, also after the child has
// ended or the watcher has stopped (writes then fail, kills do nothing).
class WatchedChild {
 public:
  virtual ~WatchedChild() = default;
  virtual pid_t pid() const = 0;
  // Queues bytes for the child's standard input; never blocks. Input waiting beyond 64 MiB is
  // refused ("Resource temporarily unavailable (os error 11)"); once the child's input is gone,
  // "Broken pipe (os error 32)". `done` may run on the caller's thread (refusals) or the watcher's.
  virtual void write(std::string bytes, WriteDone done) = 0;
  // Kills the child (through its pidfd) and, when it leads its own group, the whole group. Once
  // the child is reaped this does nothing.
  virtual Status kill() = 0;
};

class ChildWatcher {
 public:
  // How many children may run at once (watched and unattended together).
  static constexpr std::size_t kMaxChildren = 256;

  explicit ChildWatcher(std::size_t max_children = kMaxChildren);
  ~ChildWatcher();  // kill_all, then stop
  ChildWatcher(const ChildWatcher&) = delete;
  ChildWatcher& operator=(const ChildWatcher&) = delete;

  // Starts a child with piped standard streams; its output and its end go to `listener`.
  // `before_watch` runs with the child before its first event can be produced. Fails with the
  // system's text, or "too many child processes running (at most N)"; nothing is left behind then.
  Result<std::shared_ptr<WatchedChild>> start(
      const SpawnSpec& spec, std::shared_ptr<ChildListener> listener,
      const std::function<void(const std::shared_ptr<WatchedChild>&)>& before_watch = {});

  // Starts a child that runs on its own (standard streams as `spec` says): the watcher only
  // reaps it when it ends. kill_all leaves it running, and it outlives the program.
  Status start_unattended(const SpawnSpec& spec);

  // For the end of the program: kills every child started with a listener, with its group, and
  // waits up to 2 s until each is reaped. Not to be called from a listener.
  void kill_all();

  // Ends the watcher thread. Children still running are no longer watched: listeners hear no
  // more, queued input is dropped. Later starts fail.
  void stop();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace wenk
