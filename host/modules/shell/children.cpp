#include "modules/shell/children.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/fs/os_error.h"
#include "modules/shell/output_lines.h"

namespace wenk::modules::shell {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// Input queued for a child that does not read is bounded like everything a page can send.
constexpr std::size_t kMaxQueuedInput = 64u << 20;
constexpr auto kKillAllWait = std::chrono::seconds(2);

struct Write {
  std::string bytes;
  std::size_t written = 0;
  WriteDone done;
};

// Writing to a pipe whose reader is gone raises SIGPIPE; this thread takes it as EPIPE instead,
// whatever the process does with the signal.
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

void notify(const WriteDone& done, const Status& status) {
  if (!done) return;
  try {
    done(status);
  } catch (const std::exception& e) {
    std::cerr << "shell: input write callback failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "shell: input write callback failed" << std::endl;
  }
}

}  // namespace

struct Children::Child {
  pid_t pid = 0;
  Fd pidfd;
  Fd in, out, err;
  Fd wake;  // eventfd: new input queued
  std::optional<std::string> encoding;
  ChildEvents events;

  std::mutex mutex;  // guards everything below; never held across a call out
  std::condition_variable reaped_changed;
  bool reaped = false;  // until then the zombie holds the PID and the group id
  bool input_closed = false;
  std::deque<Write> writes;
  std::size_t queued = 0;

  void emit(ChildEvent event) const {
    try {
      events(event);
    } catch (const std::exception& e) {
      std::cerr << "shell: child event handler failed: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "shell: child event handler failed" << std::endl;
    }
  }

  Status signal_group() {
    std::lock_guard lock(mutex);
    if (reaped) return {};
    if (syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
      return fail(os_error_text(errno));
    }
    // The leader is not reaped yet, so its id still names this group and no other.
    if (::kill(-pid, SIGKILL) != 0 && errno != ESRCH && errno != EPERM) return fail(os_error_text(errno));
    return {};
  }

  void queue(std::string bytes, WriteDone done) {
    {
      std::unique_lock lock(mutex);
      if (!input_closed && queued + bytes.size() <= kMaxQueuedInput) {
        queued += bytes.size();
        writes.push_back(Write{std::move(bytes), 0, std::move(done)});
        lock.unlock();
        const std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(wake.get(), &one, sizeof one);
        return;
      }
    }
    notify(done, fail(os_error_text(input_closed ? EPIPE : EAGAIN)));
  }

  bool wants_to_write() {
    std::lock_guard lock(mutex);
    return !writes.empty() && in;
  }

  // Writes what the pipe takes now; completed writes are answered.
  void write_some() {
    std::vector<std::pair<WriteDone, Status>> finished;
    {
      std::lock_guard lock(mutex);
      while (!writes.empty()) {
        Write& front = writes.front();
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
          input_closed = true;
          in.reset();
          break;
        }
        front.written += static_cast<std::size_t>(n);
        if (front.written < front.bytes.size()) break;
        queued -= front.bytes.size();
        finished.emplace_back(std::move(front.done), Status{});
        writes.pop_front();
      }
    }
    for (auto& [done, status] : finished) notify(done, status);
  }
};

struct Children::Registry : std::enable_shared_from_this<Registry> {
  mutable std::mutex mutex;
  std::map<std::uint32_t, std::shared_ptr<Child>> children;

  std::shared_ptr<Child> find(std::uint32_t id) const {
    std::lock_guard lock(mutex);
    const auto it = children.find(id);
    return it == children.end() ? nullptr : it->second;
  }

  std::shared_ptr<Child> take(std::uint32_t id) {
    std::lock_guard lock(mutex);
    const auto it = children.find(id);
    if (it == children.end()) return nullptr;
    auto child = std::move(it->second);
    children.erase(it);
    return child;
  }

  void remove_if_same(const Child* child) {
    std::lock_guard lock(mutex);
    const auto it = children.find(static_cast<std::uint32_t>(child->pid));
    if (it != children.end() && it->second.get() == child) children.erase(it);
  }

