// The loopback HTTP route to local files: request heads, what each request is routed to, and
// the running server over real loopback sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "web/http_request_head.h"
#include "web/loopback_file_server.h"

namespace wenk::web {
namespace {

using testing_support::TempFolder;

TEST(LoopbackRequestHead, ParsesWellFormedHeadsOnly) {
  const auto ok = parse_request_head("GET /p/x?y HTTP/1.1\r\nHost: 127.0.0.1:1\r\nRange:  bytes=0-1 \r\nX:\r\n\r\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->method, "GET");
  EXPECT_EQ(ok->target, "/p/x?y");
  EXPECT_EQ(ok->minor_version, 1);
  EXPECT_EQ(ok->header("range"), "bytes=0-1");
  EXPECT_EQ(ok->header("x"), "");
  EXPECT_FALSE(ok->header("Origin"));
  EXPECT_EQ(parse_request_head("HEAD / HTTP/1.0\r\n\r\n")->minor_version, 0);

  const char* bad[] = {
      "GET /x HTTP/1.1\r\n",                            // not ended by an empty line
      "\r\n\r\n",                                       // no request line
      "GET /x HTTP/2\r\n\r\n",                          // only 1.0 and 1.1
      "GET x HTTP/1.1\r\n\r\n",                         // origin form only
      "GET http://a/x HTTP/1.1\r\n\r\n",
      "GET /a b HTTP/1.1\r\n\r\n",
      "GET  /x HTTP/1.1\r\n\r\n",
      "G(T /x HTTP/1.1\r\n\r\n",
      "GET /x HTTP/1.1\r\nHost : a\r\n\r\n",            // space before the colon
      "GET /x HTTP/1.1\r\nHost a\r\n\r\n",
      "GET /x HTTP/1.1\r\n: a\r\n\r\n",
      "GET /x HTTP/1.1\r\nA: 1\r\n folded\r\n\r\n",     // obsolete folding
      "GET /x HTTP/1.1\r\nA: 1\nB: 2\r\n\r\n",          // bare line feed
      "GET /x HTTP/1.1\r\nA: 1\rB: 2\r\n\r\n",
      "GET /x HTTP/1.1\r\nA: x\x01y\r\n\r\n",
  };
  for (const char* head : bad) EXPECT_FALSE(parse_request_head(head)) << head;

  EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\n\r\nrest"), 18u);
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\n"), std::string::npos);
}

TEST(LoopbackRoute, DecidesWhatEachRequestGets) {
  const LoopbackRoute route{4711, "/abc/"};
  WindowOrigins origins;
  origins.add("http://app.example");
  origins.add("null");
  const std::string host = "Host: 127.0.0.1:4711\r\n";
  const std::string preflight = "Access-Control-Request-Method: ";

  const struct {
    std::string head;
    int status;                    // 0: a file request
    bool close;
    std::string path;              // of the file request
    std::optional<std::string> range, allow_origin;
    bool head_only;
  } cases[] = {
      {"GET /abc/%2Ftmp%2Fa%20b.webm HTTP/1.1\r\n" + host, 0, false, "/tmp/a b.webm", {}, {}, false},
      {"HEAD /abc/%2Ftmp%2Fa?x=1 HTTP/1.1\r\n" + host + "Range: bytes=1-\r\nRange: bytes=2-\r\n", 0, false, "/tmp/a",
       "bytes=1-", {}, true},
      // Only a window's origin may read the answer from another origin.
      {"GET /abc/%2Fa HTTP/1.1\r\n" + host + "Origin: http://app.example\r\nConnection: keep-alive, Close\r\n", 0,
       true, "/a", {}, "http://app.example", false},
      {"GET /abc/%2Fa HTTP/1.0\r\n" + host + "Origin: http://evil.example\r\n", 0, true, "/a", {}, {}, false},
      {"GET /abc/%2Fa HTTP/1.1\r\n" + host + "Origin: null\r\n", 0, false, "/a", {}, {}, false},
      {"GET /abc/%2Fa HTTP/1.1\r\n" + host + "Content-Length: 0\r\n", 0, false, "/a", {}, {}, false},
      // Not under the prefix, or not addressed to the loopback address itself: nothing here.
      {"GET /abd/%2Fa HTTP/1.1\r\n" + host, 404, false},
      {"GET /abc HTTP/1.1\r\n" + host, 404, false},
      {"GET /%2Fa HTTP/1.1\r\n" + host, 404, false},
      {"GET /abc/%2Fa HTTP/1.1\r\nHost: localhost:4711\r\n", 404, false},
      {"GET /abc/%2Fa HTTP/1.1\r\nHost: rebound.example:4711\r\n", 404, false},
      {"POST /abc/%2Fa HTTP/1.1\r\n" + host, 405, false},
      {"OPTIONS /abc/%2Fa HTTP/1.1\r\n" + host, 405, false},
      // Preflights only for a window's origin, asking to GET or HEAD.
      {"OPTIONS /abc/%2Fa HTTP/1.1\r\n" + host + "Origin: http://app.example\r\n" + preflight + "GET\r\n", 204, false},
      {"OPTIONS /abc/%2Fa HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n" + preflight + "GET\r\n", 405, false},
      {"OPTIONS /abc/%2Fa HTTP/1.1\r\n" + host + "Origin: http://app.example\r\n" + preflight + "PUT\r\n", 405, false},
      {"OPTIONS /abd/%2Fa HTTP/1.1\r\n" + host + "Origin: http://app.example\r\n" + preflight + "GET\r\n", 404, false},
      // Bodies are never read: a request with one ends the connection.
      {"GET /abc/%2Fa HTTP/1.1\r\n" + host + "Content-Length: 5\r\n", 400, true},
      {"GET /abc/%2Fa HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n", 400, true},
      {"GET /abc/%2Fa HTTP/1.1\r\n", 400, true},
      {"GET /abc/%2Fa HTTP/1.1\r\n" + host + host, 400, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const auto head = parse_request_head(c.head + "\r\n");
    ASSERT_TRUE(head);
    const auto decision = decide_loopback_request(*head, route, origins);
    EXPECT_EQ(decision.answer ? decision.answer->status : 0, c.status);
    EXPECT_EQ(decision.close, c.close);
    EXPECT_EQ(decision.file.has_value(), c.status == 0);
    if (c.status == 204) {
      EXPECT_EQ(decision.answer->headers,
                (std::vector<std::pair<std::string, std::string>>{
                    {"Access-Control-Allow-Origin", "http://app.example"},
                    {"Access-Control-Allow-Methods", "GET, HEAD"},
                    {"Access-Control-Allow-Headers", "range"}}));
      EXPECT_EQ(loopback_response_head(*decision.answer, false),
                "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: http://app.example\r\n"
                "Access-Control-Allow-Methods: GET, HEAD\r\nAccess-Control-Allow-Headers: range\r\n"
                "Cache-Control: no-store\r\n\r\n");
    }
    if (!decision.file) continue;
    EXPECT_EQ(decision.file->path, c.path);
    EXPECT_EQ(decision.file->range, c.range);
    EXPECT_EQ(decision.file->allow_origin, c.allow_origin);
    EXPECT_EQ(decision.head_only, c.head_only);
  }
}

// A loopback client: sends bytes, reads until the server closes or `answers` are complete.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  // Everything until the server closes the connection.
  std::string read_all() {
    std::string out;
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return out;
      out.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

struct Answer {
  std::string status_line;
  std::vector<std::string> headers;
  std::string body;
};

// Splits consecutive answers framed by Content-Length.
std::vector<Answer> split_answers(std::string bytes, bool head_only_last = false) {
  std::vector<Answer> out;
  while (!bytes.empty()) {
    Answer a;
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) break;
    std::string head = bytes.substr(0, end + 2);
    bytes.erase(0, end + 4);
    std::size_t length = 0;
    for (std::size_t pos = 0; pos < head.size();) {
      const auto eol = head.find("\r\n", pos);
      const std::string line = head.substr(pos, eol - pos);
      if (pos == 0) a.status_line = line; else a.headers.push_back(line);
      if (line.starts_with("Content-Length: ")) length = std::stoul(line.substr(16));
      pos = eol + 2;
    }
    if (head_only_last && bytes.empty()) length = 0;
    a.body = bytes.substr(0, length);
    bytes.erase(0, std::min(length, bytes.size()));
    out.push_back(std::move(a));
  }
  return out;
}

class LoopbackServer : public ::testing::Test {
 protected:
  void SetUp() override {
    origins_.add("http://app.example");
    auto started = LoopbackFileServer::start(scope_, origins_);
    ASSERT_TRUE(started) << started.error().text;
    server_ = std::move(*started);
    host_ = "Host: 127.0.0.1:" + std::to_string(server_->route().port) + "\r\n";
  }
  std::string get(const std::filesystem::path& path, const std::string& extra = "", const char* method = "GET") {
    return std::string(method) + " " + server_->route().prefix + "%2F" +
           path.string().substr(1) + " HTTP/1.1\r\n" + host_ + extra + "\r\n";
  }

  TempFolder dir_{"wenk-loopback"};
  FsScope scope_;
  WindowOrigins origins_;
  std::unique_ptr<LoopbackFileServer> server_;
  std::string host_;
};

TEST_F(LoopbackServer, ServesGrantedFilesOnOneConnection) {
  std::string big(3000000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  const auto movie = dir_.write("clip.webm", std::string("\x1a\x45\xdf\xa3", 4) + big);
  const auto ten = dir_.write("ten.txt", "0123456789");
  const auto sibling = dir_.write("secret.txt", "no");
  scope_.allow_file(movie);
  scope_.allow_file(ten);

  const std::string base = server_->base_url();
  EXPECT_EQ(base, "http://127.0.0.1:" + std::to_string(server_->route().port) + server_->route().prefix);
  EXPECT_EQ(server_->route().prefix.size(), 34u);

  Client client(server_->route().port);
  ASSERT_TRUE(client.connected());
  // Several requests on one connection, pipelined; the last one closes it.
  client.send(get(ten, "Range: bytes=2-4\r\nOrigin: http://app.example\r\n") + get(movie) +
              get(sibling, "Origin: http://app.example\r\n") + get(ten, "", "POST") +
              get(ten, "Range: bytes=0-1, 4-5\r\n") + get(ten, "Range: bytes=50-\r\n") +
              get(movie, "Connection: close\r\n", "HEAD"));
  const auto answers = split_answers(client.read_all(), true);
  ASSERT_EQ(answers.size(), 7u);

  EXPECT_EQ(answers[0].status_line, "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(answers[0].headers,
            (std::vector<std::string>{"Access-Control-Allow-Origin: http://app.example", "Content-Type: text/plain",
                                      "Accept-Ranges: bytes", "Content-Range: bytes 2-4/10", "Content-Length: 3",
                                      "Cache-Control: no-store"}));
  EXPECT_EQ(answers[0].body, "234");

  EXPECT_EQ(answers[1].status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(answers[1].headers, (std::vector<std::string>{"Content-Type: video/webm", "Content-Length: 3000004",
                                                          "Cache-Control: no-store"}));
  EXPECT_EQ(answers[1].body.size(), 3000004u);
  EXPECT_TRUE(answers[1].body.substr(4) == big);

  EXPECT_EQ(answers[2].status_line, "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(answers[2].headers, (std::vector<std::string>{"Content-Length: 0", "Cache-Control: no-store"}));

  EXPECT_EQ(answers[3].status_line, "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(answers[3].headers.front(), "Allow: GET, HEAD");

  EXPECT_EQ(answers[4].status_line, "HTTP/1.1 206 Partial Content");
  ASSERT_EQ(answers[4].headers.size(), 4u);
  const std::string type = answers[4].headers[0];
  ASSERT_TRUE(type.starts_with("Content-Type: multipart/byteranges; boundary=")) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  const std::string part = "\r\n--" + boundary + "\r\ncontent-type: text/plain\r\ncontent-range: bytes ";
  EXPECT_EQ(answers[4].body, part + "0-1/10\r\n\r\n01" + part + "4-5/10\r\n\r\n45\r\n--" + boundary + "--\r\n");
  EXPECT_EQ(answers[4].headers[2], "Content-Length: " + std::to_string(answers[4].body.size()));

  EXPECT_EQ(answers[5].status_line, "HTTP/1.1 416 Range Not Satisfiable");
  EXPECT_EQ(answers[5].headers.front(), "Content-Range: bytes */10");

  EXPECT_EQ(answers[6].status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(answers[6].headers.back(), "Connection: close");
  EXPECT_EQ(answers[6].body, "");
}

TEST_F(LoopbackServer, ClosesWithoutAnAnswerWhereTheSchemeGivesNone) {
  const auto folder = dir_.mkdir("folder");
  const auto ten = dir_.write("ten.txt", "0123456789");
  scope_.allow_directory(dir_.path(), true);
  Client client(server_->route().port);
  // The first is served; the missing file ends the connection, so the third is never read.
  client.send(get(ten) + get(dir_ / "missing.txt") + get(ten));
  const auto answers = split_answers(client.read_all());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body, "0123456789");

  Client second(server_->route().port);
  second.send(get(folder));
  EXPECT_EQ(second.read_all(), "");
}

TEST_F(LoopbackServer, RefusesMalformedAndOversizedHeads) {
  const struct {
    std::string request;
    std::string status_line;
  } cases[] = {
      {"GET /x HTTP/1.1\r\nBad Header\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /x HTTP/1.1\r\n" + host_ + "X: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET /x HTTP/1.1\r\n" + host_ + "X: " + std::string(20000, 'a'), "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& c : cases) {
    Client client(server_->route().port);
    client.send(c.request);
    const std::string reply = client.read_all();
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.status_line);
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
  }
}

// Stopping ends connections that are idle or half-way through a head.
TEST_F(LoopbackServer, StopsWithConnectionsOpen) {
  Client idle(server_->route().port);
  Client partial(server_->route().port);
  partial.send("GET / HTTP/1.1\r\n");
  ASSERT_TRUE(idle.connected() && partial.connected());
  server_.reset();
  EXPECT_EQ(idle.read_all(), "");
  EXPECT_EQ(partial.read_all(), "");
}

}  // namespace
}  // namespace wenk::web
