/*
 * Scans the access entries once and records separately which entry admits the page and whether the
 * label and the domain were each met anywhere. The refusal text is then chosen from those two
 * flags.
 */
#include "bridge/access.h"

#include <algorithm>

#include "bridge/doc_links.h"

namespace wenk::bridge {

AccessLookup lookup_access(std::span<const AccessEntry> entries, std::string_view label, const Url* url) {
  const auto domain = url ? url->domain() : std::nullopt;
  AccessLookup result;
  for (const auto& entry : entries) {
    const bool window = std::find(entry.windows.begin(), entry.windows.end(), label) != entry.windows.end();
    const bool scheme = !entry.scheme || (url && *entry.scheme == url->scheme);
    const bool domain_match = scheme && domain && *domain == entry.domain;
    result.window_named |= window;
    result.domain_matched |= domain_match;
    // Both must hold in one entry: a label in one and a domain in another set both flags but admit
    // nothing, so the refusal names both. The pointer refers into `entries`, which must outlive
    // the result.
    if (window && domain_match && !result.entry) result.entry = &entry;
  }
  return result;
}

std::string refusal_text(const AccessLookup& lookup, std::string_view label, std::string_view url_text) {
  std::string text = "Scope not defined for ";
  if (lookup.window_named && !lookup.domain_matched) {
    text += "URL `" + std::string(url_text) + "`";
  } else if (!lookup.window_named && lookup.domain_matched) {
    text += "window `" + std::string(label) + "`";
  } else {
    text += "window `" + std::string(label) + "` and URL `" + std::string(url_text) + "`";
  }
  text += ". See " + std::string(kRemoteAccessDocs) + " and " + std::string(kRuntimeAccessDocs);
  return text;
}

}  // namespace wenk::bridge
