// Which proxy a request goes through. The desktop's proxy settings (manual, a PAC file or the
// environment) are asked through an injected lookup, so that the host's own requests take the
// same way as the pages of the engine; its answers become the proxy text libcurl takes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace wenk {

// The proxies named for one URL, the preferred first, as URIs: "direct://", "http://host:port",
// "socks5://host:port", ... (the form the desktop's resolver answers in).
using ProxyAnswers = std::vector<std::string>;
// Answers for one absolute URL, or why the settings could not be read. May block (a PAC file
// fetched, a desktop service asked) and is called on threads of the HTTP client's own, several
// at once.
using ProxyLookup = std::function<Result<ProxyAnswers>(const std::string& url)>;

// libcurl's proxy text for the first answer it can use: "" for a direct connection, also when no
// answer is usable. Credentials in an answer are kept (and must never be logged).
std::string curl_proxy_of(const ProxyAnswers& answers);

// curl_proxy_of the lookup's answers for `url`; a lookup that fails or throws means a direct
// connection (the first such failure is logged, without the answers).
std::string resolve_curl_proxy(const ProxyLookup& lookup, const std::string& url);

// How long a proxy found for an origin is used for its later requests, and for how many
// origins at most. A lookup costs a fifth of a millisecond in the environment's resolver (one
// at a time across the process) up to a desktop service's round trip, so a page's burst of
// requests to one server must not queue a lookup each; the engine too asks once per
// connection, not per request. Changed settings apply within the lifetime.
inline constexpr std::chrono::seconds kProxyRouteLifetime{5};
inline constexpr std::size_t kMaxProxyRoutes = 256;

// Proxies found per origin ("scheme://host:port"), failures (direct) included. Safe from any
// thread.
class ProxyRouteCache {
 public:
  using Clock = std::chrono::steady_clock;
  // libcurl's proxy text for `origin`, when found less than kProxyRouteLifetime before `now`.
  std::optional<std::string> find(const std::string& origin, Clock::time_point now);
  // When kMaxProxyRoutes origins are kept, the outdated go, and all of them if none is.
  void put(const std::string& origin, std::string proxy, Clock::time_point now);

 private:
  struct Route {
    std::string proxy;
    Clock::time_point found;
  };
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
};

}  // namespace wenk
