// The program's icon (WENK_ICON, by default host/icons/wenk_tray_128.ico), as raw pixels built
// into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace wenk::icons {

inline constexpr std::uint32_t kIconSize = 128;
inline constexpr std::size_t kIconBytes = std::size_t{kIconSize} * kIconSize * 4;  // 65,536

// 128 x 128 pixels, 8-bit RGBA, top row first.
std::span<const std::uint8_t, kIconBytes> icon_rgba();

}  // namespace wenk::icons
