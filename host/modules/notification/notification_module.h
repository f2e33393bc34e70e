// The Notification module: pages show system notifications; permission is always granted.
#pragma once

#include <string>

#include "bridge/router.h"
#include "platform/platform.h"

namespace wenk::modules::notification {

// Registers the module `Notification` with the router. Notifications are attributed to
// `app_name` (the program's identifier). `platform` must outlive the router.
void register_notification_module(bridge::Router& router, platform::Platform& platform, std::string app_name);

}  // namespace wenk::modules::notification
