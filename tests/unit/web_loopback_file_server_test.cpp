// The loopback HTTP route to local files: what each request is routed to, and the running
// server over real loopback sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "web/loopback_file_server.h"

namespace wenk::web {
namespace {

using testing_support::TempFolder;

TEST(LoopbackRoute, DecidesWhatEachRequestGets) {
  const LoopbackRoute route{4711, "/abc/"};
  WindowOrigins origins;
  origins.add("http://app.example");
  origins.add("null");
  const std::string host = "127.0.0.1:4711";
  auto request = [&](std::string method, std::string path) {
    LoopbackRequest out;
    out.method = std::move(method);
    out.host = host;
    out.path = std::move(path);
    return out;
  };
  auto with = [](LoopbackRequest r, auto change) {
    change(r);
    return r;
  };

  const struct {
    LoopbackRequest request;
    int status;  // 0: a file request, -1: nothing, the connection ends
    bool close;
    std::string path;  // of the file request
    std::optional<std::string> allow_origin;
  } cases[] = {
      {request("GET", "/abc/%2Ftmp%2Fa%20b.webm"), 0, false, "/tmp/a b.webm", {}},
      {request("HEAD", "/abc/%2Ftmp%2Fa"), 0, false, "/tmp/a", {}},
      // Only a window's origin may read the answer from another origin.
      {with(request("GET", "/abc/%2Fa"), [](auto& r) { r.origin = "http://app.example"; }), 0, false, "/a",
       "http://app.example"},
      {with(request("GET", "/abc/%2Fa"), [](auto& r) { r.origin = "http://evil.example"; }), 0, false, "/a", {}},
      {with(request("GET", "/abc/%2Fa"), [](auto& r) { r.origin = "null"; }), 0, false, "/a", {}},
      // Not under the prefix, or not addressed to the loopback address itself: nothing here,
      // and the stranger's connection ends.
      {request("GET", "/abd/%2Fa"), 404, true},
      {request("GET", "/abc"), 404, true},
      {request("GET", "/%2Fa"), 404, true},
      {with(request("GET", "/abc/%2Fa"), [](auto& r) { r.host = "localhost:4711"; }), 404, true},
      {with(request("GET", "/abc/%2Fa"), [](auto& r) { r.host = "rebound.example:4711"; }), 404, true},
      {with(request("GET", "/abc/%2Fa"), [](auto& r) { r.host.reset(); }), 404, true},
      {request("POST", "/abc/%2Fa"), 405, false},
      {request("OPTIONS", "/abc/%2Fa"), 405, false},
      // Preflights only for a window's origin, asking to GET or HEAD.
      {with(request("OPTIONS", "/abc/%2Fa"),
            [](auto& r) { r.origin = "http://app.example", r.preflight_method = "GET"; }),
       204, false},
      {with(request("OPTIONS", "/abc/%2Fa"),
            [](auto& r) { r.origin = "http://evil.example", r.preflight_method = "GET"; }),
       405, false},
      {with(request("OPTIONS", "/abc/%2Fa"),
            [](auto& r) { r.origin = "http://app.example", r.preflight_method = "PUT"; }),
       405, false},
      // Bodies are never read: a request with one ends the connection unanswered.
      {with(request("GET", "/abc/%2Fa"), [](auto& r) { r.has_body = true; }), -1, false},
      {with(request("POST", "/abd/%2Fa"), [](auto& r) { r.has_body = true; }), -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.method + " " + c.request.path + " " + c.request.host.value_or("(no host)"));
    const auto decision = decide_loopback_request(c.request, route, origins);
    EXPECT_EQ(decision.answer ? decision.answer->status : decision.has_body ? -1 : 0, c.status);
    EXPECT_EQ(decision.close, c.close);
    EXPECT_EQ(decision.knows_prefix, c.request.path.starts_with("/abc/") && c.request.host == host);
    EXPECT_EQ(decision.file.has_value(), c.status == 0);
    if (c.status == 204) {
      EXPECT_EQ(decision.answer->headers,
                (std::vector<std::pair<std::string, std::string>>{
                    {"Access-Control-Allow-Origin", "http://app.example"},
                    {"Access-Control-Allow-Methods", "GET, HEAD"},
                    {"Access-Control-Allow-Headers", "range"}}));
    }
    if (!decision.file) continue;
    EXPECT_EQ(decision.file->path, c.path);
    EXPECT_EQ(decision.file->allow_origin, c.allow_origin);
  }
  auto ranged = request("GET", "/abc/%2Fa");
  ranged.range = "bytes=1-";
  EXPECT_EQ(decide_loopback_request(ranged, route, origins).file->range, "bytes=1-");
}

// A loopback client with a read time-out, so that a server that never closes fails the test.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Everything until the server closes the connection; "(open)" appended if it did not.
  std::string read_all() {
    std::string out;
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return out;
      if (n < 0) return out + "(open)";
      out.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Whether the server has closed the connection (waiting for it, up to the time-out).
  bool closed_by_server() { return read_all().empty(); }
  // Whether the connection is open now, nothing to read on it.
  bool open_now() {
    char byte;
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
  }

  // One answer: head, then as many body bytes as its Content-Length says (none for HEAD).
  struct Answer {
    std::string status_line;
    std::vector<std::string> headers;  // without Date
    std::string body;
    std::string header(std::string_view name) const {
      for (const auto& line : headers)
        if (line.starts_with(std::string(name) + ": ")) return line.substr(name.size() + 2);
      return {};
    }
  };
  Answer read_answer(bool head_only = false) {
    Answer a;
    while (buffer_.find("\r\n\r\n") == std::string::npos && fill()) {
    }
    const auto end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return a;
    const std::string head = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 4);
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < head.size();) {
      const auto eol = head.find("\r\n", pos);
      const std::string line = head.substr(pos, eol - pos);
      if (pos == 0) {
        a.status_line = line;
      } else if (!line.starts_with("Date: ")) {
        a.headers.push_back(line);
      }
      if (line.starts_with("Content-Length: ")) length = std::stoul(line.substr(16));
      pos = eol + 2;
    }
    if (head_only) length = 0;
    while (buffer_.size() < length && fill()) {
    }
    a.body = buffer_.substr(0, length);
    buffer_.erase(0, std::min(length, buffer_.size()));
    return a;
  }

