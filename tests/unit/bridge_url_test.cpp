#include <gtest/gtest.h>

#include "common/net/url.h"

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
      {"http://[AB::1]:8080/", "http://[ab::1]:8080/", "[ab::1]", 8080, true},
      {"http://[0:0::A]/", "http://[::a]/", "[::a]", std::nullopt, true},
      {"http://ex%61mple.COM/x", "http://example.com/x", "example.com", std::nullopt, false},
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

TEST(BridgeUrl, FileUrlPartsMatchTheirText) {
  // Written out unrooted, the path would read back as a host ("file:ht" -> "file://ht").
  for (const auto& [input, text] : {std::pair{"file:ht", "file:///ht"}, std::pair{"FILE:a/b", "file:///a/b"}}) {
    const auto url = parse_url(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->text, text) << input;
    EXPECT_EQ(url->host, "") << input;
    EXPECT_FALSE(url->domain()) << input;
    const auto again = parse_url(url->text);
    ASSERT_TRUE(again) << url->text;
    EXPECT_EQ(again->text, url->text);
  }
  // curl drops the query of a file URL when writing it; the parts must not keep it either.
  const auto with_query = parse_url("file:///a?b");
  ASSERT_TRUE(with_query);
  EXPECT_EQ(with_query->text, "file:///a");
  EXPECT_FALSE(with_query->query);
}

TEST(BridgeUrl, HostMappedToDigitsIsAnAddress) {
  // Circled digits map to ASCII digits: the host is then an IPv4 address, not a name.
  const auto url = parse_url("http://\u2460\u2461\u2466.\u24ea.\u24ea.\u2460/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->text, "http://127.0.0.1/");
  EXPECT_TRUE(url->host_is_ip);
  EXPECT_FALSE(url->domain());
}

TEST(BridgeUrl, EmptyQueryIsNoQuery) {
  // The serialised text drops a bare "?", so the parts must not claim one.
  const auto url = parse_url("http://x/?");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->text, "http://x/");
  EXPECT_FALSE(url->query);
  EXPECT_EQ(parse_url("http://x/?a")->query, "a");
}

TEST(BridgeUrl, Refused) {
  // A "%" that is still there once the host is decoded is no name character.
  for (const char* input : {"", "index.html", "http://a b/", "http://ex.com:99999/", "about:blank", "http://a.exa%ple/",
                            "http://a.exa%25ple/", "https://%/"})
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
