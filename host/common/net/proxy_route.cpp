#include "common/net/proxy_route.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <optional>
#include <string_view>

#include "common/exception_text.h"
#include "common/text/ascii.h"

namespace wenk {
namespace {

// Answer scheme → libcurl's proxy scheme. SOCKS 5 leaves the name lookup to the proxy, as the
// engine's own SOCKS client does, so names only the proxy knows still resolve; a plain "socks"
// is tried as SOCKS 5 first there too.
struct SchemeRule {
  std::string_view answer;
  std::string_view curl;  // empty: a direct connection
};
constexpr SchemeRule kSchemes[] = {
    {"direct", ""},          {"http", "http"},       {"https", "https"},   {"socks", "socks5h"},
    {"socks5", "socks5h"},   {"socks4a", "socks4a"}, {"socks4", "socks4"},
};

// Host, port and credentials as libcurl reads them: printable ASCII, nothing that could end the
// option early or be taken for another line.
bool usable_authority(std::string_view rest) {
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// libcurl's proxy text for one answer; none when libcurl cannot use it.
std::optional<std::string> curl_proxy_of(std::string_view answer) {
  const std::size_t colon = answer.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = ascii_lower(answer.substr(0, colon));
  const std::string_view rest = answer.substr(colon + 3);
  const auto* rule = std::find_if(std::begin(kSchemes), std::end(kSchemes),
                                  [&](const SchemeRule& r) { return r.answer == scheme; });
  if (rule == std::end(kSchemes)) return std::nullopt;
  if (rule->curl.empty()) return std::string();
  if (!usable_authority(rest)) return std::nullopt;
  return std::string(rule->curl) + "://" + std::string(rest);
}

}  // namespace

std::string curl_proxy_of(const ProxyAnswers& answers) {
  for (const std::string& answer : answers) {
    if (auto proxy = curl_proxy_of(std::string_view(answer))) return *proxy;
  }
  return {};
}

std::optional<std::string> ProxyRouteCache::find(const std::string& origin, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto found = routes_.find(origin);
  if (found == routes_.end() || now - found->second.found >= kProxyRouteLifetime) return std::nullopt;
  return found->second.proxy;
}

void ProxyRouteCache::put(const std::string& origin, std::string proxy, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (routes_.size() >= kMaxProxyRoutes && !routes_.contains(origin)) {
    std::erase_if(routes_, [&](const auto& route) { return now - route.second.found >= kProxyRouteLifetime; });
    if (routes_.size() >= kMaxProxyRoutes) routes_.clear();
  }
  routes_.insert_or_assign(origin, Route{std::move(proxy), now});
}

std::string resolve_curl_proxy(const ProxyLookup& lookup, const std::string& url) {
  Result<ProxyAnswers> answers = [&]() -> Result<ProxyAnswers> {
    try {
      return lookup(url);
    } catch (...) {
      return fail(current_exception_text());
    }
  }();
  if (answers) return curl_proxy_of(*answers);
  // Settings that cannot be read stay so for every request: one line says it.
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) {
    std::cerr << "proxy settings could not be read, connecting directly: " << answers.error().text << std::endl;
  }
  return {};
}

}  // namespace wenk
