#include "common/proc/child_spawn.h"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/proc/nofile_limit.h"
#include "common/fs/os_error.h"

extern char** environ;

namespace wenk {
namespace {

// Everything the child needs, prepared by the parent: between vfork and exec the child shares
// the parent's memory and stack and may only make system calls (no allocation, no locks).
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;
  int stdio[3] = {-1, -1, -1};  // descriptors to become 0, 1, 2; -1 keeps the host's
  bool own_group = true;
  bool set_nofile = false;
  rlimit nofile{};
  int max_fd = 0;           // highest descriptor to mark close-on-exec where close_range is missing
  volatile int error = 0;   // written by the child when it cannot exec, read by the parent after
};

// The child's side, between vfork and exec. Not instrumented: the child shares the parent's
// memory, sanitizer state included, and must not touch it.
[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void exec_child(ChildPlan* plan) {
  // Dispositions the host set (SIGPIPE ignored, handlers) must not reach the program; exec
  // resets handlers but keeps ignored signals ignored.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &default_action, nullptr);
  }
  if (plan->own_group) setpgid(0, 0);
  if (plan->set_nofile) setrlimit(RLIMIT_NOFILE, &plan->nofile);
  if (plan->cwd && chdir(plan->cwd) != 0) {
    plan->error = errno;
    _exit(127);
  }
  for (int target = 0; target < 3; ++target) {
    if (plan->stdio[target] >= 0 && dup2(plan->stdio[target], target) < 0) {
      plan->error = errno;
      _exit(127);
    }
  }
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd <= plan->max_fd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(plan->path, plan->argv, plan->envp);
  plan->error = errno;
  _exit(127);
}

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool is_runnable_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's path: as given when it names a path, else the first runnable file of that
// name in the host's PATH (the child's environment may have none).
Result<std::string> resolve_program(const std::string& program) {
  if (program.empty()) return fail(os_error_text(ENOENT));
  if (program.find('/') != std::string::npos) return program;
  const char* search = getenv("PATH");
  const std::string dirs = search && *search ? search : "/usr/local/bin:/usr/bin:/bin";
  bool found_unrunnable = false;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + program;
    if (is_runnable_file(candidate)) return candidate;
    if (access(candidate.c_str(), F_OK) == 0) found_unrunnable = true;
    start = end + 1;
  }
  return fail(os_error_text(found_unrunnable ? EACCES : ENOENT));
}

// A pipe whose ends are both above the standard descriptors and close-on-exec.
Status make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  Fd ends[2] = {Fd(fds[0]), Fd(fds[1])};
  for (auto& end : ends) {
    if (end.get() > 2) continue;
    const int moved = fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fail(os_error_text(errno));
    end = Fd(moved);
  }
  read_end = std::move(ends[0]);
  write_end = std::move(ends[1]);
  return {};
}

Status set_nonblocking(const Fd& fd) {
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return fail(os_error_text(errno));
  return {};
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// vfork: the parent waits until the child has exec'd or exited, and the child needs neither a
// copy of the host's memory nor a stack of its own. Every signal is blocked meanwhile, so that no
// handler of the host runs in the child while it shares the host's memory.
__attribute__((no_sanitize("address", "undefined"))) pid_t start_process(ChildPlan* plan) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = vfork();
  if (pid == 0) exec_child(plan);
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return pid;
}

void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::map<std::string, std::string> environment_with(const std::map<std::string, std::string>& added) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    env.emplace(text.substr(0, eq), text.substr(eq + 1));
  }
  for (const auto& [name, value] : added) env[name] = value;
  return env;
}

Result<SpawnedChild> spawn_child(const SpawnSpec& spec) {
  // Texts with a NUL byte would be cut short by the system without a word.
  bool nul = has_nul(spec.program) || (spec.cwd && has_nul(*spec.cwd)) || (spec.arg0 && has_nul(*spec.arg0));
  for (const auto& arg : spec.args) nul = nul || has_nul(arg);
  if (spec.env) {
    for (const auto& [name, value] : *spec.env) {
      nul = nul || has_nul(name) || has_nul(value);
      if (name.empty() || name.find('=') != std::string::npos) {
        return fail("invalid environment variable name: " + name);
      }
    }
  }
  if (nul) return fail("nul byte found in provided data");

  auto path = resolve_program(spec.program);
  if (!path) return fail(path.error());

  std::vector<std::string> argv_texts{spec.arg0.value_or(spec.program)};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_texts;
  if (spec.env) {
    for (const auto& [name, value] : *spec.env) env_texts.push_back(name + "=" + value);
  } else {
    for (char** entry = environ; entry && *entry; ++entry) env_texts.emplace_back(*entry);
  }
  const auto argv = c_strings(argv_texts);
  const auto envp = c_strings(env_texts);

  SpawnedChild child;
  Fd child_stdin, child_stdout, child_stderr;
  if (spec.stdio == SpawnSpec::Stdio::Piped) {
    if (auto made = make_pipe(child_stdin, child.stdin_fd); !made) return fail(made.error());
    if (auto made = make_pipe(child.stdout_fd, child_stdout); !made) return fail(made.error());
    if (auto made = make_pipe(child.stderr_fd, child_stderr); !made) return fail(made.error());
    for (const Fd* end : {&child.stdin_fd, &child.stdout_fd, &child.stderr_fd}) {
      if (auto status = set_nonblocking(*end); !status) return fail(status.error());
    }
  }

  ChildPlan plan;
  plan.path = path->c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.cwd = spec.cwd ? spec.cwd->c_str() : nullptr;
  plan.own_group = spec.own_group;
  plan.stdio[0] = child_stdin.get();
  plan.stdio[1] = child_stdout.get();
  plan.stdio[2] = child_stderr.get();
  if (const auto nofile = original_nofile_limit()) {
    plan.set_nofile = true;
    plan.nofile = *nofile;
  }
  rlimit current{};
  plan.max_fd = getrlimit(RLIMIT_NOFILE, &current) == 0 && current.rlim_cur != RLIM_INFINITY
                    ? static_cast<int>(std::min<rlim_t>(current.rlim_cur, 1 << 20))
                    : 1 << 20;

  const pid_t pid = start_process(&plan);
  if (pid < 0) return fail(os_error_text(errno));
  if (plan.error != 0) {
    reap(pid);
    return fail(os_error_text(plan.error));
  }
  // Nobody has reaped the child (only its owner does), so the PID still names it, also when it
  // has exited already.
  child.pid = pid;
  child.pidfd = Fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!child.pidfd) {
    // A kernel without pidfds (before 5.3): the child could not be named safely later, so it
    // does not run.
    const int error = errno;
    kill(pid, SIGKILL);
    reap(pid);
    return fail(os_error_text(error));
  }
  return child;
}

}  // namespace wenk
