/*
 * Turns a URL or a decoded path into the full answer for one granted file. make_local_file_handler
 * builds a LocalFileRequest and has serve_local_file run through `off_thread`; the loopback route
 * calls serve_local_file itself. answer_local_file checks the path against the scope before it
 * opens anything, then takes size, type and bytes from that one descriptor, so they agree even if
 * the name is given to another file meanwhile. plan_range_answer picks the shape of the answer:
 * short bodies are read into memory, while long ones take the descriptor along in a FileStream.
 */
#include "web/local_file_scheme.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <iostream>
#include <memory>

#include "common/fs/os_error.h"
#include "common/random.h"
#include "common/text/ascii.h"
#include "common/fs/parent_component.h"
#include "common/fs/safe_open.h"
#include "web/byte_range.h"
#include "web/content_type.h"
#include "web/url_decode.h"

namespace wenk::web {
namespace {

// How much of the file chooses its content type.
constexpr std::size_t kSniffBytes = 8192;

// Exactly `size` bytes of `fd` from `offset`; a file that ends early fails (it shrank since it
// was measured, and a short answer would contradict its own Content-Length).
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t size) {
  // pread leaves the descriptor's own position alone, so the type check and several ranges can
  // share one descriptor. It may return fewer bytes than asked, hence the loop. A `size` of 0
  // reads nothing and gives an empty string.
  std::string out(size, '\0');
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::pread(fd, out.data() + filled, size - filled, static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) return fail("the file ended early");
    filled += static_cast<std::size_t>(n);
  }
  return out;
}

// The `size` bytes from `first` of an answer, read from the open file as the reader takes them.
class FileStream final : public platform::BodyStream {
 public:
  // Takes over the descriptor, since the stream is read after answer_local_file has returned. The
  // end is exclusive: `first` 100 and `size` 50 cover bytes 100 to 149.
  FileStream(Fd fd, std::uint64_t first, std::uint64_t size)
      : fd_(std::move(fd)), size_(size), offset_(first), end_(first + size) {}
  std::uint64_t size() const override { return size_; }
  // A result of 0 means that all bytes were delivered. `capacity` must be above zero: with bytes
  // left, an empty pread returns 0, which counts here as a file that ended early.
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    const std::uint64_t left = end_ - offset_;
    if (left == 0) return std::size_t{0};
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity));
    for (;;) {
      const ssize_t n = ::pread(fd_.get(), buffer, want, static_cast<off_t>(offset_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(os_error_text(errno));
      if (n == 0) return fail("the file ended early");
      // Advances by what was read, not by what was wanted, so a short read simply goes on in the
      // next call.
      offset_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
  }

 private:
  Fd fd_;
  std::uint64_t size_;
  std::uint64_t offset_;
  std::uint64_t end_;
};

platform::SchemeResponse status_only(int status, const char* reason) {
  platform::SchemeResponse out;
  out.status = status;
  out.reason = reason;
  return out;
}

platform::SchemeResponse not_satisfiable(std::uint64_t length) {
  auto out = status_only(416, "Range Not Satisfiable");
  out.headers = {{"Content-Range", "bytes */" + std::to_string(length)}};
  return out;
}

// `last` is inclusive: first 0 and last 499 of a 1000-byte file give "bytes 0-499/1000", which is
// 500 bytes.
std::string content_range(const RangePart& part, std::uint64_t length) {
  return "bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) + "/" + std::to_string(length);
}

}  // namespace

std::string decode_local_file_path(std::string_view encoded) { return percent_decode_lossy(encoded); }

std::string local_file_path(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (!url.starts_with(kLocalFilePrefix)) return {};
  return decode_local_file_path(url.substr(kLocalFilePrefix.size()));
}

std::string random_multipart_boundary() {
  std::array<std::uint8_t, 30> bytes{};
  random_fill(bytes);
  return multipart_boundary(bytes);
}

