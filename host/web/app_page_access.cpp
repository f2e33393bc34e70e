#include "web/app_page_access.h"

#include <algorithm>
#include <string>

#include "common/net/url.h"
#include "web/app_request.h"
#include "web/app_scheme.h"
#include "web/asset_table.h"
#include "web/window_url.h"

namespace wenk::web {
namespace {

const std::optional<Url>& app_base() {
  static const std::optional<Url> base = parse_url(kAppBaseUrl);
  return base;
}

// The app's own documents: the origin pages are local at.
bool is_app_document(const Url& url) { return app_base() && same_origin(url, *app_base()); }

// Everything of the app scheme, whatever host or port the URL names: its handler serves them all.
bool is_app_url(const Url& url) { return app_base() && url.scheme == app_base()->scheme; }

// The table entry the app scheme answers `url` with (no fallback line is written).
std::string answering_key(std::string_view url) {
  const auto keys = asset_keys();
  for (const std::string& key : app_key_candidates(request_file_name(url))) {
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return key;
  }
  return {};
}

}  // namespace

bool may_load_app_page(std::string_view document_url, std::string_view target_url) {
  const auto target = parse_url(target_url);
  if (!target) return true;  // nothing the engine loads
  if (!is_app_url(*target)) return true;
  if (document_url.empty()) return true;
  if (const auto document = parse_url(document_url); document && is_app_document(*document)) return true;
  return answering_key(target->text) == "/index.html";
}

}  // namespace wenk::web
