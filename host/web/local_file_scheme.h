// The local file scheme "asset": granted files of the disk, by URL, with byte ranges so that
// media can seek. asset://localhost/<percent-encoded absolute path>.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/fs/fs_scope.h"
#include "platform/platform.h"
#include "web/byte_range.h"

namespace wenk::web {

inline constexpr std::string_view kLocalFilePrefix = "asset://localhost/";

// The path an encoded path names: percent-decoded, invalid UTF-8 replaced by U+FFFD, used as
// it stands (a relative path is relative to the working directory).
std::string decode_local_file_path(std::string_view encoded);

// The path a request URL names: query and fragment cut off, then what follows
// "asset://localhost/" decoded; any other URL names the empty path.
std::string local_file_path(std::string_view url);

struct LocalFileRequest {
  std::string path;                         // decoded
  std::optional<std::string> range;         // the Range header's value, when there is one
  std::optional<std::string> allow_origin;  // "Access-Control-Allow-Origin" to send, if any
  // Whole: a single range goes to the end it names, streamed like a whole file. The engine's
  // media player takes a range answer that stops short for the end of the file, and stalls there.
  SingleRange single_range = SingleRange::Cut;
};

// A multipart boundary: 30 random bytes, in lower-case hex without leading zeros.
std::string random_multipart_boundary();

// Headers that end every answer, whatever its status: granted files are data, never active
// content. A page or image among them renders in an opaque origin without script, so it
// cannot read the other grants, and the engine goes by the type sent instead of sniffing.
inline constexpr std::pair<std::string_view, std::string_view> kContainmentHeaders[] = {
    {"Content-Security-Policy", "sandbox"},
    {"X-Content-Type-Options", "nosniff"},
};

// The answer to a request for a local file (each ending with kContainmentHeaders):
//   403                 the path has a ".." component or the scope refuses it
//   no value            the file cannot be opened or read, or is not a regular file; a path
//                       ending in "/" or "/." names a folder, so a file there cannot be opened
//   200                 Access-Control-Allow-Origin, Content-Type, Content-Length; the whole
//                       file, streamed from the open file when it is longer than what was sniffed
//   206 one range       ... Content-Type, Accept-Ranges, Content-Range, Content-Length; longer
//                       than kMaxRangeBytes only with SingleRange::Whole, then streamed
//   206 multipart       ... Content-Type "multipart/byteranges; boundary=B", Accept-Ranges
//   416                 Content-Range "bytes */L" only
// The type is chosen from the first 8192 bytes and the path as the app scheme does. Blocks on
// the disk: run it off the user-interface thread.
std::optional<platform::SchemeResponse> serve_local_file(
    const LocalFileRequest& request, const FsScope& scope,
    const std::function<std::string()>& boundary = random_multipart_boundary);

// The request's first header named `name`, ignoring case.
std::optional<std::string> request_header(const platform::SchemeRequest& request, std::string_view name);

// Runs a task away from the user-interface thread.
using OffThread = std::function<void(std::function<void()>)>;

// A handler for WindowOptions::schemes under "asset", bound to one window: every request is
// answered from `off_thread`, as serve_local_file says, with "Access-Control-Allow-Origin" set
// to `allow_origin` when there is one (the window's origin, when pages there may read grants).
platform::SchemeHandler make_local_file_handler(const FsScope& scope, std::optional<std::string> allow_origin,
                                                OffThread off_thread);

}  // namespace wenk::web
