// The user-interface thread: the one that created the platform, which the program does before
// it starts any other thread. Calls that touch the toolkit check it in debug builds:
//   assert(on_ui_thread());
#pragma once

namespace wenk::platform::gtk {

// Makes the calling thread the user-interface thread; the platform's constructor calls it.
void record_ui_thread();
// Whether the caller is that thread (false before it is recorded). Thread-safe.
bool on_ui_thread();

}  // namespace wenk::platform::gtk
