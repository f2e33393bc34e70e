/*
 * Picks the Content-Type of a served file by weighing what its bytes announce against the
 * extension of its name.
 */
#include "web/content_type.h"

#include <utility>

#include "web/content_sniff.h"

namespace wenk::web {
namespace {

// Compared exactly, so entries are lower-case and without the dot.
constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

constexpr std::string_view kDefaultType = "text/html";

}  // namespace

std::string_view content_type_by_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A name without a dot is looked up whole: "js" gives text/javascript.
  const auto extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
  for (const auto& [ext, type] : kByExtension)
    if (ext == extension) return type;
  return kDefaultType;
}

std::string_view choose_content_type(std::string_view bytes, std::string_view name) {
  // An SVG file may open with "<?xml", which sniffing would report as text/xml.
  if (name.ends_with(".svg")) return content_type_by_extension(name);
  const auto sniffed = sniff_content_type(bytes);
  // "text/plain" comes only from a byte-order mark, so a marked "app.js" still gets
  // text/javascript.
  if (sniffed && *sniffed != "text/plain") return *sniffed;
  return content_type_by_extension(name);
}

}  // namespace wenk::web
