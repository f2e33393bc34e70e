// Toolkit images from raw RGBA icons: window icons, the default icon, the tray icon.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "common/result.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace wenk::platform::gtk {

// Fails with "invalid icon: …" for pixels that are not a whole image (see icon_check.h).
Result<GObjectPtr<GdkPixbuf>> pixbuf_of(const Icon& icon);

}  // namespace wenk::platform::gtk
