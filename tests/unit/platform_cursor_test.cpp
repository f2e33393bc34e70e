#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/gtk/cursor_names.h"
#include "platform/gtk/edge_hit_test.h"

namespace wenk::platform::gtk {
namespace {

TEST(PlatformCursor, PageNamesMapToCssNamesWhateverTheirCase) {
  const struct {
    const char* page;
    const char* css;
  } cases[] = {
      {"default", "default"},       {"hand", "pointer"},         {"arrow", "default"},
      {"notAllowed", "not-allowed"}, {"NOTALLOWED", "not-allowed"}, {"contextMenu", "context-menu"},
      {"verticalText", "vertical-text"}, {"noDrop", "no-drop"},  {"allScroll", "all-scroll"},
      {"zoomIn", "zoom-in"},        {"ZoomOut", "zoom-out"},     {"neswResize", "nesw-resize"},
      {"nwseResize", "nwse-resize"}, {"colResize", "col-resize"}, {"rowResize", "row-resize"},
      {"EResize", "e-resize"},      {"grabbing", "grabbing"},
  };
  for (const auto& c : cases) EXPECT_EQ(css_cursor_name(c.page), c.css) << c.page;
}

TEST(PlatformCursor, UnknownNamesGiveTheDefaultCursor) {
  for (const char* name : {"", "pointer", "not-allowed", "zoom_in", "hand ", "İ"}) {
    EXPECT_EQ(css_cursor_name(name), "default") << name;
  }
}

TEST(PlatformCursor, TableHoldsTheThirtyFiveDistinctPageNames) {
  std::set<std::string_view> names;
  for (const auto& [page, css] : kCursorNames) {
    names.insert(page);
    EXPECT_EQ(css_cursor_name(page), css);
  }
  EXPECT_EQ(names.size(), 35u);
}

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
