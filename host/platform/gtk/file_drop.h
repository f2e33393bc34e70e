// Files dragged onto a web view become file-drop events instead of a navigation.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace wenk::platform::gtk {

// Takes over drags that carry a URI list (files); other drags stay with the page.
class FileDrop {
 public:
  // events must outlive this object.
  FileDrop(GtkWidget* view, const WindowEvents& events);
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

 private:
  void motion(GdkDragContext* context, guint time);
  void leave(GdkDragContext* context);
  void drop(GdkDragContext* context, guint time);
  void data(GdkDragContext* context, GtkSelectionData* selection, guint time);
  void leave_settled();
  void reset();

  GtkWidget* view_;
  const WindowEvents& events_;
  GdkDragContext* current_ = nullptr;  // the drag being tracked; compared, never dereferenced
  bool hovering_ = false;
  bool dropping_ = false;
  guint leave_source_ = 0;
};

}  // namespace wenk::platform::gtk
