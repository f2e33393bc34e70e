/*
 * Holds URL patterns split once at construction, then tests URLs against them. The constructor
 * cuts each pattern's text into scheme, domain and path; allows() parses and normalises the URL,
 * then accepts it as soon as one pattern matches in all three parts. The stored patterns never
 * change afterwards.
 */
#include "modules/http/http_scope.h"

#include <algorithm>
#include <cctype>

#include "common/fs/path_glob.h"
#include "common/text/ascii.h"
#include "common/net/url.h"

namespace wenk::modules::http {
namespace {


// What follows the authority of a URL text: path, query and fragment.
std::string_view after_authority(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  // The search starts past "://", so its own slashes are not taken for the path.
  const std::size_t end = url.find_first_of("/?#", start + 3);
  return end == std::string_view::npos ? std::string_view() : url.substr(end);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // A pattern that does not compile matches nothing.
  const auto glob = PathGlob::compile(pattern, {.syntax = GlobOptions::Syntax::plain});
  return glob && glob->matches(text);
}

HttpScope::HttpScope(const std::vector<std::string>& patterns) {
  for (const std::string& text : patterns) {
    const std::size_t sep = text.find("://");
    // A pattern without "://" is dropped and so admits no URL.
    if (sep == std::string::npos) continue;
    const std::size_t path = text.find('/', sep + 3);
    Pattern pattern;
    pattern.scheme = ascii_lower(text.substr(0, sep));
    std::string_view host(text);
    host = host.substr(sep + 3, path == std::string::npos ? std::string_view::npos : path - sep - 3);
    pattern.subdomains = host.starts_with('*');
    while (host.starts_with('*')) host.remove_prefix(1);
    while (host.ends_with('*')) host.remove_suffix(1);  // the port
    if (pattern.subdomains && host.starts_with('.')) host.remove_prefix(1);
    pattern.domain = ascii_lower(host);
    pattern.path = path == std::string::npos ? "/" : text.substr(path);
    patterns_.push_back(std::move(pattern));
  }
}

bool HttpScope::host_matches(const Pattern& pattern, std::string_view host) {
  // Without a leading `*`, an empty pattern host admits nothing.
  if (pattern.domain.empty()) return pattern.subdomains;  // "*": any host
  if (glob_match(pattern.domain, host)) return true;
  if (!pattern.subdomains) return false;
  // The parent domains of the host, label by label: "a.b.c" gives "b.c" and "c".
  for (std::size_t dot = host.find('.'); dot != std::string_view::npos; dot = host.find('.', dot + 1)) {
    // For the domain "b.org", host "a.b.org" gives "b.org" and matches, while "evilb.org" gives
    // only "org" and does not.
    if (glob_match(pattern.domain, host.substr(dot + 1))) return true;
  }
  return false;
}

bool HttpScope::allows(std::string_view url) const {
  const std::optional<Url> parsed = parse_url(url);
  if (!parsed || parsed->host.empty()) return false;
  const std::string_view rest = after_authority(parsed->text);
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const Pattern& p) {
    return glob_match(p.scheme, parsed->scheme) && host_matches(p, parsed->host) && glob_match("*" + p.path, rest);
  });
}

}  // namespace wenk::modules::http
