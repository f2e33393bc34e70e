// Window URLs of the app scheme and the origin a window answers CORS requests with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wenk::web {

// Base URL of the embedded pages.
inline constexpr std::string_view kAppBaseUrl = "quelm://localhost";

// True when `text` begins with a URL scheme ("letter *(letter / digit / + / - / .)" and ":").
bool is_absolute_url(std::string_view text);

// The URL a window opens for its configured `url`: an absolute URL unchanged; the app path
// "index.html" as "quelm://localhost/"; any other app path resolved against
// "quelm://localhost/" as a URL reference. No value when the path cannot form a URL.
std::optional<std::string> app_window_url(std::string_view url_or_path);

// The origin of a window opened on `initial_url`: for http and https, scheme "://" host and
// ":" port when the port is not the scheme's default; for any other scheme S, "S://localhost".
// "null" when `initial_url` is not an absolute URL.
std::string window_origin(std::string_view initial_url);

}  // namespace wenk::web
