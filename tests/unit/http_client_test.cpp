#include "common/net/http_client.h"
#include "common/task_pool.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/http_test_server.h"

namespace wenk {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::ScriptedResponse;
using Action = ScriptedResponse::Action;

// Runs completions where they are handed over (the client's thread); tests wait on them.
class Inline final : public Executor {
 public:
  Status try_post(Task task) override {
    task();
    return {};
  }
  void post(Task task) override { task(); }
};
Inline here;

// Collects the one result of a request; waits for it with a generous bound.
class Pending {
 public:
  HttpCallback callback() {
    return [promise = promise_](HttpResult r) { promise->set_value(std::move(r)); };
  }
  bool ready_within(std::chrono::milliseconds d) { return future_.wait_for(d) == std::future_status::ready; }
  HttpResult get() {
    if (!ready_within(10s)) throw std::runtime_error("request did not complete");
    return future_.get();
  }

 private:
  std::shared_ptr<std::promise<HttpResult>> promise_ = std::make_shared<std::promise<HttpResult>>();
  std::future<HttpResult> future_ = promise_->get_future();
};

HttpResponse response_of(HttpResult result) {
  if (!result) throw std::runtime_error("unexpected error: " + result.error().text());
  return std::move(result).value();
}

std::string error_text_of(HttpResult result) {
  if (!result) return result.error().text();
  throw std::runtime_error("unexpected response, status " + std::to_string(result->status));
}

HttpUrl url_of(const std::string& text) { return HttpUrl::parse(text).value(); }

HttpResult fetch(HttpClient& client, HttpRequest request) {
  Pending pending;
  client.send(std::move(request), here, pending.callback());
  return pending.get();
}

HttpResult fetch(HttpClient& client, const std::string& url) {
  Pending pending;
  client.get(url, here, pending.callback());
  return pending.get();
}

using test::answer;

ScriptedResponse misbehave(Action action, std::string body = "") {
  ScriptedResponse r = answer(200, std::move(body));
  r.action = action;
  return r;
}

// A loopback port with nothing listening on it.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class HttpClientTest : public ::testing::Test {
 protected:
  HttpTestServer server;
  HttpClient client;
};

TEST(HttpErrorText, JoinsKindUrlAndCauseWhereKnown) {
  using Kind = HttpError::Kind;
  EXPECT_EQ((HttpError{Kind::Request, "http://h/", "boom"}).text(), "error sending request for url (http://h/): boom");
  EXPECT_EQ((HttpError{Kind::Builder, "", "relative URL without a base"}).text(),
            "builder error: relative URL without a base");
  EXPECT_EQ((HttpError{Kind::Redirect, "http://h/", ""}).text(), "error following redirect for url (http://h/)");
  EXPECT_EQ((HttpError{Kind::Decode, "", ""}).text(), "error decoding response body");
  EXPECT_EQ((HttpError{Kind::Body, "u", "c"}).text(), "request or response body error for url (u): c");
}

TEST(HttpUrlParse, AcceptsOnlyAbsoluteHttpUrls) {
  const struct {
    const char* input;
    const char* outcome;  // normalised URL, or the error text
  } cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"HTTPS://Example.COM:443/a/../b?q=1#f", "https://example.com/b?q=1#f"},
      {"abc", "builder error: relative URL without a base"},
      {"", "builder error: relative URL without a base"},
      {"/static/chk.js", "builder error: relative URL without a base"},
      {"http://", "builder error: invalid URL"},
      {"ftp://example.com/", "builder error for url (ftp://example.com/): URL scheme is not allowed"},
      {"quelm://localhost/index.html", "builder error for url (quelm://localhost/index.html): URL scheme is not allowed"},
  };
  for (const auto& c : cases) {
    HttpUrlResult result = HttpUrl::parse(c.input);
    if (result) {
      EXPECT_EQ(result->text(), c.outcome) << c.input;
    } else {
      EXPECT_EQ(result.error().text(), c.outcome) << c.input;
    }
  }
}

