// Which URLs the Http module may request. Each pattern is a URL whose scheme and host may hold
// `*` (any run of characters) and `?` (any one character), letter case significant. A URL
// matches when its scheme matches the pattern's scheme, its host matches the pattern's host,
// and the rest of its text after the host ends with the pattern's path.
//
// Hosts are matched as domain names, never as text: a pattern host "*" + D (the leading `*`
// standing for sub-domains) admits D itself and the hosts that end with "." + D, so neither
// "D.evil.test" nor "evilD" gets in. A trailing `*` stands for a port, which is not part of the
// host (any port is admitted). Matching the host alone also keeps out URLs whose path, query or
// user part merely holds the pattern's host text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wenk::modules::http {

// `*` matches any run, `?` any one character, everything else itself (case significant).
bool glob_match(std::string_view pattern, std::string_view text);

class HttpScope {
 public:
  explicit HttpScope(const std::vector<std::string>& patterns);

  // `url` is normalised first (scheme and host in lower case, an empty path as "/").
  bool allows(std::string_view url) const;

 private:
  struct Pattern {
    std::string scheme;
    std::string domain;       // the host without the `*` for sub-domains and port; may hold `?`
    bool subdomains = false;  // the host began with `*`: sub-domains of `domain` are admitted too
    std::string path;
  };
  static bool host_matches(const Pattern& pattern, std::string_view host);
  std::vector<Pattern> patterns_;
};

}  // namespace wenk::modules::http
