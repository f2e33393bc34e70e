/*
 * Checks a raw RGBA icon and wraps its pixels in a GdkPixbuf, answering with an error when a step
 * fails.
 */
#include "platform/gtk/pixbuf.h"

#include <climits>

#include "platform/icon_check.h"

namespace wenk::platform::gtk {

Result<GObjectPtr<GdkPixbuf>> pixbuf_of(const Icon& icon) {
  if (auto whole = check_icon(icon); !whole) return fail(whole.error());
  // The toolkit measures rows in int bytes.
  if (icon.width > INT_MAX / 4 || icon.height > INT_MAX) return fail("invalid icon: the image is too large");
  const int width = static_cast<int>(icon.width);
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the icon's lifetime.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  // Rows have no padding: 16 pixels take 64 bytes.
  GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, static_cast<int>(icon.height), width * 4));
  g_bytes_unref(bytes);  // the pixbuf holds its own reference
  if (!pixbuf) return fail("invalid icon: the image could not be built");
  return pixbuf;
}

}  // namespace wenk::platform::gtk
