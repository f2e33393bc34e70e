// What of a page's notification reaches the desktop: title and body cut to a bound (a page could
// otherwise send more than the session bus carries in one message), and an icon only when it
// names a local file or a theme icon, never something the notification server would fetch.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace wenk::modules::notification {

// Bytes of UTF-8 kept of the title and of the body; the rest is dropped.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024;

// At most `max_bytes` of `text`, cut before a character that does not fit whole.
std::string cut_at_character(std::string_view text, std::size_t max_bytes);

// The icon as given when it is an absolute local path or an icon theme name; nothing otherwise
// (URLs, URIs, relative paths, names with characters no theme uses, anything longer than a path).
std::optional<std::string> desktop_icon(std::string_view icon);

// The notification handed to the desktop for a page's title, body and icon.
platform::Notification desktop_notification(std::string app_name, std::string_view title,
                                            const std::optional<std::string>& body,
                                            const std::optional<std::string>& icon);

}  // namespace wenk::modules::notification
