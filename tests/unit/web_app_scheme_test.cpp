// The app scheme against the real embedded table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "web/app_scheme.h"
#include "web/asset_table.h"
#include "web/brotli_decode.h"
#include "web/window_url.h"

namespace wenk::web {
namespace {

constexpr std::string_view kOrigin = "quelm://localhost";

struct Case {
  std::string url;
  // Compared through the table's bytes, since the response doesn't say which entry it came from.
  std::string served_key;  // the table entry whose bytes are the body
  std::string content_type;
};

// First value of a header, its name matched exactly. The marker for an absent header makes a
// comparison fail with readable text.
std::string header(const platform::SchemeResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "<missing>";
}

// Runs URLs through the whole path: strip the prefix, query and fragment, decode the escapes,
// normalise the components, then look up the key with its fallbacks. Unmatched names still get
// status 200 with the loader page, so a wrong key shows up in the body and not in the status.
TEST(WebAppScheme, ServesTheTableEntryEachUrlNames) {
  const std::string long_path(10 * 1024, 'a');
  std::string deep;
  // Gives 5000 components in 10,000 bytes, to exercise depth as well as length.
  for (int i = 0; i < 5000; ++i) deep += "x/";
  // The case with a raw NUL passes its length, 18 bytes of prefix plus 2, because the literal
  // would otherwise end at the NUL.
  const std::vector<Case> cases = {
      {"quelm://localhost", "/index.html", "text/html"},
      {"quelm://localhost/", "/index.html", "text/html"},
      {"quelm://localhost/index.html", "/index.html", "text/html"},
      {"quelm://localhost/index%20copy.html", "/index copy.html", "text/html"},
      {"quelm://localhost/index.html.bak", "/index.html.bak", "text/html"},
      {"quelm://localhost/styles.css?x=1#top", "/styles.css", "text/css"},
      {"quelm://localhost/main.js#frag?not-a-query", "/main.js", "text/javascript"},
      {"quelm://localhost/assets/", "/index.html", "text/html"},
      {"quelm://localhost/assets/javascript.svg", "/assets/javascript.svg", "image/svg+xml"},
      {"quelm://localhost/assets//quelm.svg/", "/assets/quelm.svg", "image/svg+xml"},
      // Sniffing the served loader page wins over the requested ".js".
      {"quelm://localhost/missing.js", "/index.html", "text/html"},
      // Keys are case-sensitive; the last fallback still answers.
      {"quelm://localhost/INDEX.HTML", "/index.html", "text/html"},
      // Fallback to "<name>.html".
      {"quelm://localhost/index", "/index.html", "text/html"},
      {"quelm://localhost/index%20copy", "/index copy.html", "text/html"},
      // An encoded backslash separates components.
      {"quelm://localhost/assets%5Cquelm.svg", "/assets/quelm.svg", "image/svg+xml"},
      {"quelm://localhost//main.js", "/main.js", "text/javascript"},
      {"quelm://localhost/./main.js", "/main.js", "text/javascript"},
      {"quelm://localhost/%2E/main.js", "/main.js", "text/javascript"},
      // ".." is kept in the key, so nothing matches but the loader page.
      {"quelm://localhost/assets/../main.js", "/index.html", "text/html"},
      {"quelm://localhost/assets/%2E%2E/main.js", "/index.html", "text/html"},
      // Neither sniffed nor a known extension.
      {"quelm://localhost/main.js.bak", "/main.js.bak", "text/html"},
      // Not under the app prefix: an empty path.
      {"https://quelm.example/main.js", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"quelm://localhos", "/index.html", "text/html"},
      // Drive and share prefixes match nothing.
      {"quelm://localhost/C:/main.js", "/index.html", "text/html"},
      {"quelm://localhost/c%3A%5Cmain.js", "/index.html", "text/html"},
      {"quelm://localhost///server/share/main.js", "/index.html", "text/html"},
      {"quelm://localhost/%5C%5Cserver%5Cshare%5Cmain.js", "/index.html", "text/html"},
      // Nasty input.
      {"quelm://localhost/" + long_path, "/index.html", "text/html"},
      {"quelm://localhost/" + deep, "/index.html", "text/html"},
      {"quelm://localhost/%FF%FE%C0%80.js", "/index.html", "text/html"},
      {"quelm://localhost/main.js%00", "/index.html", "text/html"},
      {"quelm://localhost/%", "/index.html", "text/html"},
      {"quelm://localhost/%E4%B8%AD%E6%96%87", "/index.html", "text/html"},
      {std::string("quelm://localhost/\0\xFF", 20), "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    // Shortened so that the 10 KB URLs don't flood a failure message.
    SCOPED_TRACE(c.url.size() > 80 ? c.url.substr(0, 80) + "..." : c.url);
    ::testing::internal::CaptureStderr();  // fallback lines are checked elsewhere
    const auto response = serve_app_request(c.url, kOrigin);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->reason, "OK");
    // Pins the count, and the lines below the order, so an added header must be entered here too.
    ASSERT_EQ(response->headers.size(), 2u);
    EXPECT_EQ(response->headers[0].first, "Access-Control-Allow-Origin");
    EXPECT_EQ(response->headers[0].second, kOrigin);
    EXPECT_EQ(response->headers[1].first, "Content-Type");
    EXPECT_EQ(response->headers[1].second, c.content_type);
    const auto expected = asset_lookup(c.served_key);
    ASSERT_TRUE(expected.has_value());
    // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would print both bodies on a
    // mismatch.
    EXPECT_TRUE(response->body == *expected) << "body is not " << c.served_key;
  }
}

// The app scheme answers at once, on the calling thread.
std::optional<platform::SchemeResponse> answer_of(const platform::SchemeHandler& handler,
                                                  const platform::SchemeRequest& request) {
  // The outer optional tells whether the callback ran, the inner one whether it brought a
  // response. Without the nesting, "never answered" and "answered with nothing" would look alike.
  std::optional<std::optional<platform::SchemeResponse>> answer;
  // The callback writes to a local, so it must run before the handler returns.
  handler(request, [&](std::optional<platform::SchemeResponse> r) { answer = std::move(r); });
  EXPECT_TRUE(answer.has_value()) << "not answered at once: " << request.url;
  // Flattens the two levels: an unanswered request also comes back empty, after the failure above
  // has been recorded.
  return answer.value_or(std::nullopt);
}

// Neither the method nor the request headers change the answer. In particular a Range of two bytes
// still gets the full body, and HEAD gets a body too.
TEST(WebAppScheme, EveryMethodGetsTheSameAnswer) {
  auto handler = make_app_scheme_handler(std::string(kOrigin));
  platform::SchemeRequest get{"GET", "quelm://localhost/main.js", {}};
  const auto expected = answer_of(handler, get);
  ASSERT_TRUE(expected.has_value());
  for (const char* method : {"POST", "HEAD", "PUT", "OPTIONS", ""}) {
    platform::SchemeRequest request{method, get.url, {{"Range", "bytes=0-1"}, {"Origin", "x"}}};
    const auto response = answer_of(handler, request);
    ASSERT_TRUE(response.has_value()) << method;
    EXPECT_EQ(response->headers, expected->headers) << method;
    EXPECT_EQ(response->body, expected->body) << method;
  }
}

TEST(WebAppScheme, AnswersWithTheOriginOfTheWindowsInitialUrl) {
  const std::map<std::string, std::string> cases = {
      {"http://127.0.0.1:8089/index.html", "http://127.0.0.1:8089"},
      {"quelm://localhost/", "quelm://localhost"},
      {"https://app.wenk-one.example/", "https://app.wenk-one.example"},
  };
  for (const auto& [initial_url, origin] : cases) {
    auto handler = make_app_scheme_handler(window_origin(initial_url));
    const auto response = answer_of(handler, {"GET", "quelm://localhost/styles.css", {}});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(header(*response, "Access-Control-Allow-Origin"), origin) << initial_url;
  }
}

TEST(WebAppScheme, WritesTheFallbackLineOnlyWhenTheNameItselfIsMissing) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(serve_app_request("quelm://localhost/main.js", kOrigin));
  // An empty path stands for the loader page and doesn't count as a missing name.
  ASSERT_TRUE(serve_app_request("quelm://localhost/", kOrigin));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  // The line names the first fallback tried, not the entry finally served, which for this name is
  // "/index.html". The query is already gone from the name.
  ASSERT_TRUE(serve_app_request("quelm://localhost/missing.js?q=1", kOrigin));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Asset `missing.js` not found; fallback to missing.js.html\n");

