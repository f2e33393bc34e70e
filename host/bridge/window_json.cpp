/*
 * Turns sizes, positions, monitors and themes into JSON values and names, the monitor form nesting
 * the size and position forms.
 */
#include "bridge/window_json.h"

namespace wenk::bridge {

using Json = nlohmann::json;

Json to_json(platform::PhysicalSize size) { return Json{{"width", size.width}, {"height", size.height}}; }

Json to_json(platform::PhysicalPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json to_json(const platform::Monitor& monitor) {
  // A monitor without a name still has the `name` key, set to null.
  return Json{{"name", monitor.name ? Json(*monitor.name) : Json(nullptr)},
              {"size", to_json(monitor.size)},
              {"position", to_json(monitor.position)},
              {"scaleFactor", monitor.scale_factor}};
}

// Dereferencing selects the plain Monitor overload, so this does not call itself.
Json to_json(const std::optional<platform::Monitor>& monitor) { return monitor ? to_json(*monitor) : Json(nullptr); }

const char* theme_name(platform::Theme theme) { return theme == platform::Theme::Dark ? "dark" : "light"; }

}  // namespace wenk::bridge
