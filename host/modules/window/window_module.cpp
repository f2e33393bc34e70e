/*
 * Answers pages' window requests: each message is decoded, then a task on the user-interface
 * thread creates a window or runs a command on an existing one. The task picks run_create or
 * run_manage by the alternative the message holds. Both answer once on each path, with a result or
 * null on success and a text on failure. Some failure texts carry the runtime prefix, others go
 * out bare.
 */
#include "modules/window/window_module.h"

#include <memory>

#include "common/text/name_rule.h"
#include "modules/window/window_message.h"
#include "web/app_page_access.h"
#include "web/window_url.h"

namespace wenk::modules::window {
namespace {

constexpr const char* kRuntimePrefix = "runtime error: ";
constexpr const char* kBadLabelText =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";
constexpr const char* kNoWebviewText = "webview not found: invalid label or it was closed";

platform::Window* target_window(platform::Platform& platform, const bridge::CallContext& caller,
                                const std::optional<std::string>& label) {
  // An empty label counts as none: the window is then found by the caller's id, not by label.
  if (!label || label->empty()) return platform.window_by_id(caller.window);
  return platform.window_by_label(*label);
}

}  // namespace

void run_manage(platform::Platform& platform, const bridge::CallContext& caller,
                const std::optional<std::string>& label, const ManagerCommand& command, const bridge::Answer& answer) {
  auto* window = target_window(platform, caller, label);
  if (window == nullptr) {
    answer.fail(kNoWebviewText);
    return;
  }
  auto result = run_manager_command(command, *window, platform);
  if (!result) {
    answer.fail(std::string(kRuntimePrefix) + result.error().text);
    return;
  }
  answer.ok(*result);
}

void run_create(const WindowModuleDeps& deps, const bridge::CallContext& caller, const WindowConfig& options,
                const bridge::Answer& answer) {
  // Tested before the lookup, so the duplicate text below only quotes a label that passed the name
  // rule.
  if (!is_valid_name(options.label)) {
    answer.fail(std::string(kRuntimePrefix) + kBadLabelText);
    return;
  }
  if (deps.platform.window_by_label(options.label) != nullptr) {
    answer.fail("a window with label `" + options.label + "` already exists");
    return;
  }
  // A remote page may open the app's loader, but no other page of the app scheme.
  if (const auto url = web::app_window_url(options.url); url && !web::may_load_app_page(caller.url, *url)) {
    answer.fail(std::string(kRuntimePrefix) + "a page that is not the app's own may open no app page but the loader: `" +
                *url + "`");
    return;
  }
  if (auto created = deps.create(options, caller); !created) {
    answer.fail(std::string(kRuntimePrefix) + created.error().text);
    return;
  }
  // Told only after creation succeeded and before the page gets its answer; a failed create leaves
  // the hub untouched.
  deps.hub.window_created(options.label);
  answer.ok(nullptr);
}

void register_window_module(bridge::Router& router, WindowModuleDeps deps) {
  auto shared = std::make_shared<const WindowModuleDeps>(std::move(deps));
  router.set_module("Window", [shared](const bridge::CallContext& caller, const bridge::Json& json) {
    // Windows live on the user-interface thread, and so does every Window task.
    auto message = std::make_shared<const WindowMessage>(decode_window_message(json));
    // The task can run after this handler has returned, so it holds copies and shared pointers,
    // never references to the handler's arguments.
    return bridge::on_ui_thread([shared, caller, message](bridge::Answer answer) {
      if (const auto* create = std::get_if<CreateWebview>(message.get())) {
        run_create(*shared, caller, create->options, answer);
      } else {
        const auto& manage = std::get<Manage>(*message);
        run_manage(shared->platform, caller, manage.label, manage.command, answer);
      }
    });
  });
}

}  // namespace wenk::modules::window
