// Where everything runs: the program's threads and queues, owned in one place.
//
// Thread map (every thread, its owner, what runs on it):
//
//   user-interface thread   main() runs the platform's event loop on it. Windows, web views,
//                           both scheme handlers' entry, the dispatcher, immediate host commands
//                           and module tasks marked for it, dialogs, tray and shortcut events,
//                           and every script evaluation in a page.
//   quick workers           RuntimeModel::quick_, one per core (at least 2). Module and plugin
//                           commands that run on a worker, read_file and save_file, the Http
//                           module's requests up to the hand-over to the HTTP client, the Fs
//                           module's `exists`, messages too long to parse where they arrive.
//   long workers            RuntimeModel::long_, kLongWorkers threads. The Fs module's file work,
//                           the local file scheme's disk reads, responses of the Http module and
//                           of get_code turned into answers (bodies up to 32 MiB), the start-up
//                           look for interrupted saves.
//   HTTP client thread      RuntimeModel::http_ (HttpClient). libcurl's multi loop: every
//                           transfer of the program; it only waits on the network and hands each
//                           completion to the executor its caller named.
//   proxy lookup threads    the HTTP client's, kProxyLookupThreads: each request's proxy asked
//                           of the desktop's settings before it goes to the client thread.
//   I/O thread              RuntimeModel::io_ (IoThread), with a GLib main context of its own.
//                           The loopback media route's server (attached to that context) and
//                           its file reads.
//   child watchers          the Shell and Process modules' (modules/shell/children.h).
//
// Queues (each with its bound):
//
//   user-interface queue    the platform's one FIFO (post_main / run_main), one wake-up per
//                           batch. Answers, scripts and events for pages, scheme responses,
//                           completions named for the user-interface thread. No count of its
//                           own: it carries only the next step of work admitted elsewhere (a
//                           call's one answer, a read message), which the bounds below and the
//                           byte budget of answers in flight limit.
//   quick queue             kMaxQuickWaiting tasks waiting; a call beyond it is answered
//                           "too many calls waiting: at most 4096".
//   long queue              kMaxLongWaiting tasks waiting; beyond it "too many file operations
//                           waiting: at most 1024" (a scheme read beyond it fails like a file
//                           that cannot be read).
//   HTTP client             connection slots per pool and per window (common/net/http_client.h);
//                           requests beyond them wait in order, their time limits running.
//                           Before that, each admitted request waits once for its proxy
//                           lookup (no count of its own, as the user-interface queue).
//   I/O thread              the route's own connection limits (web/loopback_file_server.h).
//   byte budget             bytes of answers and bodies in flight (common/byte_budget.h); work
//                           beyond it waits on no thread.
//
// A completion goes straight to the executor that continues it: a probe's outcome to the
// user-interface queue, a body that must be decoded to the long workers; nothing hops through a
// thread only to hop again.
//
// Stopping: the program ends with exit_now (src/main/tray_handler.h) without waiting for any
// running work, so quit and exit are immediate whatever is in flight. When the model itself
// is destroyed (tests), the HTTP client goes first (its last completions still find their
// executors), then the I/O thread, then the pools, which run what is queued and join.
#pragma once

#include <cstddef>

#include "common/executor.h"
#include "common/io_thread.h"
#include "common/net/http_client.h"
#include "common/task_pool.h"
#include "platform/platform.h"

namespace wenk {

inline constexpr std::size_t kMaxQuickWaiting = 4096;
inline constexpr unsigned kLongWorkers = 4;
inline constexpr std::size_t kMaxLongWaiting = 1024;

class RuntimeModel {
 public:
  // `platform` must outlive the model. `proxies` picks each HTTP request's proxy (none: the
  // environment's, as libcurl reads it).
  explicit RuntimeModel(platform::Platform& platform, ProxyLookup proxies = {});
  RuntimeModel(const RuntimeModel&) = delete;
  RuntimeModel& operator=(const RuntimeModel&) = delete;

  // The user-interface thread's queue as an executor (never full).
  Executor& ui() { return ui_; }
  // Quick calls: must not wait long on a disk or on anything else.
  Executor& quick() { return quick_; }
  // Work that may take long: file operations, large answers made of network responses.
  Executor& long_work() { return long_; }
  HttpClient& http() { return http_; }
  IoThread& io() { return io_; }

 private:
  class UiQueue final : public Executor {
   public:
    explicit UiQueue(platform::Platform& platform) : platform_(platform) {}
    Status try_post(Task task) override {
      platform_.post_main(std::move(task));
      return {};
    }
    void post(Task task) override { platform_.post_main(std::move(task)); }

   private:
    platform::Platform& platform_;
  };

  UiQueue ui_;
  TaskPool quick_;
  TaskPool long_;
  IoThread io_;
  HttpClient http_;  // declared last: stops first
};

}  // namespace wenk