TEST(HttpUrlParse, AppendsFormEncodedQueryPairs) {
  HttpUrl url = url_of("http://h/p?a=1#f");
  ASSERT_TRUE(url.append_query("k y", "v&w=é"));
  ASSERT_TRUE(url.append_query("", ""));
  EXPECT_EQ(url.text(), "http://h/p?a=1&k+y=v%26w%3D%C3%A9&=#f");
  HttpUrl copy = url;
  ASSERT_TRUE(copy.append_query("x", "1"));
  EXPECT_EQ(copy.text(), "http://h/p?a=1&k+y=v%26w%3D%C3%A9&=&x=1#f");
  HttpUrl bare = url_of("http://h/");
  ASSERT_TRUE(bare.append_query("q", "1"));
  EXPECT_EQ(bare.text(), "http://h/?q=1");
  HttpUrl many = url_of("http://h/?#f");
  ASSERT_TRUE(many.append_query({{"a", "1"}, {"b c", "2"}, {"a", ""}}));
  EXPECT_EQ(many.text(), "http://h/?a=1&b+c=2&a=#f");
  // Past libcurl's URL length limit the pair is refused, not silently left out of the request.
  const auto too_long = bare.append_query("big", std::string(9 << 20, 'x'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().text, "the query makes the URL invalid or too long");
  EXPECT_EQ(bare.text(), "http://h/?q=1");
  EXPECT_EQ(url.text(), "http://h/p?a=1&k+y=v%26w%3D%C3%A9&=#f");  // copies are independent
}

TEST_F(HttpClientTest, ReturnsBodyAndHeadersWhateverTheStatus) {
  server.route("/chk", answer(500, "1", {{"X-Twice", "a"}, {"Content-Type", "text/plain"}, {"x-twice", "b"}}));
  HttpResponse r = response_of(fetch(client, server.url("/chk?v=2")));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "1");
  EXPECT_EQ(r.url, server.url("/chk?v=2"));
  EXPECT_EQ(r.header("x-TWICE"), "b");
  EXPECT_EQ(std::count_if(r.headers.begin(), r.headers.end(), [](auto& h) { return h.first == "X-Twice"; }), 1);
  EXPECT_EQ(r.header("content-type"), "text/plain");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/chk?v=2");
}

TEST_F(HttpClientTest, FollowsRedirectsUpToTheLimit) {
  server.route("/a", answer(302, "moved", {{"Location", "/b"}, {"X-From", "a"}}));
  server.route("/b", answer(200, "end"));
  HttpResponse r = response_of(fetch(client, server.url("/a")));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "end");
  EXPECT_EQ(r.url, server.url("/b"));
  EXPECT_FALSE(r.header("x-from"));  // headers are those of the final response

  for (int i = 0; i < 11; ++i) {
    server.route("/loop" + std::to_string(i), answer(302, "", {{"Location", "/loop" + std::to_string(i + 1)}}));
  }
  server.route("/loop11", answer(200, "too far"));
  EXPECT_EQ(error_text_of(fetch(client, server.url("/loop0"))), "error following redirect for url (" +
                                                                     server.url("/loop10") + "): too many redirects");
  EXPECT_EQ(response_of(fetch(client, server.url("/loop1"))).body, "too far");  // exactly 10 redirects
}

TEST_F(HttpClientTest, WithoutRedirectsTheRedirectIsTheAnswer) {
  server.route("/a", answer(302, "moved", {{"Location", "/b"}}));
  HttpRequest request{url_of(server.url("/a"))};
  request.max_redirects = 0;
  HttpResponse r = response_of(fetch(client, std::move(request)));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.body, "moved");
  EXPECT_EQ(r.url, server.url("/a"));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, RedirectToAnotherSchemeIsRefused) {
  server.route("/a", answer(302, "", {{"Location", "ftp://127.0.0.1/x"}}));
  EXPECT_EQ(error_text_of(fetch(client, server.url("/a"))).rfind("error following redirect for url (", 0), 0u);
}

TEST_F(HttpClientTest, RefusedConnectionNamesTheOsError) {
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  EXPECT_EQ(error_text_of(fetch(client, url)),
            "error sending request for url (" + url + "): error trying to connect: Connection refused (os error 111)");
}

