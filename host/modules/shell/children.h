// The running children of the shell module: started through the program's child watcher with
// piped standard streams, their output cut into lines and handed out as events in the order
// produced, their standard input written without blocking anyone, killed with their whole
// process group, and always reaped (by the watcher).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/proc/child_spawn.h"
#include "common/proc/child_watcher.h"
#include "common/result.h"

namespace wenk::modules::shell {

struct ChildEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind = Kind::Stdout;
  std::string text;           // the line (Stdout, Stderr) or the failure (Error)
  std::optional<int> code;    // Terminated: the exit code; none when a signal ended the child
  std::optional<int> signal;  // Terminated: that signal
};

// Called on the watcher's thread, one event at a time, in production order; Terminated is last.
// Hands the event on and returns: the watcher serves every child of the program.
using ChildEvents = std::function<void(const ChildEvent&)>;

class Children {
 public:
  explicit Children(ChildWatcher& watcher);
  ~Children();  // children keep running; the watcher keeps what their events need alive
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;

  // Starts a child and adds it under its process id. `encoding` (an encoding name) decodes its
  // output; without one the output must be UTF-8. `started` runs with the id before the first
  // event can be produced. Fails with the system's text, or the watcher's bound
  // ("too many child processes running (at most N)"); nothing is left behind then.
  Result<std::uint32_t> start(const SpawnSpec& spec, std::optional<std::string> encoding, ChildEvents events,
                              std::function<void(std::uint32_t)> started = {});

  // Queues bytes for the child's standard input. false (and `done` not called) for an unknown id.
  bool write(std::uint32_t id, std::string bytes, WriteDone done);

  // Removes the child and kills its process group; its Terminated event still follows. An
  // unknown id is no failure.
  Status kill(std::uint32_t id);

  bool contains(std::uint32_t id) const;

 private:
  struct Table;
  class Lines;
  ChildWatcher& watcher_;
  std::shared_ptr<Table> table_;
};

}  // namespace wenk::modules::shell
