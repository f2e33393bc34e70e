/*
 * Runs file and message dialogs for pages and answers with the outcome. The handler decodes the
 * message, and std::visit picks the task_for overload that turns it into a task. File dialogs go
 * through show_file_dialog, which decides the thread for the setup, and then through choose, which
 * shows the dialog, grants access to the picks and only then answers. Message boxes go straight to
 * the user-interface thread. All tasks share one const copy of the dependencies, which also keeps
 * it alive while a dialog is open.
 */
#include "modules/dialog/dialog_module.h"

#include <memory>

#include "common/text/text_decode.h"
#include "modules/dialog/default_path.h"
#include "modules/dialog/dialog_message.h"

namespace wenk::modules::dialog {
namespace {

using Json = nlohmann::json;
using platform::FileDialogMode;

struct Shared {
  DialogModuleDeps deps;
};

platform::FileDialogMode open_mode(const OpenDialogOptions& options) {
  if (options.directory) return options.multiple ? FileDialogMode::OpenFolders : FileDialogMode::OpenFolder;
  return options.multiple ? FileDialogMode::OpenFiles : FileDialogMode::OpenFile;
}

// Asks the file system about the default path (see show_file_dialog for where this runs).
platform::FileDialog file_dialog(FileDialogMode mode, const std::optional<std::string>& title,
                                 const std::vector<DialogFilter>& filters,
                                 const std::optional<std::string>& default_path) {
  platform::FileDialog dialog;
  dialog.mode = mode;
  dialog.title = title;
  for (const auto& filter : filters) dialog.filters.push_back({filter.name, filter.extensions});
  if (default_path) {
    StartLocation start = start_location(*default_path);
    dialog.folder = std::move(start.folder);
    dialog.file_name = std::move(start.file_name);
  }
  return dialog;
}

// A name the page could not be given: refused before anything is granted.
std::optional<std::string> unreadable_pick(const std::vector<std::string>& paths) {
  // One bad name refuses the whole pick: with two files chosen and one ill-formed, neither is
  // granted. The names have to be UTF-8 because they go into a JSON answer.
  for (const auto& path : paths) {
    if (!is_valid_utf8(path)) return "path contains invalid UTF-8 characters";
  }
  return std::nullopt;
}

enum class Grant { File, Directory, DirectoryTree };

// Shows the dialog (every dialog task runs on the user-interface thread); the picks are granted
// there before the answer.
void choose(std::shared_ptr<const Shared> shared, bridge::WindowId window, const platform::FileDialog& dialog,
            Grant grant, bool many, bridge::Answer answer) {
  shared->deps.platform.dialogs().choose_files(
      window, dialog, [shared, grant, many, answer](std::optional<std::vector<std::string>> paths) {
        // No list and an empty list both answer null, which is not an error; the check also makes
        // front() below valid.
        if (!paths || paths->empty()) return answer.ok(nullptr);
        if (auto refused = unreadable_pick(*paths)) return answer.fail(*refused);
        // Granting comes before the answer, so the page never holds a path whose access is still
        // to be granted.
        for (const auto& path : *paths) {
          if (grant == Grant::File) {
            shared->deps.scopes.grant_file(path);
          } else {
            shared->deps.scopes.grant_directory(path, grant == Grant::DirectoryTree);
          }
        }
        // The shape follows what was asked, not how many were picked: one file from a multiple
        // dialog is still an array of one, while a single dialog gives a bare string.
        answer.ok(many ? Json(*paths) : Json(paths->front()));
      });
}

// A dialog with a default path is set up on a worker (the path is the page's: asking the file
// system about it may block) and then shown on the user-interface thread; one without shows at once.
template <typename Options>
bridge::ModuleTask show_file_dialog(std::shared_ptr<const Shared> shared, bridge::WindowId window, FileDialogMode mode,
                                    const Options& options, Grant grant, bool many) {
  // The options are copied because they belong to the caller's message, which is gone by the time
  // the task runs.
  auto set_up = [mode, title = options.title, filters = options.filters, default_path = options.default_path] {
    return file_dialog(mode, title, filters, default_path);
  };
  if (!options.default_path) {
    return bridge::on_ui_thread([shared, window, set_up, grant, many](bridge::Answer answer) {
      choose(shared, window, set_up(), grant, many, answer);
    });
  }
  return bridge::on_worker([shared, window, set_up, grant, many](bridge::Answer answer) {
    // The capture initializer calls set_up() here on the worker, before anything is posted.
    // Calling it inside the posted body instead would move the file system query onto the
    // user-interface thread.
    shared->deps.platform.post_main([shared, window, dialog = set_up(), grant, many, answer] {
      choose(shared, window, dialog, grant, many, answer);
    });
  });
}

bridge::ModuleTask task_for(std::shared_ptr<const Shared> shared, const bridge::CallContext& caller, OpenDialog m) {
  const auto& options = m.options;
  // "recursive" counts only together with "directory": files give File, a folder gives Directory,
  // and a folder with recursive gives DirectoryTree.
  const Grant grant = !options.directory ? Grant::File : options.recursive ? Grant::DirectoryTree : Grant::Directory;
  return show_file_dialog(std::move(shared), caller.window, open_mode(options), options, grant, options.multiple);
}

bridge::ModuleTask task_for(std::shared_ptr<const Shared> shared, const bridge::CallContext& caller, SaveDialog m) {
  return show_file_dialog(std::move(shared), caller.window, FileDialogMode::Save, m.options, Grant::File, false);
}

platform::MessageBox message_box(const MessageDialog& m, const std::string& product_name) {
  platform::MessageBox box;
  // Only a missing title falls back to the product name; an empty string from the page is kept.
  box.title = m.title.value_or(product_name);
  box.message = m.message;
  box.kind = message_kind(m.type);
  switch (m.command) {
    case MessageCommand::Message:
      box.buttons = platform::MessageButtons::Ok;
      if (m.button_label) box.labels = {*m.button_label};
      break;
    case MessageCommand::Ask:
    case MessageCommand::Confirm:
      box.buttons = m.command == MessageCommand::Ask ? platform::MessageButtons::YesNo : platform::MessageButtons::OkCancel;
      // The order is kept from the message, accepting label first. Without labels the box's own
      // are left untouched.
      if (m.button_labels) box.labels = {(*m.button_labels)[0], (*m.button_labels)[1]};
      break;
  }
  return box;
}

bridge::ModuleTask task_for(std::shared_ptr<const Shared> shared, const bridge::CallContext& caller, MessageDialog m) {
  return bridge::on_ui_thread(
      [shared, window = caller.window, box = message_box(m, shared->deps.product_name)](bridge::Answer answer) {
        // All three commands answer with a boolean, messageDialog included.
        shared->deps.platform.dialogs().show_message(window, box, [answer](bool accepted) { answer.ok(accepted); });
      });
}

}  // namespace

void register_dialog_module(bridge::Router& router, DialogModuleDeps deps) {
  auto shared = std::make_shared<const Shared>(Shared{std::move(deps)});
  router.set_module("Dialog", [shared](const bridge::CallContext& caller, const Json& message) {
    return std::visit([&](auto decoded) { return task_for(shared, caller, std::move(decoded)); },
                      decode_dialog_message(message));
  });
}

}  // namespace wenk::modules::dialog
