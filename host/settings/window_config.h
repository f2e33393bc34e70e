// The window options record: used for the main window of the settings and by the Window
// module's createWebview. Sizes and positions are logical pixels.
#pragma once

#include <optional>
#include <string>

namespace wenk {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // absolute URL, or a path inside the app assets
  std::optional<std::string> userAgent;
  bool fileDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Quelm App";
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnTop = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> theme;          // lower-cased; "dark" or anything else (light)
  std::string titleBarStyle = "visible";     // "visible", "transparent" or "overlay"
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
};

}  // namespace wenk
