// The Notification module message: {cmd: "notification", options} and the two permission asks.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace wenk::modules::notification {

struct NotificationOptions {
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> icon;  // an icon file path or an icon name
};

struct ShowNotification {
  NotificationOptions options;
};
struct RequestPermission {};
struct IsPermissionGranted {};
using NotificationMessage = std::variant<ShowNotification, RequestPermission, IsPermissionGranted>;

// Throws decode::DecodeError with the decoder's text ("missing field `title`", ...).
NotificationMessage decode_notification_message(const nlohmann::json& message);

}  // namespace wenk::modules::notification
