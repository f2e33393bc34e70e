#include "common/net/proxy_route.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace wenk {
namespace {

TEST(CurlProxyOf, TakesTheFirstAnswerLibcurlCanUse) {
  const struct {
    ProxyAnswers answers;
    const char* proxy;  // "" is a direct connection
  } cases[] = {
      {{}, ""},
      {{"direct://"}, ""},
      {{"http://127.0.0.1:3128"}, "http://127.0.0.1:3128"},
      {{"HTTP://proxy.test:8080"}, "http://proxy.test:8080"},
      {{"https://proxy.test:443"}, "https://proxy.test:443"},
      // SOCKS 5 leaves names to the proxy; a plain "socks" is taken as SOCKS 5.
      {{"socks://127.0.0.1:1080"}, "socks5h://127.0.0.1:1080"},
      {{"socks5://127.0.0.1:1080"}, "socks5h://127.0.0.1:1080"},
      {{"socks4a://127.0.0.1:1080"}, "socks4a://127.0.0.1:1080"},
      {{"socks4://127.0.0.1:1080"}, "socks4://127.0.0.1:1080"},
      {{"http://[::1]:3128"}, "http://[::1]:3128"},
      {{"http://user:p%40ss@proxy.test:3128"}, "http://user:p%40ss@proxy.test:3128"},
      // Order is the resolver's preference.
      {{"http://first.test:1", "direct://"}, "http://first.test:1"},
      {{"direct://", "http://second.test:2"}, ""},
      // Answers libcurl cannot use are passed over.
      {{"ftp://proxy.test:21", "socks5://s.test:1080"}, "socks5h://s.test:1080"},
      {{"gopher://proxy.test:70"}, ""},
      {{"proxy.test:3128", "http://p.test:1"}, "http://p.test:1"},
      {{"http://", "http://p.test:1"}, "http://p.test:1"},
      {{"http://p.test:1\r\nX-Injected: 1"}, ""},
      {{"http://p .test:1"}, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.answers) shown += "[" + a + "]";
    EXPECT_EQ(curl_proxy_of(c.answers), c.proxy) << shown;
  }
}

TEST(ResolveCurlProxy, AsksForTheUrlAndGoesDirectWhenTheLookupFails) {
  std::string asked;
  const ProxyLookup answering = [&](const std::string& url) -> Result<ProxyAnswers> {
    asked = url;
    return ProxyAnswers{"socks://127.0.0.1:9"};
  };
  EXPECT_EQ(resolve_curl_proxy(answering, "http://a.test/x?y"), "socks5h://127.0.0.1:9");
  EXPECT_EQ(asked, "http://a.test/x?y");

  const ProxyLookup failing = [](const std::string&) -> Result<ProxyAnswers> { return fail("settings unreadable"); };
  EXPECT_EQ(resolve_curl_proxy(failing, "http://a.test/"), "");
  const ProxyLookup throwing = [](const std::string&) -> Result<ProxyAnswers> { throw std::runtime_error("boom"); };
  EXPECT_EQ(resolve_curl_proxy(throwing, "http://a.test/"), "");
}

TEST(ProxyRouteCache, KeepsAnOriginsProxyForItsLifetimeWithinABound) {
  using namespace std::chrono_literals;
  const auto t0 = ProxyRouteCache::Clock::time_point{} + 1h;
  ProxyRouteCache cache;
  EXPECT_EQ(cache.find("http://a.test:80", t0), std::nullopt);
  cache.put("http://a.test:80", "http://p.test:1", t0);
  cache.put("https://a.test:443", "", t0);
  EXPECT_EQ(cache.find("http://a.test:80", t0 + kProxyRouteLifetime - 1ms), "http://p.test:1");
  EXPECT_EQ(cache.find("https://a.test:443", t0), "");
  EXPECT_EQ(cache.find("http://a.test:8080", t0), std::nullopt);
  EXPECT_EQ(cache.find("http://a.test:80", t0 + kProxyRouteLifetime), std::nullopt);

  // Full: the outdated make room; with none outdated, everything goes.
  ProxyRouteCache full;
  for (std::size_t i = 0; i < kMaxProxyRoutes; ++i) {
    full.put("http://h" + std::to_string(i) + ".test:80", "", i == 0 ? t0 : t0 + kProxyRouteLifetime);
  }
  const auto later = t0 + kProxyRouteLifetime + 1s;
  full.put("http://new.test:80", "x", later);
  EXPECT_EQ(full.find("http://h1.test:80", later), "");
  EXPECT_EQ(full.find("http://new.test:80", later), "x");
  full.put("http://newer.test:80", "y", later);
  EXPECT_EQ(full.find("http://h1.test:80", later), std::nullopt);
  EXPECT_EQ(full.find("http://newer.test:80", later), "y");
}

}  // namespace
}  // namespace wenk
