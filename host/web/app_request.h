// How an app-scheme request URL names a file of the asset table.
#pragma once

#include <string>
#include <string_view>

namespace wenk::web {

// The requested file name: query and fragment cut off, the "quelm://localhost" prefix removed
// (anything else counts as an empty path), one trailing "/" dropped, percent-decoded as lossy
// UTF-8, leading character removed; an empty path names "index.html".
std::string request_file_name(std::string_view url);

// The table key of a file name: components split at "/" and "\", empty and "." components
// dropped, ".." kept, joined under "/". A name with a drive ("C:") or share ("\\server\share")
// prefix gives a key starting with that prefix, which matches no entry.
std::string file_name_to_key(std::string_view name);

}  // namespace wenk::web
