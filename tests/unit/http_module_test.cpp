// The Http module's requests against a loopback server: the order of its checks, the clients
// table, redirects followed hop by hop within the scope, and what each hop sends.
#include "modules/http/http_module.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "support/http_test_server.h"
#include "support/recording.h"

namespace wenk::modules::http {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::HttpTestServer;
using test::ScriptedResponse;

// Workers run inline: the answer is written on the thread that completes the work.
using testing_support::InlineRuntime;

using test::answer;

// The location is sent as given, so a test can pass a path relative to the current URL or a full
// URL.
ScriptedResponse redirect(int status, std::string location) { return answer(status, "", {{"Location", location}}); }

// Runs the module against a real loopback server, with file access replaced by lambdas. `module`
// is declared last and so destroyed first, which keeps the client, the runtime and the two vectors
// its lambdas reach through `this` alive for as long as it is. Keep that order when adding
// members.
class HttpModuleTest : public ::testing::Test {
 protected:
  HttpTestServer server;
  InlineRuntime runtime;  // outlives the client, whose shutdown still answers through it
  HttpClient http;
  // Looked up at each check, so a test can widen the file scope after the module has been built.
  std::vector<std::string> allowed_paths = {"/granted/file.bin"};
  std::vector<std::string> files_read;
  // Both loopback names are in scope (two origins); no other host is.
  HttpModule module{HttpModuleDeps{
      http, runtime, {"http://127.0.0.1*/", "http://localhost*/"},
      [this](const std::string& path) {
        // Compares the path as plain text, without resolving `..` or links.
        return std::find(allowed_paths.begin(), allowed_paths.end(), path) != allowed_paths.end();
      },
      [this](const std::string& path) -> Result<std::string> {
        // Each read is noted, so a test can show that a refused request opened no file. The
        // content is "hi" for any path, which a form sends as the bytes 104 and 105.
        files_read.push_back(path);
        return std::string("hi");
      }}};

  std::string url(const std::string& path) { return server.url(path); }
  // Reaches the same server and port under another host name. Origins compare the name and not the
  // address, so a redirect here counts as leaving the origin.
  std::string other_origin(const std::string& path) {
    return "http://localhost:" + std::to_string(server.port()) + path;
  }

  // The answer of one request: the ResponseData as JSON, or the failure text as a string.
  Json run(ClientId client, RequestOptions options) {
    // Shared with the callback so that the promise is still there if the answer comes after the
    // wait below has given up and this function has been left.
    auto promise = std::make_shared<std::promise<Json>>();
    auto future = promise->get_future();
    module.request(client, std::move(options), [promise](Result<std::string> r) {
      // Success gives an object and failure a string, so a test can compare the result with an
      // error text directly or index it by field.
      promise->set_value(r ? Json::parse(*r) : Json(r.error().text));
    });
    // Bounds the wait, so a lost answer fails the test rather than hanging it. It throws because
    // gtest's ASSERT macros need a function that returns void.
    if (future.wait_for(10s) != std::future_status::ready) throw std::runtime_error("no answer");
    return future.get();
  }

