/*
 * Derives two lists from the access entries, one of URL patterns for the engine and one of scheme
 * and domain pairs that origins are checked against.
 */
#include "web/file_readers.h"

#include <optional>

#include "common/net/url.h"
#include "web/window_url.h"

namespace wenk::web {
namespace {

// An entry's domain as the bridge can ever match it: a domain name alone, no port or address.
std::optional<std::string> matchable_domain(const std::string& domain) {
  // The domain must survive a round trip through the URL parser: "a.com:81" comes back as "a.com"
  // and is refused.
  const auto url = parse_url("http://" + domain + "/");
  if (!url || !url->domain() || *url->domain() != domain || url->port) return std::nullopt;
  return domain;
}

}  // namespace

FileReaders::FileReaders(std::span<const AccessEntry> entries) {
  // The app's own origin has a pattern but no reader; admits_origin tests it separately.
  patterns_.push_back(std::string(kAppBaseUrl) + "/*");
  for (const AccessEntry& entry : entries) {
    const auto domain = matchable_domain(entry.domain);
    // Skipped for both lists, which keeps them in agreement.
    if (!domain) continue;
    readers_.push_back({entry.scheme.value_or(""), *domain});
    patterns_.push_back((entry.scheme ? *entry.scheme : std::string("*")) + "://" + *domain + "/*");
  }
}

bool FileReaders::admits_origin(std::string_view origin) const {
  if (origin == kAppBaseUrl) return true;
  const auto url = parse_url(origin);
  if (!url || !url->domain() || url->path != "/" || url->query || url->fragment) return false;
  for (const Reader& reader : readers_) {
    if (*url->domain() == reader.domain && (reader.scheme.empty() || reader.scheme == url->scheme)) return true;
  }
  return false;
}

}  // namespace wenk::web
