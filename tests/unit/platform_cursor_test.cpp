/*
 * Checks two lookups that end in CSS cursor names, one starting from the name a page asks for and
 * one from a pointer position in a window. A requested name goes through cursor_named, which
 * returns the page's name in lower case together with the CSS name to draw. A position goes with
 * the window's size through hit_test_edge, and the resulting Edge through edge_cursor_name. Plain
 * values go in and come out, so the tests create no window.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cursor_names.h"
#include "platform/gtk/edge_hit_test.h"

namespace wenk::platform {
namespace {

// What the Window module keeps of a page's name, and what the backend draws for it.
TEST(PlatformCursor, PageNamesMatchWhateverTheirCaseAndMapToCssNames) {
  // The page name is the request in lower case, and the CSS name is looked up separately because
  // it can be another word: "hand" is drawn as "pointer" and "arrow" as "default".
  const struct {
    const char* requested;
    const char* page;
    const char* css;
  } cases[] = {
      {"default", "default", "default"},           {"hand", "hand", "pointer"},
      {"Hand", "hand", "pointer"},                 {"arrow", "arrow", "default"},
      {"notAllowed", "notallowed", "not-allowed"}, {"NOTALLOWED", "notallowed", "not-allowed"},
      {"NotAllowed", "notallowed", "not-allowed"}, {"contextMenu", "contextmenu", "context-menu"},
      {"verticalText", "verticaltext", "vertical-text"}, {"noDrop", "nodrop", "no-drop"},
      {"allScroll", "allscroll", "all-scroll"},    {"zoomIn", "zoomin", "zoom-in"},
      {"ZoomOut", "zoomout", "zoom-out"},          {"neswResize", "neswresize", "nesw-resize"},
      {"nwseResize", "nwseresize", "nwse-resize"}, {"colResize", "colresize", "col-resize"},
      {"rowResize", "rowresize", "row-resize"},    {"EResize", "eresize", "e-resize"},
      {"grabbing", "grabbing", "grabbing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cursor_named(c.requested).page, c.page) << c.requested;
    EXPECT_EQ(cursor_named(c.requested).css, c.css) << c.requested;
  }
}

// Case is the one difference that is forgiven. Spaces and underscores are not removed, and CSS
// names such as "pointer" or "n-resize" are not page names, so they fall back to "default" for
// both fields.
TEST(PlatformCursor, UnknownNamesGiveTheDefaultCursor) {
  for (const char* name : {"", "pointer", "not-allowed", "n-resize", "zoom_in", "hand ", " hand", "İ"}) {
    EXPECT_EQ(cursor_named(name).page, "default") << name;
    EXPECT_EQ(cursor_named(name).css, "default") << name;
  }
}

TEST(PlatformCursor, AllThirtyFiveNamesAreKnownOnce) {
  const char* names[] = {"default",  "crosshair",   "hand",      "arrow",      "move",       "text",
                         "wait",     "help",        "progress",  "notallowed", "contextmenu", "cell",
                         "verticaltext", "alias",   "copy",      "nodrop",     "grab",       "grabbing",
                         "allscroll", "zoomin",     "zoomout",   "eresize",    "nresize",    "neresize",
                         "nwresize", "sresize",     "seresize",  "swresize",   "wresize",    "ewresize",
                         "nsresize", "neswresize",  "nwseresize", "colresize", "rowresize"};
  // Ties this list to the table: a cursor added to kCursorNames stops the build until it is listed
  // here.
  static_assert(std::size(names) == std::tuple_size_v<decltype(kCursorNames)>);
  std::set<std::string_view> distinct;
  for (const auto* name : names) {
    EXPECT_EQ(cursor_named(name).page, name);
    distinct.insert(cursor_named(name).page);
  }
  // A name listed twice would satisfy the size check above while leaving some table entry
  // untested; the set would then be smaller than the list.
  EXPECT_EQ(distinct.size(), std::size(names));
}

}  // namespace
}  // namespace wenk::platform

namespace wenk::platform::gtk {
namespace {

// The border is 5 pixels wide and lies inside the window. The near zones cover 0 up to but not
// including 5, the far ones start at 100 - 5 = 95 and 80 - 5 = 75, and 100 and 80 are already
// outside. Where two zones overlap the corner wins: (4, 3) is within 5 of both left and top, hence
// NorthWest.
TEST(PlatformEdges, ZonesAlongTheBorderOfA100By80Window) {
  const struct {
    double x, y;
    Edge edge;
  } cases[] = {
      {50, 40, Edge::None},       {0, 0, Edge::NorthWest},   {99, 0, Edge::NorthEast},
      {0, 79, Edge::SouthWest},   {99, 79, Edge::SouthEast}, {50, 0, Edge::North},
      {50, 4.9, Edge::North},     {50, 5, Edge::None},       {50, 79, Edge::South},
      {50, 75, Edge::South},      {50, 74.9, Edge::None},    {0, 40, Edge::West},
      {99, 40, Edge::East},       {95, 40, Edge::East},      {94.9, 40, Edge::None},
      {4, 3, Edge::NorthWest},    {-1, 40, Edge::None},      {100, 40, Edge::None},
      {50, 80, Edge::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hit_test_edge(c.x, c.y, 100, 80), c.edge) << c.x << "," << c.y;
  }
}

// The client area's empty name is what sets it apart from the eight zones, each of which must name
// some resize cursor.
TEST(PlatformEdges, EveryZoneHasAResizeCursorAndTheClientAreaNone) {
  EXPECT_EQ(edge_cursor_name(Edge::None), "");
  for (Edge e : {Edge::North, Edge::South, Edge::East, Edge::West, Edge::NorthWest, Edge::NorthEast,
                 Edge::SouthWest, Edge::SouthEast}) {
    EXPECT_NE(edge_cursor_name(e).find("-resize"), std::string_view::npos);
  }
  EXPECT_EQ(edge_cursor_name(Edge::SouthEast), "se-resize");
}

}  // namespace
}  // namespace wenk::platform::gtk
