#include "modules/window/window_message.h"

#include "common/text/json_decode.h"
#include "settings/window_config_decode.h"

namespace wenk::modules::window {
namespace {

using decode::ObjectReader;
using Json = nlohmann::json;

WindowMessage create_webview(const Json* data) {
  ObjectReader reader(decode::present(data, "data"), "struct CreateWebviewData");
  return CreateWebview{decode_window_config(reader.member("options"))};
}

WindowMessage manage(const Json* data) {
  ObjectReader reader(decode::present(data, "data"), "struct ManageData");
  Manage message;
  message.label = reader.optional<std::string>("label");
  message.command = decode_manager_command(reader.member("cmd"));
  return message;
}

const decode::Variant<WindowMessage> kVariants[] = {
    {"createWebview", create_webview},
    {"manage", manage},
};

}  // namespace

// Unknown names reach the page as the Window module's not-allowed text; the dispatcher words
// that (bridge/module_call.h), as it words every module's decoder failures.
WindowMessage decode_window_message(const Json& message) {
  return decode::decode_adjacently_tagged<WindowMessage>(message, "cmd", "data", kVariants,
                                                         "adjacently tagged enum WindowMessage");
}

}  // namespace wenk::modules::window
