/*
 * Answers app-scheme requests from the embedded asset table. A request URL is reduced to a file
 * name, the name is expanded into an ordered list of table keys, and the first key that yields
 * bytes becomes the response. The key that answered and the requested name travel separately,
 * because re-encoding goes by the key and the content type by the name.
 */
#include "web/app_scheme.h"

#include <cstdio>

#include "common/text/text_decode.h"
#include "web/app_request.h"
#include "web/asset_table.h"
#include "web/content_type.h"

namespace wenk::web {
namespace {

std::optional<ResolvedAsset> find(const AssetLookup& lookup, std::string key) {
  auto bytes = lookup(key);
  if (!bytes) return std::nullopt;
  return ResolvedAsset{std::move(key), std::move(*bytes)};
}

void report_fallback(const std::string& name) {
  // Nobody may be reading standard error (windowed process): a failed write is ignored.
  const std::string line = "Asset `" + name + "` not found; fallback to " + name + ".html\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

// For "about" the list is "/about", "/about.html", "/about/index.html", "/index.html".
std::vector<std::string> app_key_candidates(const std::string& name) {
  return {file_name_to_key(name), file_name_to_key(name + ".html"), file_name_to_key(name + "/index.html"),
          "/index.html"};
}

std::optional<ResolvedAsset> resolve_app_asset(const std::string& name, const AssetLookup& lookup) {
  const auto keys = app_key_candidates(name);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Index 1 is reached only when the name's own key missed, so the line is written at most once
    // per request.
    if (i == 1) report_fallback(name);
    if (auto hit = find(lookup, keys[i])) return hit;
  }
  return std::nullopt;
}

std::optional<platform::SchemeResponse> serve_app_request(std::string_view url,
                                                          std::string_view origin) {
  const std::string name = request_file_name(url);
  auto asset = resolve_app_asset(name, asset_lookup);
  if (!asset) return std::nullopt;
  // Tests the key, not the name, so "about" answered by "/about.html" is re-encoded too.
  if (asset->key.ends_with(".html")) asset->bytes = wenk::utf8_lossy(asset->bytes);

  platform::SchemeResponse response;
  response.status = 200;
  response.reason = "OK";
  response.headers = {
      {"Access-Control-Allow-Origin", std::string(origin)},
      {"Content-Type", std::string(choose_content_type(asset->bytes, name))},
  };
  // Moved last, since the content type above is chosen from these bytes.
  response.body = std::move(asset->bytes);
  return response;
}

platform::SchemeHandler make_app_scheme_handler(std::string origin) {
  // Small and in memory: answered at once, on the thread that asks.
  return [origin = std::move(origin)](const platform::SchemeRequest& request, platform::SchemeRespond respond) {
    respond(serve_app_request(request.url, origin));
  };
}

}  // namespace wenk::web
