// The local files of the "asset" scheme over plain HTTP on the loopback interface, for the
// engine's media player, which loads media only from http(s), file, data and blob URLs.
//
// Only this machine can connect (127.0.0.1), and only to URLs under a random 128-bit prefix drawn
// at start, which pages learn from their own initialization script; everything else is 404.
// Each request gets what the scheme would answer (the same scope check, ranges, types and
// statuses; a file that cannot be read closes the connection unanswered), framed for HTTP.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/fs_scope.h"
#include "common/result.h"
#include "platform/platform.h"
#include "web/http_request_head.h"
#include "web/local_file_scheme.h"

namespace wenk::web {

// The origins of the program's windows: the only ones a cross-origin reader is allowed for
// ("null" never is).
class WindowOrigins {
 public:
  void add(std::string origin);
  bool contains(std::string_view origin) const;

 private:
  mutable std::mutex lock_;
  std::set<std::string, std::less<>> origins_;
};

struct LoopbackRoute {
  std::uint16_t port = 0;
  std::string prefix;  // "/" + random hex + "/"
};

// What the server answers for a request head, before any file is touched: a file, or an
// answer of its own (400, 404, 405, or 204 to a window origin's CORS preflight).
struct LoopbackDecision {
  std::optional<LocalFileRequest> file;
  std::optional<platform::SchemeResponse> answer;
  bool head_only = false;  // HEAD: the answer without its body
  bool close = false;      // close the connection after the answer
};
LoopbackDecision decide_loopback_request(const HttpRequestHead& head, const LoopbackRoute& route,
                                         const WindowOrigins& origins);

// The bytes before the body of `response` sent over HTTP/1.1: status line, the answer's own
// headers in their order, then the framing (Content-Length when the answer has none,
// "Cache-Control: no-store" so the engine keeps no copy of a local file in its disk cache,
// "Connection: close" when closing).
std::string loopback_response_head(const platform::SchemeResponse& response, bool close);

class LoopbackFileServer {
 public:
  struct Limits {
    unsigned max_connections = 32;    // more wait in the kernel's queue until one ends
    int head_timeout_ms = 30000;      // a request head (or an idle connection) takes at most this
    int send_timeout_ms = 60000;      // a reader that takes nothing for this long is dropped
    std::size_t max_head_bytes = 16384;
  };

  // Listens on 127.0.0.1 on a port the system picks. `scope` and `origins` must outlive the server.
  static Result<std::unique_ptr<LoopbackFileServer>> start(const FsScope& scope, const WindowOrigins& origins,
                                                           Limits limits);
  static Result<std::unique_ptr<LoopbackFileServer>> start(const FsScope& scope, const WindowOrigins& origins) {
    return start(scope, origins, Limits{});
  }
  ~LoopbackFileServer();  // stops accepting, ends every connection, waits for their threads
  LoopbackFileServer(const LoopbackFileServer&) = delete;
  LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

  // "http://127.0.0.1:PORT/PREFIX/": followed by a percent-encoded path, the URL of that file.
  std::string base_url() const;
  const LoopbackRoute& route() const { return route_; }

  struct State;

 private:
  LoopbackFileServer(std::shared_ptr<State> state, LoopbackRoute route);
  std::shared_ptr<State> state_;
  LoopbackRoute route_;
};

}  // namespace wenk::web
