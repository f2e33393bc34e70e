/*
 * Builds the desktop notification from a page's texts: title and body are shortened, and the icon
 * passes only as a local path or a theme name.
 */
#include "modules/notification/notification_text.h"

#include <climits>

#include "common/text/ascii.h"

namespace wenk::modules::notification {
namespace {

// Theme icon names are file names without extension ("mail-unread", "org.example.App").
constexpr std::size_t kMaxIconNameBytes = 255;

// UTF-8 continuation bytes have the form 10xxxxxx; the mask keeps those top two bits.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_theme_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxIconNameBytes || name.front() == '.' || name.front() == '-') return false;
  for (const char c : name) {
    // Neither '/' nor ':' is in the set, so relative paths with a slash and URLs fail here.
    const bool allowed = ascii_is_alnum(c) || c == '-' ||
                         c == '_' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

bool is_local_path(std::string_view path) {
  // PATH_MAX counts the terminating NUL, hence the strict comparison. "/" alone is refused.
  return path.size() > 1 && path.size() < PATH_MAX && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

}  // namespace

std::string cut_at_character(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // For the bytes 61 C3 A9 and a limit of 2, text[2] is a continuation byte, so `end` drops to 1
  // and only "a" is kept.
  std::size_t end = max_bytes;
  while (end > 0 && is_continuation(text[end])) --end;  // text[end] starts the first character left out
  return std::string(text.substr(0, end));
}

std::optional<std::string> desktop_icon(std::string_view icon) {
  if (is_local_path(icon) || is_theme_name(icon)) return std::string(icon);
  return std::nullopt;
}

platform::Notification desktop_notification(std::string app_name, std::string_view title,
                                            const std::optional<std::string>& body,
                                            const std::optional<std::string>& icon) {
  platform::Notification n{std::move(app_name), cut_at_character(title, kMaxTextBytes), std::nullopt, std::nullopt};
  if (body) n.body = cut_at_character(*body, kMaxTextBytes);
  // A refused icon leaves the field empty; the notification is still built.
  if (icon) n.icon = desktop_icon(*icon);
  return n;
}

}  // namespace wenk::modules::notification