  // The child's thread: output, input and exit until both pipes are closed and the child has
  // exited; then the child is removed, reaped and its Terminated event sent.
  void run(const std::shared_ptr<Child>& child) {
    block_broken_pipe_signal();
    LineSplitter splitters[2];
    Fd* streams[2] = {&child->out, &child->err};
    const ChildEvent::Kind kinds[2] = {ChildEvent::Kind::Stdout, ChildEvent::Kind::Stderr};
    bool exited = false;
    siginfo_t exit_info{};
    std::vector<char> buffer(kReadSize);

    auto emit_line = [&](int stream, const std::string& bytes) {
      auto text = decode_line(bytes, child->encoding);
      if (text) {
        child->emit(ChildEvent{kinds[stream], std::move(*text), std::nullopt, std::nullopt});
      } else {
        child->emit(ChildEvent{ChildEvent::Kind::Error, text.error().text, std::nullopt, std::nullopt});
      }
    };
    auto end_stream = [&](int stream) {
      if (auto rest = splitters[stream].finish()) emit_line(stream, *rest);
      streams[stream]->reset();
    };

    while (!exited || child->out || child->err) {
      pollfd fds[5];
      int count = 0;
      int slot_out = -1, slot_err = -1, slot_exit = -1, slot_wake = -1, slot_in = -1;
      auto add = [&](int fd, short events) {
        fds[count] = pollfd{fd, events, 0};
        return count++;
      };
      if (child->out) slot_out = add(child->out.get(), POLLIN);
      if (child->err) slot_err = add(child->err.get(), POLLIN);
      if (!exited) slot_exit = add(child->pidfd.get(), POLLIN);
      slot_wake = add(child->wake.get(), POLLIN);
      if (child->wants_to_write()) slot_in = add(child->in.get(), POLLOUT);
      if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
        if (errno == EINTR) continue;
        child->emit(ChildEvent{ChildEvent::Kind::Error, os_error_text(errno), std::nullopt, std::nullopt});
        break;
      }

      const int slots[2] = {slot_out, slot_err};
      for (int stream = 0; stream < 2; ++stream) {
        if (slots[stream] < 0 || fds[slots[stream]].revents == 0) continue;
        const ssize_t n = read(streams[stream]->get(), buffer.data(), buffer.size());
        if (n > 0) {
          for (const auto& line : splitters[stream].push(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            emit_line(stream, line);
          }
        } else if (n == 0) {
          end_stream(stream);
        } else if (errno != EAGAIN && errno != EINTR) {
          // A pipe that fails to read will not recover: report it and stop reading it.
          child->emit(ChildEvent{ChildEvent::Kind::Error, os_error_text(errno), std::nullopt, std::nullopt});
          end_stream(stream);
        }
      }
      if (slot_exit >= 0 && fds[slot_exit].revents != 0) {
        // Look without reaping: the zombie keeps the group id ours until the end.
        if (waitid(kWaitByPidfd, static_cast<id_t>(child->pidfd.get()), &exit_info, WEXITED | WNOWAIT) == 0) {
          exited = true;
        } else if (errno != EINTR) {
          exited = true;
          exit_info.si_code = 0;
        }
      }
      if (fds[slot_wake].revents != 0) {
        std::uint64_t value = 0;
        [[maybe_unused]] auto ignored = read(child->wake.get(), &value, sizeof value);
      }
      if (slot_in >= 0 && fds[slot_in].revents != 0) child->write_some();
    }

    remove_if_same(child.get());
    std::deque<Write> unwritten;
    {
      std::lock_guard lock(child->mutex);
      siginfo_t reaped{};
      while (waitid(kWaitByPidfd, static_cast<id_t>(child->pidfd.get()), &reaped, WEXITED) != 0 && errno == EINTR) {
      }
      child->reaped = true;
      child->pidfd.reset();
      child->input_closed = true;
      child->in.reset();
      unwritten.swap(child->writes);
      child->queued = 0;
    }
    child->reaped_changed.notify_all();
    for (auto& write : unwritten) notify(write.done, fail(os_error_text(EPIPE)));
    child->out.reset();
    child->err.reset();
    child->wake.reset();

    ChildEvent terminated{ChildEvent::Kind::Terminated, {}, std::nullopt, std::nullopt};
    if (exit_info.si_code == CLD_EXITED) {
      terminated.code = exit_info.si_status;
    } else if (exit_info.si_code == CLD_KILLED || exit_info.si_code == CLD_DUMPED) {
      terminated.signal = exit_info.si_status;
    }
    child->emit(terminated);
  }
};

Children::Children() : registry_(std::make_shared<Registry>()) {}

Children::~Children() = default;

Result<std::uint32_t> Children::start(const SpawnSpec& spec, std::optional<std::string> encoding, ChildEvents events,
                                      std::function<void(std::uint32_t)> started) {
  SpawnSpec piped = spec;
  piped.stdio = SpawnSpec::Stdio::Piped;
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail(os_error_text(errno));
  Fd wake_fd(wake);
  auto spawned = spawn_child(piped);
  if (!spawned) return fail(spawned.error());

  auto child = std::make_shared<Child>();
  child->pid = spawned->pid;
  child->pidfd = std::move(spawned->pidfd);
  child->in = std::move(spawned->stdin_fd);
  child->out = std::move(spawned->stdout_fd);
  child->err = std::move(spawned->stderr_fd);
  child->wake = std::move(wake_fd);
  child->encoding = std::move(encoding);
  child->events = std::move(events);
  const auto id = static_cast<std::uint32_t>(child->pid);
  {
    std::lock_guard lock(registry_->mutex);
    registry_->children.insert_or_assign(id, child);
  }
  if (started) started(id);
  try {
    std::thread([registry = registry_, child] { registry->run(child); }).detach();
  } catch (const std::system_error& e) {
    // Without its thread nobody would reap the child: end it here.
    registry_->remove_if_same(child.get());
    (void)child->signal_group();
    siginfo_t info{};
    while (waitid(kWaitByPidfd, static_cast<id_t>(child->pidfd.get()), &info, WEXITED) != 0 && errno == EINTR) {
    }
    return fail(e.what());
  }
  return id;
}

bool Children::write(std::uint32_t id, std::string bytes, WriteDone done) {
  const auto child = registry_->find(id);  // the table lock is not held while writing
  if (!child) return false;
  child->queue(std::move(bytes), std::move(done));
  return true;
}

Status Children::kill(std::uint32_t id) {
  const auto child = registry_->take(id);
  if (!child) return {};
  return child->signal_group();
}

void Children::kill_all() {
  std::map<std::uint32_t, std::shared_ptr<Child>> all;
  {
    std::lock_guard lock(registry_->mutex);
    all.swap(registry_->children);
  }
  for (auto& [id, child] : all) {
    if (auto status = child->signal_group(); !status) {
      std::cerr << "shell: could not kill child " << id << ": " << status.error().text << std::endl;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + kKillAllWait;
  for (auto& entry : all) {
    Child& child = *entry.second;  // a named reference: lambdas may not capture structured bindings
    std::unique_lock lock(child.mutex);
    child.reaped_changed.wait_until(lock, deadline, [&] { return child.reaped; });
  }
}

bool Children::contains(std::uint32_t id) const { return registry_->find(id) != nullptr; }

}  // namespace wenk::modules::shell
