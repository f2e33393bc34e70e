// The engine runs web content confined by bubblewrap. Whether this system lets it, checked
// before the first window: without the check a page would only show the engine's crash page.
#pragma once

#include <optional>
#include <string>

namespace wenk::platform::gtk {

// The environment switch of the engine that runs web content unconfined.
inline constexpr const char* kUnconfinedSwitch = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// Why web content cannot be confined here (one line naming the cause and the engine's switch),
// or nothing when it can, or when the switch is set. Runs bubblewrap once, as the engine will, and
// creates the engine's storage folders of the application (the program name, set before).
std::optional<std::string> web_sandbox_problem();

// Whether the engine will confine web content (the switch is not set).
bool web_sandbox_wanted();

}  // namespace wenk::platform::gtk
