// Which pages may read granted files: the origins the bridge could admit, that is the app's
// own pages and pages at the hosts of the access entries. Used for the CORS answers of the
// local file scheme and its loopback route, and to choose the documents that learn the route.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace wenk::web {

class FileReaders {
 public:
  explicit FileReaders(std::span<const AccessEntry> entries);

  // `origin` as an Origin header or a window origin writes it: scheme "://" host [":" port].
  // The host must equal an entry's domain as the bridge compares them (ports play no part);
  // "null" and hosts that are IP addresses never qualify.
  bool admits_origin(std::string_view origin) const;

  // URL patterns of the engine's user-script allow lists for the documents at those origins:
  // "quelm://localhost/*", then "*://<domain>/*" (http and https) or "<scheme>://<domain>/*".
  const std::vector<std::string>& document_patterns() const { return patterns_; }

 private:
  struct Reader {
    std::string scheme;  // empty: any
    std::string domain;
  };
  std::vector<Reader> readers_;
  std::vector<std::string> patterns_;
};

}  // namespace wenk::web
