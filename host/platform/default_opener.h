// Opening a path or URL with the desktop's default handler for it.
#pragma once

#include <string>

#include "common/result.h"

namespace wenk::platform {

// A text with a URI scheme ("https:", "mailto:") is opened as that URI, anything else as a
// file path. Fails with the system's text. May be called from any thread.
Status open_with_default_handler(const std::string& path);

}  // namespace wenk::platform