 private:
  bool fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

class LoopbackServer : public ::testing::Test {
 protected:
  void start(LoopbackFileServer::Limits limits = {}) {
    origins_.add("http://app.example");
    auto started = LoopbackFileServer::start(io_, scope_, origins_, limits);
    ASSERT_TRUE(started) << started.error().text;
    server_ = std::move(*started);
    host_ = "Host: 127.0.0.1:" + std::to_string(server_->route().port) + "\r\n";
  }
  void SetUp() override { start(); }
  std::string get(const std::filesystem::path& path, const std::string& extra = "", const char* method = "GET") {
    return std::string(method) + " " + server_->route().prefix + "%2F" + path.string().substr(1) + " HTTP/1.1\r\n" +
           host_ + extra + "\r\n";
  }
  std::uint16_t port() const { return server_->route().port; }

  TempFolder dir_{"wenk-loopback"};
  IoThread io_;  // outlives the server
  FsScope scope_;
  WindowOrigins origins_;
  std::unique_ptr<LoopbackFileServer> server_;
  std::string host_;
};

using HeaderLines = std::vector<std::string>;
const HeaderLines kContained = {"Content-Security-Policy: sandbox", "X-Content-Type-Options: nosniff"};
HeaderLines operator+(HeaderLines a, const HeaderLines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The server writes headers in an order of its own.
HeaderLines sorted(HeaderLines headers) {
  std::sort(headers.begin(), headers.end());
  return headers;
}

TEST_F(LoopbackServer, ServesGrantedFilesOnOneConnection) {
  std::string big(3000000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  const auto movie = dir_.write("clip.webm", std::string("\x1a\x45\xdf\xa3", 4) + big);
  const auto ten = dir_.write("ten.txt", "0123456789");
  const auto sibling = dir_.write("secret.txt", "no");
  scope_.allow_file(movie);
  scope_.allow_file(ten);

  const std::string base = server_->base_url();
  EXPECT_EQ(base, "http://127.0.0.1:" + std::to_string(port()) + server_->route().prefix);
  EXPECT_EQ(server_->route().prefix.size(), 34u);

  Client client(port());
  ASSERT_TRUE(client.connected());
  client.send(get(ten, "Range: bytes=2-4\r\nOrigin: http://app.example\r\n"));
  auto a = client.read_answer();
  EXPECT_EQ(a.status_line, "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(sorted(a.headers),
            sorted(HeaderLines{"Access-Control-Allow-Origin: http://app.example", "Content-Type: text/plain",
                           "Accept-Ranges: bytes", "Content-Range: bytes 2-4/10", "Content-Length: 3"} +
                   kContained + HeaderLines{"Cache-Control: no-store"}));
  EXPECT_EQ(a.body, "234");

  // The whole file comes a chunk at a time, but all of it.
  client.send(get(movie));
  a = client.read_answer();
  EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(sorted(a.headers), sorted(HeaderLines{"Content-Type: video/webm", "Content-Length: 3000004"} + kContained +
                                      HeaderLines{"Cache-Control: no-store"}));
  ASSERT_EQ(a.body.size(), 3000004u);
  EXPECT_TRUE(a.body.substr(4) == big);

  // A range runs to the end it names, streamed too: the media player reads a shorter answer as
  // the end of the file. The scheme would cut this one at 1024000 bytes.
  client.send(get(movie, "Range: bytes=1000-\r\n"));
  a = client.read_answer();
  EXPECT_EQ(a.status_line, "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(a.header("Content-Range"), "bytes 1000-3000003/3000004");
  EXPECT_EQ(a.header("Content-Length"), "2999004");
  ASSERT_EQ(a.body.size(), 2999004u);
  EXPECT_TRUE(a.body == big.substr(996));

  client.send(get(sibling, "Origin: http://app.example\r\n"));
  a = client.read_answer();
  EXPECT_EQ(a.status_line, "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(sorted(a.headers), sorted(kContained + HeaderLines{"Cache-Control: no-store", "Content-Length: 0"}));

  client.send(get(ten, "", "POST"));
  a = client.read_answer();
  EXPECT_EQ(a.status_line, "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(a.header("Allow"), "GET, HEAD");

  client.send(get(ten, "Range: bytes=0-1, 4-5\r\n"));
  a = client.read_answer();
  EXPECT_EQ(a.status_line, "HTTP/1.1 206 Partial Content");
  const std::string type = a.header("Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary=")) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  const std::string part = "\r\n--" + boundary + "\r\ncontent-type: text/plain\r\ncontent-range: bytes ";
  EXPECT_EQ(a.body, part + "0-1/10\r\n\r\n01" + part + "4-5/10\r\n\r\n45\r\n--" + boundary + "--\r\n");

  client.send(get(ten, "Range: bytes=50-\r\n"));
  a = client.read_answer();
  EXPECT_EQ(a.status_line, "HTTP/1.1 416 Range Not Satisfiable");
  EXPECT_EQ(a.header("Content-Range"), "bytes */10");

  // A path that climbs out is refused by the server's own rule, and still sandboxed.
  client.send("GET " + server_->route().prefix + "%2Ftmp%2F..%2Fx HTTP/1.1\r\n" + host_ + "\r\n");
  a = client.read_answer();
  EXPECT_EQ(a.status_line, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(a.header("Content-Security-Policy"), "sandbox");
  EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff");

  client.send(get(movie, "Connection: close\r\n", "HEAD"));
  a = client.read_answer(true);
  EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(a.header("Content-Length"), "3000004");
  EXPECT_EQ(client.read_all(), "");  // no body, and closed
}

TEST_F(LoopbackServer, ClosesWithoutAnAnswerWhereTheSchemeGivesNone) {
  const auto folder = dir_.mkdir("folder");
  const auto ten = dir_.write("ten.txt", "0123456789");
  scope_.allow_directory(dir_.path(), true);
  const std::string named_as_folder = get(ten);
  for (const std::string& request :
       {get(dir_ / "missing.txt"), get(folder), named_as_folder.substr(0, named_as_folder.find(" HTTP")) + "%2F" +
                                                    named_as_folder.substr(named_as_folder.find(" HTTP"))}) {
    SCOPED_TRACE(request);
    Client client(port());
    client.send(get(ten));
    EXPECT_EQ(client.read_answer().body, "0123456789");
    client.send(request);
    EXPECT_EQ(client.read_all(), "");
  }
}

TEST_F(LoopbackServer, StrangersAreFewAndShortLived) {
  server_.reset();
  start({.max_strangers = 3, .head_timeout_ms = 3000, .idle_timeout_ms = 60000, .stall_timeout_s = 60});
  const auto ten = dir_.write("ten.txt", "0123456789");
  scope_.allow_file(ten);

  // A wrong prefix is answered, and the connection ends.
  Client wrong(port());
  wrong.send("GET /elsewhere HTTP/1.1\r\n" + host_ + "\r\n");
  EXPECT_EQ(wrong.read_answer().status_line, "HTTP/1.1 404 Not Found");
  EXPECT_TRUE(wrong.closed_by_server());

  // Ten connections without a request: the first seven make room for the later ones ...
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < 10; ++i) silent.push_back(std::make_unique<Client>(port()));
  silent[9]->send("GET / HTTP/1.1\r\n");
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(silent[i]->closed_by_server()) << i;
  for (int i = 7; i < 10; ++i) EXPECT_TRUE(silent[i]->open_now()) << i;
  // ... as they do for a client that knows the prefix, which is served and kept ...
  Client known(port());
  known.send(get(ten));
  EXPECT_EQ(known.read_answer().body, "0123456789");
  // ... after the head time-out has ended the others, however far they got.
  for (int i = 7; i < 10; ++i) EXPECT_TRUE(silent[i]->closed_by_server()) << i;
  known.send(get(ten, "Connection: close\r\n"));
  EXPECT_EQ(known.read_answer().body, "0123456789");
  EXPECT_TRUE(known.closed_by_server());
  // Every ended connection is let go.
  for (int i = 0; i < 500 && server_->open_connections() != 0; ++i) ::usleep(10000);
  EXPECT_EQ(server_->open_connections(), 0u);
}

TEST_F(LoopbackServer, EndsRequestsWithBodiesAndBadHeads) {
  const auto ten = dir_.write("ten.txt", "0123456789");
  scope_.allow_file(ten);
  const struct {
    std::string request;
    std::string reply;  // its status line, or nothing
  } cases[] = {
      // The body is announced but never sent: it is not waited for.
      {get(ten, "Content-Length: 100000\r\n"), ""},
      {get(ten, "Transfer-Encoding: chunked\r\n"), ""},
      {"POST /elsewhere HTTP/1.1\r\n" + host_ + "Content-Length: 100000\r\n\r\n", ""},
      {"GET /x HTTP/1.1\r\nBad Header\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    Client client(port());
    client.send(c.request);
    EXPECT_EQ(client.read_answer().status_line, c.reply);
    EXPECT_TRUE(client.closed_by_server());
  }
}

// Stopping ends connections that are idle or half-way through a head.
TEST_F(LoopbackServer, StopsWithConnectionsOpen) {
  Client idle(port());
  Client partial(port());
  partial.send("GET / HTTP/1.1\r\n");
  ASSERT_TRUE(idle.connected() && partial.connected());
  server_.reset();
  EXPECT_EQ(idle.read_all(), "");
  EXPECT_EQ(partial.read_all(), "");
}

}  // namespace
}  // namespace wenk::web
