/*
 * Serves scripted HTTP responses on a loopback port and records the requests it receives. One
 * thread accepts connections and starts a thread for each, which reads a single request, looks up
 * its path, records it, then answers, hangs or closes. The routes, the request log, the open
 * sockets and the stop flag are shared under one mutex, and a condition variable announces new
 * requests and the stop. Destruction wakes every blocked thread before joining it, so a hanging
 * response ends with the server.
 */
#include "http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace wenk::test {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  // The form with both end iterators makes texts of different length unequal instead of reading
  // past the shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

std::optional<std::string> find_header(const TestHeaders& headers, std::string_view name) {
  // Searched from the back, so the last of several headers with the same name wins.
  for (auto it = headers.rbegin(); it != headers.rend(); ++it)
    if (iequals(it->first, name)) return it->second;
  return std::nullopt;
}

std::string_view reason_phrase(int status) {
  static const std::map<int, std::string_view> kReasons = {
      {200, "OK"}, {204, "No Content"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {307, "Temporary Redirect"}, {404, "Not Found"}, {500, "Internal Server Error"}};
  auto it = kReasons.find(status);
  // Codes outside the table still get a valid status line: 418 gives "HTTP/1.1 418 Status".
  return it == kReasons.end() ? "Status" : it->second;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that hung
    // up into an error return; otherwise SIGPIPE could end the test process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string head_of(const ScriptedResponse& r) {
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason_phrase(r.status)) + "\r\n";
  for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
  // A scripted Content-Length is kept as it is, so a test can announce a length that differs from
  // the body.
  if (!find_header(r.headers, "content-length")) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  if (!find_header(r.headers, "connection")) head += "Connection: close\r\n";
  return head + "\r\n";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const { return find_header(headers, name); }

HttpTestServer::HttpTestServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in `addr` is zero, so the system picks a free one and getsockname() reads it back.
  // Listening starts before the constructor returns, so clients can connect right away.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed here.
    if (listen_fd_ >= 0) ::close(listen_fd_);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shut down but not closed: this wakes a blocked recv() or send(), while serve() remains the
    // one that closes the socket.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Joined before the loop over `threads_`, because the acceptor appends to that vector.
  acceptor_.join();
  ::close(listen_fd_);
  for (std::thread& t : threads_) t.join();
}

std::string HttpTestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpTestServer::route(std::string path, ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  routes_[std::move(path)] = std::move(response);
}

std::vector<ReceivedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool HttpTestServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void HttpTestServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // Locked only after accept4() returns, so waiting for a client blocks nobody. A connection is
    // either listed in time for the destructor to shut it down, or meets `stopping_` here and is
    // closed.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

std::optional<ReceivedRequest> HttpTestServer::read_request(int fd) {
  std::string data;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ReceivedRequest request;
  std::string_view head(data.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  const std::size_t s1 = request_line.find(' ');
  const std::size_t s2 = request_line.find(' ', s1 + 1);
  request.method = request_line.substr(0, s1);
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from 4
  // on.
  request.target = request_line.substr(s1 + 1, s2 - s1 - 1);
  while (line_end != std::string_view::npos && line_end < head.size()) {
    const std::size_t next = head.find("\r\n", line_end + 2);
    // `line_end` is the break before this line, so 2 skips it. The last header has no break after
    // it within `head` and runs to the end.
    std::string_view line = head.substr(line_end + 2, next == std::string_view::npos ? std::string_view::npos : next - line_end - 2);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos)
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    line_end = next;
  }
  const std::size_t length = std::stoul(request.header("content-length").value_or("0"));
  // The reads for the head may already have brought part of the body; the loop below fetches the
  // remainder.
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  return request;
}

ScriptedResponse HttpTestServer::response_for(const std::string& target) const {
  // Routes ignore the query: "/a?x=1" looks up "/a". Without a '?', find() gives npos and the
  // whole target is used.
  const std::string path = target.substr(0, target.find('?'));
  std::lock_guard lock(mutex_);
  auto it = routes_.find(path);
  if (it != routes_.end()) return it->second;
  ScriptedResponse missing;
  missing.status = 404;
  missing.body = "not found";
  return missing;
}

bool HttpTestServer::pause(std::optional<std::chrono::milliseconds> duration) const {
  std::unique_lock lock(mutex_);
  // True if the full time passed, false if the server is stopping; wait_for() returns the state of
  // `stopping_`, hence the negation.
  if (duration) return !cv_.wait_for(lock, *duration, [&] { return stopping_; });
  cv_.wait(lock, [&] { return stopping_; });
  return false;
}

void HttpTestServer::serve(int fd) {
  if (auto request = read_request(fd)) {
    const ScriptedResponse response = response_for(request->target);
    {
      std::lock_guard lock(mutex_);
      // Recorded before any answer is sent, so a client that has its response finds the request in
      // requests(). The response was looked up first because this moves the request away.
      requests_.push_back(std::move(*request));
    }
    cv_.notify_all();
    using Action = ScriptedResponse::Action;
    if (response.delay.count() == 0 || pause(response.delay)) {
      if (response.action == Action::Answer) send_all(fd, head_of(response) + response.body);
      if (response.action == Action::HangAfterHead) send_all(fd, head_of(response));
      if (response.action == Action::Hang || response.action == Action::HangAfterHead) pause(std::nullopt);
    }
  }
  std::lock_guard lock(mutex_);
  // Removed and closed under one lock, so the destructor cannot shut down a descriptor number that
  // was already closed and reused.
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

}  // namespace wenk::test
