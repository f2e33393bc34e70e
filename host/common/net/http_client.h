// Outgoing HTTP(S) requests. One libcurl multi handle, driven by a thread of its own, carries
// every transfer, so no worker thread ever waits on the network and a hung server holds up
// nobody else. Each completion runs on the executor its caller names (the user-interface
// thread's queue or a worker pool), so no answer stops at the client's thread on its way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/byte_budget.h"
#include "common/executor.h"
#include "common/net/proxy_route.h"
#include "common/result.h"

struct Curl_URL;  // libcurl's CURLU

namespace wenk {

// Why a request failed. text() is the form pages see:
// kind + " for url (" + url + ")" + ": " + cause, the URL and cause parts only when known.
struct HttpError {
  enum class Kind {
    Builder,   // "builder error": the request could not be made (bad URL, method, header)
    Request,   // "error sending request": name lookup, connection, TLS, protocol, time-out
    Redirect,  // "error following redirect": too many, or to a scheme other than http(s)
    Decode,    // "error decoding response body": the body broke off after the head arrived
    Body,      // "request or response body error"
  };
  Kind kind = Kind::Request;
  std::string url;
  std::string cause;

  std::string text() const;
};

class HttpUrl;
using HttpUrlResult = Result<HttpUrl, HttpError>;

// An absolute http or https URL, normalised by parse_url (common/net/url.h) and held in a libcurl URL
// handle. A request fetches this very handle, so the text checked is the URL fetched.
class HttpUrl {
 public:
  // Anything else than an absolute http(s) URL gives a "builder error".
  static HttpUrlResult parse(std::string_view text);

  HttpUrl(const HttpUrl& other);
  HttpUrl& operator=(const HttpUrl& other);
  HttpUrl(HttpUrl&&) noexcept = default;
  HttpUrl& operator=(HttpUrl&&) noexcept = default;
  ~HttpUrl();

  std::string text() const;
  // "scheme://host:port", the port always given.
  std::string origin() const;
  // Appends "name=value" pairs to the query, in order, each form-URL-encoded (space as "+"), in
  // one pass over the URL. Fails, leaving the URL as it was, when the result is no URL libcurl
  // takes (longer than its 8 MB limit).
  Status append_query(const std::vector<std::pair<std::string, std::string>>& pairs);
  Status append_query(std::string_view name, std::string_view value);

  Curl_URL* handle() const { return handle_.get(); }

