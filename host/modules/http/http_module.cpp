#include "modules/http/http_module.h"

#include <curl/curl.h>
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>

#include "common/random.h"
#include "common/text/ascii.h"
#include "common/fs/bounded_read.h"
#include "common/fs/os_error.h"
#include "common/fs/parent_component.h"
#include "common/fs/safe_open.h"
#include "common/net/http_syntax.h"
#include "common/net/url.h"
#include "modules/http/response_data.h"

namespace wenk::modules::http {
namespace {

constexpr std::string_view kUrlOutsideScope = "url not allowed on the configured scope: ";
constexpr std::string_view kPathOutsideScope = "path not allowed on the configured scope: ";
constexpr std::string_view kNoClient = "http client dropped or not initialized";
constexpr std::string_view kBadMethod = "invalid HTTP method";
constexpr std::string_view kNetworkError = "Network Error: ";

using Clock = std::chrono::steady_clock;

std::string network_error(const HttpError& error) { return std::string(kNetworkError) + error.text(); }

void remove_header(HttpHeaders& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return ascii_iequals(h.first, name); });
}

void set_header(HttpHeaders& headers, std::string name, std::string value) {
  remove_header(headers, name);
  headers.emplace_back(std::move(name), std::move(value));
}

ClientId draw_client_id() { return random_u32(); }

// A file named by a form field: a regular file only, no larger than the read cap. The name is
// opened beneath its own folder, so its last component cannot be a link to elsewhere.
Result<std::string> read_form_file(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  Fd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(os_error_text(errno));
  return read_regular_file(name, Resolve::Beneath, dir.get());
}

// `location` resolved against `base` the way libcurl resolves a redirect; none when it is no URL.
std::optional<std::string> resolve_location(const HttpUrl& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url_dup(base.handle()), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) !=
                     CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// Headers that describe a request body, dropped with the body when a redirect turns the request
// into a GET.
constexpr std::array<std::string_view, 5> kBodyHeaders = {"content-type", "content-length", "content-encoding",
                                                          "content-language", "content-location"};
// Credentials meant for one server, dropped when a redirect leads to another origin.
constexpr std::array<std::string_view, 3> kCredentialHeaders = {"authorization", "cookie", "proxy-authorization"};

}  // namespace

// ---- ClientTable ----------------------------------------------------------------------------

ClientId ClientTable::add(ClientOptions options) {
  auto entry = std::make_shared<const ClientOptions>(std::move(options));
  const ClientId id = draw_client_id();
  std::lock_guard lock(mutex_);
  clients_[id] = std::move(entry);
  return id;
}

void ClientTable::drop(ClientId id) {
  std::shared_ptr<const ClientOptions> gone;  // released after the lock
  std::lock_guard lock(mutex_);
  if (auto it = clients_.find(id); it != clients_.end()) {
    gone = std::move(it->second);
    clients_.erase(it);
  }
}

std::shared_ptr<const ClientOptions> ClientTable::find(ClientId id) const {
  std::lock_guard lock(mutex_);
  auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : it->second;
}

// ---- HttpModule -----------------------------------------------------------------------------

struct ModuleState {
  HttpClient& http;
  Executor& answers;
  HttpScope scope;
  PathAllowed path_allowed;
  FileReader read_file;
  ByteBudget* budget;
};

