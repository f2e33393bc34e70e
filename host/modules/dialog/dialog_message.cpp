/*
 * Decodes dialog messages from JSON into the variant that the dialog module acts on. The first
 * half teaches the shared decoder the option types; the second half has one function per command,
 * listed in a table from which the "cmd" member picks. Each function reads its members through an
 * ObjectReader, and a member of the wrong shape ends the decoding with an error.
 */
#include "modules/dialog/dialog_message.h"

#include "common/text/ascii.h"
#include "common/text/json_decode.h"

namespace wenk::decode {

using modules::dialog::DialogFilter;
using modules::dialog::OpenDialogOptions;
using modules::dialog::SaveDialogOptions;

// A path member: any string.
struct PathText {
  // A type of its own rather than a plain string, so that a wrong value is reported as "path
  // string" expected. It is unwrapped again in path_member.
  std::string text;
};
template <>
struct Decoder<PathText> {
  static constexpr std::string_view expected = "path string";
  static PathText decode(const Json& value) {
    if (!value.is_string()) fail_invalid_type(value, expected);
    return {value.get<std::string>()};
  }
};

// Reads a pair of button labels. The length is checked before the elements are touched, so ["Yes"]
// fails with "invalid length 1, expected a tuple of size 2", and indexing below stays in range.
template <>
struct Decoder<std::array<std::string, 2>> {
  static constexpr std::string_view expected = "a tuple of size 2";
  static std::array<std::string, 2> decode(const Json& value) {
    if (!value.is_array()) fail_invalid_type(value, expected);
    if (value.size() != 2) {
      fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(expected));
    }
    return {Decoder<std::string>::decode(value[0]), Decoder<std::string>::decode(value[1])};
  }
};

// This specialization has to stand before the option decoders below, which use it through
// std::vector<DialogFilter>.
template <>
struct Decoder<DialogFilter> {
  static constexpr std::string_view expected = "struct DialogFilter";
  static DialogFilter decode(const Json& value) {
    ObjectReader reader(value, expected);
    // Braces evaluate left to right, so with both members missing it is "name" that gets reported.
    return {reader.required<std::string>("name"), reader.required<std::vector<std::string>>("extensions")};
  }
};

inline std::optional<std::string> path_member(const ObjectReader& reader, std::string_view name) {
  auto path = reader.optional<PathText>(name);
  return path ? std::optional<std::string>(std::move(path->text)) : std::nullopt;
}

template <>
struct Decoder<OpenDialogOptions> {
  static constexpr std::string_view expected = "struct OpenDialogOptions";
  static OpenDialogOptions decode(const Json& value) {
    ObjectReader reader(value, expected);
    OpenDialogOptions options;
    // Nothing in these options is required: an empty object decodes to a single-file dialog
    // without filters, title or default path.
    options.filters = reader.value_or<std::vector<DialogFilter>>("filters", {});
    options.multiple = reader.value_or<bool>("multiple", false);
    options.directory = reader.value_or<bool>("directory", false);
    options.default_path = path_member(reader, "defaultPath");
    options.recursive = reader.value_or<bool>("recursive", false);
    options.title = reader.optional<std::string>("title");
    return options;
  }
};

template <>
struct Decoder<SaveDialogOptions> {
  static constexpr std::string_view expected = "struct SaveDialogOptions";
  static SaveDialogOptions decode(const Json& value) {
    ObjectReader reader(value, expected);
    SaveDialogOptions options;
    options.title = reader.optional<std::string>("title");
    options.filters = reader.value_or<std::vector<DialogFilter>>("filters", {});
    options.default_path = path_member(reader, "defaultPath");
    return options;
  }
};

}  // namespace wenk::decode

namespace wenk::modules::dialog {
namespace {

using decode::ObjectReader;
using Json = nlohmann::json;

constexpr std::string_view kTag = "cmd";

DialogMessage open(const Json* message) {
  ObjectReader reader(*message, "struct variant DialogApi::OpenDialog", kTag);
  // The "options" member itself is required, even though an empty object is enough for it.
  return OpenDialog{reader.required<OpenDialogOptions>("options")};
}

DialogMessage save(const Json* message) {
  ObjectReader reader(*message, "struct variant DialogApi::SaveDialog", kTag);
  return SaveDialog{reader.required<SaveDialogOptions>("options")};
}

// Reads the members that the three message commands share; only "message" is required. The button
// members differ by command and are left to the callers.
MessageDialog message_fields(const ObjectReader& reader, MessageCommand command) {
  MessageDialog dialog;
  dialog.command = command;
  dialog.title = reader.optional<std::string>("title");
  dialog.message = reader.required<std::string>("message");
  dialog.type = reader.optional<std::string>("type");
  return dialog;
}

DialogMessage message(const Json* json) {
  ObjectReader reader(*json, "struct variant DialogApi::MessageDialog", kTag);
  MessageDialog dialog = message_fields(reader, MessageCommand::Message);
  dialog.button_label = reader.optional<std::string>("buttonLabel");
  return dialog;
}

// Ask and confirm differ only in the command stored and in the type name used for errors, so both
// come through here. They read "buttonLabels", a pair, where messageDialog reads the single
// "buttonLabel".
DialogMessage two_buttons(const Json* json, MessageCommand command, std::string_view expected) {
  ObjectReader reader(*json, expected, kTag);
  MessageDialog dialog = message_fields(reader, command);
  dialog.button_labels = reader.optional<std::array<std::string, 2>>("buttonLabels");
  return dialog;
}

DialogMessage ask(const Json* json) { return two_buttons(json, MessageCommand::Ask, "struct variant DialogApi::AskDialog"); }
DialogMessage confirm(const Json* json) {
  return two_buttons(json, MessageCommand::Confirm, "struct variant DialogApi::ConfirmDialog");
}

// The names here are the values accepted in "cmd"; a new command needs a row as well as a
// function.
const decode::Variant<DialogMessage> kVariants[] = {
    {"openDialog", open},       {"saveDialog", save},         {"messageDialog", message},
    {"askDialog", ask},         {"confirmDialog", confirm},
};

}  // namespace

DialogMessage decode_dialog_message(const Json& message) {
  return decode::decode_internally_tagged<DialogMessage>(message, kTag, kVariants, "internally tagged enum DialogApi");
}

// The type is kept as free text while decoding, so an unknown word such as "question" is not an
// error and ends up as Info, just like a missing type. "WARNING" is lowered first and gives
// Warning.
platform::MessageKind message_kind(const std::optional<std::string>& type) {
  if (!type) return platform::MessageKind::Info;
  const std::string lower = ascii_lower(*type);
  if (lower == "warning") return platform::MessageKind::Warning;
  if (lower == "error") return platform::MessageKind::Error;
  return platform::MessageKind::Info;
}

}  // namespace wenk::modules::dialog
