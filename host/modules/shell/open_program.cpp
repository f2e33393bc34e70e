/*
 * Maps the program name a page gives to the name handed to the system, using a fixed table, and
 * builds the argument vector that opens a path with it. A name outside the table is refused, so
 * what a page sends is never itself used as the program.
 */
#include "modules/shell/open_program.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace wenk::modules::shell {
namespace {

struct Known {
  std::string_view name;    // lower case, as pages may write it
  std::string_view system;  // as handed to the system
};
constexpr Known kPrograms[] = {
    {"open", "open"},         {"start", "start"},       {"xdg-open", "xdg-open"},
    {"gio", "gio"},           {"gnome-open", "gnome-open"}, {"kde-open", "kde-open"},
    {"wslview", "wslview"},   {"firefox", "firefox"},   {"chrome", "google-chrome"},
    {"google chrome", "google-chrome"}, {"chromium", "chromium"}, {"safari", "safari"},
};

std::string lower_case(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

Result<std::string> open_program(std::string_view name) {
  const std::string lower = lower_case(name);
  for (const auto& known : kPrograms) {
    if (known.name == lower) return std::string(known.system);
  }
  return fail("unknown program name: " + std::string(name));
}

std::vector<std::string> open_argv(const std::string& program, const std::string& path) {
  if (program == "gio") return {program, "open", path};
  return {program, path};
}

}  // namespace wenk::modules::shell
