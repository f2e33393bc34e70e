/*
 * Tracks one file drag at a time over a widget and reports it as hover, drop or cancel. The first
 * motion of a drag requests its URI list, and the reply in data() raises the hover event. A drop
 * requests the list again, and that reply finishes the drag and raises the drop event. A leave is
 * judged only in a later idle callback, because a drop may follow it directly.
 */
#include "platform/gtk/file_drop.h"

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/signal_glue.h"

namespace wenk::platform::gtk {
namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// Looks only at the offered types, because the paths themselves arrive later, in data().
bool carries_files(GdkDragContext* context) {
  for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next) {
    if (GDK_POINTER_TO_ATOM(item->data) == uri_list()) return true;
  }
  return false;
}

// URIs that do not convert to a local file name are skipped, so the result may be shorter than the
// dragged list, or empty.
std::vector<std::string> paths_of(GtkSelectionData* selection) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)}) paths.emplace_back(path.get());
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

FileDrop::FileDrop(GtkWidget* view, const WindowEvents& events) : view_(view), events_(events) {
  // Drags without files stay with the engine; those with files are answered here only.
  connect(view_, "drag-motion", this,
          [](FileDrop& self, GtkWidget*, GdkDragContext* context, gint, gint, guint time) {
            if (!carries_files(context)) return false;
            self.motion(context, time);
            return true;
          });
  connect(view_, "drag-leave", this, [](FileDrop& self, GtkWidget* widget, GdkDragContext* context, guint) {
    // A leave has no return value to claim it with, so the emission is stopped by name, and only
    // for the tracked drag.
    if (context != self.current_) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    self.leave(context);
  });
  connect(view_, "drag-drop", this, [](FileDrop& self, GtkWidget*, GdkDragContext* context, gint, gint, guint time) {
    if (!carries_files(context)) return false;
    self.drop(context, time);
    return true;
  });
  connect(view_, "drag-data-received", this,
          [](FileDrop& self, GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
             guint, guint time) {
            if (context != self.current_) return;
            g_signal_stop_emission_by_name(widget, "drag-data-received");
            self.data(context, selection, time);
          });
}

FileDrop::~FileDrop() {
  // The idle callback holds a bare pointer to this object and must not outlive it.
  if (leave_source_ != 0) g_source_remove(leave_source_);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void FileDrop::motion(GdkDragContext* context, guint time) {
  if (leave_source_ != 0) {  // left and came back: still the same drag
    g_source_remove(leave_source_);
    leave_source_ = 0;
  }
  if (context != current_) {
    reset();
    current_ = context;
    gtk_drag_get_data(view_, context, uri_list(), time);  // answered in data()
  }
  // Returning true from drag-motion obliges the handler to set a status, so every motion does, not
  // just the first.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
}

// The toolkit reports a leave right before every drop, so a leave only counts as a
// cancellation when no drop follows it.
void FileDrop::leave(GdkDragContext*) {
  if (leave_source_ != 0) return;
  leave_source_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* drop = static_cast<FileDrop*>(self);
        // The source ends with this call; a stale id would later be removed a second time.
        drop->leave_source_ = 0;
        drop->leave_settled();
        return G_SOURCE_REMOVE;
      },
      this);
}

void FileDrop::leave_settled() {
  // A drop is still waiting for its data. If that data has already arrived, reset() has cleared
  // hovering_, so no cancellation follows either.
  if (dropping_) return;
  const bool was_hovering = hovering_;
  reset();
  if (was_hovering && events_.on_file_drop_cancelled) events_.on_file_drop_cancelled();
}

void FileDrop::drop(GdkDragContext* context, guint time) {
  if (context != current_) reset();
  current_ = context;
  // Set before the request, since data() tells a drop's reply from a hover's by this flag.
  dropping_ = true;
  gtk_drag_get_data(view_, context, uri_list(), time);
}

void FileDrop::data(GdkDragContext* context, GtkSelectionData* selection, guint time) {
  std::vector<std::string> paths = paths_of(selection);
  if (dropping_) {
    // Success, but without asking the source to delete its files: the drag was accepted as a copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
    reset();
    if (events_.on_file_drop) events_.on_file_drop(paths);
  } else if (!hovering_) {
    // Further replies during the same hover are ignored, so one drag raises one hover event.
    hovering_ = true;
    if (events_.on_file_drop_hover) events_.on_file_drop_hover(paths);
  }
}

void FileDrop::reset() {
  current_ = nullptr;
  hovering_ = false;
  dropping_ = false;
}

}  // namespace wenk::platform::gtk
