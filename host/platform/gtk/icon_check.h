// Validation of raw RGBA icons. Free of toolkit headers so it is unit-tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wenk::platform::gtk {

// The error text for an unusable RGBA buffer, or nothing when it is a whole image.
inline std::optional<std::string> rgba_icon_error(std::size_t length, std::uint32_t width, std::uint32_t height) {
  if (length % 4 != 0) {
    return "invalid icon: the rgba length (" + std::to_string(length) + ") is not a multiple of 4";
  }
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (expected != length) {
    return "invalid icon: " + std::to_string(width) + "x" + std::to_string(height) + " pixels need " +
           std::to_string(expected) + " bytes of rgba, got " + std::to_string(length);
  }
  if (width == 0 || height == 0) return "invalid icon: width and height must be at least 1";
  return std::nullopt;
}

}  // namespace wenk::platform::gtk
