// File dialogs (GtkFileChooserNative: the desktop portal inside a sandbox or when asked for
// with GTK_USE_PORTAL=1, GTK's own dialog otherwise) and message boxes (GtkMessageDialog).
//
// Each is shown without a nested main loop and answers from its "response" signal. Closing
// the parent window first closes the dialog and drops its answer.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/platform.h"

namespace wenk::platform::gtk {

class GtkDialogs final : public Dialogs {
 public:
  // The toplevel of an open window of this program, or null when it is gone.
  using ParentOf = std::function<GtkWindow*(WindowId)>;
  explicit GtkDialogs(ParentOf parent_of) : parent_of_(std::move(parent_of)) {}

  // User-interface thread only.
  void choose_files(WindowId parent, const FileDialog& dialog, Picked done) override;
  void show_message(WindowId parent, const MessageBox& box, std::function<void(bool)> done) override;

 private:
  ParentOf parent_of_;
};

}  // namespace wenk::platform::gtk
