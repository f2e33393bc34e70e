/*
 * Converts GTK's monitors into the platform's Monitor values, in physical pixels. The lookups for
 * the list, the primary monitor and a window's monitor each pick GdkMonitor objects and hand them
 * to to_monitor, which does the conversion. Where no monitor is found, they answer with an empty
 * list or nullopt.
 */
#include "platform/gtk/monitors.h"

namespace wenk::platform::gtk {

Monitor to_monitor(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor m;
  // GTK 3 has no connector name; the model is the closest stable name it offers.
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  // GDK reports logical pixels, so 1920×1080 at scale 2 becomes 3840×2160.
  m.size = {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)};
  m.position = {area.x * scale, area.y * scale};
  m.scale_factor = scale;
  return m;
}

std::vector<Monitor> all_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) out.push_back(to_monitor(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<Monitor> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display may name no primary monitor; the first one then stands in for it.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  return to_monitor(monitor);
}

GdkMonitor* gdk_monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window))) {
    return gdk_display_get_monitor_at_window(display, gdk_window);
  }
  // Without a GdkWindow there is nothing to locate on screen, so the window's position decides.
  int x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  return gdk_display_get_monitor_at_point(display, x, y);
}

std::optional<Monitor> monitor_of(GtkWindow* window) {
  GdkMonitor* monitor = gdk_monitor_of(window);
  if (monitor == nullptr) return std::nullopt;
  return to_monitor(monitor);
}

}  // namespace wenk::platform::gtk
