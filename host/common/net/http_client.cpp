#include "common/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/text/ascii.h"
#include "common/exception_text.h"
#include "common/fs/os_error.h"
#include "common/net/http_syntax.h"
#include "common/net/url.h"
#include "common/task_pool.h"

namespace wenk {
namespace {

constexpr std::string_view kKindTexts[] = {
    "builder error",
    "error sending request",
    "error following redirect",
    "error decoding response body",
    "request or response body error",
};

}  // namespace

bool is_client_owned_header(std::string_view name) {
  static constexpr std::string_view kOwned[] = {"content-length", "transfer-encoding", "connection", "keep-alive",
                                                "te", "trailer", "upgrade", "host"};
  constexpr std::string_view kProxyPrefix = "proxy-";
  if (ascii_istarts_with(name, kProxyPrefix)) return true;
  return std::any_of(std::begin(kOwned), std::end(kOwned), [&](std::string_view owned) { return ascii_iequals(name, owned); });
}

// application/x-www-form-urlencoded, as browsers encode form fields.
std::string form_urlencode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

namespace {

std::string url_text(CURLU* handle) {
  char* text = nullptr;
  if (curl_url_get(handle, CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// Why a text is no URL we can fetch, for the builder error.
std::string unparsable_url_cause(std::string_view text) {
  const std::size_t colon = text.find(':');
  const bool has_scheme = colon != std::string_view::npos && colon > 0 && text.find_first_of("/?#") > colon;
  return has_scheme ? "invalid URL" : "relative URL without a base";
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// ---- HttpError ------------------------------------------------------------------------------

std::string HttpError::text() const {
  std::string out(kKindTexts[static_cast<int>(kind)]);
  if (!url.empty()) out += " for url (" + url + ")";
  if (!cause.empty()) out += ": " + cause;
  return out;
}

// ---- HttpUrl --------------------------------------------------------------------------------

void HttpUrl::Deleter::operator()(Curl_URL* handle) const { curl_url_cleanup(handle); }

HttpUrlResult HttpUrl::parse(std::string_view text) {
  const std::optional<Url> url = parse_url(text);
  if (!url) return fail_with(HttpError{HttpError::Kind::Builder, "", unparsable_url_cause(text)});
  if (url->scheme != "http" && url->scheme != "https") {
    return fail_with(HttpError{HttpError::Kind::Builder, url->text, "URL scheme is not allowed"});
  }
  HttpUrl out(curl_url());
  if (!out.handle_ || curl_url_set(out.handle(), CURLUPART_URL, url->text.c_str(), 0) != CURLUE_OK) {
    return fail_with(HttpError{HttpError::Kind::Builder, url->text, "invalid URL"});
  }
  return out;
}

HttpUrl::HttpUrl(const HttpUrl& other) : handle_(curl_url_dup(other.handle())) {}

HttpUrl& HttpUrl::operator=(const HttpUrl& other) {
  if (this != &other) handle_.reset(curl_url_dup(other.handle()));
  return *this;
}

HttpUrl::~HttpUrl() = default;

std::string HttpUrl::text() const { return handle_ ? url_text(handle()) : std::string(); }

std::string HttpUrl::origin() const {
  auto part = [&](CURLUPart which) {
    char* text = nullptr;
    if (!handle_ || curl_url_get(handle(), which, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || !text) return std::string();
    std::string out(text);
    curl_free(text);
    return out;
  };
  return part(CURLUPART_SCHEME) + "://" + part(CURLUPART_HOST) + ":" + part(CURLUPART_PORT);
}

Status HttpUrl::append_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (pairs.empty()) return {};
  // Rebuilt as a whole URL, once: setting the query part alone would lower-case its escapes, and
  // a pair at a time would parse the growing URL again for every pair.
  std::string url = text();
  const std::size_t hash = std::min(url.find('#'), url.size());
  const std::string fragment = url.substr(hash);
  url.resize(hash);
  bool first = url.ends_with('?');
  if (url.find('?') == std::string::npos) {
    url += '?';
    first = true;
  }
  for (const auto& [name, value] : pairs) {
    if (!first) url += '&';
    first = false;
    url += form_urlencode(name);
    url += '=';
    url += form_urlencode(value);
  }
  url += fragment;
  if (curl_url_set(handle(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return fail("the query makes the URL invalid or too long");
  return {};
}

Status HttpUrl::append_query(std::string_view name, std::string_view value) {
  return append_query({{std::string(name), std::string(value)}});
}

// ---- HttpResponse ---------------------------------------------------------------------------

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (ascii_iequals(it->first, name)) return it->second;
  }
  return std::nullopt;
}

// ---- Transfers ------------------------------------------------------------------------------

namespace {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Where a request's completion goes: the caller's callback, run on the caller's executor.
struct Completion {
  Executor* where = nullptr;
  HttpCallback done;
};

// A request on its way: the queue holds it, or its parse error, until the client thread takes it.
struct Job {
  Result<HttpRequest, HttpError> what;
  Completion done;
};

using Clock = std::chrono::steady_clock;

// Where grants of the byte budget meet the client thread. A grant may come on any thread (the
// one whose release made room), also after its transfer is gone, so this outlives the client.
struct GrantBox {
  std::mutex mutex;
  CURLM* multi = nullptr;      // to wake the client thread; none once it stopped
  std::vector<CURL*> granted;  // paused transfers whose bytes were granted
};

// The body bytes a transfer holds against its budget, and the one grant it may be waiting for.
class BodyReservation {
 public:
  BodyReservation(ByteBudget* budget, std::shared_ptr<GrantBox> box) : budget_(budget), box_(std::move(box)) {}
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;
  ~BodyReservation() {
    abandon();
    if (budget_ && held_) budget_->release(held_);
  }

  std::size_t held() const { return held_; }
  bool waiting() const { return pending_ != nullptr; }

  // Makes `target` bytes held now (true), or asks for them and returns false: `easy` is then
  // reported in the box once they are granted, and granted() takes them. A transfer never waits
  // while it holds bytes: what it held goes back first, so waiters never block each other.
  bool reserve(std::size_t target, CURL* easy) {
    if (!budget_ || target <= held_) return true;
    if (budget_->try_acquire(target - held_)) {
      held_ = target;
      return true;
    }
    if (held_) budget_->release(std::exchange(held_, 0));
    auto pending = std::make_shared<Pending>();
    pending->bytes = target;
    pending_ = pending;
    budget_->acquire(target, [pending, box = box_, budget = budget_, easy] {
      bool orphan = false;
      {
        std::lock_guard lock(box->mutex);
        if (pending->abandoned) {
          orphan = true;
        } else {
          pending->granted = true;
          box->granted.push_back(easy);
          if (box->multi) curl_multi_wakeup(box->multi);
        }
      }
      if (orphan) budget->release(pending->bytes);
    });
    return granted();  // granted at once, on this thread
  }

  // Takes the bytes of a grant that came; false while it has not.
  bool granted() {
    if (!pending_) return true;
    {
      std::lock_guard lock(box_->mutex);
      if (!pending_->granted) return false;
    }
    held_ = std::exchange(pending_, nullptr)->bytes;
    return true;
  }

  // Keeps `bytes` of what is held (no more than held) in a hold of their own; gives back the rest.
  BudgetHold keep(std::size_t bytes) {
    abandon();
    if (!budget_) return {};
    bytes = std::min(bytes, held_);
    if (held_ > bytes) budget_->release(held_ - bytes);
    held_ = 0;
    return BudgetHold(*budget_, bytes);
  }

 private:
  struct Pending {
    std::size_t bytes = 0;
    bool granted = false;    // guarded by the box's mutex
    bool abandoned = false;  // guarded by the box's mutex
  };
  // A grant still to come is given back when it comes; one that came is taken now.
  void abandon() {
    if (!pending_) return;
    bool came = false;
    {
      std::lock_guard lock(box_->mutex);
      came = pending_->granted;
      pending_->abandoned = true;
    }
    if (came) held_ += pending_->bytes;
    pending_ = nullptr;
  }

  ByteBudget* budget_;
  std::shared_ptr<GrantBox> box_;
  std::size_t held_ = 0;
  std::shared_ptr<Pending> pending_;
};

struct Transfer {
  Transfer(HttpRequest r, std::shared_ptr<GrantBox> box)
      : request(std::move(r)), reservation(request.budget, std::move(box)) {}
  HttpRequest request;
  Completion done;
  std::unique_ptr<curl_slist, SlistFree> headers;
  HttpResponse response;
  BodyReservation reservation;
  char error[CURL_ERROR_SIZE] = {};
  bool final_head = false;          // the head of the response we hand back has arrived
  bool stopped_after_head = false;  // head-only: we ended the transfer on purpose
  bool finished = false;            // answered while it waited for a slot (its time ran out)
  std::size_t head_bytes = 0;
  std::optional<Clock::time_point> deadline;
  std::optional<std::string> over_limit;  // why we ended the transfer: a limit was passed
  std::unique_ptr<CURL, EasyCleanup> easy;  // declared last: goes first, before what it points to
};

std::string megabytes(std::size_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

bool will_follow(const Transfer& t) {
  const long status = t.response.status;
  return t.request.max_redirects > 0 && status >= 300 && status < 400 && status != 304 &&
         t.response.header("location").has_value();
}

// The blank line after a head. Returns false to stop the transfer.
bool head_ended(Transfer& t) {
  const long status = t.response.status;
  if (status >= 100 && status < 200) return true;  // interim: the real head follows
  if (will_follow(t)) return true;
  t.final_head = true;
  if (!t.request.head_only) return true;
  t.stopped_after_head = true;
  return false;
}

long parse_status(std::string_view status_line) {
  const std::size_t space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  long status = 0;
  for (char c : status_line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// libcurl hands over every head line of every response (interim ones and followed redirects too).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t total = size * count;
  t.head_bytes += total;
  if (t.head_bytes > kMaxResponseHead) {
    t.over_limit = "response head is larger than " + megabytes(kMaxResponseHead);
    return 0;
  }
  std::string_view line(data, total);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  HttpHeaders& headers = t.response.headers;
  if (line.starts_with("HTTP/")) {
    headers.clear();
    t.response.body.clear();
    t.response.status = parse_status(line);
  } else if (line.empty()) {
    if (!head_ended(t)) return 0;
  } else if (line.front() == ' ' || line.front() == '\t') {
    if (!headers.empty()) headers.back().second.append(" ").append(trim_http_whitespace(line));  // folded line
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_http_whitespace(line.substr(colon + 1))));
  }
  return total;
}

// How many body bytes to hold before taking in `needed`: the announced length when there is one
// (compressed bodies grow when decoded, so theirs is not), a first share otherwise, and all the
// body may bring once that is passed.
std::size_t body_reservation(const Transfer& t, std::size_t needed) {
  const std::size_t most = t.request.max_body;
  std::size_t target = std::min(kFirstBodyReservation, most);
  if (t.reservation.held() > 0 || t.reservation.waiting()) {
    target = most;
  } else if (const auto length = t.response.header("content-length");
             length && (!t.request.decompress || !t.response.header("content-encoding"))) {
    std::size_t announced = 0;
    const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
    if (ec == std::errc() && end == length->data() + length->size()) target = std::min(announced, most);
  }
  return std::max(target, needed);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t total = size * count;
  if (total > t.request.max_body - std::min(t.request.max_body, t.response.body.size())) {
    t.over_limit = "response body is larger than " + megabytes(t.request.max_body);
    return 0;
  }
  const std::size_t needed = t.response.body.size() + total;
  if (needed > t.reservation.held()) {
    // Paused until the budget has room; libcurl hands the same bytes again after the resume.
    if (t.reservation.waiting() && !t.reservation.granted()) return CURL_WRITEFUNC_PAUSE;
    if (needed > t.reservation.held() && !t.reservation.reserve(body_reservation(t, needed), t.easy.get())) {
      return CURL_WRITEFUNC_PAUSE;
    }
  }
  t.response.body.append(data, total);
  return total;
}

long as_curl_ms(std::chrono::milliseconds d) {
  // 0 means "no limit" to libcurl; a zero limit means "fail at once" to our callers.
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(d.count(), 1));
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return ascii_iequals(h.first, name); });
}

std::optional<HttpError> check_request(const HttpRequest& r) {
  auto builder = [&](std::string cause) { return HttpError{HttpError::Kind::Builder, r.url.text(), std::move(cause)}; };
  if (!is_http_token(r.method)) return builder("invalid HTTP method");
  for (const auto& [name, value] : r.headers) {
    if (!is_http_token(name)) return builder("invalid HTTP header name");
    if (is_client_owned_header(name)) return builder("header " + name + " is set by the HTTP client");
    if (!is_http_header_value(value)) return builder("invalid HTTP header value");
  }
  return std::nullopt;
}

std::unique_ptr<curl_slist, SlistFree> header_list(const HttpRequest& r, bool sends_form_body) {
  std::unique_ptr<curl_slist, SlistFree> list;
  auto add = [&](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
  for (const auto& [name, value] : r.headers) add(value.empty() ? name + ";" : name + ": " + value);
  // libcurl's own additions that a plain client does not send.
  if (!has_header(r.headers, "expect")) add("Expect:");
  if (sends_form_body && !has_header(r.headers, "content-type")) add("Content-Type:");
  return list;
}

void set_method_and_body(CURL* easy, const HttpRequest& r) {
  const bool post_like = r.body.has_value() || r.method == "POST";
  if (post_like) {
    const std::string_view body = r.body ? std::string_view(*r.body) : std::string_view("");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (r.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
}

// Builds the easy handle of a transfer. The transfer must not move afterwards.
void configure(Transfer& t) {
  const HttpRequest& r = t.request;
  t.easy.reset(curl_easy_init());
  CURL* easy = t.easy.get();
  curl_easy_setopt(easy, CURLOPT_CURLU, r.url.handle());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (r.decompress) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, r.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(std::max(r.max_redirects, 0)));
  if (r.proxy) {
    curl_easy_setopt(easy, CURLOPT_PROXY, r.proxy->c_str());
    // The lookup applied the desktop's exceptions already; no_proxy must not overrule its answer.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  }
  if (r.connect_timeout) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, as_curl_ms(*r.connect_timeout));
  set_method_and_body(easy, r);
  t.headers = header_list(r, r.body.has_value() || r.method == "POST");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
}

// How libcurl failures read: a fixed text, or libcurl's own text after a prefix (the OS error
// text instead, where one is known and `os_text` is set).
struct CauseRule {
  CURLcode code;
  HttpError::Kind kind;
  std::string_view fixed;
  std::string_view prefix;
  bool os_text = false;
};
constexpr CauseRule kCauseRules[] = {
    {CURLE_COULDNT_CONNECT, HttpError::Kind::Request, "", "error trying to connect: ", true},
    {CURLE_COULDNT_RESOLVE_HOST, HttpError::Kind::Request, "", "error trying to connect: dns error: "},
    {CURLE_COULDNT_RESOLVE_PROXY, HttpError::Kind::Request, "", "error trying to connect: dns error: "},
    {CURLE_SSL_CONNECT_ERROR, HttpError::Kind::Request, "", "error trying to connect: "},
    {CURLE_PEER_FAILED_VERIFICATION, HttpError::Kind::Request, "", "error trying to connect: "},
    {CURLE_OPERATION_TIMEDOUT, HttpError::Kind::Request, "operation timed out", ""},
    {CURLE_TOO_MANY_REDIRECTS, HttpError::Kind::Redirect, "too many redirects", ""},
    // The first URL is checked before sending, so only a redirect can reach another scheme.
    {CURLE_UNSUPPORTED_PROTOCOL, HttpError::Kind::Redirect, "URL scheme is not allowed", ""},
};

// libcurl's text with the OS error appended in our form, when there is one.
std::string with_os_error(std::string text, long os_errno) {
  if (os_errno == 0) return text;
  const std::string os_text = os_error_text(static_cast<int>(os_errno));
  const std::string description = os_text.substr(0, os_text.rfind(" (os error "));
  if (text.ends_with(description)) return text + os_text.substr(description.size());
  return text + ": " + os_text;
}

std::string effective_url(const Transfer& t) {
  char* effective = nullptr;
  curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
  return effective ? effective : t.request.url.text();
}

HttpError transfer_error(const Transfer& t, CURLcode code) {
  long os_errno = 0;
  curl_easy_getinfo(t.easy.get(), CURLINFO_OS_ERRNO, &os_errno);
  HttpError error;
  error.url = effective_url(t);
  // After the head of the final response, what breaks is the reading of its body.
  error.kind = t.final_head ? HttpError::Kind::Decode : HttpError::Kind::Request;
  const std::string curl_text = t.error[0] ? t.error : curl_easy_strerror(code);
  const auto* rule = std::find_if(std::begin(kCauseRules), std::end(kCauseRules),
                                  [&](const CauseRule& r) { return r.code == code; });
  if (rule == std::end(kCauseRules)) {
    error.cause = with_os_error(curl_text, os_errno);
    return error;
  }
  if (!t.final_head) error.kind = rule->kind;
  if (!rule->fixed.empty()) {
    error.cause = rule->fixed;
  } else if (rule->os_text && os_errno != 0) {
    error.cause = std::string(rule->prefix) + os_error_text(static_cast<int>(os_errno));
  } else {
    error.cause = std::string(rule->prefix) + curl_text;
  }
  return error;
}

HttpResult transfer_result(Transfer& t, CURLcode code) {
  if (t.over_limit) return fail_with(HttpError{HttpError::Kind::Request, effective_url(t), *t.over_limit});
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.stopped_after_head)) return fail_with(transfer_error(t, code));
  curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &t.response.status);
  t.response.url = effective_url(t);
  t.response.hold = t.reservation.keep(t.response.body.size());
  return std::move(t.response);
}

// Hands the result to the caller's executor. The result holds budget bytes and may be large:
// it is moved there, never copied.
void complete(Completion& done, HttpResult result) {
  if (!done.done) return;
  auto shared = std::make_shared<HttpResult>(std::move(result));
  done.where->post([callback = std::move(done.done), shared] {
    try {
      callback(std::move(*shared));
    } catch (...) {
      std::cerr << "http: a completion callback failed: " << current_exception_text() << std::endl;
    }
  });
}
void complete(Completion& done, HttpError error) { complete(done, HttpResult(fail_with(std::move(error)))); }

// A plain GET with the default settings, or the URL's builder error.
Job get_job(std::string_view url, bool head_only, SlotOwner slots, Completion done) {
  HttpUrlResult parsed = HttpUrl::parse(url);
  if (!parsed) return Job{fail_with(std::move(parsed.error())), std::move(done)};
  HttpRequest request(std::move(*parsed));
  request.head_only = head_only;
  request.slots = slots;
  return Job{std::move(request), std::move(done)};
}

HttpError shutdown_error(std::string url) {
  return HttpError{HttpError::Kind::Request, std::move(url), "the HTTP client was shut down"};
}

HttpError timed_out(const Transfer& t) {
  return HttpError{HttpError::Kind::Request, t.request.url.text(), "operation timed out"};
}

constexpr std::size_t kPools = std::size(kSlotLimits);

// Idle connections kept for reuse: as many as may be busy at once.
constexpr long kCachedConnections = [] {
  long total = 0;
  for (const SlotLimits& limits : kSlotLimits) total += limits.total;
  return total;
}();

// The slots of one pool: who holds how many, and who waits, in order per owner. Owners with
// waiting transfers take turns, so one window's long queue does not keep another's behind it.
struct Pool {
  SlotLimits limits{};
  long busy = 0;
  std::map<std::uint64_t, long> busy_per_owner;
  std::map<std::uint64_t, std::deque<std::unique_ptr<Transfer>>> waiting;
  std::uint64_t last_served = 0;  // the owner whose turn came last

  bool has_room(std::uint64_t owner) const {
    if (busy >= limits.total) return false;
    const auto found = busy_per_owner.find(owner);
    return found == busy_per_owner.end() || found->second < limits.per_owner;
  }
};

}  // namespace

// ---- HttpClient -----------------------------------------------------------------------------

struct HttpClient::Impl {
  explicit Impl(ProxyLookup lookup) : proxies(std::move(lookup)) {}

  CURLM* multi = nullptr;
  const ProxyLookup proxies;
  ProxyRouteCache routes;
  std::unique_ptr<TaskPool> lookups;  // with a lookup only; stopped before the client thread
  std::shared_ptr<GrantBox> grants = std::make_shared<GrantBox>();
  std::mutex mutex;
  std::vector<Job> queue;  // guarded by mutex
  bool stopping = false;   // guarded by mutex; once set, new jobs fail at once
  // Everything below: client thread only.
  std::map<CURL*, std::unique_ptr<Transfer>> active;
  // Transfers over their pool's limits wait here rather than being handed to libcurl, which
  // parks such transfers behind a one-second timer.
  std::array<Pool, kPools> pools;
  // When waiting transfers run out of time.
  std::multimap<Clock::time_point, Transfer*> waiting_deadlines;
  std::thread thread;

  void submit(Job job);
  void look_up_proxy(Job job);
  void enqueue(Job job);
  bool stopped();
  void run();
  void start(Job job);
  void launch(std::unique_ptr<Transfer> t);
  void start_waiting();
  void start_waiting(Pool& pool);
  void expire_waiting();
  int poll_timeout_ms() const;
  void resume_granted();
  void collect_finished();
  void fail_everything(std::vector<Job> jobs);

  Pool& pool_of(const Transfer& t) { return pools[static_cast<std::size_t>(t.request.slots.pool)]; }
};

void HttpClient::Impl::submit(Job job) {
  if (HttpRequest* request = job.what ? &*job.what : nullptr; request && request->timeout) {
    // The time limit counts from the call.
    const auto deadline = Clock::now() + *request->timeout;
    request->deadline = request->deadline ? std::min(*request->deadline, deadline) : deadline;
  }
  if (lookups && job.what) {
    HttpRequest& request = *job.what;
    std::optional<std::string> known = routes.find(request.url.origin(), Clock::now());
    if (!known) return look_up_proxy(std::move(job));
    request.proxy = std::move(known);
  }
  enqueue(std::move(job));
}

void HttpClient::Impl::look_up_proxy(Job job) {
  // Queued without a bound of its own: each request admitted elsewhere waits here once.
  lookups->post([this, job = std::make_shared<Job>(std::move(job))] {
    if (!stopped()) {
      HttpRequest& request = *job->what;
      const std::string origin = request.url.origin();
      // An earlier request to the same origin may have been looked up meanwhile.
      request.proxy = routes.find(origin, Clock::now());
      if (!request.proxy) {
        request.proxy = resolve_curl_proxy(proxies, request.url.text());
        routes.put(origin, *request.proxy, Clock::now());
      }
    }
    enqueue(std::move(*job));
  });
}

bool HttpClient::Impl::stopped() {
  std::lock_guard lock(mutex);
  return stopping;
}

void HttpClient::Impl::enqueue(Job job) {
  {
    std::lock_guard lock(mutex);
    if (!stopping) {
      queue.push_back(std::move(job));
      curl_multi_wakeup(multi);
      return;
    }
  }
  const std::string url = job.what ? job.what->url.text() : "";
  complete(job.done, shutdown_error(url));
}

void HttpClient::Impl::run() {
  for (;;) {
    std::vector<Job> jobs;
    bool stop = false;
    {
      std::lock_guard lock(mutex);
      jobs.swap(queue);
      stop = stopping;
    }
    if (stop) return fail_everything(std::move(jobs));
    for (Job& job : jobs) start(std::move(job));
    resume_granted();
    int running = 0;
    curl_multi_perform(multi, &running);
    collect_finished();
    expire_waiting();
    start_waiting();
    curl_multi_poll(multi, nullptr, 0, poll_timeout_ms(), nullptr);
  }
}

void HttpClient::Impl::start(Job job) {
  if (!job.what) return complete(job.done, std::move(job.what.error()));
  auto t = std::make_unique<Transfer>(std::move(*job.what), grants);
  t->done = std::move(job.done);
  t->deadline = t->request.deadline;
  if (auto error = check_request(t->request)) return complete(t->done, std::move(*error));
  configure(*t);
  Pool& pool = pool_of(*t);
  const std::uint64_t owner = t->request.slots.owner;
  if (pool.has_room(owner) && pool.waiting.find(owner) == pool.waiting.end()) return launch(std::move(t));
  if (t->deadline) waiting_deadlines.emplace(*t->deadline, t.get());
  pool.waiting[owner].push_back(std::move(t));
}

void HttpClient::Impl::launch(std::unique_ptr<Transfer> t) {
  if (t->deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*t->deadline - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return complete(t->done, timed_out(*t));
    curl_easy_setopt(t->easy.get(), CURLOPT_TIMEOUT_MS, as_curl_ms(left));
  }
  if (curl_multi_add_handle(multi, t->easy.get()) != CURLM_OK) {
    return complete(t->done, HttpError{HttpError::Kind::Builder, t->request.url.text(), "cannot start the transfer"});
  }
  Pool& pool = pool_of(*t);
  ++pool.busy;
  ++pool.busy_per_owner[t->request.slots.owner];
  CURL* easy = t->easy.get();
  active.emplace(easy, std::move(t));
}

void HttpClient::Impl::start_waiting() {
  for (Pool& pool : pools) start_waiting(pool);
}

void HttpClient::Impl::start_waiting(Pool& pool) {
  // Owners take turns, starting after the one served last; a round that starts nothing ends it.
  bool started = true;
  while (started && pool.busy < pool.limits.total && !pool.waiting.empty()) {
    started = false;
    auto it = pool.waiting.upper_bound(pool.last_served);
    for (std::size_t seen = 0, owners = pool.waiting.size(); seen < owners && pool.busy < pool.limits.total; ++seen) {
      if (it == pool.waiting.end()) it = pool.waiting.begin();
      auto& queue = it->second;
      while (!queue.empty() && queue.front()->finished) queue.pop_front();  // timed out while waiting
      if (!queue.empty() && pool.has_room(it->first)) {
        std::unique_ptr<Transfer> t = std::move(queue.front());
        queue.pop_front();
        if (t->deadline) {
          auto [first, last] = waiting_deadlines.equal_range(*t->deadline);
          for (; first != last; ++first) {
            if (first->second == t.get()) {
              waiting_deadlines.erase(first);
              break;
            }
          }
        }
        pool.last_served = it->first;
        launch(std::move(t));
        started = true;
      }
      it = queue.empty() ? pool.waiting.erase(it) : std::next(it);
    }
  }
}

void HttpClient::Impl::expire_waiting() {
  const auto now = Clock::now();
  while (!waiting_deadlines.empty() && waiting_deadlines.begin()->first <= now) {
    Transfer& t = *waiting_deadlines.begin()->second;
    waiting_deadlines.erase(waiting_deadlines.begin());
    // Answered now; its place in the queue is dropped when the queue gets to it.
    t.finished = true;
    t.request.body.reset();
    complete(t.done, timed_out(t));
  }
}

int HttpClient::Impl::poll_timeout_ms() const {
  constexpr int kLongest = 1000;
  if (waiting_deadlines.empty()) return kLongest;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting_deadlines.begin()->first - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, kLongest));
}

void HttpClient::Impl::resume_granted() {
  std::vector<CURL*> granted;
  {
    std::lock_guard lock(grants->mutex);
    granted.swap(grants->granted);
  }
  for (CURL* easy : granted) {
    const auto found = active.find(easy);
    // A transfer that ended meanwhile gave its grant back itself.
    if (found == active.end() || !found->second->reservation.waiting()) continue;
    if (found->second->reservation.granted()) curl_easy_pause(easy, CURLPAUSE_CONT);
  }
}

void HttpClient::Impl::collect_finished() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    const CURLcode code = msg->data.result;
    auto node = active.extract(msg->easy_handle);
    curl_multi_remove_handle(multi, msg->easy_handle);
    if (node.empty()) continue;
    Transfer& t = *node.mapped();
    Pool& pool = pool_of(t);
    --pool.busy;
    if (--pool.busy_per_owner[t.request.slots.owner] <= 0) pool.busy_per_owner.erase(t.request.slots.owner);
    complete(t.done, transfer_result(t, code));
  }
}

