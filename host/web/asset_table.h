// The embedded web files: a constant table of brotli-compressed entries keyed by "/"-rooted
// path, plus the script hash list used when a content security policy is configured.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wenk::web {

enum class CspHashKind { Script, Style };

struct CspHash {
  CspHashKind kind;
  std::string_view source;  // "'sha256-<base64>'"
};

// The decompressed bytes of the entry `key` (compared byte for byte), or no value when the key
// is absent or its stream does not decompress. Decompresses on every call; nothing is cached.
std::optional<std::string> asset_lookup(std::string_view key);

// Every key of the table, in stored order.
std::vector<std::string_view> asset_keys();

// One hash per stored .js file.
std::vector<CspHash> script_hashes();

// The hashes a page needs: the script hash list followed by the page's own inline-script hashes
// (none are stored for any page).
std::vector<CspHash> page_hashes(std::string_view page_key);

}  // namespace wenk::web
