// Which URLs the Http module may request. Each pattern is a URL whose scheme and host may hold
// `*` (any run of characters) and `?` (any one character), letter case significant. A URL
// matches when its scheme matches the pattern's scheme, its host alone (no user, no port)
// matches the pattern's host, and the rest of its text after the host ends with the pattern's
// path. Matching the host alone keeps look-alikes out: a pattern host text that merely appears
// in the path, the query or the user part of another server's URL does not admit it.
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
    std::string host;
    std::string path;
  };
  std::vector<Pattern> patterns_;
};

}  // namespace wenk::modules::http
