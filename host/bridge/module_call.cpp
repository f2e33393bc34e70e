/*
 * Picks the registered decoder for a module call by the payload's `module` tag, hands it the
 * `message` record, and words decode failures for the page.
 */
#include "bridge/module_call.h"

#include "bridge/doc_links.h"
#include "common/text/json_decode.h"

namespace wenk::bridge {

ModuleTask decode_module_call(const Router& router, const CallContext& call, const Json& payload) {
  const std::string module = decode::read_tag(payload, "module", kModuleNames, "adjacently tagged enum Module");
  const Json& message = decode::member(payload, "message");
  const auto& decoders = router.modules();
  // A name registered with an empty function counts as unregistered, because calling an empty
  // std::function would throw std::bad_function_call instead of a decode error.
  if (auto it = decoders.find(module); it != decoders.end() && it->second) return it->second(call, message);
  // Registered modules bring their commands; an unregistered one has none.
  decode::read_tag(message, "cmd", {}, "internally tagged enum " + module + "Api");
  decode::fail_unknown_variant("", {});
}

std::string window_not_allowed_text() { return "'window' not in the allowlist (" + std::string(kAllowlistDocs) + ")"; }

std::string module_failure_text(std::string_view module, const decode::DecodeError& error) {
  if (const std::string* name = error.unknown_variant()) {
    // Tested before the Window case, so the unknown name "Window" in module "Window" gets the
    // not-enabled text.
    if (*name == module) {
      return "The `" + std::string(module) + "` module is not enabled. You must enable one of its APIs in the allowlist.";
    }
    if (module == "Window") return window_not_allowed_text();
  }
  return error.what();
}

}  // namespace wenk::bridge