namespace {

// A name that can only be a folder's: a file cannot be opened under it.
bool names_a_folder(std::string_view path) { return path.ends_with("/") || path.ends_with("/."); }

std::optional<platform::SchemeResponse> answer_local_file(const LocalFileRequest& request, const FsScope& scope,
                                                          const std::function<std::string()>& boundary) {
  // Works on the decoded path, so a ".." written as "%2e%2e" is refused as well.
  if (has_parent_component(request.path, kEitherSlash)) return status_only(403, "Forbidden");
  const auto scoped = scope.check(request.path);
  if (!scoped) return status_only(403, "Forbidden");
  // The scope's canonical form has dropped the final "/": the name asked for is still a folder's.
  if (names_a_folder(request.path)) return std::nullopt;

  // The canonical path holds no link: opened without following any, nothing swapped in since
  // the check is served. Non-blocking, so a FIFO cannot hold the open up.
  auto fd = open_path(AT_FDCWD, scoped->target.string(), O_RDONLY | O_NONBLOCK, Resolve::NoSymlinks);
  if (!fd) return std::nullopt;
  struct stat st;
  // Folders and FIFOs can be opened read-only too, so the kind is tested on the open descriptor,
  // before the first read.
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto length = static_cast<std::uint64_t>(st.st_size);

  auto head = read_at(fd->get(), 0, static_cast<std::size_t>(std::min<std::uint64_t>(length, kSniffBytes)));
  if (!head) return std::nullopt;
  const std::string type(choose_content_type(*head, request.path));

  platform::SchemeResponse out;
  if (request.allow_origin) out.headers.emplace_back("Access-Control-Allow-Origin", *request.allow_origin);
  // Has to stay the last header added before the switch: the multipart case overwrites the last
  // entry.
  out.headers.emplace_back("Content-Type", type);

  const RangePlan plan = plan_range_answer(request.range, length, request.single_range);
  switch (plan.kind) {
    case RangePlan::Kind::Whole:
      out.headers.emplace_back("Content-Length", std::to_string(length));
      // Up to 8192 bytes, the bytes read for the type are already the whole file, so no second
      // read is needed; an empty file ends up here too. From 8193 bytes on, the file is streamed
      // from its start.
      if (head->size() == length) {
        out.body = std::move(*head);
      } else {
        out.stream = std::make_shared<FileStream>(std::move(*fd), 0, length);
      }
      return out;
    case RangePlan::Kind::NotSatisfiable:
      // A fresh answer: the origin and type headers gathered in `out` are dropped.
      return not_satisfiable(length);
    case RangePlan::Kind::Single: {
      const RangePart& part = plan.parts.front();
      out.status = 206;
      out.reason = "Partial Content";
      out.headers.emplace_back("Accept-Ranges", "bytes");
      out.headers.emplace_back("Content-Range", content_range(part, length));
      out.headers.emplace_back("Content-Length", std::to_string(part.size()));
      if (part.size() > kMaxRangeBytes) {  // only an uncut range is this long
        out.stream = std::make_shared<FileStream>(std::move(*fd), part.first, part.size());
        return out;
      }
      auto bytes = read_at(fd->get(), part.first, static_cast<std::size_t>(part.size()));
      if (!bytes) return std::nullopt;
      out.body = std::move(*bytes);
      return out;
    }
    case RangePlan::Kind::Multipart: {
      // Asked for once, because the header, each part's head and the closing line must carry the
      // same boundary. The file's own type moves into the part heads.
      const std::string b = boundary();
      out.status = 206;
      out.reason = "Partial Content";
      out.headers[out.headers.size() - 1].second = "multipart/byteranges; boundary=" + b;
      out.headers.emplace_back("Accept-Ranges", "bytes");
      for (const RangePart& part : plan.parts) {
        auto bytes = read_at(fd->get(), part.first, static_cast<std::size_t>(part.size()));
        // One part that cannot be read gives up the whole answer, including the parts already
        // gathered.
        if (!bytes) return std::nullopt;
        out.body += multipart_part_head(b, type, part, length);
        out.body += *bytes;
      }
      out.body += multipart_close(b);
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<platform::SchemeResponse> serve_local_file(const LocalFileRequest& request, const FsScope& scope,
                                                         const std::function<std::string()>& boundary) {
  auto out = answer_local_file(request, scope, boundary);
  // No value passes through untouched, so the caller can still tell a missing file from a refusal.
  if (out) {
    for (const auto& [name, value] : kContainmentHeaders) out->headers.emplace_back(name, value);
  }
  return out;
}

std::optional<std::string> request_header(const platform::SchemeRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (ascii_iequals(key, name)) return value;
  }
  return std::nullopt;
}

platform::SchemeHandler make_local_file_handler(const FsScope& scope, std::optional<std::string> allow_origin,
                                                OffThread off_thread) {
  // `scope` is held by reference, so it must outlive the handler and any task still waiting. The
  // request is read before the hand-over, and the task owns its copy of what it needs.
  return [&scope, allow_origin = std::move(allow_origin), off_thread = std::move(off_thread)](
             const platform::SchemeRequest& request, platform::SchemeRespond respond) {
    LocalFileRequest file{local_file_path(request.url), request_header(request, "Range"), allow_origin};
    off_thread([&scope, file = std::move(file), respond = std::move(respond)] {
      // An exception ends here instead of leaving the task, and the request is still answered, as
      // if the file could not be opened.
      try {
        respond(serve_local_file(file, scope));
      } catch (const std::exception& e) {
        std::cerr << "serving a local file failed: " << e.what() << std::endl;
        respond(std::nullopt);
      }
    });
  };
}

}  // namespace wenk::web
