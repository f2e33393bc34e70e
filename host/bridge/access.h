// Which remote pages may use the bridge: the first access entry naming both the window label
// and the page's domain admits the page; otherwise the refusal says which of the two was missing.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/net/url.h"
#include "settings/settings.h"

namespace wenk::bridge {

struct AccessLookup {
  const AccessEntry* entry = nullptr;  // the admitting entry, or nullptr: refused
  bool window_named = false;           // some entry lists the window label
  bool domain_matched = false;         // some entry matches the page's scheme and domain
};

// `url` is the page's parsed URL; none when it could not be parsed (no domain then).
AccessLookup lookup_access(std::span<const AccessEntry> entries, std::string_view label, const Url* url);

// "Scope not defined for ..." for a refused lookup; `url_text` is the normalised page URL.
std::string refusal_text(const AccessLookup& lookup, std::string_view label, std::string_view url_text);

}  // namespace wenk::bridge
