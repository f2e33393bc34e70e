// The app scheme "quelm": serves the embedded web files to the web views.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace wenk::web {

// Key → decompressed bytes, or no value when absent or undecodable (asset_lookup in production).
using AssetLookup = std::function<std::optional<std::string>(std::string_view key)>;

struct ResolvedAsset {
  std::string key;    // the entry that answered
  std::string bytes;  // its decompressed content
};

// The keys tried for file `name`, in the order of the lookup below.
std::vector<std::string> app_key_candidates(const std::string& name);

// The entry serving file `name`, first hit wins: the name's key; then (after the stderr line
// "Asset `{name}` not found; fallback to {name}.html") the key of name + ".html"; of
// name + "/index.html"; "/index.html". No value when none of them is found.
std::optional<ResolvedAsset> resolve_app_asset(const std::string& name, const AssetLookup& lookup);

// The answer to a request for `url` (quelm://localhost/<path>) in a window whose origin is
// `origin`: status 200 "OK" with "Access-Control-Allow-Origin" = origin and "Content-Type",
// and the file's bytes. No value when no entry matched after every fallback. Only the URL
// matters: every method gets the same answer. Decompresses on every call; nothing is cached.
std::optional<platform::SchemeResponse> serve_app_request(std::string_view url,
                                                          std::string_view origin);

// A handler bound to one window's origin, for WindowOptions::schemes under the name "quelm".
platform::SchemeHandler make_app_scheme_handler(std::string origin);

}  // namespace wenk::web
