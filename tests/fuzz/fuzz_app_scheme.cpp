// Request URLs of the app scheme: URL -> file name -> asset key -> answer, the window URL a
// page's `createWebview` url opens, and the origin a window answers CORS requests with.
//
// Properties:
//   - the file name is UTF-8 (percent-decoding is lossy);
//   - the key of a key is the key itself (normalisation is stable), and a key is rooted ("/")
//     or starts with the drive or share prefix that keeps it out of the table;
//   - every request is answered (the table's "/index.html" is the last fallback) with status 200,
//     the window's origin and a content type;
//   - percent-decoding undoes percent-encoding;
//   - an app path that is not a network-path reference stays under "quelm://localhost/";
//   - a window origin is "null" or starts with the URL's scheme and "://".
//
// Run with -close_fd_mask=2: each fallback prints one line to standard error by design.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/text_decode.h"
#include "fuzz_check.h"
#include "web/app_request.h"
#include "web/app_scheme.h"
#include "web/url_decode.h"
#include "web/window_url.h"

namespace {

using namespace wenk;
using namespace wenk::fuzz;

std::string percent_encode_all(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

void check_request(std::string_view url) {
  const std::string name = web::request_file_name(url);
  check(is_valid_utf8(name), "a requested file name is UTF-8", url);

  const std::string key = web::file_name_to_key(name);
  check(!key.empty(), "a key is never empty", name);
  check(web::file_name_to_key(key) == key, "the key of a key is the key itself", name + " -> " + key);
  const bool rooted = key.front() == '/';
  const bool drive = key.size() >= 2 && key[1] == ':';
  const bool share = key.starts_with("\\\\");
  check(rooted || drive || share, "a key is rooted or carries its drive or share prefix", key);

  constexpr std::string_view kOrigin = "quelm://localhost";
  const auto response = web::serve_app_request(url, kOrigin);
  check(response.has_value(), "every request is answered", url);
  check(response->status == 200, "answers have status 200", url);
  bool origin = false, type = false;
  for (const auto& [header, value] : response->headers) {
    origin |= header == "Access-Control-Allow-Origin" && value == kOrigin;
    type |= header == "Content-Type" && !value.empty();
  }
  check(origin && type, "answers carry the origin and a content type", url);
}

void check_window_url(std::string_view text) {
  if (const auto opened = web::app_window_url(text)) {
    const bool network_path = text.size() >= 2 && (text[0] == '/' || text[0] == '\\') &&
                              (text[1] == '/' || text[1] == '\\');
    if (web::is_absolute_url(text)) {
      check(*opened == text, "an absolute window URL is kept as it is", text);
    } else if (!network_path) {
      check(opened->starts_with("quelm://localhost/"), "an app path stays under the app base URL",
            std::string(text) + " -> " + *opened);
    }
  }
  const std::string origin = web::window_origin(text);
  if (origin != "null") {
    const auto colon = text.find(':');
    check(colon != std::string_view::npos && origin.starts_with(lower(text.substr(0, colon)) + "://"),
          "a window origin starts with the URL's scheme", std::string(text) + " -> " + origin);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = as_text(data, size);
  check_request(text);
  check_request(std::string("quelm://localhost/") + std::string(text));
  check(web::percent_decode(percent_encode_all(text)) == text, "percent-decoding undoes percent-encoding", text);
  check_window_url(text);
  return 0;
}
