/*
 * Makes smaller copies of one image, keeping its proportions; unsuitable sizes are skipped, so the
 * result may be shorter than the list, or empty.
 */
#include "platform/gtk/icon_sizes.h"

#include <algorithm>
#include <cmath>

namespace wenk::platform::gtk {

std::vector<GObjectPtr<GdkPixbuf>> icons_at_sizes(GdkPixbuf* source, std::span<const int> sizes) {
  std::vector<GObjectPtr<GdkPixbuf>> out;
  const int width = gdk_pixbuf_get_width(source);
  const int height = gdk_pixbuf_get_height(source);
  const int longer = std::max(width, height);
  for (const int size : sizes) {
    if (size <= 0 || size > longer) continue;
    if (size == longer) {
      // The added reference lets the list own the source just like a copy.
      out.emplace_back(GDK_PIXBUF(g_object_ref(source)));
      continue;
    }
    // A 256x100 source at size 16 becomes 16x6 (6.25 rounded); the minimum of 1 keeps very thin
    // images from losing a side.
    const auto along = [&](int side) { return std::max(1, static_cast<int>(std::lround(double(side) * size / longer))); };
    // The best filter the image library has: a few small images, made once.
    if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, along(width), along(height), GDK_INTERP_HYPER)) {
      out.emplace_back(scaled);
    }
  }
  return out;
}

}  // namespace wenk::platform::gtk
