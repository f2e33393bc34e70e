/*
 * Keeps a GLib main loop running on its own thread and passes it work, and the request to quit, as
 * callbacks invoked on its context.
 */
#include "common/io_thread.h"

#include <glib.h>

#include <future>
#include <iostream>

#include "common/exception_text.h"

namespace wenk {

IoThread::IoThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

IoThread::~IoThread() {
  g_main_context_invoke(
      context_,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // The thread uses the loop and context until it exits, so both unrefs come after the join.
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void IoThread::run_and_wait(const std::function<void()>& fn) {
  // Lives on the caller's stack; the wait at the end keeps it valid for the callback.
  struct Call {
    const std::function<void()>& fn;
    std::promise<void> done;
  } call{fn, {}};
  auto ran = call.done.get_future();
  g_main_context_invoke(
      context_,
      [](gpointer data) {
        auto& call = *static_cast<Call*>(data);
        // Exceptions must not unwind through GLib's C frames; the caller still wakes and is not
        // told of the failure.
        try {
          call.fn();
        } catch (...) {
          std::cerr << "io thread: a call failed: " << current_exception_text() << std::endl;
        }
        call.done.set_value();
        return G_SOURCE_REMOVE;
      },
      &call);
  ran.wait();
}

}  // namespace wenk
