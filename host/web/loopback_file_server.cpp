#include "web/loopback_file_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <thread>
#include <strings.h>

#include "common/channel_key.h"
#include "common/os_error.h"
#include "common/safe_open.h"
#include "web/local_file_scheme.h"

namespace wenk::web {
namespace {

constexpr std::string_view kLoopbackHost = "127.0.0.1";

const char* reason_of(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

platform::SchemeResponse status_answer(int status) {
  platform::SchemeResponse out;
  out.status = status;
  out.reason = reason_of(status);
  if (status == 405) out.headers = {{"Allow", "GET, HEAD"}};
  return out;
}

bool has_token(std::string_view list, std::string_view token) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto comma = std::min(list.find(',', start), list.size());
    auto item = list.substr(start, comma - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.size() == token.size() && ::strncasecmp(item.data(), token.data(), token.size()) == 0) return true;
    start = comma + 1;
  }
  return false;
}

bool has_header(const platform::SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return true;
  return false;
}

}  // namespace

void WindowOrigins::add(std::string origin) {
  // "null" names no origin: any sandboxed frame or data: document would share it.
  if (origin == "null") return;
  std::lock_guard guard(lock_);
  origins_.insert(std::move(origin));
}

bool WindowOrigins::contains(std::string_view origin) const {
  std::lock_guard guard(lock_);
  return origins_.find(origin) != origins_.end();
}

LoopbackDecision decide_loopback_request(const HttpRequestHead& head, const LoopbackRoute& route,
                                         const WindowOrigins& origins) {
  LoopbackDecision out;
  out.close = head.minor_version == 0 || has_token(head.header("Connection").value_or(""), "close");
  out.head_only = head.method == "HEAD";
  // Request bodies are never read, so a request announcing one leaves the stream unusable.
  const auto length = head.header("Content-Length");
  if (head.count("Host") != 1 || head.count("Transfer-Encoding") != 0 || head.count("Content-Length") > 1 ||
      (length && *length != "0")) {
    out.answer = status_answer(400);
    out.close = true;
    return out;
  }
  // Names that resolve to this machine reach the port too (a page rebinding its own host name
  // to 127.0.0.1 among them): only the address itself is answered.
  const std::string host = std::string(kLoopbackHost) + ":" + std::to_string(route.port);
  if (*head.header("Host") != host || !head.target.starts_with(route.prefix)) {
    out.answer = status_answer(404);
    return out;
  }
  const auto origin = head.header("Origin");
  const bool window_origin = origin && origins.contains(*origin);
  // A window's page reads with any Range value, as it does from the scheme; all but the
  // simplest ones make the engine ask first.
  const auto asked_method = head.header("Access-Control-Request-Method");
  if (head.method == "OPTIONS" && window_origin && (asked_method == "GET" || asked_method == "HEAD")) {
    platform::SchemeResponse preflight;
    preflight.status = 204;
    preflight.reason = "No Content";
    preflight.headers = {{"Access-Control-Allow-Origin", std::string(*origin)},
                         {"Access-Control-Allow-Methods", "GET, HEAD"},
                         {"Access-Control-Allow-Headers", "range"}};
    out.answer = std::move(preflight);
    return out;
  }
  if (head.method != "GET" && head.method != "HEAD") {
    out.answer = status_answer(405);
    return out;
  }
  std::string_view encoded = head.target;
  encoded.remove_prefix(route.prefix.size());
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  LocalFileRequest file{decode_local_file_path(encoded), {}, {}};
  if (const auto range = head.header("Range")) file.range = std::string(*range);
  if (window_origin) file.allow_origin = std::string(*origin);
  out.file = std::move(file);
  return out;
}

std::string loopback_response_head(const platform::SchemeResponse& response, bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  // (A 204 has no body by definition, and may not be framed.)
  if (response.status != 204 && !has_header(response, "Content-Length")) {
    const std::uint64_t size = response.stream ? response.stream->size() : response.body.size();
    out += "Content-Length: " + std::to_string(size) + "\r\n";
  }
  out += "Cache-Control: no-store\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  return out;
}

struct LoopbackFileServer::State {
  State(const FsScope& s, const WindowOrigins& o, Limits l) : scope(s), origins(o), limits(l) {}

  const FsScope& scope;
  const WindowOrigins& origins;
  const Limits limits;
  LoopbackRoute route;
  UniqueFd listener;
  UniqueFd wake;  // an eventfd: readable once the server stops

  std::mutex lock;
  std::condition_variable changed;
  std::set<int> connections;  // open connection sockets
  bool stopping = false;
  std::thread acceptor;
};

