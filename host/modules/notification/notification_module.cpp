#include "modules/notification/notification_module.h"

#include <memory>

#include "modules/notification/notification_message.h"
#include "modules/notification/notification_text.h"

namespace wenk::modules::notification {
namespace {

struct Deps {
  platform::Platform& platform;
  std::string app_name;
};

// The notification is handed over on the user-interface thread, which owns the bus calls (they
// are asynchronous); the answer is null whatever the notification server does with it.
bridge::ModuleTask task_for(std::shared_ptr<const Deps> deps, ShowNotification message) {
  return bridge::on_ui_thread([deps, message = std::move(message)](bridge::Answer answer) {
    const auto& options = message.options;
    deps->platform.notifier().show(desktop_notification(deps->app_name, options.title, options.body, options.icon));
    answer.ok(nullptr);
  });
}

bridge::ModuleTask task_for(std::shared_ptr<const Deps>, RequestPermission) {
  return bridge::on_ui_thread([](bridge::Answer answer) { answer.ok("granted"); });
}

bridge::ModuleTask task_for(std::shared_ptr<const Deps>, IsPermissionGranted) {
  return bridge::on_ui_thread([](bridge::Answer answer) { answer.ok(true); });
}

}  // namespace

void register_notification_module(bridge::Router& router, platform::Platform& platform, std::string app_name) {
  auto deps = std::make_shared<const Deps>(Deps{platform, std::move(app_name)});
  router.set_module("Notification", [deps](const bridge::CallContext&, const bridge::Json& message) {
    return std::visit([&](auto decoded) { return task_for(deps, std::move(decoded)); },
                      decode_notification_message(message));
  });
}

}  // namespace wenk::modules::notification
