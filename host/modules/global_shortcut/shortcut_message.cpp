/*
 * Decodes a JSON message into one of five structs held in a variant, choosing the decoder by the
 * "cmd" member. Shortcut texts are taken as plain strings, so a text that names no valid key still
 * decodes and is not refused here.
 */
#include "modules/global_shortcut/shortcut_message.h"

#include "common/text/json_decode.h"

namespace wenk::modules::global_shortcut {
namespace {

using decode::ObjectReader;
using Json = nlohmann::json;

// Shared by the dispatcher and the readers, so both name the same member as the tag.
constexpr std::string_view kTag = "cmd";

ShortcutMessage register_one(const Json* message) {
  ObjectReader reader(*message, "struct variant GlobalShortcutApi::Register", kTag);
  // Braces evaluate from left to right, so a message lacking both members is reported for
  // `shortcut` first.
  return Register{reader.required<std::string>("shortcut"), reader.required<std::uint32_t>("handler")};
}

ShortcutMessage register_all(const Json* message) {
  ObjectReader reader(*message, "struct variant GlobalShortcutApi::RegisterAll", kTag);
  return RegisterAll{reader.required<std::vector<std::string>>("shortcuts"), reader.required<std::uint32_t>("handler")};
}

ShortcutMessage unregister(const Json* message) {
  ObjectReader reader(*message, "struct variant GlobalShortcutApi::Unregister", kTag);
  return Unregister{reader.required<std::string>("shortcut")};
}

// Reads nothing from the message, so other members beside the tag are not examined here.
ShortcutMessage unregister_all(const Json*) { return UnregisterAll{}; }

ShortcutMessage is_registered(const Json* message) {
  ObjectReader reader(*message, "struct variant GlobalShortcutApi::IsRegistered", kTag);
  return IsRegistered{reader.required<std::string>("shortcut")};
}

// A new command needs a row here as well as its alternative in ShortcutMessage.
const decode::Variant<ShortcutMessage> kVariants[] = {
    {"register", register_one},       {"registerAll", register_all},   {"unregister", unregister},
    {"unregisterAll", unregister_all}, {"isRegistered", is_registered},
};

}  // namespace

ShortcutMessage decode_shortcut_message(const Json& message) {
  return decode::decode_internally_tagged<ShortcutMessage>(message, kTag, kVariants,
                                                           "internally tagged enum GlobalShortcutApi");
}

}  // namespace wenk::modules::global_shortcut