namespace {

using State = LoopbackFileServer::State;
using Clock = std::chrono::steady_clock;

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // gone, or took nothing for the send timeout
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool send_answer(int fd, platform::SchemeResponse& response, bool head_only, bool close) {
  if (!send_all(fd, loopback_response_head(response, close))) return false;
  if (head_only) return true;
  if (!response.stream) return send_all(fd, response.body);
  std::string buffer(256 * 1024, '\0');
  for (;;) {
    auto got = response.stream->read(buffer.data(), buffer.size());
    if (!got) return false;  // cut short: the reader sees fewer bytes than announced
    if (*got == 0) return true;
    if (!send_all(fd, std::string_view(buffer.data(), *got))) return false;
  }
}

// Reads until a whole request head is in `buffer`: its length, 0 when the connection ended or
// went quiet, or npos when the head is too long.
std::size_t read_head(int fd, std::string& buffer, const LoopbackFileServer::Limits& limits) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limits.head_timeout_ms);
  char chunk[8192];
  for (;;) {
    const std::size_t end = find_head_end(buffer);
    if (end != std::string::npos) return end <= limits.max_head_bytes ? end : std::string::npos;
    if (buffer.size() > limits.max_head_bytes) return std::string::npos;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

void serve_connection(State& state, int fd) {
  std::string buffer;
  for (;;) {
    const std::size_t end = read_head(fd, buffer, state.limits);
    if (end == 0) return;
    if (end == std::string::npos) {
      auto answer = status_answer(431);
      send_answer(fd, answer, false, true);
      return;
    }
    const auto head = parse_request_head(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end);
    if (!head) {
      auto answer = status_answer(400);
      send_answer(fd, answer, false, true);
      return;
    }
    LoopbackDecision decision = decide_loopback_request(*head, state.route, state.origins);
    if (decision.answer) {
      if (!send_answer(fd, *decision.answer, decision.head_only, decision.close) || decision.close) return;
      continue;
    }
    auto answer = serve_local_file(*decision.file, state.scope);
    if (!answer) return;  // unreadable: the request fails, as on the scheme
    if (!send_answer(fd, *answer, decision.head_only, decision.close) || decision.close) return;
  }
}

void run_connection(std::shared_ptr<State> state, int fd) {
  try {
    serve_connection(*state, fd);
  } catch (const std::exception& e) {
    std::cerr << "local file connection failed: " << e.what() << std::endl;
  }
  std::lock_guard guard(state->lock);
  state->connections.erase(fd);
  ::close(fd);
  state->changed.notify_all();
}

void set_timeout(int fd, int option, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

void accept_connections(std::shared_ptr<State> state) {
  for (;;) {
    {
      std::unique_lock guard(state->lock);
      state->changed.wait(guard, [&] {
        return state->stopping || state->connections.size() < state->limits.max_connections;
      });
      if (state->stopping) return;
    }
    pollfd fds[2] = {{state->listener.get(), POLLIN, 0}, {state->wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::cerr << "local file server stopped: " << os_error_text(errno) << std::endl;
      return;
    }
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(state->listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;  // the peer gave up, or no descriptors for now: try the next one
    set_timeout(fd, SO_SNDTIMEO, state->limits.send_timeout_ms);
    {
      std::lock_guard guard(state->lock);
      if (state->stopping) {
        ::close(fd);
        return;
      }
      state->connections.insert(fd);
    }
    try {
      std::thread(run_connection, state, fd).detach();
    } catch (const std::exception& e) {
      std::cerr << "local file connection refused: " << e.what() << std::endl;
      std::lock_guard guard(state->lock);
      state->connections.erase(fd);
      ::close(fd);
    }
  }
}

}  // namespace

LoopbackFileServer::LoopbackFileServer(std::shared_ptr<State> state, LoopbackRoute route)
    : state_(std::move(state)), route_(std::move(route)) {}

Result<std::unique_ptr<LoopbackFileServer>> LoopbackFileServer::start(const FsScope& scope,
                                                                     const WindowOrigins& origins, Limits limits) {
  auto state = std::make_shared<State>(scope, origins, limits);
  state->listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!state->listener) return fail("local file server: " + os_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(state->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state->listener.get(), 64) != 0 ||
      ::getsockname(state->listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return fail("local file server: " + os_error_text(errno));
  }
  state->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!state->wake) return fail("local file server: " + os_error_text(errno));
  state->route = LoopbackRoute{ntohs(address.sin_port), "/" + random_channel_key() + "/"};
  state->acceptor = std::thread(accept_connections, state);
  LoopbackRoute route = state->route;
  return std::unique_ptr<LoopbackFileServer>(new LoopbackFileServer(std::move(state), std::move(route)));
}

LoopbackFileServer::~LoopbackFileServer() {
  {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
    for (int fd : state_->connections) ::shutdown(fd, SHUT_RDWR);
    state_->changed.notify_all();
  }
  const std::uint64_t one = 1;
  if (::write(state_->wake.get(), &one, sizeof one) < 0) {
    std::cerr << "local file server: could not wake its listener: " << os_error_text(errno) << std::endl;
  }
  if (state_->acceptor.joinable()) state_->acceptor.join();
  std::unique_lock guard(state_->lock);
  state_->changed.wait(guard, [&] { return state_->connections.empty(); });
}

std::string LoopbackFileServer::base_url() const {
  return "http://" + std::string(kLoopbackHost) + ":" + std::to_string(route_.port) + route_.prefix;
}

}  // namespace wenk::web
