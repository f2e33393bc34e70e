// The local file scheme's answers, on real files in a temporary folder: statuses, headers in
// order, bodies (streamed ones read to the end), and what the scope lets through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"
#include "web/local_file_scheme.h"

namespace wenk::web {
namespace {

using testing_support::TempFolder;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kOrigin = "http://app.example";
// Put in front of other content, this signature makes a file count as image/png whatever its
// extension.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8);

// The whole body, whether held or streamed.
std::string body_of(platform::SchemeResponse& r) {
  // A null stream means that the body is held in the answer. Only the other case uses anything up:
  // a stream can be read to its end once, so callers that need the bytes twice must keep the
  // result.
  if (!r.stream) return r.body;
  std::string out;
  char buffer[65536];
  for (;;) {
    auto got = r.stream->read(buffer, sizeof buffer);
    // A failed read replaces everything gathered so far with a marker text, so a partial body
    // cannot pass for a complete one.
    if (!got) return "<read failed: " + got.error().text + ">";
    // A successful read of zero bytes marks the end of the stream.
    if (*got == 0) return out;
    out.append(buffer, *got);
  }
}

std::string pattern_bytes(std::size_t n) {
  std::string s(n, '\0');
  // The letters step by 7, which alone would repeat every 26 bytes: a, h, o, v, c and so on.
  // Adding i / 251 shifts the pattern by one letter every 251 bytes, so that a body taken from a
  // wrong offset is likely to differ.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Each test gets its own folder and a scope without grants, so whatever a test wants answered it
// must allow first.
class LocalFileScheme : public ::testing::Test {
 protected:
  std::optional<platform::SchemeResponse> get(const std::filesystem::path& path,
                                              std::optional<std::string> range = std::nullopt,
                                              std::optional<std::string> origin = kOrigin) {
    // The boundary is fixed to "b0a", which lets the multipart cases spell out their bodies in
    // full.
    auto answer = serve_local_file({path.string(), std::move(range), std::move(origin)}, scope_, [] { return "b0a"; });
    // Every answer ends with the same two headers; the cases below look at what comes before.
    if (answer) {
      const Headers contained = {{"Content-Security-Policy", "sandbox"}, {"X-Content-Type-Options", "nosniff"}};
      const auto& headers = answer->headers;
      // The size is tested first because end() - 2 would point before the start of a shorter list.
      // The && keeps it from being evaluated then.
      EXPECT_TRUE(headers.size() >= 2 && Headers(headers.end() - 2, headers.end()) == contained) << path;
      // With the common pair removed, the cases compare only the headers particular to them, and a
      // refusal shows as an empty list.
      if (headers.size() >= 2) answer->headers.resize(headers.size() - 2);
    }
    return answer;
  }

  TempFolder dir_{"wenk-asset"};
  FsScope scope_;
};

TEST_F(LocalFileScheme, WholeFiles) {
  // The signature's 8 bytes are taken off the pattern, so the file is exactly 5000000 bytes long,
  // the number expected in Content-Length.
  const std::string big = kPng + pattern_bytes(5000000 - kPng.size());
  const auto page = dir_.write("page.txt", "<html><body>hi</body>");
  const auto image = dir_.write("big.bin", big);
  const auto empty = dir_.write("empty.json", "");
  // At 8192 bytes this file is still answered with a held body, while the 5000000-byte one is
  // streamed.
  const auto exact = dir_.write("exact.csv", std::string(8192, 'x'));
  for (const auto& file : {page, image, empty, exact}) scope_.allow_file(file);

  const struct {
    std::filesystem::path path;
    std::optional<std::string> range;
    // An empty value here is passed on as no origin and does not fall back to the default of
    // get(). The answer then carries no Access-Control-Allow-Origin header.
    std::optional<std::string> origin;
    Headers headers;
    std::string body;
    bool streamed;
  } cases[] = {
      // Sniffed HTML wins over the ".txt" extension.
      {page, {}, kOrigin,
       {{"Access-Control-Allow-Origin", kOrigin}, {"Content-Type", "text/html"}, {"Content-Length", "21"}},
       "<html><body>hi</body>", false},
      // Longer than the sniffed bytes: streamed from the file, sniffed as PNG.
      {image, {}, kOrigin,
       {{"Access-Control-Allow-Origin", kOrigin}, {"Content-Type", "image/png"}, {"Content-Length", "5000000"}},
       big, true},
      {empty, {}, kOrigin,
       {{"Access-Control-Allow-Origin", kOrigin}, {"Content-Type", "application/json"}, {"Content-Length", "0"}},
       "", false},
      {exact, {}, {}, {{"Content-Type", "text/csv"}, {"Content-Length", "8192"}}, std::string(8192, 'x'), false},
      // A Range value that is not plain visible text counts as none.
      {page, "bytes=0-1\x01", kOrigin,
       {{"Access-Control-Allow-Origin", kOrigin}, {"Content-Type", "text/html"}, {"Content-Length", "21"}},
       "<html><body>hi</body>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " " + c.range.value_or("(no range)"));
    auto answer = get(c.path, c.range, c.origin);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->headers, c.headers);
    EXPECT_EQ(answer->stream != nullptr, c.streamed);
    if (c.streamed) {
      EXPECT_TRUE(answer->body.empty());
      // The stream must know its full length before anything is read, since Content-Length is sent
      // ahead of the body.
      EXPECT_EQ(answer->stream->size(), c.body.size());
    }
    // Read once and kept, because a streamed body is used up by the reading.
    const std::string body = body_of(*answer);
    EXPECT_EQ(body.size(), c.body.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes; the size check
    // above gives the first hint.
    EXPECT_TRUE(body == c.body);
  }
}

TEST_F(LocalFileScheme, Ranges) {
  // The pattern matches no signature, so the types expected below come from the file extensions
  // alone.
  const std::string big = pattern_bytes(5000000);
  const auto five_mb = dir_.write("movie.mp4", big);
  const auto small = dir_.write("small.txt", pattern_bytes(300));
  const auto fifty = dir_.write("fifty.bin", pattern_bytes(50));
  const auto ten = dir_.write("ten.bin", "0123456789");
  for (const auto& file : {five_mb, small, fifty, ten}) scope_.allow_file(file);
  const std::string head = "Access-Control-Allow-Origin";
  // A 416 states only the file's length, without an origin or a type.
  const Headers refused50 = {{"Content-Range", "bytes */50"}};

  // The cases cover one range, several ranges and refusals. "bytes=0-" on the large file is cut to
  // 1024000 bytes, and its Content-Range tells the client where it stopped. Multipart answers name
  // their boundary in the type and carry no Content-Length. A number too large for 64 bits is
  // refused like any other value that cannot be parsed.
  const struct {
    std::filesystem::path path;
    std::string range;
    int status;
    Headers headers;
    std::string body;
  } cases[] = {
      {five_mb, "bytes=0-", 206,
       {{head, kOrigin}, {"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"},
        {"Content-Range", "bytes 0-1023999/5000000"}, {"Content-Length", "1024000"}},
       big.substr(0, 1024000)},
      {five_mb, "bytes=4999990-", 206,
       {{head, kOrigin}, {"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"},
        {"Content-Range", "bytes 4999990-4999999/5000000"}, {"Content-Length", "10"}},
       big.substr(4999990)},
      {small, "bytes=-500", 206,
       {{head, kOrigin}, {"Content-Type", "text/plain"}, {"Accept-Ranges", "bytes"},
        {"Content-Range", "bytes 0-299/300"}, {"Content-Length", "300"}},
       pattern_bytes(300)},
      {ten, "bytes=2-4", 206,
       {{head, kOrigin}, {"Content-Type", "application/octet-stream"}, {"Accept-Ranges", "bytes"},
        {"Content-Range", "bytes 2-4/10"}, {"Content-Length", "3"}},
       "234"},
      {fifty, "bytes=100-", 416, refused50, ""},
      {fifty, "bytes=-0", 416, refused50, ""},
      {fifty, "items=0-1", 416, refused50, ""},
      {fifty, "bytes=5-1", 416, refused50, ""},
      {fifty, "bytes=99999999999999999999-", 416, refused50, ""},
      // Parts are framed with lower-case headers and the close delimiter.
      {ten, "bytes=0-1, 4-5", 206,
       {{head, kOrigin}, {"Content-Type", "multipart/byteranges; boundary=b0a"}, {"Accept-Ranges", "bytes"}},
       "\r\n--b0a\r\ncontent-type: application/octet-stream\r\ncontent-range: bytes 0-1/10\r\n\r\n01"
       "\r\n--b0a\r\ncontent-type: application/octet-stream\r\ncontent-range: bytes 4-5/10\r\n\r\n45"
       "\r\n--b0a--\r\n"},
      // An empty value is an empty list of parts.
      {ten, "", 206,
       {{head, kOrigin}, {"Content-Type", "multipart/byteranges; boundary=b0a"}, {"Accept-Ranges", "bytes"}},
       "\r\n--b0a--\r\n"},
      // Items past the end are skipped: one range is left, and answered as one.
      {ten, "bytes=8-,20-30,", 206,
       {{head, kOrigin}, {"Content-Type", "application/octet-stream"}, {"Accept-Ranges", "bytes"},
        {"Content-Range", "bytes 8-9/10"}, {"Content-Length", "2"}},
       "89"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " " + c.range);
    auto answer = get(c.path, c.range);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->headers, c.headers);
    // Range answers are held in memory, even the largest one of 1024000 bytes, which is why
    // body_of() may be called twice below.
    EXPECT_FALSE(answer->stream);
    EXPECT_TRUE(body_of(*answer) == c.body) << body_of(*answer).substr(0, 200);
  }
}

// Many small ranges may not add up to more than one range may send.
TEST_F(LocalFileScheme, MultipartAnswersAreCappedAsAWhole) {
  const auto file = dir_.write("big.bin", pattern_bytes(2000000));
  scope_.allow_file(file);
  // Together with the loop this names the whole file 10001 times. The answer has to be a refusal,
  // not a shortened list of parts.
  std::string many = "bytes=0-1999999";
  for (int i = 0; i < 10000; ++i) many += ",0-1999999";
  auto answer = get(file, many);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 416);
  EXPECT_EQ(answer->headers, (Headers{{"Content-Range", "bytes */2000000"}}));
  EXPECT_TRUE(answer->body.empty());

  answer = get(file, "bytes=0-511999,1000000-1511999");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 206);
  // The two ranges come to 512000 + 512000 = 1024000 bytes, exactly the limit. The other 400 leave
  // room for two part heads and the close delimiter, which the limit does not count.
  EXPECT_LT(answer->body.size(), 1024000u + 400u);
}

TEST_F(LocalFileScheme, RefusedPathsGetA403WithNothingElse) {
  const auto granted_dir = dir_.mkdir("granted");
  const auto inside = dir_.write("granted/a.txt", "a");
  const auto deep = dir_.write("granted/sub/deep.txt", "deep");
  const auto sibling = dir_.write("sibling.txt", "s");
  const auto picked = dir_.write("picked.txt", "p");
  const auto next_to_picked = dir_.write("picked2.txt", "p2");
  // The link itself lies in the granted folder, but its target does not, so the decision has to
  // rest on where the path really leads.
  std::filesystem::create_symlink(sibling, granted_dir / "link.txt");
  scope_.allow_directory(granted_dir, false);
  // A file grant covers that one path. "picked2.txt" beside it begins with the same letters and is
  // still refused.
  scope_.allow_file(picked);

  const std::filesystem::path refused[] = {
      sibling,
      next_to_picked,
      deep,                                    // a folder grant is not recursive
      granted_dir / "link.txt",                // leads out of the grant
      granted_dir.string() + "/../sibling.txt",
      granted_dir.string() + "/../granted/a.txt",  // ".." even where it lands inside
      "relative/../a.txt",
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path.string());
    // The range is there to show that the refusal comes first: otherwise a Content-Range header
    // could reveal the length of a file outside the scope.
    auto answer = get(path, "bytes=0-0");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403);
    EXPECT_TRUE(answer->headers.empty());
    EXPECT_TRUE(answer->body.empty());
    EXPECT_FALSE(answer->stream);
  }
  // The same grants do answer for these two, so the refusals above are due to the paths and not to
  // a scope that lets nothing through.
  for (const auto& path : {inside, picked}) {
    auto answer = get(path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << path;
  }
}

