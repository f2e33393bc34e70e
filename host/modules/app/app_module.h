// The App module: the application's version and name, the platform's version, show and hide.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "bridge/router.h"

namespace wenk::modules::app {

inline constexpr const char* kPlatformVersion = "1.4.1";

struct AppInfo {
  std::string name;     // product name of the settings
  std::string version;  // package version of the settings
};

// The answer to one App module message; throws decode::DecodeError for one that does not decode.
nlohmann::json app_answer(const AppInfo& info, const nlohmann::json& message);

void register_app_module(bridge::Router& router, AppInfo info);

}  // namespace wenk::modules::app
