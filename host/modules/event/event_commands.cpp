/*
 * Turns a page's JSON message into a ListenCommand, UnlistenCommand or EmitCommand.
 * decode_event_command gives the message and the kVariants table to the shared decoder, and the
 * table pairs each value of the "cmd" key with the function that builds that command. These
 * functions read their fields through an ObjectReader and throw at the first one they reject, so a
 * caller gets a complete command or an exception.
 */
#include "modules/event/event_commands.h"

#include "common/text/json_decode.h"
#include "common/text/name_rule.h"

namespace wenk::modules::event {
namespace {

using decode::ObjectReader;
using Json = nlohmann::json;

constexpr std::string_view kTag = "cmd";
constexpr std::string_view kExpected = "internally tagged enum EventCmd";

std::string event_name(const ObjectReader& reader) {
  auto name = reader.required<std::string>("event");
  if (!is_valid_name(name)) decode::fail(std::string(kBadEventNameText));
  return name;
}

std::optional<std::string> window_label(const ObjectReader& reader) {
  // An absent label skips the name rule and stays empty, which is different from a label that is
  // present but malformed.
  auto label = reader.optional<std::string>("windowLabel");
  if (label && !is_valid_name(*label)) decode::fail(std::string(kBadWindowLabelText));
  return label;
}

EventCommand listen(const Json* message) {
  ObjectReader reader(*message, "struct variant EventCmd::Listen", kTag);
  ListenCommand command;
  command.event = event_name(reader);
  command.window_label = window_label(reader);
  command.handler = reader.required<std::uint64_t>("handler");
  return command;
}

EventCommand unlisten(const Json* message) {
  ObjectReader reader(*message, "struct variant EventCmd::Unlisten", kTag);
  UnlistenCommand command;
  command.event = event_name(reader);
  command.event_id = reader.required<std::uint32_t>("eventId");
  return command;
}

EventCommand emit(const Json* message) {
  ObjectReader reader(*message, "struct variant EventCmd::Emit", kTag);
  EmitCommand command;
  command.event = event_name(reader);
  command.window_label = window_label(reader);
  // Copied, so that the command owns its payload and does not depend on how long the message
  // lives.
  if (const Json* payload = reader.find("payload")) command.payload = *payload;
  return command;
}

const decode::Variant<EventCommand> kVariants[] = {
    {"listen", listen},
    {"unlisten", unlisten},
    {"emit", emit},
};

}  // namespace

EventCommand decode_event_command(const Json& message) {
  return decode::decode_internally_tagged<EventCommand>(message, kTag, kVariants, kExpected);
}

}  // namespace wenk::modules::event