TEST_F(LocalFileScheme, NoAnswerForWhatCannotBeRead) {
  const auto folder = dir_.mkdir("folder");
  const auto fifo = dir_ / "fifo";
  // Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
  // here, so a plain blocking open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto locked = dir_.write("locked.txt", "secret");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // The grant covers the whole folder recursively, so the scope is not what stops these requests.
  // The result is no answer at all, in contrast to the 403 for a path outside the scope.
  scope_.allow_directory(dir_.path(), true);

  // A FIFO must not hold the request up; a folder is no file. (Root reads any file, so the
  // unreadable one counts only for other users.)
  // A file named as a folder cannot be opened either.
  const auto file = dir_.write("file.txt", "text");
  std::vector<std::filesystem::path> unreadable = {dir_ / "missing.txt", folder, fifo, file.string() + "/",
                                                   file.string() + "/."};
  if (::geteuid() != 0) unreadable.push_back(locked);
  for (const auto& path : unreadable) {
    EXPECT_FALSE(get(path)) << path;
    // Asked again with a range, because a file that cannot be read must not turn into a 206 or a
    // 416 either.
    EXPECT_FALSE(get(path, "bytes=0-1")) << path;
  }
}

// A file cut short while its answer streams fails the answer rather than ending it quietly short.
TEST_F(LocalFileScheme, AFileThatShrinksWhileStreamingFailsTheBody) {
  // The file has to be longer than what is answered from memory, or there would be no stream left
  // to fail.
  const auto file = dir_.write("shrinks.bin", pattern_bytes(100000));
  scope_.allow_file(file);
  auto answer = get(file);
  ASSERT_TRUE(answer && answer->stream);
  // The cut has to fall between making the answer and reading it: by then the length of 100000 is
  // already promised, and only 50000 bytes can still be delivered.
  std::filesystem::resize_file(file, 50000);
  EXPECT_EQ(body_of(*answer), "<read failed: the file ended early>");
}

