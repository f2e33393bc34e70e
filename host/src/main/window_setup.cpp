#include "src/main/window_setup.h"

namespace wenk {

// Left out, having no effect here: `url` (the caller resolves it), `additionalBrowserArgs`
// (the engine takes no per-view command line), `contentProtected` (X11 has no counterpart),
// and `titleBarStyle`, `hiddenTitle`, `acceptFirstMouse` and `tabbingIdentifier`, which
// describe title bars and tabs of another desktop (the window manager draws ours).
platform::WindowSetup window_setup(const WindowConfig& config) {
  platform::WindowSetup setup;
  setup.label = config.label;
  setup.title = config.title;
  setup.user_agent = config.userAgent;
  setup.size = {config.width, config.height};
  // A limit or a position needs both of its numbers.
  if (config.minWidth && config.minHeight) setup.min_size = platform::LogicalSize{*config.minWidth, *config.minHeight};
  if (config.maxWidth && config.maxHeight) setup.max_size = platform::LogicalSize{*config.maxWidth, *config.maxHeight};
  if (config.x && config.y) setup.position = platform::LogicalPosition{*config.x, *config.y};
  setup.center = config.center;
  setup.resizable = config.resizable;
  setup.maximizable = config.maximizable;
  setup.minimizable = config.minimizable;
  setup.closable = config.closable;
  setup.decorations = config.decorations;
  setup.always_on_top = config.alwaysOnTop;
  setup.skip_taskbar = config.skipTaskbar;
  setup.fullscreen = config.fullscreen;
  setup.maximized = config.maximized;
  setup.transparent = config.transparent;
  setup.visible = config.visible;
  setup.focus = config.focus;
  setup.file_drop = config.fileDropEnabled;
  if (config.theme) setup.theme = *config.theme == "dark" ? platform::Theme::Dark : platform::Theme::Light;
  return setup;
}

}  // namespace wenk
