#include "common/net/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <utility>

#include "common/text/ascii.h"

namespace wenk {
namespace {

struct CurluFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurluFree>;

// One part of a parsed URL; none when curl has no such part.
std::optional<std::string> get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

struct IdnaClose {
  void operator()(UIDNA* p) const { uidna_close(p); }
};

// Immutable after opening, so one instance serves every thread.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaClose> idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &err);
    return std::unique_ptr<UIDNA, IdnaClose>(U_SUCCESS(err) ? p : nullptr);
  }();
  return idna.get();
}

// Host names are not held to DNS length and hyphen rules (browsers accept them).
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_ipv4(const std::string& host) {
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

// An IPv6 host ("[...]") in its one written form: lower case, longest zero run compressed, as
// the engine writes it. A zone ("%25eth0") is only lower-cased.
std::string ipv6_text(const std::string& bracketed) {
  std::string text = ascii_lower(bracketed);
  in6_addr addr{};
  char out[INET6_ADDRSTRLEN];
  const std::string inner = text.substr(1, text.size() - 2);
  if (text.back() != ']' || inet_pton(AF_INET6, inner.c_str(), &addr) != 1 ||
      !inet_ntop(AF_INET6, &addr, out, sizeof out))
    return text;
  return "[" + std::string(out) + "]";
}

}  // namespace

std::optional<std::string> Url::domain() const {
  if (host.empty() || host_is_ip) return std::nullopt;
  return host;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 5> kPorts{
      {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};
  for (const auto& [name, port] : kPorts)
    if (name == scheme) return port;
  return std::nullopt;
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::optional<std::string> host_to_ascii(std::string_view host) {
  const UIDNA* idna = uts46();
  if (!idna || host.size() > 4096) return std::nullopt;
  std::string out(host.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode err = U_ZERO_ERROR;
  const int32_t len = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), out.data(),
                                             static_cast<int32_t>(out.size()), &info, &err);
  if (U_FAILURE(err) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(len));
  return out;
}

namespace {

std::optional<Url> parse_once(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  CurlUrl u(curl_url());
  if (!u) return std::nullopt;
  const std::string input(text);
  if (curl_url_set(u.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;

  Url url;
  url.scheme = ascii_lower(get_part(u.get(), CURLUPART_SCHEME).value_or(""));
  url.host = get_part(u.get(), CURLUPART_HOST).value_or("");
  // curl has decoded the escapes of a name ("ex%61mple" -> "example"); a "%" left over is no
  // name character, and curl would encode it once more each time the text is read back, so
  // the URL checked would not be the URL fetched.
  if (!url.host.empty() && url.host.front() != '[' && url.host.find('%') != std::string::npos) return std::nullopt;
  if (!url.host.empty()) {
    url.host_is_ip = url.host.front() == '[' || is_ipv4(url.host);
    std::optional<std::string> normal = url.host.front() == '[' ? ipv6_text(url.host)
                                        : url.host_is_ip       ? std::nullopt
                                                               : host_to_ascii(url.host);
    if (!url.host_is_ip && (!normal || normal->empty())) return std::nullopt;
    if (normal && *normal != url.host) {
      url.host = std::move(*normal);
      if (curl_url_set(u.get(), CURLUPART_HOST, url.host.c_str(), 0) != CURLUE_OK) return std::nullopt;
    }
  }
  if (auto port_text = get_part(u.get(), CURLUPART_PORT)) {
    unsigned port = 0;
    auto [end, ec] = std::from_chars(port_text->data(), port_text->data() + port_text->size(), port);
    if (ec != std::errc() || end != port_text->data() + port_text->size() || port > 65535) return std::nullopt;
    if (default_port(url.scheme) == port) {
      if (curl_url_set(u.get(), CURLUPART_PORT, nullptr, 0) != CURLUE_OK) return std::nullopt;
    } else {
      url.port = static_cast<std::uint16_t>(port);
    }
  }
  url.path = get_part(u.get(), CURLUPART_PATH).value_or("");
  // curl keeps the path of "file:name" unrooted and then writes it where the host goes
  // ("file://name"); the rooted path is what such a URL names.
  if (url.scheme == "file" && !url.path.starts_with('/')) {
    const std::string rooted = "/" + url.path;
    if (curl_url_set(u.get(), CURLUPART_PATH, rooted.c_str(), 0) != CURLUE_OK) return std::nullopt;
    url.path = get_part(u.get(), CURLUPART_PATH).value_or("");  // as curl keeps it
  }
  // curl writes an empty query ("?") not back out; the parts say what the text holds.
  url.query = get_part(u.get(), CURLUPART_QUERY);
  if (url.query && url.query->empty()) url.query.reset();
  url.fragment = get_part(u.get(), CURLUPART_FRAGMENT);
  auto serialised = get_part(u.get(), CURLUPART_URL);
  if (!serialised) return std::nullopt;
  url.text = std::move(*serialised);
  return url;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  // What curl writes is not always what it reads back: a host name that maps to digits
  // ("①" -> "1") reads back as an IPv4 address, a file URL loses its query and host name.
  // Callers use the written text, so its parts are the ones returned; a text that keeps
  // changing is refused.
  auto url = parse_once(text);
  for (int pass = 0; url && pass < 2; ++pass) {
    auto written = parse_once(url->text);
    if (written && written->text == url->text) return written;
    url = std::move(written);
  }
  return std::nullopt;
}

}  // namespace wenk
