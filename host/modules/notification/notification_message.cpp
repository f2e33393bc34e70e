/*
 * Decodes a page's JSON message into one of the NotificationMessage alternatives, chosen by the
 * text under `cmd`. The table pairs each tag with a function that builds its alternative, and the
 * shared tagged-enum decoder picks the row.
 */
#include "modules/notification/notification_message.h"

#include "common/text/json_decode.h"

namespace wenk::decode {

// Lets show() read the nested options object by its type, so it has to stand before that use.
template <>
struct Decoder<modules::notification::NotificationOptions> {
  static constexpr std::string_view expected = "struct NotificationOptions";
  static modules::notification::NotificationOptions decode(const Json& value) {
    ObjectReader reader(value, expected);
    // Braced initialisers run left to right, so a bad title is reported before a bad body or icon.
    return {reader.required<std::string>("title"), reader.optional<std::string>("body"),
            reader.optional<std::string>("icon")};
  }
};

}  // namespace wenk::decode

namespace wenk::modules::notification {
namespace {

using decode::ObjectReader;
using Json = nlohmann::json;

constexpr std::string_view kTag = "cmd";

// `message` must not be null here; the two permission functions ignore theirs.
NotificationMessage show(const Json* message) {
  ObjectReader reader(*message, "struct variant NotificationApi::Notification", kTag);
  return ShowNotification{reader.required<NotificationOptions>("options")};
}

NotificationMessage request_permission(const Json*) { return RequestPermission{}; }
NotificationMessage is_permission_granted(const Json*) { return IsPermissionGranted{}; }

const decode::Variant<NotificationMessage> kVariants[] = {
    {"notification", show},
    {"requestNotificationPermission", request_permission},
    {"isNotificationPermissionGranted", is_permission_granted},
};

}  // namespace

NotificationMessage decode_notification_message(const Json& message) {
  return decode::decode_internally_tagged<NotificationMessage>(message, kTag, kVariants,
                                                               "internally tagged enum NotificationApi");
}

}  // namespace wenk::modules::notification