// A completion runs on the executor its caller names, whether the request failed before it was
// sent (a bad URL) or on the way (nobody listening).
TEST_F(HttpClientTest, CompletionsRunOnTheExecutorTheCallerNames) {
  TaskPool named(1, 16, "tasks");
  std::promise<std::thread::id> worker;
  named.post([&] { worker.set_value(std::this_thread::get_id()); });
  const std::thread::id named_thread = worker.get_future().get();
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  const struct {
    std::string url;
    std::string text_start;
  } cases[] = {
      {"not a url", "builder error: relative URL without a base"},
      {refused, "error sending request for url (" + refused + ")"},
  };
  for (const auto& c : cases) {
    std::promise<std::pair<std::string, std::thread::id>> done;
    client.get(c.url, named, [&](HttpResult r) { done.set_value({r.error().text(), std::this_thread::get_id()}); });
    auto [text, thread] = done.get_future().get();
    EXPECT_EQ(text.rfind(c.text_start, 0), 0u) << text;
    EXPECT_EQ(thread, named_thread) << c.url;
  }
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyWithoutAdditions) {
  server.route("/echo", answer(200, "ok"));
  HttpRequest post{url_of(server.url("/echo"))};
  post.method = "POST";
  post.body = std::string("a\0b", 3);
  post.headers = {{"X-One", "1"}, {"X-Empty", ""}};
  response_of(fetch(client, std::move(post)));

  HttpRequest put{url_of(server.url("/echo"))};
  put.method = "PUT";
  put.body = "{}";
  put.headers = {{"Content-Type", "application/json"}, {"Accept", "text/plain"}};
  response_of(fetch(client, std::move(put)));

  HttpRequest del{url_of(server.url("/echo"))};
  del.method = "DELETE";
  response_of(fetch(client, std::move(del)));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, std::string("a\0b", 3));
  EXPECT_EQ(requests[0].header("x-one"), "1");
  EXPECT_EQ(requests[0].header("x-empty"), "");
  EXPECT_FALSE(requests[0].header("content-type"));
  EXPECT_FALSE(requests[0].header("expect"));
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].body, "{}");
  EXPECT_EQ(requests[1].header("content-type"), "application/json");
  EXPECT_EQ(requests[1].header("accept"), "text/plain");
  EXPECT_EQ(requests[2].method, "DELETE");
  EXPECT_EQ(requests[2].body, "");
}

TEST_F(HttpClientTest, RefusesMethodsAndHeadersThatWouldBreakTheRequest) {
  const struct {
    std::string method;
    test::TestHeaders headers;
    std::string cause;
  } cases[] = {
      {"GET /x HTTP/1.1\r\nX:", {}, "invalid HTTP method"},
      {"", {}, "invalid HTTP method"},
      {"GET", {{"X-A", "1\r\nX-Injected: 1"}}, "invalid HTTP header value"},
      {"GET", {{"Bad Name", "1"}}, "invalid HTTP header name"},
      {"POST", {{"Content-Length", "0"}}, "header Content-Length is set by the HTTP client"},
      {"GET", {{"proxy-authorization", "Basic eDp5"}}, "header proxy-authorization is set by the HTTP client"},
  };
  for (const auto& c : cases) {
    HttpRequest request{url_of(server.url("/x"))};
    request.method = c.method;
    request.headers = c.headers;
    EXPECT_EQ(error_text_of(fetch(client, std::move(request))),
              "builder error for url (" + server.url("/x") + "): " + c.cause);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, HeadOnlyCompletesWhenTheHeadArrives) {
  server.route("/slow-body", misbehave(Action::HangAfterHead, "never sent"));
  server.route("/hop", answer(301, "", {{"Location", "/slow-body"}}));
  server.route("/missing", answer(404, "gone"));
  const struct {
    std::string path;
    long status;
  } cases[] = {{"/slow-body", 200}, {"/hop", 200}, {"/missing", 404}};
  for (const auto& c : cases) {
    Pending pending;
    client.get_head(server.url(c.path), here, pending.callback());
    HttpResponse r = response_of(pending.get());
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, "") << c.path;
  }
}

TEST_F(HttpClientTest, HeadOnlyStillFailsWithoutAResponse) {
  server.route("/close", misbehave(Action::Close));
  Pending pending;
  client.get_head(server.url("/close"), here, pending.callback());
  EXPECT_EQ(error_text_of(pending.get()).rfind("error sending request for url (" + server.url("/close") + "): ", 0), 0u);
}

TEST_F(HttpClientTest, TimeoutBeforeTheHeadIsASendingError) {
  server.route("/hang", misbehave(Action::Hang));
  HttpRequest request{url_of(server.url("/hang"))};
  request.timeout = 200ms;
  EXPECT_EQ(error_text_of(fetch(client, std::move(request))),
            "error sending request for url (" + server.url("/hang") + "): operation timed out");
}

