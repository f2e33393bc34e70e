#include "common/proc/child_spawn.h"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/proc/nofile_limit.h"
#include "common/fs/os_error.h"

extern char** environ;

namespace wenk {
namespace {

constexpr std::size_t kChildStackSize = 64 * 1024;

// Everything the child needs, prepared by the parent: between clone and exec the child shares
// the parent's memory and may only make system calls (no allocation, no locks).
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;
  int stdio[3] = {-1, -1, -1};  // descriptors to become 0, 1, 2; -1 keeps the host's
  bool own_group = true;
  bool set_nofile = false;
  rlimit nofile{};
  int max_fd = 0;  // highest descriptor to mark close-on-exec where close_range is missing
  int error = 0;   // written by the child when it cannot exec
};

// Not instrumented: between clone and exec the child shares the parent's memory, sanitizer state
// included, and runs on a small stack of its own that AddressSanitizer would take for a broken one.
__attribute__((no_sanitize("address", "undefined"))) int child_main(void* arg) {
  auto* plan = static_cast<ChildPlan*>(arg);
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

class ChildStack {
 public:
  ChildStack() : base_(mmap(nullptr, kChildStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)) {}
  ~ChildStack() {
    if (ok()) munmap(base_, kChildStackSize);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  bool ok() const { return base_ != MAP_FAILED; }
  void* top() const { return static_cast<char*>(base_) + kChildStackSize; }

 private:
  void* base_;
};

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void reap_when_done(SpawnedChild child) {
  child.stdin_fd.reset();
  child.stdout_fd.reset();
  child.stderr_fd.reset();
  const pid_t pid = child.pid;
  auto wait = [pidfd = std::make_shared<Fd>(std::move(child.pidfd))] {
    siginfo_t info{};
    while (waitid(kWaitByPidfd, static_cast<id_t>(pidfd->get()), &info, WEXITED) != 0 && errno == EINTR) {
    }
  };
  try {
    std::thread(wait).detach();
  } catch (const std::system_error& e) {
    std::cerr << "could not start a thread to reap child " << pid << ": " << e.what() << std::endl;
  }
}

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

  ChildStack stack;
  if (!stack.ok()) return fail(os_error_text(errno));

  // No signal handler of the host may run in the child while it shares the host's memory.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  int pidfd = -1;
  // CLONE_VFORK: the parent resumes once the child has exec'd or exited.
  const pid_t pid = clone(child_main, stack.top(), CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidfd);
  const int clone_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return fail(os_error_text(clone_error));
  child.pid = pid;
  child.pidfd = Fd(pidfd);
  if (!child.pidfd) {
    // A kernel without pidfds (before 5.3): the child cannot be named safely, so it does not run.
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(os_error_text(ENOSYS));
  }

  if (plan.error != 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(os_error_text(plan.error));
  }
  return child;
}

}  // namespace wenk
