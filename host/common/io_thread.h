// A thread that runs a GLib main context of its own, for I/O driven by sources on it (the
// loopback media route's server). Whoever owns the object owns the thread: it stops and joins
// when the object goes.
#pragma once

#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace wenk {

class IoThread {
 public:
  IoThread();
  // Quits the loop and joins. Sources still attached are dropped with the context: their
  // owners detach them first (run_and_wait).
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  // The context the thread runs; attach sources here (it is the thread-default context while
  // run_and_wait's work runs, so objects made there attach to it).
  GMainContext* context() const { return context_; }
  // Runs fn on the thread and returns once it has run. Must not be called from the thread.
  void run_and_wait(const std::function<void()>& fn);

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace wenk
