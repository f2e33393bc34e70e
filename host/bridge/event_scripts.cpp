/*
 * Renders the event and window list scripts by filling named placeholders in page script files.
 * Values are turned into script literals here first, and the registry and delivery function names
 * come from shared helpers, so registration and unregistration address the same page registry.
 */
#include "bridge/event_scripts.h"

#include "bridge/page_scripts.h"

namespace wenk::bridge {
namespace {

std::string fill(std::string_view file, const TemplateValues& values) {
  return fill_template(page_script_file(file), values);
}

// An absent value becomes the bare word null, while a present text "null" is still quoted and
// stays a string. The caller picks the quoting style through `quote`.
std::string optional_string(const std::optional<std::string>& text, std::string (*quote)(std::string_view)) {
  return text ? quote(*text) : std::string("null");
}

}  // namespace

std::string metadata_update_script(const std::vector<std::string>& labels) {
  return fill("host/metadata_update.js", {{"WINDOW_LABELS", js_literal(labels)}});
}

std::string metadata_removal_script(std::string_view label) {
  return fill("host/metadata_remove.js", {{"LABEL", js_string(label)}});
}

std::string event_delivery_script(std::string_view event, const std::optional<std::string>& source,
                                  const nlohmann::json& payload) {
  // A discarded JSON value, which the library yields for a failed non-throwing parse, has no valid
  // JSON text, so it is sent as null.
  return fill("host/emit.js", {
                                  {"DELIVERY_FUNCTION", js_string(delivery_function_name())},
                                  {"EVENT", js_string(event)},
                                  {"SOURCE_LABEL", optional_string(source, js_string)},
                                  {"PAYLOAD", payload.is_discarded() ? std::string("null") : js_literal(payload)},
                              });
}

std::string listener_registration_script(std::string_view event, const std::optional<std::string>& window_label,
                                         std::uint32_t listener_id, std::uint64_t handler) {
  // The id is written as a bare number but the handler as a quoted name: handler 42 becomes the
  // string "_42".
  return fill("host/listen.js", {
                                    {"LISTENER_REGISTRY", js_string(listener_registry_name())},
                                    {"EVENT", js_string(event)},
                                    {"WINDOW_LABEL", optional_string(window_label, js_single_quoted)},
                                    {"LISTENER_ID", std::to_string(listener_id)},
                                    {"HANDLER", js_string("_" + std::to_string(handler))},
                                });
}

// The id must be written as a number here too, matching the form used at registration.
std::string listener_unregistration_script(std::string_view event, std::uint32_t listener_id) {
  return fill("host/unlisten.js", {
                                      {"LISTENER_REGISTRY", js_string(listener_registry_name())},
                                      {"EVENT", js_string(event)},
                                      {"LISTENER_ID", std::to_string(listener_id)},
                                  });
}

}  // namespace wenk::bridge