TEST_F(HttpClientTest, BodyBreakingOffAfterTheHeadIsADecodingError) {
  server.route("/short", answer(200, "abc", {{"Content-Length", "10"}}));
  server.route("/stall", misbehave(Action::HangAfterHead, "never sent"));
  EXPECT_EQ(error_text_of(fetch(client, server.url("/short"))).rfind(
                "error decoding response body for url (" + server.url("/short") + "): ", 0),
            0u);
  HttpRequest request{url_of(server.url("/stall"))};
  request.timeout = 200ms;
  EXPECT_EQ(error_text_of(fetch(client, std::move(request))),
            "error decoding response body for url (" + server.url("/stall") + "): operation timed out");
}

TEST_F(HttpClientTest, AHungRequestHoldsUpNoOther) {
  server.route("/hang", misbehave(Action::Hang));
  server.route("/ok", answer(200, "fine"));
  Pending hung;
  client.get(server.url("/hang"), here, hung.callback());
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  std::vector<Pending> quick(5);
  for (Pending& p : quick) client.get(server.url("/ok"), here, p.callback());
  for (Pending& p : quick) EXPECT_EQ(response_of(p.get()).body, "fine");
  EXPECT_FALSE(hung.ready_within(0ms));
}

TEST_F(HttpClientTest, ShutdownFailsWhatIsStillPending) {
  server.route("/hang", misbehave(Action::Hang));
  Pending hung;
  {
    HttpClient short_lived;
    short_lived.get(server.url("/hang"), here, hung.callback());
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
  }
  ASSERT_TRUE(hung.ready_within(0ms));
  EXPECT_EQ(error_text_of(hung.get()),
            "error sending request for url (" + server.url("/hang") + "): the HTTP client was shut down");
}

// Tests reach remote host names through a loopback proxy named by http_proxy; the client must
// leave the proxy variables to libcurl.
TEST_F(HttpClientTest, HonoursTheProxyEnvironment) {
  server.route("http://app.wenk-one.example/static/chk.js", answer(200, "1"));
  ::setenv("http_proxy", server.url("").c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  HttpResult proxied = fetch(client, "http://app.wenk-one.example/static/chk.js");
  ::unsetenv("http_proxy");
  ::unsetenv("no_proxy");
  EXPECT_EQ(response_of(std::move(proxied)).body, "1");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "http://app.wenk-one.example/static/chk.js");
}

}  // namespace
}  // namespace wenk

