#include "modules/window/window_message.h"

#include "bridge/doc_links.h"
#include "common/json_decode.h"
#include "settings/window_config_decode.h"

namespace wenk::modules::window {
namespace {

using decode::ObjectReader;
using Json = nlohmann::json;

constexpr std::string_view kUnknownVariant = "unknown variant `";
constexpr std::string_view kModuleName = "Window";

WindowMessage create_webview(const Json* data) {
  if (!data) decode::fail_missing_field("data");
  ObjectReader reader(*data, "struct CreateWebviewData");
  const Json* options = reader.find("options");
  if (!options) decode::fail_missing_field("options");
  return CreateWebview{decode_window_config(*options)};
}

WindowMessage manage(const Json* data) {
  if (!data) decode::fail_missing_field("data");
  ObjectReader reader(*data, "struct ManageData");
  Manage message;
  message.label = reader.optional<std::string>("label");
  const Json* command = reader.find("cmd");
  if (!command) decode::fail_missing_field("cmd");
  message.command = decode_manager_command(*command);
  return message;
}

const decode::Variant<WindowMessage> kVariants[] = {
    {"createWebview", create_webview},
    {"manage", manage},
};

// The name between the first two back-quotes of an unknown-variant text.
std::optional<std::string_view> unknown_variant_name(std::string_view text) {
  if (text.substr(0, kUnknownVariant.size()) != kUnknownVariant) return std::nullopt;
  const auto rest = text.substr(kUnknownVariant.size());
  const auto end = rest.find('`');
  if (end == std::string_view::npos) return std::nullopt;
  return rest.substr(0, end);
}

}  // namespace

std::string not_allowed_text() { return "'window' not in the allowlist (" + std::string(bridge::kAllowlistDocs) + ")"; }

WindowMessage decode_window_message(const Json& message) {
  try {
    return decode::decode_adjacently_tagged<WindowMessage>(message, "cmd", "data", kVariants,
                                                           "adjacently tagged enum WindowMessage");
  } catch (const bridge::DecodeError& error) {
    const auto name = unknown_variant_name(error.what());
    // An unknown name equal to the module name keeps the bridge's module-not-enabled answer.
    if (name && *name != kModuleName) throw bridge::DecodeError(not_allowed_text());
    throw;
  }
}

}  // namespace wenk::modules::window
