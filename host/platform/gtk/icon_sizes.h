// The program's icon at the sizes desktops draw it. Given one large image, window managers and
// panels scale it down themselves, often blurred and most visibly at window scale 2; given
// images made for their size they draw those. UI thread.
#pragma once

#include <gtk/gtk.h>

#include <span>
#include <vector>

#include "platform/gtk/gobject_ptr.h"

namespace wenk::platform::gtk {

// The window icon list window managers pick from (title bars, task bars, switchers).
inline constexpr int kWindowIconSizes[] = {16, 22, 24, 32, 48, 64, 128};

// `source` at each of `sizes` (its longer side, in pixels) that is not larger than its own;
// nothing is scaled up. In the order of `sizes`.
std::vector<GObjectPtr<GdkPixbuf>> icons_at_sizes(GdkPixbuf* source, std::span<const int> sizes);

}  // namespace wenk::platform::gtk
