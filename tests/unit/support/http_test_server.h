// A small HTTP/1.1 server on 127.0.0.1 for tests: each path answers with a scripted response
// (status, headers, body, a delay, or misbehaviour such as hanging or closing at once). Every
// connection has its own thread; one request per connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace wenk::test {

using TestHeaders = std::vector<std::pair<std::string, std::string>>;

struct ScriptedResponse {
  enum class Action {
    Answer,         // send head and body, then close
    Hang,           // read the request, never answer (until the server stops)
    HangAfterHead,  // send the head (with the body's Content-Length), never the body
    Close,          // read the request, close without a word
  };
  int status = 200;
  TestHeaders headers;  // sent as given; Content-Length and Connection are added unless present
  std::string body;
  std::chrono::milliseconds delay{0};  // wait before answering
  Action action = Action::Answer;
};

// A plain answer: status, body and headers.
inline ScriptedResponse answer(int status, std::string body, TestHeaders headers = {}) {
  ScriptedResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

struct ReceivedRequest {
  std::string method;
  std::string target;  // as on the request line: path and query
  TestHeaders headers;
  std::string body;
  // Last value of a header, name matched case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
};

class HttpTestServer {
 public:
  HttpTestServer();   // listens on a free port of 127.0.0.1
  ~HttpTestServer();  // releases hung connections and joins every thread
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" + path
  std::string url(std::string_view path = "/") const;

  // The answer for requests to `path` (the target without its query). Other paths get
  // 404 "not found".
  void route(std::string path, ScriptedResponse response);

  std::vector<ReceivedRequest> requests() const;
  // Waits until `count` requests have arrived; false after `timeout`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void accept_loop();
  void serve(int fd);
  std::optional<ReceivedRequest> read_request(int fd);
  ScriptedResponse response_for(const std::string& target) const;
  bool pause(std::optional<std::chrono::milliseconds> duration) const;  // false when stopping

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::string, ScriptedResponse> routes_;
  std::vector<ReceivedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace wenk::test