namespace wenk {
namespace {

TEST_F(HttpClientTest, BodiesAboveTheLimitFailInsteadOfGrowing) {
  server.route("/big", answer(200, std::string(5000, 'x')));
  server.route("/fits", answer(200, std::string(1000, 'y')));
  HttpRequest big{url_of(server.url("/big"))};
  big.max_body = 1000;
  EXPECT_EQ(error_text_of(fetch(client, std::move(big))),
            "error sending request for url (" + server.url("/big") + "): response body is larger than 1000 bytes");
  HttpRequest fits{url_of(server.url("/fits"))};
  fits.max_body = 1000;
  EXPECT_EQ(response_of(fetch(client, std::move(fits))).body, std::string(1000, 'y'));
}

HttpRequest request_of(const std::string& url, SlotOwner slots) {
  HttpRequest request{url_of(url)};
  request.slots = slots;
  return request;
}

// Any number of requests may be started; each pool has slots of its own, one window holds at
// most half of a pool's, and the rest wait their turn instead of failing, with their time limit
// running from the call.
TEST_F(HttpClientTest, SlotsAreSharedOutByPoolAndWindow) {
  server.route("/hang", misbehave(Action::Hang));
  server.route("/ok", answer(200, "fine"));
  const SlotLimits limits = slot_limits(SlotPool::requests);
  const SlotOwner first{SlotPool::requests, 1};
  const SlotOwner second{SlotPool::requests, 2};
  std::vector<Pending> hung(limits.per_owner + 4);
  for (Pending& p : hung) client.send(request_of(server.url("/hang"), first), here, p.callback());
  ASSERT_TRUE(server.wait_for_requests(limits.per_owner, 5s));
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(server.requests().size(), static_cast<std::size_t>(limits.per_owner)) << "one window holds half";

  Pending other;
  client.send(request_of(server.url("/ok"), second), here, other.callback());
  EXPECT_EQ(response_of(other.get()).body, "fine") << "another window has slots left";
  std::vector<Pending> rest(limits.total - limits.per_owner);
  for (Pending& p : rest) client.send(request_of(server.url("/hang"), second), here, p.callback());
  ASSERT_TRUE(server.wait_for_requests(limits.total + 1, 5s));

  for (SlotPool pool : {SlotPool::fetches, SlotPool::app_fetches}) {
    Pending fetch;
    client.get(server.url("/ok"), here, fetch.callback(), {pool, 1});
    EXPECT_EQ(response_of(fetch.get()).body, "fine") << "fetches do not wait for page requests";
  }

  HttpRequest timed = request_of(server.url("/ok"), first);
  timed.timeout = 300ms;
  EXPECT_EQ(error_text_of(fetch(client, std::move(timed))),
            "error sending request for url (" + server.url("/ok") + "): operation timed out");
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(limits.total + 3)) << "the timed-out one never went out";
  for (Pending& p : hung) EXPECT_FALSE(p.ready_within(0ms));
}

// Body bytes are taken from the budget before they are taken in. A transfer that does not fit is
// paused, not refused, and goes on once room is made; whatever ends a transfer gives back what
// it held.
TEST_F(HttpClientTest, BodiesWaitForTheByteBudget) {
  ByteBudget budget(1000);
  server.route("/a", answer(200, std::string(600, 'a')));
  server.route("/b", answer(200, std::string(600, 'b')));
  server.route("/big", answer(200, std::string(2000, 'x')));
  auto budgeted = [&](const std::string& path) {
    HttpRequest request{url_of(server.url(path))};
    request.budget = &budget;
    request.max_body = 1500;
    return request;
  };
  HttpResponse first = response_of(fetch(client, budgeted("/a")));
  EXPECT_EQ(first.hold.bytes(), 600u);
  EXPECT_EQ(budget.in_use(), 600u);

  Pending second;
  client.send(budgeted("/b"), here, second.callback());
  ASSERT_TRUE(server.wait_for_requests(2, 5s));
  EXPECT_FALSE(second.ready_within(300ms)) << "paused while the budget is held";
  EXPECT_EQ(budget.waiting(), 1u);
  first.hold.reset();
  HttpResponse next = response_of(second.get());
  EXPECT_EQ(next.body, std::string(600, 'b'));
  EXPECT_EQ(budget.in_use(), 600u);
  next.hold.reset();

  EXPECT_EQ(error_text_of(fetch(client, budgeted("/big"))),
            "error sending request for url (" + server.url("/big") + "): response body is larger than 1500 bytes");
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_EQ(budget.waiting(), 0u);
}

// A body of unknown length (here: a coded one) holds a first share, then all it may bring. When
// that does not fit it gives back what it held before it waits, so waiters never hold each
// other up.
TEST_F(HttpClientTest, BodiesOfUnknownLengthGrowTheirShareWithoutHoldingWhileTheyWait) {
  constexpr std::size_t kMiB = 1u << 20;
  ByteBudget budget(3 * kMiB);
  server.route("/coded", answer(200, std::string(2 * kMiB, 'c'), {{"Content-Encoding", "identity"}}));
  HttpRequest request{url_of(server.url("/coded"))};
  request.budget = &budget;
  request.decompress = true;
  request.max_body = 5 * kMiB / 2;
  ASSERT_TRUE(budget.try_acquire(kMiB));  // someone else's
  Pending pending;
  client.send(std::move(request), here, pending.callback());
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  EXPECT_FALSE(pending.ready_within(500ms)) << "all it may bring does not fit beside the other holder";
  EXPECT_EQ(budget.waiting(), 1u);
  EXPECT_EQ(budget.in_use(), kMiB) << "its first share went back while it waits";
  budget.release(kMiB);
  HttpResponse response = response_of(pending.get());
  EXPECT_EQ(response.body.size(), 2 * kMiB);
  EXPECT_EQ(response.hold.bytes(), 2 * kMiB);
  EXPECT_EQ(budget.in_use(), 2 * kMiB);
}


// A client whose proxies come from a lookup, as the program's does from the desktop's settings.
class ProxyLookupTest : public ::testing::Test {
 protected:
  // A lookup that records what it is asked and answers `answers` for every URL.
  ProxyLookup answering(Result<ProxyAnswers> answers) {
    return [this, answers = std::move(answers)](const std::string& url) {
      std::lock_guard lock(mutex_);
      asked_.push_back(url);
      return answers;
    };
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  HttpTestServer server;
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

TEST_F(ProxyLookupTest, TheLookupsAnswerDecidesOverTheEnvironment) {
  // The environment names the test server as proxy for every host but those under .invalid:
  // only the lookup's answer can make a request go straight to it (origin-form target), or
  // send one for an .invalid host to a proxy.
  ::setenv("http_proxy", server.url("").c_str(), 1);
  ::setenv("no_proxy", "invalid", 1);
  const std::string proxy = server.url("");
  const std::string unused_proxy = "http://127.0.0.1:" + std::to_string(closed_port());
  const struct {
    const char* what;
    Result<ProxyAnswers> answers;
    std::string url;
    std::string target;  // as the test server saw it
  } cases[] = {
      {"direct", ProxyAnswers{"direct://"}, server.url("/direct"), "/direct"},
      {"failed lookup goes direct", fail("no settings"), server.url("/failed"), "/failed"},
      {"nothing usable goes direct", ProxyAnswers{"ftp://127.0.0.1:21"}, server.url("/unusable"), "/unusable"},
      {"proxy", ProxyAnswers{proxy}, "http://only-the-proxy-knows.invalid/p?q=1", "http://only-the-proxy-knows.invalid/p?q=1"},
      {"first usable", ProxyAnswers{"gopher://x:1", proxy, unused_proxy}, "http://second.invalid/", "http://second.invalid/"},
  };
  for (const auto& c : cases) {
    HttpClient client(answering(c.answers));
    const std::size_t before = server.requests().size();
    HttpResult result = fetch(client, c.url);
    ASSERT_EQ(server.requests().size(), before + 1) << c.what;
    EXPECT_EQ(server.requests().back().target, c.target) << c.what;
    EXPECT_TRUE(result.has_value()) << c.what;
  }
  ::unsetenv("http_proxy");
  ::unsetenv("no_proxy");
  EXPECT_EQ(asked().size(), std::size(cases));
}

TEST_F(ProxyLookupTest, AnUnreachableProxyFailsTheRequestWithoutItsCredentials) {
  HttpClient client(answering(ProxyAnswers{"http://user:secret@127.0.0.1:" + std::to_string(closed_port())}));
  const std::string text = error_text_of(fetch(client, "http://a.invalid/"));
  EXPECT_TRUE(text.starts_with("error sending request for url (http://a.invalid/): error trying to connect: ")) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

TEST_F(ProxyLookupTest, OneLookupServesAnOriginForAWhileAndRunsOffTheCallersAndTransfersThreads) {
  std::thread::id lookup_thread;
  std::thread::id completion_thread;  // the client's own: completions run there with Inline
  HttpClient client([&, record = answering(ProxyAnswers{"direct://"})](const std::string& url) {
    lookup_thread = std::this_thread::get_id();
    return record(url);
  });
  server.route("/a", answer(200, "a"));
  Pending pending;
  client.get(server.url("/a?x=1"), here, [&, callback = pending.callback()](HttpResult r) {
    completion_thread = std::this_thread::get_id();
    callback(std::move(r));
  });
  EXPECT_EQ(response_of(pending.get()).body, "a");
  EXPECT_NE(lookup_thread, std::this_thread::get_id());
  EXPECT_NE(lookup_thread, completion_thread);

  // The same origin again, then another (same server, other host name).
  const std::string other = "http://localhost:" + std::to_string(server.port()) + "/a";
  EXPECT_EQ(response_of(fetch(client, server.url("/a"))).body, "a");
  EXPECT_EQ(response_of(fetch(client, other)).body, "a");
  EXPECT_EQ(asked(), (std::vector<std::string>{server.url("/a?x=1"), other}));
}

TEST_F(ProxyLookupTest, ALookupThatBlocksHoldsUpOnlyItsOwnRequest) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HttpClient blocking([&](const std::string& url) -> Result<ProxyAnswers> {
    if (url.find("/slow") != std::string::npos) released.wait();
    return ProxyAnswers{"direct://"};
  });
  // Let go before the client waits for its lookups to end, also when a check below throws.
  struct Releaser {
    std::promise<void>& promise;
    bool done = false;
    void now() {
      if (!std::exchange(done, true)) promise.set_value();
    }
    ~Releaser() { now(); }
  } releaser{release};
  server.route("/slow", answer(200, "slow"));
  server.route("/quick", answer(200, "quick"));
  Pending slow;
  blocking.get(server.url("/slow"), here, slow.callback());
  EXPECT_EQ(response_of(fetch(blocking, server.url("/quick"))).body, "quick");
  EXPECT_FALSE(slow.ready_within(0ms));
  releaser.now();
  EXPECT_EQ(response_of(slow.get()).body, "slow");
}

}  // namespace
}  // namespace wenk
