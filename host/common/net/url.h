// Absolute URL parsing and normalisation (libcurl's URL API for the syntax, ICU's UTS #46
// mapping for host names). The URL that is checked is the URL that is used: callers keep
// `text`, never the input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wenk {

struct Url {
  std::string scheme;                  // lower case
  std::string host;                    // lower case, IDN labels in ASCII; IPv6 in brackets; empty: none
  bool host_is_ip = false;             // IPv4 or IPv6 literal
  std::optional<std::uint16_t> port;   // none when absent or equal to the scheme's default
  std::string path;                    // dot segments resolved
  std::optional<std::string> query;    // without "?"
  std::optional<std::string> fragment; // without "#"
  std::string text;                    // the whole normalised URL, serialised

  // The host as a domain name; none for IP addresses and URLs without a host.
  std::optional<std::string> domain() const;
};

// Parses an absolute URL of any scheme; none when it cannot be parsed.
std::optional<Url> parse_url(std::string_view text);

// The default port of the special schemes (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Same scheme, host and port (a default port counts as none).
bool same_origin(const Url& a, const Url& b);

// A host name in its ASCII form (UTS #46, non-transitional, lower case); none when invalid.
std::optional<std::string> host_to_ascii(std::string_view host);

}  // namespace wenk
