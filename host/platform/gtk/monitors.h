// Monitors as the platform reports them: physical pixels (logical geometry × scale).
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "platform/platform.h"

namespace wenk::platform::gtk {

Monitor to_monitor(GdkMonitor* monitor);
std::vector<Monitor> all_monitors();
std::optional<Monitor> primary_monitor();
// The monitor showing most of the window (or, before it is realized, holding its position).
std::optional<Monitor> monitor_of(GtkWindow* window);
// The same monitor as a toolkit object, for logical-pixel arithmetic.
GdkMonitor* gdk_monitor_of(GtkWindow* window);

}  // namespace wenk::platform::gtk
