// The Content-Type of a served file, from its bytes and the requested name.
#pragma once

#include <string_view>

namespace wenk::web {

// By extension (text after the last "." of `name`, or the whole name; case-sensitive);
// "text/html" for anything not in the table.
std::string_view content_type_by_extension(std::string_view name);

// Names ending ".svg" go by extension. Otherwise a sniffed type other than "text/plain" wins,
// and the extension decides when sniffing says "text/plain" or recognises nothing.
std::string_view choose_content_type(std::string_view bytes, std::string_view name);

}  // namespace wenk::web
