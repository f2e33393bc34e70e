#include "common/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/ascii.h"
#include "common/exception_text.h"
#include "common/os_error.h"
#include "common/url.h"

namespace wenk {
namespace {

constexpr std::string_view kKindTexts[] = {
    "builder error",
    "error sending request",
    "error following redirect",
    "error decoding response body",
    "request or response body error",
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// RFC 9110 token characters: method and header names.
bool is_http_token(std::string_view s) {
  constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kExtra.find(c) != std::string_view::npos;
  });
}

// Header values may hold visible bytes, blanks and tabs; no line breaks or other controls.
bool is_http_header_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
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
  if (!url) return HttpError{HttpError::Kind::Builder, "", unparsable_url_cause(text)};
  if (url->scheme != "http" && url->scheme != "https") {
    return HttpError{HttpError::Kind::Builder, url->text, "URL scheme is not allowed"};
  }
  HttpUrl out(curl_url());
  if (!out.handle_ || curl_url_set(out.handle(), CURLUPART_URL, url->text.c_str(), 0) != CURLUE_OK) {
    return HttpError{HttpError::Kind::Builder, url->text, "invalid URL"};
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

Status HttpUrl::append_query(std::string_view name, std::string_view value) {
  // Rebuilt as a whole URL: setting the query part alone would lower-case its escapes.
  std::string url = text();
  const std::size_t hash = std::min(url.find('#'), url.size());
  const std::string fragment = url.substr(hash);
  url.resize(hash);
  if (!url.ends_with('?')) url += url.find('?') == std::string::npos ? "?" : "&";
  url += form_urlencode(name) + "=" + form_urlencode(value) + fragment;
  if (curl_url_set(handle(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return fail("the query makes the URL invalid or too long");
  return {};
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

// A request on its way: the queue holds it, or its parse error, until the client thread takes it.
struct Job {
  std::variant<HttpRequest, HttpError> what;
  HttpCallback done;
};

struct Transfer {
  explicit Transfer(HttpRequest r) : request(std::move(r)) {}
  HttpRequest request;
  HttpCallback done;
  std::unique_ptr<curl_slist, SlistFree> headers;
  std::unique_ptr<CURL, EasyCleanup> easy;  // declared last: goes first, before what it points to
  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {};
  bool final_head = false;          // the head of the response we hand back has arrived
  bool stopped_after_head = false;  // head-only: we ended the transfer on purpose
  std::size_t head_bytes = 0;
  std::string host;  // of the first URL: what the per-host limit counts
  std::optional<std::string> over_limit;  // why we ended the transfer: a limit was passed
};

std::string host_of(const HttpUrl& url) {
  char* host = nullptr;
  if (curl_url_get(url.handle(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return "";
  std::string text(host);
  curl_free(host);
  return text;
}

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
    if (!headers.empty()) headers.back().second.append(" ").append(trim(line));  // folded line
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return total;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t total = size * count;
  if (total > t.request.max_body - std::min(t.request.max_body, t.response.body.size())) {
    t.over_limit = "response body is larger than " + megabytes(t.request.max_body);
    return 0;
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
  if (r.connect_timeout) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, as_curl_ms(*r.connect_timeout));
  if (r.timeout) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, as_curl_ms(*r.timeout));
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
  if (t.over_limit) return HttpError{HttpError::Kind::Request, effective_url(t), *t.over_limit};
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.stopped_after_head)) return transfer_error(t, code);
  curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &t.response.status);
  t.response.url = effective_url(t);
  return std::move(t.response);
}

void complete(HttpCallback& done, HttpResult result) {
  try {
    done(std::move(result));
  } catch (...) {
    // A failing callback must not take the client thread down with it.
    std::cerr << "http: a completion callback failed: " << current_exception_text() << std::endl;
  }
}

// A plain GET with the default settings, or the URL's builder error.
Job get_job(std::string_view url, bool head_only, HttpCallback done) {
  HttpUrlResult parsed = HttpUrl::parse(url);
  if (auto* error = std::get_if<HttpError>(&parsed)) return Job{std::move(*error), std::move(done)};
  HttpRequest request(std::move(std::get<HttpUrl>(parsed)));
  request.head_only = head_only;
  return Job{std::move(request), std::move(done)};
}

HttpError shutdown_error(std::string url) {
  return HttpError{HttpError::Kind::Request, std::move(url), "the HTTP client was shut down"};
}

}  // namespace

// ---- HttpClient -----------------------------------------------------------------------------

struct HttpClient::Impl {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<Job> queue;  // guarded by mutex
  bool stopping = false;   // guarded by mutex; once set, new jobs fail at once
  std::map<CURL*, std::unique_ptr<Transfer>> active;  // client thread only
  // Transfers over the connection limits wait here in order, per host (client thread only).
  // They are held back here rather than handed to libcurl, which parks such transfers behind
  // a one-second timer.
  std::map<std::string, std::deque<std::unique_ptr<Transfer>>> waiting;
  std::map<std::string, long> active_per_host;
  std::thread thread;

  void submit(Job job);
  void run();
  void start(Job job);
  bool has_room(const std::string& host) const;
  void launch(std::unique_ptr<Transfer> t);
  void start_waiting();
  void collect_finished();
  void fail_everything(std::vector<Job> jobs);
};

void HttpClient::Impl::submit(Job job) {
  {
    std::lock_guard lock(mutex);
    if (!stopping) {
      queue.push_back(std::move(job));
      curl_multi_wakeup(multi);
      return;
    }
  }
  const std::string url = std::holds_alternative<HttpRequest>(job.what) ? std::get<HttpRequest>(job.what).url.text() : "";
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
    int running = 0;
    curl_multi_perform(multi, &running);
    collect_finished();
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

void HttpClient::Impl::start(Job job) {
  if (auto* error = std::get_if<HttpError>(&job.what)) return complete(job.done, std::move(*error));
  auto t = std::make_unique<Transfer>(std::move(std::get<HttpRequest>(job.what)));
  t->done = std::move(job.done);
  if (auto error = check_request(t->request)) return complete(t->done, std::move(*error));
  configure(*t);
  t->host = host_of(t->request.url);
  if (has_room(t->host)) return launch(std::move(t));
  waiting[t->host].push_back(std::move(t));
}

bool HttpClient::Impl::has_room(const std::string& host) const {
  if (static_cast<long>(active.size()) >= kMaxConnections) return false;
  const auto found = active_per_host.find(host);
  return found == active_per_host.end() || found->second < kMaxHostConnections;
}

void HttpClient::Impl::launch(std::unique_ptr<Transfer> t) {
  if (curl_multi_add_handle(multi, t->easy.get()) != CURLM_OK) {
    return complete(t->done, HttpError{HttpError::Kind::Builder, t->request.url.text(), "cannot start the transfer"});
  }
  ++active_per_host[t->host];
  CURL* easy = t->easy.get();
  active.emplace(easy, std::move(t));
}

void HttpClient::Impl::start_waiting() {
  for (auto host = waiting.begin(); host != waiting.end() && static_cast<long>(active.size()) < kMaxConnections;) {
    auto& queue = host->second;
    while (!queue.empty() && has_room(host->first)) {
      launch(std::move(queue.front()));
      queue.pop_front();
    }
    host = queue.empty() ? waiting.erase(host) : std::next(host);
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
    if (--active_per_host[t.host] <= 0) active_per_host.erase(t.host);
    complete(t.done, transfer_result(t, code));
  }
  start_waiting();
}

void HttpClient::Impl::fail_everything(std::vector<Job> jobs) {
  for (auto& [easy, t] : active) {
    curl_multi_remove_handle(multi, easy);
    complete(t->done, shutdown_error(t->request.url.text()));
  }
  active.clear();
  for (auto& [host, queue] : waiting)
    for (auto& t : queue) complete(t->done, shutdown_error(t->request.url.text()));
  waiting.clear();
  for (Job& job : jobs) {
    const auto* request = std::get_if<HttpRequest>(&job.what);
    complete(job.done, shutdown_error(request ? request->url.text() : ""));
  }
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  init_curl_once();
  impl_->multi = curl_multi_init();
  // Transfers are admitted by the limits above; idle connections kept for reuse are bounded too.
  curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, kMaxConnections);
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

HttpClient::~HttpClient() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
  impl_->thread.join();
  curl_multi_cleanup(impl_->multi);
}

void HttpClient::send(HttpRequest request, HttpCallback done) { impl_->submit(Job{std::move(request), std::move(done)}); }

void HttpClient::get(std::string_view url, HttpCallback done) { impl_->submit(get_job(url, false, std::move(done))); }

void HttpClient::get_head(std::string_view url, HttpCallback done) {
  impl_->submit(get_job(url, true, std::move(done)));
}

}  // namespace wenk
