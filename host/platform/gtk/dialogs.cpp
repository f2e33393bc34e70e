/*
 * Shows file dialogs and message boxes over a parent window without blocking the caller. Each
 * request looks up its parent, builds the GTK dialog and puts it with the callback in a small heap
 * record, which the signal handlers receive. The record ends by one of two routes: a response,
 * which calls back with the answer, or the parent's destruction, which drops the callback
 * uncalled. Both go through end(), which deletes the record, so whatever is still needed must be
 * taken out of it first.
 */
#include "platform/gtk/dialogs.h"

#include <cassert>
#include <string>
#include <utility>

#include "platform/gtk/filter_pattern.h"
#include "platform/gtk/signal_glue.h"
#include "platform/gtk/ui_thread.h"

namespace wenk::platform::gtk {
namespace {

// Stock labels, translated by the toolkit's own catalogue.
const char* toolkit_label(const char* label) { return g_dgettext("gtk30", label); }

// ---- file dialogs ---------------------------------------------------------------------------

struct ModeSetUp {
  GtkFileChooserAction action;
  bool multiple;
  const char* title;  // when the page names none
};

ModeSetUp set_up(FileDialogMode mode) {
  switch (mode) {
    case FileDialogMode::OpenFiles:
      return {GTK_FILE_CHOOSER_ACTION_OPEN, true, "Open Files"};
    case FileDialogMode::OpenFolder:
      return {GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, "Select Folder"};
    case FileDialogMode::OpenFolders:
      return {GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, true, "Select Folders"};
    case FileDialogMode::Save:
      return {GTK_FILE_CHOOSER_ACTION_SAVE, false, "Save File"};
    case FileDialogMode::OpenFile:
      break;
  }
  // OpenFile breaks out of the switch to get here, so a value that matches no case also opens a
  // single file.
  return {GTK_FILE_CHOOSER_ACTION_OPEN, false, "Open File"};
}

// One file dialog on screen. It ends once: with the user's answer, or unanswered with its parent.
struct OpenChooser {
  GtkFileChooserNative* chooser = nullptr;  // our reference
  GtkWindow* parent = nullptr;
  gulong parent_destroyed = 0;
  Dialogs::Picked done;
};

// Frees the record, so neither it nor a reference to it may be used afterwards. The handlers go
// first: a signal emitted while the dialog is torn down, or later by the parent, would otherwise
// reach a deleted record. Destroying a native dialog does not release our reference, hence the
// separate unref.
void end(OpenChooser* open) {
  g_signal_handlers_disconnect_by_data(open->chooser, open);
  g_signal_handler_disconnect(open->parent, open->parent_destroyed);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(open->chooser));
  g_object_unref(open->chooser);
  delete open;
}

// Each filter gets one pattern per extension: "txt" becomes "*.[tT][xX][tT]", and "*" stays as it
// is and matches every file. A filter shows the files that match at least one of its patterns.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, filter_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

// When saving, the name is only a suggestion typed into the entry, since the file need not exist
// yet. The opening modes need a full path instead: folder "/data" and name "a.txt" select
// "/data/a.txt". Without a folder the name is passed on alone.
void set_start(GtkFileChooser* chooser, const FileDialog& dialog) {
  if (dialog.folder) gtk_file_chooser_set_current_folder(chooser, dialog.folder->c_str());
  if (!dialog.file_name) return;
  if (dialog.mode == FileDialogMode::Save) {
    gtk_file_chooser_set_current_name(chooser, dialog.file_name->c_str());
  } else {
    // Selected when it exists there; otherwise nothing is.
    const std::string path = dialog.folder ? *dialog.folder + "/" + *dialog.file_name : *dialog.file_name;
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

// ---- message boxes --------------------------------------------------------------------------

struct OpenBox {
  // The toolkit holds its own reference to a toplevel and drops it on destroy; ours keeps the
  // pointer valid until end() has finished with it.
  GtkWidget* dialog = nullptr;  // our reference
  GtkWindow* parent = nullptr;
  gulong parent_destroyed = 0;
  std::function<void(bool)> done;
};

// Same order as for file dialogs: disconnect from both objects, destroy, unref, then delete the
// record.
void end(OpenBox* open) {
  g_signal_handlers_disconnect_by_data(open->dialog, open);
  g_signal_handler_disconnect(open->parent, open->parent_destroyed);
  gtk_widget_destroy(open->dialog);
  g_object_unref(open->dialog);
  delete open;
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

struct Buttons {
  const char* accept;
  const char* reject;  // null: one button
};

// The underscores mark mnemonics, and the strings double as lookup keys for the toolkit's
// translations, so they must match its catalogue exactly.
Buttons default_buttons(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::OkCancel:
      return {"_OK", "_Cancel"};
    case MessageButtons::YesNo:
      return {"_Yes", "_No"};
    case MessageButtons::Ok:
      break;
  }
  return {"_OK", nullptr};
}

// A page's label is shown as written (no mnemonic underscores); the defaults are the toolkit's.
GtkWidget* add_button(GtkDialog* dialog, const std::vector<std::string>& labels, std::size_t index,
                      const char* fallback, gint response) {
  // Labels are matched by position, 0 accepting and 1 rejecting, and a missing one falls back by
  // itself: YesNo with the single label "Keep" shows the toolkit's No beside "Keep".
  if (index < labels.size()) {
    GtkWidget* button = gtk_button_new_with_label(labels[index].c_str());
    gtk_widget_set_can_default(button, TRUE);
    gtk_widget_show(button);
    gtk_dialog_add_action_widget(dialog, button, response);
    return button;
  }
  return gtk_dialog_add_button(dialog, toolkit_label(fallback), response);
}

}  // namespace

void GtkDialogs::choose_files(WindowId parent_id, const FileDialog& dialog, Picked done) {
  assert(on_ui_thread());
  GtkWindow* parent = parent_of_(parent_id);
  // The callback is dropped uncalled here, just as when the parent closes later.
  if (parent == nullptr) return;  // the window closed before its dialog could open
  const ModeSetUp mode = set_up(dialog.mode);
  const char* title = dialog.title ? dialog.title->c_str() : mode.title;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, parent, mode.action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, mode.multiple);
  // The answer is a list of file system paths, so places that have none are not offered.
  gtk_file_chooser_set_local_only(files, TRUE);
  if (dialog.mode == FileDialogMode::Save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  add_filters(files, dialog.filters);
  set_start(files, dialog);

  // The record must exist before the handlers that receive it, so parent_destroyed starts at 0 and
  // is filled in once the parent's handler is connected, before the dialog is shown.
  auto* open = new OpenChooser{chooser, parent, 0, std::move(done)};
  connect(chooser, "response", open, [](OpenChooser& answered, GtkNativeDialog* native, gint response) {
    // Stays empty unless the user accepts, so the callback can tell a cancelled dialog from a list
    // of paths.
    std::optional<std::vector<std::string>> picked;
    if (response == GTK_RESPONSE_ACCEPT) {
      picked.emplace();
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
      for (GSList* name = names; name != nullptr; name = name->next) {
        picked->emplace_back(static_cast<char*>(name->data));
      }
      // The list and its strings belong to the caller; the paths were copied above.
      g_slist_free_full(names, g_free);
    }
    // end() deletes the record that holds the callback, so the callback is moved out first. It
    // runs last, when nothing of this dialog is left, and may open another dialog or close the
    // parent.
    Dialogs::Picked picked_done = std::move(answered.done);
    end(&answered);
    picked_done(std::move(picked));
  });
  open->parent_destroyed = connect(parent, "destroy", open, [](OpenChooser& orphan, GtkWidget*) { end(&orphan); });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkDialogs::show_message(WindowId parent_id, const MessageBox& box, std::function<void(bool)> done) {
  assert(on_ui_thread());
  GtkWindow* parent = parent_of_(parent_id);
  if (parent == nullptr) return;
  // The text goes through "%s" so that a percent sign in a page's message is not read as a format
  // directive.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(box.kind), GTK_BUTTONS_NONE, "%s",
                                             box.message.c_str());
  g_object_ref(dialog);
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  const Buttons buttons = default_buttons(box.buttons);
  // The accepting button goes last, where this desktop puts the affirmative one.
  if (buttons.reject != nullptr) add_button(GTK_DIALOG(dialog), box.labels, 1, buttons.reject, GTK_RESPONSE_REJECT);
  // Response codes, not button positions, decide the answer, so the order of adding affects only
  // the layout. Enter activates this button, which is both the default and focused.
  GtkWidget* accept = add_button(GTK_DIALOG(dialog), box.labels, 0, buttons.accept, GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_widget_grab_focus(accept);

  auto* open = new OpenBox{dialog, parent, 0, std::move(done)};
  // Closing the box (GTK_RESPONSE_DELETE_EVENT, also Escape) is not the accepting button.
  connect(dialog, "response", open, [](OpenBox& answered, GtkDialog*, gint response) {
    // Moved out before end() deletes the record, as for file dialogs.
    auto box_done = std::move(answered.done);
    end(&answered);
    box_done(response == GTK_RESPONSE_ACCEPT);
  });
  open->parent_destroyed = connect(parent, "destroy", open, [](OpenBox& orphan, GtkWidget*) { end(&orphan); });
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace wenk::platform::gtk
