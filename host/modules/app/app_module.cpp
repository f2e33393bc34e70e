/*
 * Answers application queries from one table that pairs each command name with a function. A
 * message is decoded and answered while the router's handler runs, and the finished value then
 * moves into a task that delivers it on the user-interface thread. A message that does not decode
 * therefore throws before a task exists.
 */
#include "modules/app/app_module.h"

#include <array>

#include "common/text/json_decode.h"

namespace wenk::modules::app {
namespace {

using Json = nlohmann::json;

struct Row {
  std::string_view cmd;
  Json (*answer)(const AppInfo&);
};
constexpr Row kCommands[] = {
    {"getAppVersion", [](const AppInfo& info) { return Json(info.version); }},
    {"getAppName", [](const AppInfo& info) { return Json(info.name); }},
    {"getQuelmVersion", [](const AppInfo&) { return Json(kPlatformVersion); }},
    // Showing and hiding the whole application is a macOS notion; windows stay as they are.
    {"show", [](const AppInfo&) { return Json(nullptr); }},
    {"hide", [](const AppInfo&) { return Json(nullptr); }},
};

}  // namespace

Json app_answer(const AppInfo& info, const Json& message) {
  std::array<std::string_view, std::size(kCommands)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kCommands[i].cmd;
  const std::string cmd = decode::read_tag(message, "cmd", names, "internally tagged enum AppCmd");
  for (const auto& row : kCommands) {
    if (row.cmd == cmd) return row.answer(info);
  }
  // Nothing is returned after this call, so it has to leave by throwing; it covers a name that
  // matched no row.
  decode::fail_unknown_variant(cmd, names);
}

void register_app_module(bridge::Router& router, AppInfo info) {
  router.set_module("App", [info = std::move(info)](const bridge::CallContext&, const Json& message) {
    auto value = app_answer(info, message);
    return bridge::on_ui_thread([value = std::move(value)](bridge::Answer answer) { answer.ok(value); });
  });
}

}  // namespace wenk::modules::app