TEST(LocalFileUrl, NamesThePathAfterThePrefix) {
  const std::pair<const char*, std::string> cases[] = {
      {"asset://localhost/%2Ftmp%2Fa%20b.png", "/tmp/a b.png"},
      {"asset://localhost/%2Ftmp%2Fa.png?x=1#top", "/tmp/a.png"},
      {"asset://localhost/%2Ftmp%2Fa.png#frag?no", "/tmp/a.png"},
      {"asset://localhost//tmp/a.png", "/tmp/a.png"},
      {"asset://localhost/tmp/a.png", "tmp/a.png"},  // unencoded: relative as it stands
      {"asset://localhost/%2Ftmp%2F%C3%BC%FF", "/tmp/\xC3\xBC\xEF\xBF\xBD"},
      {"asset://localhost/%2Ftmp%2F%2E%2E%2Fx", "/tmp/../x"},
      {"asset://other/%2Ftmp", ""},
      {"quelm://localhost/%2Ftmp", ""},
      {"asset://localhost", ""},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(local_file_path(url), path) << url;
}

TEST(LocalFileUrl, BoundariesAreFreshAndWellFormed) {
  const std::string a = random_multipart_boundary();
  const std::string b = random_multipart_boundary();
  EXPECT_NE(a, b);
  for (const auto& s : {a, b}) {
    // These bounds fit the form multipart_boundary() produces: 30 bytes, each written as one or
    // two hex digits, make 30 to 60 characters.
    EXPECT_GE(s.size(), 30u);
    EXPECT_LE(s.size(), 60u);
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
  }
}

// The handler only reads the request on the calling thread; the file work is handed off, and
// the answer comes from there.
TEST_F(LocalFileScheme, HandlerAnswersFromTheTaskItHandsOff) {
  const auto file = dir_.write("ten.bin", "0123456789");
  scope_.allow_file(file);
  std::vector<std::function<void()>> handed_off;
  // The collecting function only stores the tasks, so the test decides when the file work runs.
  // The origin is given once, when the handler is made, and comes back in the header of the first
  // answer.
  const auto handler = make_local_file_handler(scope_, std::string("quelm://localhost"),
                                               [&](std::function<void()> task) { handed_off.push_back(task); });

  std::vector<std::optional<platform::SchemeResponse>> answers;
  // The file's own leading slash follows the one of the prefix; with a single slash the path would
  // be relative and match no grant. The header name is in lower case and must still be found.
  platform::SchemeRequest request{"GET", "asset://localhost/" + file.string(), {{"range", "bytes=1-2"}}};
  handler(request, [&](std::optional<platform::SchemeResponse> r) { answers.push_back(std::move(r)); });
  handler({"GET", "asset://localhost/%2Fnowhere%2Fx", {}},
          [&](std::optional<platform::SchemeResponse> r) { answers.push_back(std::move(r)); });
  // Both calls have returned, but no answer may exist until the stored tasks are run.
  EXPECT_TRUE(answers.empty());
  ASSERT_EQ(handed_off.size(), 2u);
  // Run in the order they were handed off, so answers[0] belongs to the first request.
  for (auto& task : handed_off) task();

  ASSERT_EQ(answers.size(), 2u);
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(answers[0]->status, 206);
  EXPECT_EQ(answers[0]->headers.front(), (std::pair<std::string, std::string>{"Access-Control-Allow-Origin",
                                                                               "quelm://localhost"}));
  EXPECT_EQ(answers[0]->body, "12");
  ASSERT_TRUE(answers[1]);
  // Nothing was granted for this path, so it is refused with a 403 by the scope, not left without
  // an answer like a granted file that cannot be opened.
  EXPECT_EQ(answers[1]->status, 403);
}

}  // namespace
}  // namespace wenk::web
