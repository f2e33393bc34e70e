// URL parsing as the access check and the host commands use it, and the access lookup.
//
// Properties:
//   - a parsed URL re-serialised parses to the same URL (normalisation is stable);
//   - scheme and host are lower case; a domain-name host is in its ASCII form already;
//     a default port is never kept;
//   - a URL is of its own origin; it has a domain exactly when its host is a name;
//   - host-name conversion to ASCII is stable;
//   - an access entry admits a page only when it names the window and equals its domain;
//     a refusal quotes the URL or the window it lacked.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/access.h"
#include "common/net/url.h"
#include "fuzz_check.h"
#include "settings/settings.h"

namespace {

using namespace wenk;
using namespace wenk::fuzz;

bool has_upper_ascii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string describe(const Url& u) {
  return "[" + u.text + " | " + u.scheme + " | " + u.host + (u.host_is_ip ? " (ip)" : "") + " | " +
         (u.port ? std::to_string(*u.port) : "-") + " | " + u.path + " | " + u.query.value_or("-") + " | " +
         u.fragment.value_or("-") + "]";
}

void check_same(const Url& a, const Url& b, std::string_view input) {
  check(a.text == b.text, "the serialised form is stable", std::string(input) + " -> " + a.text + " -> " + b.text);
  check(a.scheme == b.scheme && a.host == b.host && a.host_is_ip == b.host_is_ip && a.port == b.port &&
            a.path == b.path && a.query == b.query && a.fragment == b.fragment,
        "a re-parsed URL has the same parts", std::string(input) + " -> " + describe(a) + " -> " + describe(b));
}

void check_access(const Url* url, std::string_view label, std::string_view url_text) {
  const auto& entries = settings().security.dangerousRemoteDomainIpcAccess;
  const auto lookup = bridge::lookup_access(entries, label, url);
  if (lookup.entry) {
    const auto& windows = lookup.entry->windows;
    check(std::find(windows.begin(), windows.end(), label) != windows.end(), "an admitting entry names the window",
          url_text);
    check(url && url->domain() == lookup.entry->domain, "an admitting entry equals the page's domain", url_text);
    check(lookup.window_named && lookup.domain_matched, "an admission records both facts", url_text);
    return;
  }
  const std::string refusal = bridge::refusal_text(lookup, label, url_text);
  check(refusal.starts_with("Scope not defined for "), "refusals use the scope text", refusal);
  if (!lookup.domain_matched) check(refusal.find(url_text) != std::string::npos, "a refusal for the URL quotes it", refusal);
  if (!lookup.window_named) check(refusal.find(label) != std::string::npos, "a refusal for the window names it", refusal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = as_text(data, size);

  if (const auto ascii = host_to_ascii(text)) {
    const auto again = host_to_ascii(*ascii);
    check(again && *again == *ascii, "host-name conversion to ASCII is stable", text);
  }

  const auto url = parse_url(text);
  for (const char* label : {"main", "quelm", "other"}) check_access(url ? &*url : nullptr, label, url ? url->text : text);
  if (!url) return 0;

  check(!has_upper_ascii(url->scheme) && !has_upper_ascii(url->host), "scheme and host are lower case", url->text);
  check(!url->port || url->port != default_port(url->scheme), "a default port is not kept", url->text);
  check(same_origin(*url, *url), "a URL is of its own origin", url->text);
  check(url->domain().has_value() == (!url->host.empty() && !url->host_is_ip),
        "a URL has a domain exactly when its host is a name", url->text);
  if (url->domain()) {
    const auto ascii = host_to_ascii(url->host);
    check(ascii && *ascii == url->host, "a domain is in its ASCII form", url->text);
  }

  const auto again = parse_url(url->text);
  check(again.has_value(), "a serialised URL parses", std::string(text) + " -> " + url->text);
  check_same(*url, *again, text);
  return 0;
}