namespace {

// One request on its way. Redirects are followed here, hop by hop, so that every URL the
// request goes to passes the HTTP scope before anything is sent to it.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(std::shared_ptr<ModuleState> shared, HttpRequest first, std::size_t max_redirects,
           std::optional<Clock::time_point> deadline, ResponseType type, HttpModule::Done done)
      : shared_(std::move(shared)),
        next_(std::move(first)),
        max_redirects_(max_redirects),
        deadline_(deadline),
        type_(type),
        done_(std::move(done)) {}

  // The request body's bytes are taken from the budget first, in turn with everyone else.
  void start() {
    const std::size_t bytes = next_.body ? next_.body->size() : 0;
    if (!shared_->budget || bytes == 0) return send();
    shared_->budget->acquire(bytes, [self = shared_from_this(), bytes] {
      self->body_hold_ = BudgetHold(*self->shared_->budget, bytes);
      self->send();  // short: the request is queued for the HTTP client's thread
    });
  }

  void send() {
    // The request is kept (body included) while a 307 or 308 may still send it again.
    HttpRequest request = hops_ >= max_redirects_ ? std::move(next_) : next_;
    request.max_redirects = 0;
    request.deadline = deadline_;
    if (deadline_ && *deadline_ <= Clock::now()) {
      return finish(fail(network_error({HttpError::Kind::Request, request.url.text(), "operation timed out"})));
    }
    // The response comes back on a worker, where its body becomes page text.
    shared_->http.send(std::move(request), shared_->answers, [self = shared_from_this()](HttpResult result) {
      self->received(std::move(result));
    });
  }

 private:
  void received(HttpResult result) {
    if (!result) return finish(fail(network_error(result.error())));
    const auto location = result->header("location");
    const bool redirect = result->status == 301 || result->status == 302 || result->status == 303 ||
                          result->status == 307 || result->status == 308;
    if (redirect && location && max_redirects_ > 0) return follow(*result, std::string(*location));
    // The body's bytes stay held until the answer made of it is handed on.
    const BudgetHold hold = std::move(result->hold);
    try {
      auto text = [&] {
        // The body is let go before the answer travels on.
        const HttpResponse response = std::move(*result);
        return response_data_text(response, type_);
      }();
      finish(std::move(text));
    } catch (const std::exception& e) {
      std::cerr << "http: answer could not be written: " << e.what() << std::endl;
      finish(fail(std::string(kNetworkError) + e.what()));
    }
  }

  void follow(const HttpResponse& response, const std::string& location) {
    if (hops_ >= max_redirects_) {
      return finish(fail(network_error({HttpError::Kind::Redirect, response.url, "too many redirects"})));
    }
    const auto resolved = resolve_location(next_.url, location);
    if (!resolved) return finish(fail(network_error({HttpError::Kind::Redirect, response.url, "invalid URL"})));
    HttpUrlResult parsed = HttpUrl::parse(*resolved);
    if (!parsed) {
      HttpError& error = parsed.error();
      error.kind = HttpError::Kind::Redirect;
      if (error.url.empty()) error.url = *resolved;
      return finish(fail(network_error(error)));
    }
    HttpUrl target = std::move(*parsed);
    const std::string target_text = target.text();
    if (!shared_->scope.allows(target_text)) return finish(fail(std::string(kUrlOutsideScope) + target_text));

    const int status = static_cast<int>(response.status);
    const std::string& method = next_.method;
    if ((status == 303 && method != "GET" && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
      next_.method = "GET";
      next_.body.reset();
      for (auto name : kBodyHeaders) remove_header(next_.headers, name);
    }
    const auto from = parse_url(next_.url.text());
    const auto to = parse_url(target_text);
    if (!from || !to || !same_origin(*from, *to)) {
      for (auto name : kCredentialHeaders) remove_header(next_.headers, name);
    }
    next_.url = std::move(target);
    ++hops_;
    send();
  }

  void finish(Result<std::string> result) {
    if (done_) std::exchange(done_, nullptr)(std::move(result));
    next_.body.reset();
    body_hold_.reset();
  }

  std::shared_ptr<ModuleState> shared_;
  HttpRequest next_;  // the request of the next hop
  std::size_t max_redirects_;
  std::size_t hops_ = 0;
  std::optional<Clock::time_point> deadline_;
  BudgetHold body_hold_;  // the request body's bytes
  ResponseType type_;
  HttpModule::Done done_;
};

