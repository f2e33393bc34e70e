// Window URLs of app paths and the origin each window answers with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/window_url.h"

namespace wenk::web {
namespace {

TEST(WebWindowUrl, OriginOfTheInitialUrl) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:8089/index.html", "http://127.0.0.1:8089"},
      {"http://localhost:8089//static/chk.js", "http://localhost:8089"},
      {"http://example.com:80/", "http://example.com"},
      {"https://example.com:443/a?b#c", "https://example.com"},
      {"https://example.com:80/", "https://example.com:80"},
      {"http://example.com:443/", "http://example.com:443"},
      {"HTTP://Example.COM/path", "http://example.com"},
      {"http://user:pw@host.example:8090/", "http://host.example:8090"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"https://B\u00dcCHER.example/", "https://xn--bcher-kva.example"},
      {"quelm://localhost/", "quelm://localhost"},
      {"quelm://localhost/index.html", "quelm://localhost"},
      {"asset://localhost/%2Ftmp%2Fa.png", "asset://localhost"},
      {"Quelm://other-host/x", "quelm://localhost"},
      {"about:blank", "about://localhost"},
      {"index.html", "null"},
      {"", "null"},
      {"http://", "null"},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(window_origin(url), origin) << url;
}

TEST(WebWindowUrl, AppPathsResolveAgainstTheAppBase) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"index.html", "quelm://localhost/"},
      {"./index.html", "quelm://localhost/index.html"},
      {"/index.html", "quelm://localhost/index.html"},
      {"index copy.html", "quelm://localhost/index%20copy.html"},
      {"assets/quelm.svg", "quelm://localhost/assets/quelm.svg"},
      {"a/../b.html", "quelm://localhost/b.html"},
      {"../../escape.html", "quelm://localhost/escape.html"},
      {"page.html?x=1#top", "quelm://localhost/page.html?x=1#top"},
      // A colon in the first segment does not make a scheme of what is no scheme.
      {"1:/x", "quelm://localhost/1:/x"},
      {"a b:c/d", "quelm://localhost/a%20b:c/d"},
      {"./a:b", "quelm://localhost/a:b"},
      {"dir/a:b", "quelm://localhost/dir/a:b"},
      // Absolute URLs are kept as written.
      {"http://127.0.0.1:8089/", "http://127.0.0.1:8089/"},
      {"https://App.Example/a b", "https://App.Example/a b"},
      {"quelm://localhost/main.js", "quelm://localhost/main.js"},
      {"about:blank", "about:blank"},
  };
  for (const auto& [path, url] : cases) EXPECT_EQ(app_window_url(path), url) << path;
  // The length is passed because a plain literal would end at the zero byte and test "a" instead.
  // A path holding that byte gives no URL at all.
  EXPECT_FALSE(app_window_url(std::string("a\0b", 3)).has_value());
}

// A scheme starts with a letter and goes on with letters, digits, "+", "-" or "." up to the first
// colon; nothing need follow the colon, so "a+b-c.d:" passes.
TEST(WebWindowUrl, AbsoluteMeansASchemeAndAColon) {
  for (const char* text : {"http://x", "quelm:x", "a+b-c.d:", "mailto:x@y"})
    EXPECT_TRUE(is_absolute_url(text)) << text;
  // Each text with a colon fails on what stands before it: nothing, a leading digit, a space or a
  // slash. That is why "./a:b" can name an app path whose first segment holds a colon.
  for (const char* text : {"", "index.html", ":x", "1http://x", "a b:c", "/x:y", "./a:b"})
    EXPECT_FALSE(is_absolute_url(text)) << text;
}

}  // namespace
}  // namespace wenk::web
