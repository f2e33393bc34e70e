// One line on standard error per failed server probe of the loader page. The page itself drops
// a failed probe silently and stays on its loading line; a developer pointing the program at a
// server of their own sees here whether it answered something else than "1" or not at all.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "src/main/host_commands.h"

namespace wenk {

// The probe file the loader page asks every candidate server for (appended to a base URL).
inline constexpr std::string_view kProbePath = "/static/chk.js";

// The line for a get_code call of `url` that ended with `outcome`; none unless `url` is a probe
// and the probe failed. Page-supplied text is escaped so that it cannot drive the terminal.
std::optional<std::string> failed_probe_line(std::string_view url, const CommandOutcome& outcome);

// Writes that line, if any, to `out` (standard error by default).
void log_failed_probe(std::string_view url, const CommandOutcome& outcome, std::ostream* out = nullptr);

}  // namespace wenk