 private:
  struct Deleter {
    void operator()(Curl_URL* handle) const;
  };
  explicit HttpUrl(Curl_URL* handle) : handle_(handle) {}
  std::unique_ptr<Curl_URL, Deleter> handle_;
};

// Headers that frame the message or manage the connection (Content-Length, Transfer-Encoding,
// Connection, Keep-Alive, TE, Trailer, Upgrade, Host, Proxy-*). The client sets them itself;
// one given by a caller could split a request in two on the way, the second unchecked.
bool is_client_owned_header(std::string_view name);
// application/x-www-form-urlencoded, as browsers encode form fields (space as "+").
std::string form_urlencode(std::string_view s);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The most body bytes one response may bring. A page answer holds the body several times over
// (decoded text, escaped script, the page's string), so this keeps the worst case in the
// hundreds of megabytes while leaving room for any text a page really works with.
inline constexpr std::size_t kMaxResponseBody = 32u << 20;
// The most head bytes of one response, redirects and interim heads included.
inline constexpr std::size_t kMaxResponseHead = 1u << 20;
// Connection slots. Each pool has slots of its own, so requests of one kind never wait for those
// of another: pages' HTTP module requests, host-command fetches of remote pages, and those of
// the app's own pages (the loader's probes). Within a pool one owner (a window) holds at most
// half of the slots, so no window can stall another. Requests beyond them wait in order, they
// are not refused; their time limit runs while they wait.
enum class SlotPool { requests, fetches, app_fetches };
struct SlotLimits {
  long total;
  long per_owner;
};
inline constexpr SlotLimits kSlotLimits[] = {
    {64, 32},  // requests
    {16, 8},   // fetches
    {8, 4},    // app_fetches
};
inline constexpr SlotLimits slot_limits(SlotPool pool) { return kSlotLimits[static_cast<int>(pool)]; }
struct SlotOwner {
  SlotPool pool = SlotPool::requests;
  std::uint64_t owner = 0;  // a window id
};

// Bytes of a response body reserved against the budget at its first byte when its length is not
// known in advance (no Content-Length, or a compressed body); past it, the rest up to max_body.
inline constexpr std::size_t kFirstBodyReservation = 1u << 20;

// Threads that ask the proxy lookup. A lookup may block for a while (a PAC file, a desktop
// service); with two, one slow answer does not hold up every request. Requests wait for them in
// order of arrival, as many as were admitted (each request has one lookup waiting at most).
inline constexpr unsigned kProxyLookupThreads = 2;

struct HttpRequest {
  explicit HttpRequest(HttpUrl u) : url(std::move(u)) {}
  HttpUrl url;
  std::string method = "GET";  // sent as given (callers upper-case it if they need to)
  HttpHeaders headers;         // given headers replace the client's own (Accept, Content-Type)
  std::optional<std::string> body;  // bytes; sent without a Content-Type of the client's own
  // Redirects followed before giving up with "error following redirect"; 0 returns the
  // redirect response itself.
  int max_redirects = 10;
  // No connect limit means the transport's own (several minutes); no total limit means none.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // The whole exchange, body included, counted from send(); waiting for a slot counts too.
  std::optional<std::chrono::milliseconds> timeout;
  // The same as a point in time; the earlier of the two applies.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  SlotOwner slots;
  // Complete as soon as the head of the final response arrived; the body is not read.
  bool head_only = false;
  // Offer every content coding libcurl can decode and hand back the decoded body.
  bool decompress = false;
  // A longer body fails the request with an "error sending request" instead of growing on.
  std::size_t max_body = kMaxResponseBody;
  // Body bytes are reserved here before they are taken in; while they do not fit, the transfer
  // is paused (no thread waits). None: not counted.
  ByteBudget* budget = &ByteBudget::shared();
  // libcurl's proxy: "" goes direct. A client with a proxy lookup sets it from the lookup's
  // answer for `url` (or a recent one for its origin), replacing any given; none leaves it to
  // libcurl, which reads http_proxy and no_proxy. Redirects libcurl follows itself keep the
  // first URL's proxy.
  std::optional<std::string> proxy;
};

struct HttpResponse {
  long status = 0;
  std::string url;      // the final URL, after redirects
  HttpHeaders headers;  // of the final response, in received order, names as received
  std::string body;     // bytes; empty in head-only mode
  // The body's bytes, held against the request's budget until this goes (or is reset): keep it
  // for as long as the body or what is made of it is on its way.
  BudgetHold hold;

  // Last value of the named header (name matched case-insensitively).
  std::optional<std::string_view> header(std::string_view name) const;
};

using HttpResult = Result<HttpResponse, HttpError>;
using HttpCallback = std::function<void(HttpResult)>;

class HttpClient {
 public:
  // With a lookup, every request's proxy is its answer for the request's URL, asked on threads
  // of the client's own (kProxyLookupThreads) before the request goes to the network, and used
  // for its origin's later requests for a while (ProxyRouteCache); without one, libcurl's
  // reading of the environment decides.
  explicit HttpClient(ProxyLookup proxies = {});
  // Stops the thread. Requests still pending complete first with an "error sending request"
  // (posted to their executors, which must still take tasks then).
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Safe from any thread. `done` runs exactly once, as a task posted to `where` (never inline);
  // `where` must outlive the client.
  void send(HttpRequest request, Executor& where, HttpCallback done);
  // A plain GET of `url` with the default settings; a URL that does not parse completes with
  // its "builder error".
  void get(std::string_view url, Executor& where, HttpCallback done, SlotOwner slots = {});
  // The same GET in head-only mode.
  void get_head(std::string_view url, Executor& where, HttpCallback done, SlotOwner slots = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wenk
