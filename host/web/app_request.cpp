/*
 * Turns an app-scheme URL into an asset key in two steps: request_file_name cuts the URL down to a
 * decoded name, and file_name_to_key rewrites such a name with forward slashes. A URL without the
 * app prefix is no error and gives index.html. No state is kept between calls.
 */
#include "web/app_request.h"

#include <vector>

#include "common/text/ascii.h"
#include "web/url_decode.h"

namespace wenk::web {
namespace {

constexpr std::string_view kAppPrefix = "quelm://localhost";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Length in bytes of the first UTF-8 character of valid UTF-8 text.
std::size_t first_char_length(std::string_view text) {
  std::size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return n;
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is closed too: "a//./b\c" gives a, b and c. A
  // ".." stays an ordinary part.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(path[i])) continue;
    auto part = path.substr(start, i - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = i + 1;
  }
  return parts;
}

// Splits off a drive ("C:") or share ("\\server\share", either separator) prefix, written in
// its backslash form; returns an empty prefix when there is none.
std::string split_prefix(std::string_view& name) {
  if (name.size() >= 2 && ascii_is_alpha(name[0]) && name[1] == ':') {
    std::string prefix(name.substr(0, 2));
    name.remove_prefix(2);
    return prefix;
  }
  if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
    name.remove_prefix(2);
    std::string prefix = "\\\\";
    for (int component = 0; component < 2 && !name.empty(); ++component) {
      std::size_t end = 0;
      while (end < name.size() && !is_separator(name[end])) ++end;
      // Only the share needs a separator before it: "\\srv\share\x" gives the prefix "\\srv\share"
      // and leaves "x".
      if (component == 1) prefix += '\\';
      prefix.append(name.substr(0, end));
      name.remove_prefix(end < name.size() ? end + 1 : end);
    }
    return prefix;
  }
  return {};
}

}  // namespace

std::string request_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  if (url.size() > 16 && url.substr(0, kAppPrefix.size()) == kAppPrefix)
    path = url.substr(kAppPrefix.size());
  // Trimmed before decoding, so an encoded slash at the end survives: "/a%2F" comes out as "a/".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode_lossy(path);
  if (decoded.empty()) return "index.html";
  // Drops the first character whatever it is, but whole, so no UTF-8 sequence is split.
  return decoded.substr(first_char_length(decoded));
}

std::string file_name_to_key(std::string_view name) {
  std::string key = split_prefix(name);
  const auto parts = path_components(name);
  // A name without parts still gets a root: "C:" becomes "C:/" and "" becomes "/".
  if (parts.empty()) return key + "/";
  for (auto part : parts) {
    key += '/';
    key.append(part);
  }
  return key;
}

}  // namespace wenk::web
