/*
 * Turns a clipboard message into one of two variant types: the "cmd" member picks a row of the
 * table, and that row's function reads the "data" member.
 */
#include "modules/clipboard/clipboard_message.h"

#include "common/text/json_decode.h"

namespace wenk::modules::clipboard {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kContent = "data";

ClipboardMessage write_text(const Json* data) { return WriteText{decode::content_as<std::string>(data, kContent)}; }

// A command without content: its `data` is absent or null.
ClipboardMessage read_text(const Json* data) {
  // The pointer is null when the member is absent, so it is tested first; {cmd: "readText", data:
  // 5} fails here as not being a unit.
  if (data != nullptr && !data->is_null()) decode::fail_invalid_type(*data, "unit");
  return ReadText{};
}

const decode::Variant<ClipboardMessage> kVariants[] = {
    {"writeText", write_text},
    {"readText", read_text},
};

}  // namespace

ClipboardMessage decode_clipboard_message(const Json& message) {
  return decode::decode_adjacently_tagged<ClipboardMessage>(message, "cmd", kContent, kVariants,
                                                            "adjacently tagged enum ClipboardApi");
}

}  // namespace wenk::modules::clipboard
