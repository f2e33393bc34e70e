// The interface between the generated table data (build/host/generated/asset_table_data.cpp,
// written by tools/embed.cpp) and the lookup code. Nothing outside host/web uses it.
#pragma once

#include <span>
#include <string_view>

#include "web/asset_table.h"

namespace wenk::web::generated {

struct AssetEntryData {
  std::string_view key;
  std::string_view brotli;  // one complete brotli stream
};

std::span<const AssetEntryData> asset_entries();
std::span<const CspHash> script_hashes();

}  // namespace wenk::web::generated
