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
      out.emplace_back(GDK_PIXBUF(g_object_ref(source)));
      continue;
    }
    const auto along = [&](int side) { return std::max(1, static_cast<int>(std::lround(double(side) * size / longer))); };
    // The best filter the image library has: a few small images, made once.
    if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, along(width), along(height), GDK_INTERP_HYPER)) {
      out.emplace_back(scaled);
    }
  }
  return out;
}

void use_default_icon_sizes(GtkWindow* window) {
  if (GList* own = gtk_window_get_icon_list(window)) {
    g_list_free(own);
    return;
  }
  GList* defaults = gtk_window_get_default_icon_list();
  // Only a single image is expanded; a list is already what it should be.
  if (defaults == nullptr || defaults->next != nullptr) {
    g_list_free(defaults);
    return;
  }
  auto icons = icons_at_sizes(GDK_PIXBUF(defaults->data), kWindowIconSizes);
  g_list_free(defaults);
  GList* list = nullptr;
  for (auto it = icons.rbegin(); it != icons.rend(); ++it) list = g_list_prepend(list, it->get());
  if (list != nullptr) gtk_window_set_icon_list(window, list);  // takes its own references
  g_list_free(list);
}

}  // namespace wenk::platform::gtk