  static RequestOptions get(std::string target) {
    RequestOptions o;
    // In lower case on purpose for the tests: the module must bring methods to upper case before
    // sending.
    o.method = "get";
    o.url = std::move(target);
    o.response_type = ResponseType::Text;
    return o;
  }
};

TEST_F(HttpModuleTest, ChecksRunInOrderAndNothingIsSentOnARefusal) {
  const ClientId client = module.create_client({});
  // The route exists, so a request that slipped past a check would be answered and would show up
  // in the server's list.
  server.route("/x/", answer(200, "x"));

  EXPECT_EQ(run(client, get("http://evil.test/x/")), "url not allowed on the configured scope: http://evil.test/x/");
  EXPECT_EQ(run(client, get("ftp://127.0.0.1/x/")), "url not allowed on the configured scope: ftp://127.0.0.1/x/");
  EXPECT_EQ(run(client, get(url("/x"))), "url not allowed on the configured scope: " + url("/x"));
  // The URL is in scope here, so the unknown client id is what stops the request.
  EXPECT_EQ(run(client + 1, get(url("/x/"))), "http client dropped or not initialized");

  RequestOptions form = get(url("/x/"));
  // The first file is granted and the second is not. Since no read may be recorded at the end, all
  // paths have to be checked before the first file is opened.
  form.body = FormBody{{{"a", FilePath{"/granted/file.bin"}}, {"b", FilePath{"/granted/../etc/passwd"}}}};
  allowed_paths.push_back("/granted/../etc/passwd");  // a parent component is refused whatever the scope says
  EXPECT_EQ(run(client, form), "path not allowed on the configured scope: /granted/../etc/passwd");
  form.body = FormBody{{{"a", FilePath{"/elsewhere"}}}};
  EXPECT_EQ(run(client, form), "path not allowed on the configured scope: /elsewhere");

  RequestOptions bad_method = get(url("/x/"));
  // A method must be a single HTTP token; the space and the slash make this one invalid.
  bad_method.method = "GET /";
  EXPECT_EQ(run(client, bad_method), "invalid HTTP method");

  // Covers all the refusals above at once: no file was read and nothing reached the server.
  EXPECT_TRUE(files_read.empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpModuleTest, ClientsAreDroppedAndIdsAreRandom) {
  server.route("/x/", answer(200, "x"));
  const ClientId a = module.create_client({});
  const ClientId b = module.create_client({});
  EXPECT_NE(a, b);
  EXPECT_EQ(run(a, get(url("/x/")))["data"], "x");
  module.drop_client(a);
  module.drop_client(a);  // twice is fine
  // A dropped id gives the same text as one that was never handed out, and the other client goes
  // on working.
  EXPECT_EQ(run(a, get(url("/x/"))), "http client dropped or not initialized");
  EXPECT_EQ(run(b, get(url("/x/")))["status"], 200);
}

// `run` waits for each answer, so the server's list holds the four requests in the order they are
// made here.
TEST_F(HttpModuleTest, SendsMethodQueryHeadersAndBodies) {
  server.route("/echo/", answer(200, "ok"));
  const ClientId client = module.create_client({});

  RequestOptions json = get(url("/echo/"));
  json.method = "post";
  // Query fields given as an option are added to a URL that ends in a slash and pass the scope,
  // whereas a query written into the URL itself is refused. The space is sent as `+`.
  json.query = {{"q", "a b"}};
  json.body = JsonBody{Json{{"k", "v"}}};
  run(client, json);

  RequestOptions typed = get(url("/echo/"));
  typed.method = "put";
  typed.body = JsonBody{Json(1)};
  // The name is in lower case and must still replace the content type that the JSON body would
  // otherwise set.
  typed.headers = {{"content-type", "text/x-mine"}, {"x-one", "1"}};
  run(client, typed);

  RequestOptions form = get(url("/echo/"));
  form.method = "POST";
  form.body = FormBody{{{"f", FilePath{"/granted/file.bin"}}, {"t", std::string("a&b")}}};
  run(client, form);

  RequestOptions head = get(url("/echo/"));
  head.method = "head";
  head.body = TextBody{"dropped"};
  // The route answers "ok", but an answer to HEAD carries no body, so the data is empty. The body
  // given with the request is left out as well.
  EXPECT_EQ(run(client, head)["data"], "");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/echo/?q=a+b");
  EXPECT_EQ(requests[0].body, R"({"k":"v"})");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].header("content-type"), "text/x-mine");  // the page's header wins
  EXPECT_EQ(requests[1].header("x-one"), "1");
  EXPECT_EQ(requests[2].body, "f=%5B104%2C105%5D&t=a%26b");
  EXPECT_EQ(requests[2].header("content-type"), "application/x-www-form-urlencoded");
  // One entry: the file field is read once, and the text field and the other requests read
  // nothing.
  EXPECT_EQ(files_read, std::vector<std::string>{"/granted/file.bin"});
  EXPECT_EQ(requests[3].method, "HEAD");
  EXPECT_EQ(requests[3].body, "");
}

