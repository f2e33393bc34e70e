#include "web/asset_table.h"

#include "web/asset_table_data.h"
#include "web/brotli_decode.h"

namespace wenk::web {

std::optional<std::string> asset_lookup(std::string_view key) {
  for (const auto& entry : generated::asset_entries())
    if (entry.key == key) return brotli_decompress(entry.brotli);
  return std::nullopt;
}

std::vector<std::string_view> asset_keys() {
  std::vector<std::string_view> keys;
  for (const auto& entry : generated::asset_entries()) keys.push_back(entry.key);
  return keys;
}

std::vector<CspHash> script_hashes() {
  auto hashes = generated::script_hashes();
  return {hashes.begin(), hashes.end()};
}

std::vector<CspHash> page_hashes(std::string_view /*page_key*/) {
  // No page carries inline-script hashes of its own, so every page gets the shared list.
  return script_hashes();
}

}  // namespace wenk::web
