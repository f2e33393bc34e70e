#include "common/proc/child_watcher.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/fs/os_error.h"

namespace wenk {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// Input queued for a child that does not read is bounded like everything a page can send.
constexpr std::size_t kMaxQueuedInput = 64u << 20;
constexpr auto kKillAllWait = std::chrono::seconds(2);
constexpr int kEventsPerWait = 64;
constexpr std::string_view kStoppedText = "the child watcher has stopped";

// What an epoll event is about: the child's serial number shifted left, this in the low bits.
// Serial 0 is the watcher's own wake-up descriptor.
enum Slot : std::uint64_t { kExit = 0, kStdout = 1, kStderr = 2, kStdin = 3 };
constexpr int kSlotBits = 2;

std::uint64_t tag(std::uint64_t serial, Slot slot) { return serial << kSlotBits | slot; }

struct PendingWrite {
  std::string bytes;
  std::size_t written = 0;
  WriteDone done;
};

// Calls out of the watcher never end it: a failing callback is logged.
template <typename Call>
void guarded(const char* what, Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    std::cerr << "child watcher: " << what << " failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "child watcher: " << what << " failed" << std::endl;
  }
}

void notify(const WriteDone& done, const Status& status) {
  if (done) guarded("input write callback", [&] { done(status); });
}

// Writing to a pipe whose reader is gone raises SIGPIPE at the writing thread; the watcher
// takes it as EPIPE instead, whatever the process does with the signal.
void block_broken_pipe_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void discard_broken_pipe_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  const timespec now{};
  while (sigtimedwait(&set, nullptr, &now) == SIGPIPE) {
  }
}

ChildExit exit_of(const siginfo_t& info) {
  ChildExit exit;
  if (info.si_code == CLD_EXITED) {
    exit.code = info.si_status;
  } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
    exit.signal = info.si_status;
  }
  return exit;
}

siginfo_t reap(const Fd& pidfd) {
  siginfo_t info{};
  while (waitid(kWaitByPidfd, static_cast<id_t>(pidfd.get()), &info, WEXITED) != 0 && errno == EINTR) {
  }
  return info;
}

struct Entry;

}  // namespace

struct ChildWatcher::Core {
  Fd epoll;
  Fd wake;  // eventfd: new children to watch, or stop
  std::size_t max_children = 0;

  std::mutex mutex;  // guards everything below; never held across a call out
  std::condition_variable reaped;
  std::map<std::uint64_t, std::shared_ptr<Entry>> entries;  // every child not yet reaped
  std::vector<std::shared_ptr<Entry>> arrivals;              // to be registered by the thread
  std::size_t starting = 0;                                  // spawns under way
  std::uint64_t next_serial = 1;
  bool stopped = false;

  void wake_up() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake.get(), &one, sizeof one);
  }

  std::shared_ptr<Entry> find(std::uint64_t serial) {
    std::lock_guard lock(mutex);
    const auto it = entries.find(serial);
    return it == entries.end() ? nullptr : it->second;
  }

  void run();
  void watch(const std::shared_ptr<Entry>& entry);
  void on_event(const std::shared_ptr<Entry>& entry, Slot slot, std::vector<char>& buffer);
  void on_exit(Entry& entry);
  void read_output(Entry& entry, ChildStream stream, std::vector<char>& buffer);
  void close_output(Entry& entry, ChildStream stream);
  void finish_if_done(Entry& entry);
  void finish(Entry& entry);
};

namespace {

struct Entry final : WatchedChild {
  ChildWatcher::Core* core = nullptr;  // outlives every entry still watched (stop marks them gone)
  std::uint64_t serial = 0;
  pid_t child_pid = 0;
  bool own_group = false;
  std::shared_ptr<ChildListener> listener;  // none: an unattended child
  std::atomic<bool> reaped{false};

  std::mutex mutex;  // guards the members below; never held across a call out
  bool gone = false;  // reaped, or no longer watched
  Fd pidfd;
  Fd in;
  bool in_watched = false;
  std::deque<PendingWrite> writes;
  std::size_t queued = 0;

  // The watcher thread's own (and the starter's, before the thread sees the entry).
  Fd out, err;
  bool exited = false;
  siginfo_t exit_info{};

  Fd& stream(ChildStream which) { return which == ChildStream::Stdout ? out : err; }

  pid_t pid() const override { return child_pid; }

