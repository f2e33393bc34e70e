// The Dialog module message: {cmd: "openDialog" | "saveDialog", options} and
// {cmd: "messageDialog" | "askDialog" | "confirmDialog", title, message, type, button labels}.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace wenk::modules::dialog {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  std::vector<DialogFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
  bool recursive = false;  // grant whole folder trees, not only their direct entries
  std::optional<std::string> title;
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
  std::optional<std::string> default_path;
};

struct OpenDialog {
  OpenDialogOptions options;
};
struct SaveDialog {
  SaveDialogOptions options;
};

enum class MessageCommand { Message, Ask, Confirm };
struct MessageDialog {
  MessageCommand command = MessageCommand::Message;
  std::optional<std::string> title;
  std::string message;
  std::optional<std::string> type;
  std::optional<std::string> button_label;                  // messageDialog
  std::optional<std::array<std::string, 2>> button_labels;  // askDialog, confirmDialog: accept first
};

using DialogMessage = std::variant<OpenDialog, SaveDialog, MessageDialog>;

// Throws decode::DecodeError with the decoder's text ("missing field `extensions`", ...).
DialogMessage decode_dialog_message(const nlohmann::json& message);

// The icon a dialog kind selects: "warning" and "error" in any case; everything else informs.
platform::MessageKind message_kind(const std::optional<std::string>& type);

}  // namespace wenk::modules::dialog
