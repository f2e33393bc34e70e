// Whether raw RGBA pixels make a whole image. One rule for the Window module, which refuses a
// page's icon before it reaches the window system, and for the backend, which checks every
// icon it builds. Free of toolkit headers so it is unit-tested without a display.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "platform/platform.h"

namespace wenk::platform {

// Fails with "invalid icon: …". An image without pixels is refused too: the toolkit cannot
// build one, and a window or tray without its icon is no answer to "set this icon".
inline Status check_icon(const Icon& icon) {
  const auto length = static_cast<std::uint64_t>(icon.rgba.size());
  if (length % 4 != 0) {
    return fail("invalid icon: the length of `rgba` (" + std::to_string(length) + ") is not a multiple of 4");
  }
  // Pixels, not bytes: width x height always fits in 64 bits, times 4 may not.
  const std::uint64_t pixels = std::uint64_t{icon.width} * icon.height;
  if (length / 4 != pixels) {
    return fail("invalid icon: `rgba` holds " + std::to_string(length / 4) + " pixels, but " +
                std::to_string(icon.width) + " x " + std::to_string(icon.height) + " needs " + std::to_string(pixels));
  }
  if (icon.width == 0 || icon.height == 0) return fail("invalid icon: width and height must be at least 1");
  return {};
}

}  // namespace wenk::platform
