#include "web/window_url.h"

#include <curl/curl.h>

#include <memory>

#include "common/text/ascii.h"
#include "common/net/url.h"

namespace wenk::web {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

UrlHandle new_url() { return UrlHandle(curl_url(), &curl_url_cleanup); }

// The scheme of an absolute URL, lower-cased; empty when there is none.
std::string url_scheme(std::string_view text) {
  if (text.empty() || !ascii_is_alpha(text[0])) return {};
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return ascii_lower(text.substr(0, i));
    if (!ascii_is_alnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

std::optional<std::string> get_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// A C string for curl; embedded NULs cannot be handed over, so such text is refused.
std::optional<std::string> c_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

// The engine writes an origin from its own URL parser (UTS #46 host names), so the shared
// parser serves here too; curl's own host conversion also leaks when a name cannot be converted.
std::optional<std::string> http_origin(std::string_view url_text) {
  const auto url = parse_url(url_text);
  if (!url || url->host.empty()) return std::nullopt;
  std::string origin = url->scheme + "://" + url->host;
  if (url->port) origin += ":" + std::to_string(*url->port);
  return origin;
}

}  // namespace

bool is_absolute_url(std::string_view text) { return !url_scheme(text).empty(); }

std::optional<std::string> app_window_url(std::string_view url_or_path) {
  if (is_absolute_url(url_or_path)) return std::string(url_or_path);
  const std::string base = std::string(kAppBaseUrl) + "/";
  if (url_or_path == "index.html") return base;
  auto text = c_text(url_or_path);
  auto url = new_url();
  if (!text || !url) return std::nullopt;
  // A first segment holding a colon would be read as a scheme ("1:/x" -> "1://x/"); a dot
  // segment in front keeps it a path.
  if (text->substr(0, text->find_first_of("/?#")).find(':') != std::string::npos) text->insert(0, "./");
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, text->c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  return get_part(url.get(), CURLUPART_URL, 0);
}

std::string window_origin(std::string_view initial_url) {
  const std::string scheme = url_scheme(initial_url);
  if (scheme.empty()) return "null";
  if (scheme == "http" || scheme == "https") return http_origin(initial_url).value_or("null");
  return scheme + "://localhost";
}

}  // namespace wenk::web
