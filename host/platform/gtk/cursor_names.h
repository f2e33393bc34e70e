// Page cursor names to the toolkit's (CSS) cursor names. Free of toolkit headers so it is
// unit-tested without a display.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace wenk::platform::gtk {

// The 35 cursor names pages may ask for, lower case, with the matching CSS cursor name.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 35> kCursorNames{{
    {"default", "default"},       {"crosshair", "crosshair"},     {"hand", "pointer"},
    {"arrow", "default"},         {"move", "move"},               {"text", "text"},
    {"wait", "wait"},             {"help", "help"},               {"progress", "progress"},
    {"notallowed", "not-allowed"}, {"contextmenu", "context-menu"}, {"cell", "cell"},
    {"verticaltext", "vertical-text"}, {"alias", "alias"},        {"copy", "copy"},
    {"nodrop", "no-drop"},        {"grab", "grab"},               {"grabbing", "grabbing"},
    {"allscroll", "all-scroll"},  {"zoomin", "zoom-in"},          {"zoomout", "zoom-out"},
    {"eresize", "e-resize"},      {"nresize", "n-resize"},        {"neresize", "ne-resize"},
    {"nwresize", "nw-resize"},    {"sresize", "s-resize"},        {"seresize", "se-resize"},
    {"swresize", "sw-resize"},    {"wresize", "w-resize"},        {"ewresize", "ew-resize"},
    {"nsresize", "ns-resize"},    {"neswresize", "nesw-resize"},  {"nwseresize", "nwse-resize"},
    {"colresize", "col-resize"},  {"rowresize", "row-resize"},
}};

// Case does not matter ("notAllowed"); an unknown name gives the default cursor. Only ASCII
// letters can match, so ASCII lower-casing is enough.
inline std::string_view css_cursor_name(std::string_view page_name) {
  std::string lower(page_name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [name, css] : kCursorNames) {
    if (name == lower) return css;
  }
  return "default";
}

}  // namespace wenk::platform::gtk
