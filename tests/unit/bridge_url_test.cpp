#include <gtest/gtest.h>

#include "common/url.h"

namespace wenk {
namespace {

TEST(BridgeUrl, Normalisation) {
  struct Case {
    const char* input;
    const char* text;
    const char* host;
    std::optional<std::uint16_t> port;
    bool ip;
  };
  const Case cases[] = {
      {"HTTP://Example.COM:80/a/../b?q#f", "http://example.com/b?q#f", "example.com", std::nullopt, false},
      {"https://ex.com:443", "https://ex.com/", "ex.com", std::nullopt, false},
      {"https://ex.com:8443/", "https://ex.com:8443/", "ex.com", 8443, false},
      {"https://BÜCHER.example/x", "https://xn--bcher-kva.example/x", "xn--bcher-kva.example", std::nullopt, false},
      {"quelm://localhost", "quelm://localhost/", "localhost", std::nullopt, false},
      {"quelm://localhost:99/index.html", "quelm://localhost:99/index.html", "localhost", 99, false},
      {"http://localhost:8089/", "http://localhost:8089/", "localhost", 8089, false},
      {"http://127.0.0.1:8089/", "http://127.0.0.1:8089/", "127.0.0.1", 8089, true},
      {"http://[::1]:80/", "http://[::1]/", "[::1]", std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->text, c.text) << c.input;
    EXPECT_EQ(url->host, c.host) << c.input;
    EXPECT_EQ(url->port, c.port) << c.input;
    EXPECT_EQ(url->host_is_ip, c.ip) << c.input;
    EXPECT_EQ(url->domain().has_value(), !c.ip) << c.input;
  }
}

TEST(BridgeUrl, Refused) {
  for (const char* input : {"", "index.html", "http://a b/", "http://ex.com:99999/", "about:blank"})
    EXPECT_FALSE(parse_url(input)) << input;
  EXPECT_FALSE(parse_url(std::string_view("http://a\0b/", 11)));
}

TEST(BridgeUrl, SameOrigin) {
  auto same = [](const char* a, const char* b) { return same_origin(*parse_url(a), *parse_url(b)); };
  EXPECT_TRUE(same("quelm://localhost", "quelm://localhost/index.html?x#y"));
  EXPECT_TRUE(same("https://ex.com", "https://ex.com:443/a"));
  EXPECT_FALSE(same("quelm://localhost", "quelm://localhost:1/"));
  EXPECT_FALSE(same("quelm://localhost", "asset://localhost/"));
  EXPECT_FALSE(same("http://ex.com", "https://ex.com"));
}

}  // namespace
}  // namespace wenk
