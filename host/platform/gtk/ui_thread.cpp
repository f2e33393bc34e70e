/*
 * Keeps one thread id in an atomic, so other threads can compare their own with it during a store.
 */
#include "platform/gtk/ui_thread.h"

#include <atomic>
#include <thread>

namespace wenk::platform::gtk {
namespace {

std::atomic<std::thread::id> ui_thread;  // default: no thread

}  // namespace

void record_ui_thread() { ui_thread.store(std::this_thread::get_id()); }

bool on_ui_thread() { return ui_thread.load() == std::this_thread::get_id(); }

}  // namespace wenk::platform::gtk
