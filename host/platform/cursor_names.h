// The cursor names pages may ask for, each with the CSS cursor name the toolkit draws. One table
// for both sides: the Window module checks a page's name against it, the backend maps it. Free
// of toolkit headers so it is unit-tested without a display.
#pragma once

#include <array>
#include <string_view>

#include "common/text/ascii.h"

namespace wenk::platform {

struct CursorName {
  std::string_view page;  // lower case
  std::string_view css;
};

// The first entry is the one unknown names get.
inline constexpr std::array<CursorName, 35> kCursorNames{{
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

// The entry of a page's name, compared without regard to case ("notAllowed"); any other name
// gives the default cursor. Only ASCII letters can match, so ASCII case folding is enough.
inline const CursorName& cursor_named(std::string_view requested) {
  for (const CursorName& entry : kCursorNames) {
    if (ascii_iequals(entry.page, requested)) return entry;
  }
  return kCursorNames.front();
}

}  // namespace wenk::platform