  ::testing::internal::CaptureStderr();
  // The name is printed decoded and without its trailing slash.
  ASSERT_TRUE(serve_app_request("quelm://localhost/a%20b/", kOrigin));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Asset `a b` not found; fallback to a b.html\n");
}

// Fallback order and the undecodable-means-absent rule, over a small fake table.
TEST(WebAppScheme, FallsBackInOrderAndTreatsUndecodableEntriesAsAbsent) {
  // The transparent comparator lets find() take a string_view without building a string.
  const std::map<std::string, std::string, std::less<>> table = {
      {"/index.html", "loader"},
      {"/docs.html", "docs page"},
      {"/guide/index.html", "guide index"},
      {"/guide.html", "<corrupt>"},
      {"/both", "exact"},
      {"/both.html", "not this"},
  };
  // Reports a corrupt entry just as it does a missing one, so the resolver moves on to the next
  // candidate.
  const AssetLookup lookup = [&](std::string_view key) -> std::optional<std::string> {
    auto it = table.find(key);
    if (it == table.end() || it->second == "<corrupt>") return std::nullopt;
    return it->second;
  };
  // Names come without the leading slash that the keys have. The order is the name itself, then
  // name.html, name/index.html and finally /index.html: "guide" misses "/guide", skips the corrupt
  // "/guide.html" and stops at "/guide/index.html".
  const std::map<std::string, std::string> cases = {
      {"both", "/both"},
      {"docs", "/docs.html"},
      {"guide", "/guide/index.html"},  // "/guide.html" does not decode
      {"nothing", "/index.html"},
      {"index.html", "/index.html"},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& [name, key] : cases) {
    const auto hit = resolve_app_asset(name, lookup);
    ASSERT_TRUE(hit.has_value()) << name;
    EXPECT_EQ(hit->key, key) << name;
    EXPECT_EQ(hit->bytes, table.at(key)) << name;
  }
  ::testing::internal::GetCapturedStderr();

  // With even the loader page absent the search ends empty, so callers must be ready for no
  // result.
  const AssetLookup empty = [](std::string_view) { return std::optional<std::string>(); };
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(resolve_app_asset("index.html", empty).has_value());
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace wenk::web