// The request body and the headers it brings; a form reads its files here.
Result<std::optional<std::string>> body_bytes(std::optional<Body>& body, HttpHeaders& headers,
                                              const FileReader& read) {
  if (!body) return std::optional<std::string>();
  if (const auto* json = std::get_if<JsonBody>(&*body)) {
    headers.emplace_back("content-type", "application/json");
    return std::optional<std::string>(json->value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  if (auto* text = std::get_if<TextBody>(&*body)) return std::optional<std::string>(std::move(text->text));
  if (auto* bytes = std::get_if<BytesBody>(&*body)) return std::optional<std::string>(std::move(bytes->bytes));
  auto form = encode_form(std::get<FormBody>(*body).fields, read);
  if (!form) return fail(form.error());
  headers.emplace_back("content-type", "application/x-www-form-urlencoded");
  return std::optional<std::string>(std::move(*form));
}

}  // namespace

HttpModule::HttpModule(HttpModuleDeps deps)
    : shared_(std::make_shared<ModuleState>(ModuleState{deps.http, deps.answers, HttpScope(deps.scope),
                                              std::move(deps.path_allowed),
                                              deps.read_file ? std::move(deps.read_file) : FileReader(read_form_file),
                                              deps.budget})) {}

void HttpModule::request(ClientId client, RequestOptions options, Done done, bridge::WindowId window) {
  // The time limit counts from the call: waiting for the budget or a connection slot counts too.
  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;
  // The scope sees the URL exactly as it will be fetched, before the query pairs are added.
  HttpUrlResult parsed = HttpUrl::parse(options.url);
  const HttpUrl* url = parsed ? &*parsed : nullptr;
  std::string checked = options.url;
  if (url) {
    checked = url->text();
  } else if (auto normalised = parse_url(options.url)) {
    checked = normalised->text;
  }
  if (!shared_->scope.allows(checked)) return done(fail(std::string(kUrlOutsideScope) + checked));
  if (!url) return done(fail(network_error(parsed.error())));

  const auto policy = clients_.find(client);
  if (!policy) return done(fail(std::string(kNoClient)));

  if (const auto* form = options.body ? std::get_if<FormBody>(&*options.body) : nullptr) {
    for (const auto& [name, part] : form->fields) {
      const auto* file = std::get_if<FilePath>(&part);
      if (file && (has_parent_component(file->path) || !shared_->path_allowed || !shared_->path_allowed(file->path))) {
        return done(fail(std::string(kPathOutsideScope) + file->path));
      }
    }
  }

  const std::string method = ascii_upper(options.method);
  if (!is_http_token(method)) return done(fail(std::string(kBadMethod)));

  HttpRequest request(std::move(*parsed));
  if (auto added = request.url.append_query(options.query); !added) {
    return done(fail(network_error(HttpError{HttpError::Kind::Builder, request.url.text(), added.error().text})));
  }
  request.method = method;
  request.slots = SlotOwner{SlotPool::requests, window};
  request.budget = shared_->budget;
  request.decompress = true;
  request.connect_timeout = policy->connect_timeout;
  // A HEAD request has no body to send (and libcurl would wait for a response body after one).
  if (method == "HEAD") options.body.reset();
  auto body = body_bytes(options.body, request.headers, shared_->read_file);
  if (!body) return done(fail(body.error()));
  request.body = std::move(*body);
  for (auto& [name, value] : options.headers) set_header(request.headers, std::move(name), std::move(value));

  const std::size_t max_redirects = std::min(policy->max_redirections.value_or(kDefaultMaxRedirections), kMaxRedirections);
  auto exchange = std::make_shared<Exchange>(shared_, std::move(request), max_redirects, deadline,
                                             options.response_type, std::move(done));
  exchange->start();
}

// ---- Registration ---------------------------------------------------------------------------

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void register_http_module(bridge::Router& router, HttpModuleDeps deps) {
  router.keep_packed_bytes("Http", packed_body_bytes);
  auto module = std::make_shared<HttpModule>(std::move(deps));
  router.set_module("Http", [module](const bridge::CallContext& call, const bridge::Json& json) {
    auto message = std::make_shared<HttpMessage>(decode_http_message(json));
    return bridge::on_worker([module, message, window = call.window](bridge::Answer answer) {
      std::visit(Overloaded{
                     [&](CreateClient& c) { answer.ok(module->create_client(std::move(c.options))); },
                     [&](DropClient& d) {
                       module->drop_client(d.client);
                       answer.ok(nullptr);
                     },
                     [&](HttpRequestCall& r) {
                       module->request(
                           r.client, std::move(r.options),
                           [answer](Result<std::string> out) {
                             if (out) {
                               answer.ok_json_text(std::move(*out));
                             } else {
                               answer.fail(out.error().text);
                             }
                           },
                           window);
                     },
                 },
                 *message);
    });
  });
}

}  // namespace wenk::modules::http
