// Content-type sniffing by leading signature bytes.
#pragma once

#include <optional>
#include <string_view>

namespace wenk::web {

// The content type the leading bytes of `bytes` announce (common images, audio, video, fonts,
// archives, documents, executables; HTML, XML, shell scripts; "text/plain" for a text byte-order
// mark), or no value when nothing is recognised.
std::optional<std::string_view> sniff_content_type(std::string_view bytes);

}  // namespace wenk::web
