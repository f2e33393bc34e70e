// Starting programs as children of the host, the same careful way everywhere: the child gets
// default signal dispositions and an empty signal mask, the open-file limit the host started
// with, its own process group, and no descriptor of the host beyond its three standard ones.
// A pidfd names the child from the start, so it is never signalled by a reusable PID.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>

#include "common/fd.h"
#include "common/result.h"

namespace wenk {

// waitid's id type for a pidfd (P_PIDFD), which this C library's headers do not name yet.
inline constexpr auto kWaitByPidfd = static_cast<idtype_t>(3);

struct SpawnSpec {
  std::string program;            // a path, or a name searched in the host's PATH
  std::vector<std::string> args;  // after the program name
  std::optional<std::string> cwd;
  // The whole environment of the child; none: the host's own.
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::string> arg0;  // the name the program sees itself under; none: `program`
  bool own_group = true;             // a process group of its own, led by the child
  // Piped standard streams, or the host's own three.
  enum class Stdio { Piped, Inherited } stdio = Stdio::Piped;
};

struct SpawnedChild {
  pid_t pid = 0;
  Fd pidfd;
  Fd stdin_fd;   // write end, non-blocking (piped only)
  Fd stdout_fd;  // read ends, non-blocking (piped only)
  Fd stderr_fd;
};

// Starts the child. Fails with the system's text ("No such file or directory (os error 2)")
// when the program cannot be found or run, or the working directory cannot be entered; such a
// child is reaped before this returns. A started child must be reaped by the caller (the
// program's ChildWatcher does it), and by nobody else: until then its pidfd and its PID name it.
Result<SpawnedChild> spawn_child(const SpawnSpec& spec);

// The host's environment with `added` set on top (a name present in both takes the added value).
std::map<std::string, std::string> environment_with(const std::map<std::string, std::string>& added);

}  // namespace wenk