void HttpClient::Impl::fail_everything(std::vector<Job> jobs) {
  for (auto& [easy, t] : active) {
    curl_multi_remove_handle(multi, easy);
    complete(t->done, shutdown_error(t->request.url.text()));
  }
  active.clear();
  for (Pool& pool : pools) {
    for (auto& [owner, queue] : pool.waiting)
      for (auto& t : queue)
        if (!t->finished) complete(t->done, shutdown_error(t->request.url.text()));
    pool.waiting.clear();
  }
  waiting_deadlines.clear();
  for (Job& job : jobs) {
    complete(job.done, shutdown_error(job.what ? job.what->url.text() : ""));
  }
}

HttpClient::HttpClient(ProxyLookup proxies) : impl_(std::make_unique<Impl>(std::move(proxies))) {
  init_curl_once();
  impl_->multi = curl_multi_init();
  impl_->grants->multi = impl_->multi;
  for (std::size_t i = 0; i < kPools; ++i) impl_->pools[i].limits = kSlotLimits[i];
  // Transfers are admitted by the pools above; idle connections kept for reuse are bounded too.
  curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, kCachedConnections);
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  if (impl_->proxies) impl_->lookups = std::make_unique<TaskPool>(kProxyLookupThreads, 0, "proxy lookups");
}

HttpClient::~HttpClient() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
  // Lookups not begun end at once; their requests, and those of lookups under way, are
  // answered as shut down.
  impl_->lookups.reset();
  impl_->thread.join();
  {
    std::lock_guard lock(impl_->grants->mutex);
    impl_->grants->multi = nullptr;
  }
  curl_multi_cleanup(impl_->multi);
}

void HttpClient::send(HttpRequest request, Executor& where, HttpCallback done) {
  impl_->submit(Job{std::move(request), Completion{&where, std::move(done)}});
}

void HttpClient::get(std::string_view url, Executor& where, HttpCallback done, SlotOwner slots) {
  impl_->submit(get_job(url, false, slots, Completion{&where, std::move(done)}));
}

void HttpClient::get_head(std::string_view url, Executor& where, HttpCallback done, SlotOwner slots) {
  impl_->submit(get_job(url, true, slots, Completion{&where, std::move(done)}));
}

}  // namespace wenk
