// Pointer matters of a window: cursors, grabs, moves and resizes driven by the page.
#include <cmath>
#include <string>

#include "platform/cursor_names.h"
#include "platform/gtk/edge_hit_test.h"
#include "platform/gtk/gtk_web_window.h"

namespace wenk::platform::gtk {
namespace {

// The window whose page holds the pointer grab. The seat has one grab for the whole program, so
// a later grab of another window takes it over. User-interface thread only.
GtkWebWindow* pointer_grab_holder = nullptr;

GdkDevice* pointer_of(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
}

GdkWindowEdge to_gdk_edge(Edge edge) {
  switch (edge) {
    case Edge::North: return GDK_WINDOW_EDGE_NORTH;
    case Edge::South: return GDK_WINDOW_EDGE_SOUTH;
    case Edge::East: return GDK_WINDOW_EDGE_EAST;
    case Edge::West: return GDK_WINDOW_EDGE_WEST;
    case Edge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case Edge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case Edge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case Edge::SouthEast:
    case Edge::None: break;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

// The engine sets its own cursor on the view whenever the page's cursor changes, so a cursor
// set here lasts until the page shows a different one.
void GtkWebWindow::set_view_cursor(const char* css_name) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GObjectPtr<GdkCursor> cursor(css_name != nullptr ? gdk_cursor_new_from_name(display, css_name) : nullptr);
  for (GtkWidget* widget : {GTK_WIDGET(window_), GTK_WIDGET(view_)}) {
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) gdk_window_set_cursor(gdk_window, cursor.get());
  }
}

void GtkWebWindow::set_cursor_icon(const std::string& name) {
  if (!alive()) return;
  cursor_hidden_ = false;
  set_view_cursor(std::string(cursor_named(name).css).c_str());
}

void GtkWebWindow::set_cursor_visible(bool visible) {
  if (!alive()) return;
  cursor_hidden_ = !visible;
  set_view_cursor(visible ? nullptr : "none");
}

// A grab holds the pointer away from every other program, so it belongs to the document that
// asked for it: navigation, reload and closing the window end it (release_cursor_grab).
void GtkWebWindow::set_cursor_grab(bool grab) {
  if (!alive()) return;
  if (!grab) return release_cursor_grab();
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (seat == nullptr || gdk_window == nullptr) return;
  if (gdk_seat_grab(seat, gdk_window, GDK_SEAT_CAPABILITY_POINTER, TRUE, nullptr, nullptr, nullptr, nullptr) ==
      GDK_GRAB_SUCCESS) {
    pointer_grab_holder = this;
  }
}

// Only this window's grab is released; one that another window holds stays.
void GtkWebWindow::release_cursor_grab() {
  if (pointer_grab_holder != this || window_ == nullptr) return;
  pointer_grab_holder = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)))) gdk_seat_ungrab(seat);
}

// The position is relative to the web view area.
void GtkWebWindow::set_cursor_position(PhysicalPosition p) {
  if (!alive()) return;
  GdkDevice* pointer = pointer_of(GTK_WIDGET(window_));
  if (pointer == nullptr) return;
  // Where the window system tells no position, it moves no pointer either.
  const auto known = inner_position();
  if (!known) return;
  const PhysicalPosition origin = *known;
  const double scale = scale_factor();
  gdk_device_warp(pointer, gtk_widget_get_screen(GTK_WIDGET(window_)),
                  static_cast<int>(std::lround((origin.x + p.x) / scale)),
                  static_cast<int>(std::lround((origin.y + p.y) / scale)));
}

// An empty input shape lets clicks pass through to whatever is below.
void GtkWebWindow::set_ignore_cursor_events(bool ignore) {
  if (!alive()) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return;
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
}

// Moves and resizes are handed to the window manager from the pointer's current place, as a
// title-bar or frame drag would be.
void GtkWebWindow::begin_drag(std::optional<GdkWindowEdge> edge) {
  GdkDevice* pointer = pointer_of(GTK_WIDGET(window_));
  if (pointer == nullptr) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const guint32 time = gtk_get_current_event_time();
  if (edge) {
    gtk_window_begin_resize_drag(window_, *edge, 1, x, y, time);
  } else {
    gtk_window_begin_move_drag(window_, 1, x, y, time);
  }
}

void GtkWebWindow::start_dragging() {
  if (alive()) begin_drag(std::nullopt);
}

// Borderless resizable windows have no frame to grab: the page reports pointer moves and
// presses, and the edges of the web view act as the frame.
void GtkWebWindow::edge_mouse(bool left_button_down) {
  if (!alive() || is_decorated() || !is_resizable() || is_maximized()) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkDevice* pointer = pointer_of(GTK_WIDGET(window_));
  if (gdk_window == nullptr || pointer == nullptr) return;
  double x = 0, y = 0;
  gdk_window_get_device_position_double(gdk_window, pointer, &x, &y, nullptr);
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const Edge edge = hit_test_edge(x, y, width, height);
  if (edge == Edge::None) {
    if (edge_cursor_) set_view_cursor(nullptr);
    edge_cursor_ = false;
    return;
  }
  set_view_cursor(std::string(edge_cursor_name(edge)).c_str());
  edge_cursor_ = true;
  if (left_button_down) begin_drag(to_gdk_edge(edge));
}

}  // namespace wenk::platform::gtk
