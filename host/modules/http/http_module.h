// The Http module: pages make HTTP requests from the host through clients they create and
// drop, within the HTTP scope. Requests travel on the shared HTTP client's own thread; no
// worker waits on the network.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge/router.h"
#include "common/net/http_client.h"
#include "common/result.h"
#include "common/executor.h"
#include "modules/http/form_body.h"
#include "modules/http/http_message.h"
#include "modules/http/http_scope.h"

namespace wenk::modules::http {

// Whether a page may have the local file at `path` read (the file-system scope).
using PathAllowed = std::function<bool(const std::string& path)>;

struct HttpModuleDeps {
  HttpClient& http;
  Executor& answers;                // where responses arrive and become answers (a worker pool)
  std::vector<std::string> scope;   // URL patterns of the HTTP scope
  PathAllowed path_allowed;         // empty: no form field may name a file
  FileReader read_file = {};        // empty: the bounded regular-file reader
  ByteBudget* budget = &ByteBudget::shared();  // request and response bodies in flight; none: not counted
};

// Redirects followed when a client names no limit.
inline constexpr std::size_t kDefaultMaxRedirections = 10;
// The most redirects any client follows, whatever limit it names: a loop of redirects ends
// here instead of running on for as long as the page likes.
inline constexpr std::size_t kMaxRedirections = 20;

// The process-wide clients table. Its lock is held only to insert, remove or copy an entry.
class ClientTable {
 public:
  ClientId add(ClientOptions options);  // under a fresh random id; a clash replaces the old entry
  void drop(ClientId id);               // unknown ids are fine
  std::shared_ptr<const ClientOptions> find(ClientId id) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<ClientId, std::shared_ptr<const ClientOptions>> clients_;
};

struct ModuleState;  // what every request of the module shares

// The module's work, apart from the bridge.
class HttpModule {
 public:
  explicit HttpModule(HttpModuleDeps deps);

  // The JSON text of ResponseData, or the failure text, once the request is done.
  using Done = std::function<void(Result<std::string>)>;

  ClientId create_client(ClientOptions options) { return clients_.add(std::move(options)); }
  void drop_client(ClientId id) { clients_.drop(id); }
  // Runs the file reads of form fields on the calling thread; `done` runs exactly once, on
  // this thread for early failures and on `deps.answers` otherwise. The request's connection slot is
  // counted against `window`; its time limit counts from this call.
  void request(ClientId client, RequestOptions options, Done done, bridge::WindowId window = 0);

 private:
  std::shared_ptr<ModuleState> shared_;
  ClientTable clients_;
};

// Registers the module `Http` with the router. `deps.http` and `deps.answers` must outlive it.
void register_http_module(bridge::Router& router, HttpModuleDeps deps);

}  // namespace wenk::modules::http
