// The JSON forms pages see of the platform's window records: sizes, positions, monitors and
// the theme. Window events and the Window module's answers both use them.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace wenk::bridge {

nlohmann::json to_json(platform::PhysicalSize size);          // {width, height}
nlohmann::json to_json(platform::PhysicalPosition position);  // {x, y}
nlohmann::json to_json(const platform::Monitor& monitor);     // {name, size, position, scaleFactor}
nlohmann::json to_json(const std::optional<platform::Monitor>& monitor);  // null when none
const char* theme_name(platform::Theme theme);                // "light" or "dark"

}  // namespace wenk::bridge