  void write(std::string bytes, WriteDone done) override {
    int refusal = 0;
    {
      std::lock_guard lock(mutex);
      if (gone || !in) {
        refusal = EPIPE;
      } else if (queued + bytes.size() > kMaxQueuedInput) {
        refusal = EAGAIN;
      } else {
        if (!in_watched) {
          epoll_event event{EPOLLOUT, {.u64 = tag(serial, kStdin)}};
          if (epoll_ctl(core->epoll.get(), EPOLL_CTL_ADD, in.get(), &event) != 0) {
            refusal = errno;
          } else {
            in_watched = true;
          }
        }
        if (refusal == 0) {
          queued += bytes.size();
          writes.push_back(PendingWrite{std::move(bytes), 0, std::move(done)});
        }
      }
    }
    if (refusal != 0) notify(done, fail(os_error_text(refusal)));
  }

  Status kill() override {
    std::lock_guard lock(mutex);
    return signal_locked();
  }

  // Until the child is reaped its PID names it, and, when it leads one, its group.
  Status signal_locked() {
    if (gone) return {};
    if (syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
      return fail(os_error_text(errno));
    }
    if (own_group && ::kill(-child_pid, SIGKILL) != 0 && errno != ESRCH && errno != EPERM) {
      return fail(os_error_text(errno));
    }
    return {};
  }

  void stop_input_locked() {
    if (in_watched) epoll_ctl(core->epoll.get(), EPOLL_CTL_DEL, in.get(), nullptr);
    in_watched = false;
    in.reset();
  }

  // On the watcher thread: writes what the pipe takes now; completed writes are answered.
  void write_some() {
    std::vector<std::pair<WriteDone, Status>> finished;
    {
      std::lock_guard lock(mutex);
      while (!writes.empty() && in) {
        PendingWrite& front = writes.front();
        const std::size_t left = front.bytes.size() - front.written;
        const ssize_t n = left == 0 ? 0 : ::write(in.get(), front.bytes.data() + front.written, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n < 0) {
          const int error = errno;
          if (error == EPIPE) discard_broken_pipe_signal();
          // The reading end is gone: nothing queued can be written any more.
          const Status broken = fail(os_error_text(error));
          for (auto& write : writes) finished.emplace_back(std::move(write.done), broken);
          writes.clear();
          queued = 0;
          stop_input_locked();
          break;
        }
        front.written += static_cast<std::size_t>(n);
        if (front.written < front.bytes.size()) break;
        queued -= front.bytes.size();
        finished.emplace_back(std::move(front.done), Status{});
        writes.pop_front();
      }
      if (writes.empty() && in_watched) {
        epoll_ctl(core->epoll.get(), EPOLL_CTL_DEL, in.get(), nullptr);
        in_watched = false;
      }
    }
    for (auto& [done, status] : finished) notify(done, status);
  }
};

}  // namespace

void ChildWatcher::Core::run() {
  block_broken_pipe_signal();
  std::vector<char> buffer(kReadSize);
  epoll_event events[kEventsPerWait];
  while (true) {
    const int count = epoll_wait(epoll.get(), events, kEventsPerWait, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      std::cerr << "child watcher: " << os_error_text(errno) << "; children are no longer watched" << std::endl;
      std::lock_guard lock(mutex);
      stopped = true;
      return;
    }
    for (int i = 0; i < count; ++i) {
      const std::uint64_t serial = events[i].data.u64 >> kSlotBits;
      if (serial == 0) {
        std::uint64_t value = 0;
        [[maybe_unused]] auto ignored = read(wake.get(), &value, sizeof value);
        std::vector<std::shared_ptr<Entry>> arrived;
        {
          std::lock_guard lock(mutex);
          if (stopped) return;
          arrived.swap(arrivals);
        }
        for (const auto& entry : arrived) watch(entry);
        continue;
      }
      // A child finished earlier in this batch has no entry any more.
      if (const auto entry = find(serial)) {
        on_event(entry, static_cast<Slot>(events[i].data.u64 & ((1u << kSlotBits) - 1)), buffer);
      }
    }
  }
}

