// Light and dark: GTK 3 themes the whole application at once, not single windows.
#pragma once

#include "platform/platform.h"

namespace wenk::platform::gtk {

// The theme the toolkit shows now (the system's, unless a window asked for one).
Theme application_theme();
// Switches the whole application (every window and web view) to a theme.
void apply_application_theme(Theme theme);

}  // namespace wenk::platform::gtk