// Following /c3/ to its end takes three redirects, so a limit of three is just enough and a limit
// of two is one short.
TEST_F(HttpModuleTest, RedirectLimits) {
  server.route("/c3/", redirect(302, "/c2/"));
  server.route("/c2/", redirect(301, "/c1/"));
  server.route("/c1/", redirect(307, "/c0/"));
  server.route("/c0/", answer(200, "end"));
  // Without a limit the default of ten applies. The client's second option stays unset.
  auto client_with = [&](std::optional<std::size_t> max) { return module.create_client({max, std::nullopt}); };

  const Json followed = run(client_with(std::nullopt), get(url("/c3/")));
  EXPECT_EQ(followed["data"], "end");
  EXPECT_EQ(followed["url"], url("/c0/"));
  EXPECT_EQ(run(client_with(3), get(url("/c3/")))["status"], 200);
  // With a limit of two, the redirects of /c3/ and /c2/ are followed and the one answered by /c1/
  // is too many. The error names the URL that sent that last redirect, not its target.
  EXPECT_EQ(run(client_with(2), get(url("/c3/"))),
            "Network Error: error following redirect for url (" + url("/c1/") + "): too many redirects");

  // A limit of zero turns following off: the 302 itself is the answer, with its own URL and
  // location, and no error is raised.
  const Json as_is = run(client_with(0), get(url("/c3/")));
  EXPECT_EQ(as_is["status"], 302);
  EXPECT_EQ(as_is["url"], url("/c3/"));
  EXPECT_EQ(as_is["headers"]["location"], "/c2/");

  // /l0/ to /l10/ redirect and /l11/ answers. From /l1/ that is ten hops, the default limit; from
  // /l0/ it is eleven, so the redirect sent by /l10/ is refused.
  for (int i = 0; i <= 10; ++i) server.route("/l" + std::to_string(i) + "/", redirect(302, "/l" + std::to_string(i + 1) + "/"));
  server.route("/l11/", answer(200, "far"));
  EXPECT_EQ(run(client_with(std::nullopt), get(url("/l1/")))["data"], "far");  // ten hops by default
  EXPECT_EQ(run(client_with(std::nullopt), get(url("/l0/"))),
            "Network Error: error following redirect for url (" + url("/l10/") + "): too many redirects");

  // A page's own limit counts up to the cap.
  for (std::size_t i = 11; i <= kMaxRedirections; ++i) {
    // Starts at 11 so that /l11/, which answered above, now redirects too and the chain runs on
    // without a gap to one past the cap.
    server.route("/l" + std::to_string(i) + "/", redirect(302, "/l" + std::to_string(i + 1) + "/"));
  }
  server.route("/l" + std::to_string(kMaxRedirections + 1) + "/", answer(200, "farthest"));
  // The largest possible number is brought down to `kMaxRedirections`: from /l1/ exactly that many
  // hops are needed, from /l0/ one more.
  const ClientId unlimited = client_with(std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(run(unlimited, get(url("/l1/")))["data"], "farthest");
  EXPECT_EQ(run(unlimited, get(url("/l0/"))), "Network Error: error following redirect for url (" +
                                                  url("/l" + std::to_string(kMaxRedirections) + "/") +
                                                  "): too many redirects");
}

TEST_F(HttpModuleTest, EveryHopPassesTheScope) {
  const ClientId client = module.create_client({});
  server.route("/out/", redirect(302, "http://evil.test/landing/"));
  // Also a loopback address, but not one of the two hosts in scope.
  const std::string loopback_service = "http://127.0.0.2:" + std::to_string(server.port()) + "/secret/";
  server.route("/back/", redirect(302, loopback_service));
  server.route("/ftp/", redirect(302, "ftp://127.0.0.1/x/"));
  // Resolved against /rel/, which gives /inside/?q=1 on the same host.
  server.route("/rel/", redirect(302, "../inside/?q=1"));
  server.route("/inside/", answer(200, "in"));

  EXPECT_EQ(run(client, get(url("/out/"))), "url not allowed on the configured scope: http://evil.test/landing/");
  EXPECT_EQ(run(client, get(url("/back/"))), "url not allowed on the configured scope: " + loopback_service);
  // The scheme of a hop is checked before the scope, so the text differs from that for a first URL
  // with ftp, which fails as out of scope.
  EXPECT_EQ(run(client, get(url("/ftp/"))),
            "Network Error: error following redirect for url (ftp://127.0.0.1/x/): URL scheme is not allowed");
  // The rule "ends in /" holds for the first URL and the hops alike, so a hop with a query is refused.
  EXPECT_EQ(run(client, get(url("/rel/"))), "url not allowed on the configured scope: " + url("/inside/?q=1"));
  // A refused hop must be stopped before it is sent, so neither target may appear among the
  // requests the server saw.
  for (const auto& r : server.requests()) {
    EXPECT_TRUE(r.target.rfind("/inside", 0) != 0 && r.target != "/secret/") << r.target;
  }
}

TEST_F(HttpModuleTest, HopsChangeMethodAndDropBodiesAndCredentialsAsBrowsersDo) {
  const ClientId client = module.create_client({});
  server.route("/303/", redirect(303, "/seen/"));
  server.route("/307/", redirect(307, "/seen/"));
  server.route("/302/", redirect(302, "/seen/"));
  // Status 307 keeps the method and body, so the loss of the credentials can be put down to the
  // change of origin.
  server.route("/away/", redirect(307, other_origin("/seen/")));
  server.route("/seen/", answer(200, "seen"));

  auto post = [&](const std::string& path) {
    RequestOptions o = get(url(path));
    o.method = "POST";
    o.body = JsonBody{Json{{"a", 1}}};
    o.headers = {{"authorization", "secret"}, {"x-kept", "1"}};
    return run(client, o);
  };
  // The order of these paths fixes the places in `seen` below: the four posts are 0 to 3, the PUT
  // is 4 and the HEAD is 5.
  for (const char* path : {"/303/", "/307/", "/302/", "/away/"}) EXPECT_EQ(post(path)["data"], "seen") << path;
  RequestOptions put = get(url("/303/"));
  put.method = "PUT";
  run(client, put);
  RequestOptions head = get(url("/303/"));
  head.method = "HEAD";
  run(client, head);

  std::vector<test::ReceivedRequest> seen;
  for (const auto& r : server.requests()) {
    // The server records both hops of each request; the second one shows what the redirect
    // changed.
    if (r.target == "/seen/") seen.push_back(r);
  }
  ASSERT_EQ(seen.size(), 6u);
  // 303: GET without body or content type.
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_FALSE(seen[0].header("content-type"));
  // The hop stays on the same origin, so the credentials are kept even though the body is dropped.
  EXPECT_EQ(seen[0].header("authorization"), "secret");
  // 307: the same request again.
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, R"({"a":1})");
  EXPECT_EQ(seen[1].header("content-type"), "application/json");
  // 302 after POST: GET.
  EXPECT_EQ(seen[2].method, "GET");
  EXPECT_EQ(seen[2].body, "");
  // Another origin: no credentials, the rest kept.
  EXPECT_EQ(seen[3].method, "POST");
  EXPECT_FALSE(seen[3].header("authorization"));
  EXPECT_EQ(seen[3].header("x-kept"), "1");
  EXPECT_EQ(seen[4].method, "GET");   // 303 after PUT
  EXPECT_EQ(seen[5].method, "HEAD");  // 303 keeps HEAD
}

TEST_F(HttpModuleTest, TransportFailuresAndBodyCap) {
  const ClientId client = module.create_client({});
  // One byte over the cap, the smallest body that must be refused.
  server.route("/big/", answer(200, std::string(kMaxResponseBody + 1, 'x')));
  const Json big = run(client, get(url("/big/")));
  // Checked first and with a shortened dump, because an answer that wrongly succeeded would print
  // the whole body.
  ASSERT_TRUE(big.is_string()) << big.dump().substr(0, 200);
  EXPECT_EQ(big, "Network Error: error sending request for url (" + url("/big/") + "): response body is larger than 32 MiB");

  server.route("/text/", answer(200, "not json"));
  RequestOptions json = get(url("/text/"));
  json.response_type = ResponseType::Json;
  // Compares just the start, leaving out the parser's own account of where it failed.
  EXPECT_EQ(run(client, json).get<std::string>().rfind(
                "Network Error: error decoding response body for url (" + url("/text/") + "): parse error", 0),
            0u);
}

}  // namespace
}  // namespace wenk::modules::http
