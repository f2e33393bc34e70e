/*
 * Answers questions about the running system from uname() and the environment. The three kernel
 * readers share kernel() and pick one field each. Locale lookup takes the first variable that is
 * set and turns its POSIX name into a language tag.
 */
#include "modules/os/os_info.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <sys/utsname.h>

#include "common/fs/os_error.h"
#include "common/text/ascii.h"

namespace wenk::modules::os {
namespace {

// Locale modifiers that name a script; others (euro, …) do not belong in a tag.
struct Script {
  // Kept in lower case, because locale_tag() lowers the name's modifier before comparing.
  std::string_view modifier;
  std::string_view script;
};
constexpr Script kScripts[] = {
    {"latin", "Latn"}, {"cyrillic", "Cyrl"}, {"devanagari", "Deva"}, {"arabic", "Arab"}, {"hebrew", "Hebr"},
};

constexpr std::string_view kDefaultTag = "en-US";  // what the C locale speaks

Result<utsname> kernel() {
  utsname names{};
  if (uname(&names) != 0) return fail(os_error_text(errno));
  return names;
}

// An empty text fails here, although std::all_of alone would accept it.
bool all_of(std::string_view s, bool (*test)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), test); }

}  // namespace

std::string platform_name() { return "linux"; }

Result<std::string> os_type() {
  auto names = kernel();
  if (!names) return fail(names.error());
  return std::string(names->sysname);
}

Result<std::string> os_version() {
  auto names = kernel();
  if (!names) return fail(names.error());
  return std::string(names->release);
}

Result<std::string> os_arch() {
  auto names = kernel();
  if (!names) return fail(names.error());
  return std::string(names->machine);
}

std::string temp_dir() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so `dir` has a last character for back() to read.
  std::string dir = env && *env ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::optional<std::string> locale_tag(std::string_view name) {
  if (name.empty()) return std::string(kDefaultTag);
  std::string_view modifier;
  // The modifier comes off before the codeset: in "sr_RS.UTF-8@latin", cutting at the dot first
  // would lose "latin".
  if (const auto at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  if (const auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  // "C.UTF-8" also ends here, its codeset being gone by now.
  if (name == "C" || name == "POSIX") return std::string(kDefaultTag);

  std::string_view language = name, region;
  if (const auto underscore = name.find('_'); underscore != std::string_view::npos) {
    language = name.substr(0, underscore);
    region = name.substr(underscore + 1);
  }
  // Two, three or five to eight letters pass; four do not.
  const bool language_ok = all_of(language, ascii_is_alpha) && (language.size() == 2 || language.size() == 3 ||
                                                           (language.size() >= 5 && language.size() <= 8));
  // Two letters or three digits: "es_419" gives "es-419". An empty region passes too, so "en_"
  // gives "en".
  const bool region_ok = region.empty() || (region.size() == 2 && all_of(region, ascii_is_alpha)) ||
                         (region.size() == 3 && all_of(region, ascii_is_digit));
  if (!language_ok || !region_ok) return std::nullopt;

  std::string tag = ascii_lower(language);
  for (const auto& script : kScripts) {
    // A modifier not in the table adds nothing: "de_DE@euro" gives "de-DE".
    if (script.modifier == ascii_lower(modifier)) {
      tag += "-";
      tag += script.script;
    }
  }
  if (!region.empty()) tag += "-" + ascii_upper(region);
  return tag;
}

std::optional<std::string> current_locale_tag() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first non-empty variable decides, even when its name is no locale and the result is
    // none; later ones are not tried.
    if (value && *value) return locale_tag(value);
  }
  return locale_tag("");
}

}  // namespace wenk::modules::os