// Adds a new child's descriptors to the set. An output stream that cannot be watched is treated
// as a failed read; a child whose end cannot be watched is killed, and its end awaited here.
void ChildWatcher::Core::watch(const std::shared_ptr<Entry>& entry) {
  int exit_error = 0;
  {
    std::lock_guard lock(entry->mutex);
    if (entry->gone) return;
    epoll_event event{EPOLLIN, {.u64 = tag(entry->serial, kExit)}};
    if (epoll_ctl(epoll.get(), EPOLL_CTL_ADD, entry->pidfd.get(), &event) != 0) exit_error = errno;
  }
  if (exit_error != 0) {
    std::cerr << "child watcher: cannot watch child " << entry->child_pid << ": " << os_error_text(exit_error)
              << std::endl;
    if (auto killed = entry->kill(); !killed) std::cerr << "child watcher: " << killed.error().text << std::endl;
    while (waitid(kWaitByPidfd, static_cast<id_t>(entry->pidfd.get()), &entry->exit_info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    entry->exited = true;
  }
  for (const ChildStream stream : {ChildStream::Stdout, ChildStream::Stderr}) {
    Fd& fd = entry->stream(stream);
    if (!fd) continue;
    epoll_event event{EPOLLIN, {.u64 = tag(entry->serial, stream == ChildStream::Stdout ? kStdout : kStderr)}};
    if (epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd.get(), &event) != 0) {
      const int error = errno;
      if (entry->listener) guarded("child listener", [&] { entry->listener->read_failed(stream, error); });
      close_output(*entry, stream);
    }
  }
  finish_if_done(*entry);
}

void ChildWatcher::Core::on_event(const std::shared_ptr<Entry>& entry, Slot slot, std::vector<char>& buffer) {
  switch (slot) {
    case kExit:
      on_exit(*entry);
      break;
    case kStdout:
      read_output(*entry, ChildStream::Stdout, buffer);
      break;
    case kStderr:
      read_output(*entry, ChildStream::Stderr, buffer);
      break;
    case kStdin:
      entry->write_some();
      break;
  }
  finish_if_done(*entry);
}

// Looks without reaping: until the end the zombie keeps the PID and the group id the child's.
void ChildWatcher::Core::on_exit(Entry& entry) {
  if (entry.exited) return;
  siginfo_t info{};
  const int looked = waitid(kWaitByPidfd, static_cast<id_t>(entry.pidfd.get()), &info, WEXITED | WNOWAIT | WNOHANG);
  if (looked != 0 && errno == EINTR) return;
  if (looked == 0 && info.si_pid == 0) return;  // not ended after all
  entry.exited = true;
  entry.exit_info = looked == 0 ? info : siginfo_t{};
  std::lock_guard lock(entry.mutex);
  epoll_ctl(epoll.get(), EPOLL_CTL_DEL, entry.pidfd.get(), nullptr);
}

void ChildWatcher::Core::read_output(Entry& entry, ChildStream stream, std::vector<char>& buffer) {
  Fd& fd = entry.stream(stream);
  if (!fd) return;
  const ssize_t n = read(fd.get(), buffer.data(), buffer.size());
  if (n > 0) {
    if (entry.listener) {
      guarded("child listener", [&] {
        entry.listener->output(stream, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      });
    }
  } else if (n == 0) {
    close_output(entry, stream);
  } else if (errno != EAGAIN && errno != EINTR) {
    // A pipe that fails to read will not recover: report it and stop reading it.
    const int error = errno;
    if (entry.listener) guarded("child listener", [&] { entry.listener->read_failed(stream, error); });
    close_output(entry, stream);
  }
}

void ChildWatcher::Core::close_output(Entry& entry, ChildStream stream) {
  Fd& fd = entry.stream(stream);
  epoll_ctl(epoll.get(), EPOLL_CTL_DEL, fd.get(), nullptr);
  fd.reset();
  if (entry.listener) guarded("child listener", [&] { entry.listener->output_closed(stream); });
}

void ChildWatcher::Core::finish_if_done(Entry& entry) {
  if (entry.exited && !entry.out && !entry.err && !entry.reaped) finish(entry);
}

// The child has exited and its output is read: it is reaped and forgotten, input still queued
// fails, and its listener hears the end last.
void ChildWatcher::Core::finish(Entry& entry) {
  std::deque<PendingWrite> unwritten;
  {
    std::lock_guard lock(entry.mutex);
    const siginfo_t reaped_info = reap(entry.pidfd);
    if (entry.exit_info.si_pid == 0) entry.exit_info = reaped_info;
    entry.gone = true;
    entry.pidfd.reset();
    entry.stop_input_locked();
    unwritten.swap(entry.writes);
    entry.queued = 0;
  }
  {
    std::lock_guard lock(mutex);
    entry.reaped = true;
    entries.erase(entry.serial);
  }
  reaped.notify_all();
  for (auto& write : unwritten) notify(write.done, fail(os_error_text(EPIPE)));
  if (entry.listener) guarded("child listener", [&] { entry.listener->ended(exit_of(entry.exit_info)); });
}

ChildWatcher::ChildWatcher(std::size_t max_children) : core_(std::make_shared<Core>()) {
  core_->max_children = max_children;
  core_->epoll = Fd(epoll_create1(EPOLL_CLOEXEC));
  core_->wake = Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  epoll_event event{EPOLLIN, {.u64 = 0}};
  if (!core_->epoll || !core_->wake || epoll_ctl(core_->epoll.get(), EPOLL_CTL_ADD, core_->wake.get(), &event) != 0) {
    // No child can be watched: every start says so.
    std::cerr << "child watcher: " << os_error_text(errno) << std::endl;
    core_->stopped = true;
    return;
  }
  try {
    thread_ = std::thread([core = core_.get()] { core->run(); });
  } catch (const std::system_error& e) {
    std::cerr << "child watcher: " << e.what() << std::endl;
    core_->stopped = true;
  }
}

ChildWatcher::~ChildWatcher() {
  kill_all();
  stop();
}

namespace {

std::string too_many_text(std::size_t max) {
  return "too many child processes running (at most " + std::to_string(max) + ")";
}

// Spawns within the bound and records the child; `before_watch` runs before the thread sees it.
Result<std::shared_ptr<Entry>> launch(ChildWatcher::Core& core, const SpawnSpec& spec,
                                             std::shared_ptr<ChildListener> listener,
                                             const std::function<void(const std::shared_ptr<WatchedChild>&)>& before_watch) {
  {
    std::lock_guard lock(core.mutex);
    if (core.stopped) return fail(std::string(kStoppedText));
    if (core.entries.size() + core.starting >= core.max_children) return fail(too_many_text(core.max_children));
    ++core.starting;
  }
  auto spawned = spawn_child(spec);
  if (!spawned) {
    std::lock_guard lock(core.mutex);
    --core.starting;
    return fail(spawned.error());
  }
  auto entry = std::make_shared<Entry>();
  entry->core = &core;
  entry->child_pid = spawned->pid;
  entry->own_group = spec.own_group;
  entry->listener = std::move(listener);
  entry->pidfd = std::move(spawned->pidfd);
  if (entry->listener) {
    entry->in = std::move(spawned->stdin_fd);
    entry->out = std::move(spawned->stdout_fd);
    entry->err = std::move(spawned->stderr_fd);
  }
  bool stopped = false;
  {
    std::lock_guard lock(core.mutex);
    --core.starting;
    stopped = core.stopped;
    if (!stopped) {
      entry->serial = core.next_serial++;
      core.entries.emplace(entry->serial, entry);
    }
  }
  if (stopped) {
    // Nobody would reap it.
    (void)entry->kill();
    reap(entry->pidfd);
    return fail(std::string(kStoppedText));
  }
  if (before_watch) before_watch(entry);
  {
    std::lock_guard lock(core.mutex);
    if (!core.stopped) core.arrivals.push_back(entry);
  }
  core.wake_up();
  return entry;
}

}  // namespace

Result<std::shared_ptr<WatchedChild>> ChildWatcher::start(
    const SpawnSpec& spec, std::shared_ptr<ChildListener> listener,
    const std::function<void(const std::shared_ptr<WatchedChild>&)>& before_watch) {
  SpawnSpec piped = spec;
  piped.stdio = SpawnSpec::Stdio::Piped;
  auto entry = launch(*core_, piped, std::move(listener), before_watch);
  if (!entry) return fail(entry.error());
  return std::shared_ptr<WatchedChild>(std::move(*entry));
}

Status ChildWatcher::start_unattended(const SpawnSpec& spec) {
  auto entry = launch(*core_, spec, nullptr, {});
  if (!entry) return fail(entry.error());
  return {};
}

void ChildWatcher::kill_all() {
  std::vector<std::shared_ptr<Entry>> killed;
  {
    std::lock_guard lock(core_->mutex);
    for (const auto& [serial, entry] : core_->entries) {
      if (entry->listener) killed.push_back(entry);
    }
  }
  for (const auto& entry : killed) {
    if (auto status = entry->kill(); !status) {
      std::cerr << "child watcher: could not kill child " << entry->child_pid << ": " << status.error().text
                << std::endl;
    }
  }
  std::unique_lock lock(core_->mutex);
  core_->reaped.wait_until(lock, std::chrono::steady_clock::now() + kKillAllWait, [&] {
    for (const auto& entry : killed) {
      if (!entry->reaped) return false;
    }
    return true;
  });
}

void ChildWatcher::stop() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopped = true;
  }
  if (core_->wake) core_->wake_up();
  if (thread_.joinable()) thread_.join();
  std::map<std::uint64_t, std::shared_ptr<Entry>> left;
  {
    std::lock_guard lock(core_->mutex);
    left.swap(core_->entries);
    core_->arrivals.clear();
  }
  for (const auto& [serial, entry] : left) {
    std::deque<PendingWrite> dropped;  // their answers would go to a program that is ending
    {
      std::lock_guard lock(entry->mutex);
      entry->gone = true;
      entry->stop_input_locked();
      entry->pidfd.reset();
      dropped.swap(entry->writes);
      entry->queued = 0;
    }
    entry->out.reset();
    entry->err.reset();
  }
}

}  // namespace wenk
