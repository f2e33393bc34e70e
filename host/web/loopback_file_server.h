// The local files of the "asset" scheme over plain HTTP on the loopback interface, for the
// engine's media player, which loads media only from http(s), file, data and blob URLs.
//
// Only this machine can connect (127.0.0.1), and only to URLs under a random 128-bit prefix drawn
// at start, which only pages that may read granted files learn; everything else is 404.
// Each request gets what the scheme would answer (the same scope check, ranges, types and
// statuses; a file that cannot be read closes the connection unanswered), framed for HTTP by
// libsoup's server. One difference: a single range is sent to the end it names, streamed, where
// the scheme cuts it to kMaxRangeBytes. The media player asks for "bytes=N-" when it seeks, takes
// the end of a shorter answer for the end of the file, and would stall there.
//
// Threading: the server runs on the I/O thread it is given, attached to that thread's main
// context; files are read there too, never on the user-interface thread. Everything else here
// is pure.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/fs/fs_scope.h"
#include "common/io_thread.h"
#include "common/result.h"
#include "platform/platform.h"
#include "web/local_file_scheme.h"

namespace wenk::web {

// The origins that may read the route's answers from another origin ("null" never is).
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

// A request head as the route reads it.
struct LoopbackRequest {
  std::string method;
  std::optional<std::string> host;              // the Host header
  std::string path;                             // the target's path, percent-encoded as sent
  std::optional<std::string> origin;            // the Origin header
  std::optional<std::string> range;             // the Range header
  std::optional<std::string> preflight_method;  // Access-Control-Request-Method
  bool has_body = false;                        // a non-empty body is announced
};

// What the server answers for a request head, before any file is touched: a file, an answer
// of its own (404, 405, or 204 to a preflight of an origin in WindowOrigins), or nothing at all
// (a body is announced: the connection ends).
struct LoopbackDecision {
  std::optional<LocalFileRequest> file;
  std::optional<platform::SchemeResponse> answer;
  bool has_body = false;      // end the connection unanswered
  bool knows_prefix = false;  // addressed to the route: the client has shown it knows the prefix
  bool close = false;         // close the connection after the answer
};
LoopbackDecision decide_loopback_request(const LoopbackRequest& request, const LoopbackRoute& route,
                                         const WindowOrigins& origins);

class LoopbackFileServer {
 public:
  // libsoup's server has no time limits or connection cap of its own. A client that has not
  // shown it knows the prefix is a stranger: strangers' connections are few and short, so they
  // never starve the pages' requests.
  struct Limits {
    // Connections that have sent no request under the prefix yet; a new one beyond this ends
    // the oldest of them.
    unsigned max_strangers = 16;
    // A request head must be complete this long after the connection opened (or after the
    // previous answer on it was sent) ...
    unsigned head_timeout_ms = 5000;
    // ... or, on a connection that has asked under the prefix before, this long.
    unsigned idle_timeout_ms = 60000;
    // A reader that takes nothing (or a writer that sends nothing) for this long is dropped.
    unsigned stall_timeout_s = 60;
  };

  // Listens on 127.0.0.1 on a port the system picks, served on `io`. `io`, `scope` and
  // `origins` must outlive the server. Not to be called on the I/O thread.
  static Result<std::unique_ptr<LoopbackFileServer>> start(IoThread& io, const FsScope& scope,
                                                           const WindowOrigins& origins, Limits limits);
  static Result<std::unique_ptr<LoopbackFileServer>> start(IoThread& io, const FsScope& scope,
                                                           const WindowOrigins& origins) {
    return start(io, scope, origins, Limits{});
  }
  ~LoopbackFileServer();  // ends every connection and leaves the I/O thread running
  LoopbackFileServer(const LoopbackFileServer&) = delete;
  LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

  // "http://127.0.0.1:PORT/PREFIX/": followed by a percent-encoded path, the URL of that file.
  std::string base_url() const;
  const LoopbackRoute& route() const { return route_; }
  // Connections open now (any thread).
  std::size_t open_connections() const;

  struct State;

 private:
  explicit LoopbackFileServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  LoopbackRoute route_;
};

}  // namespace wenk::web
