// What the Os module tells pages about the running system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace wenk::modules::os {

// "linux": the platform this host is built for.
std::string platform_name();
// The kernel's own answers: system name ("Linux"), release ("6.1.0-18-amd64"), machine ("x86_64").
Result<std::string> os_type();
Result<std::string> os_version();
Result<std::string> os_arch();

// The temporary directory ($TMPDIR, else /tmp), always ending in "/".
std::string temp_dir();

// A POSIX locale name as a BCP 47 tag: "en_US.UTF-8" → "en-US", "sr_RS@latin" → "sr-Latn-RS",
// "C", "POSIX" and "" (the default locale) → "en-US". None for a name that is not a locale.
std::optional<std::string> locale_tag(std::string_view posix_name);

// The user's locale from the environment (LC_ALL, else LC_MESSAGES, else LANG) as a tag.
std::optional<std::string> current_locale_tag();

}  // namespace wenk::modules::os
