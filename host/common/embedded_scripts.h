// The page scripts of host/bridge/js, embedded at build time as plain text, and the order they
// run in, taken from host/bridge/js/manifest.txt by the same build step.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace wenk {

// The text of the script file `file_name` (its path below host/bridge/js, such as "ipc.js" or
// "api/core.js"), or no value when no such script was embedded.
std::optional<std::string_view> embedded_script(std::string_view file_name);

// The manifest's groups, in its words: [own], [freeze_prototype], [before_api], [api],
// [after_api], [separate]. The build step names these enumerators, so they change together.
enum class ScriptGroup { Own, FreezePrototype, BeforeApi, Api, AfterApi, Separate };

// The files of one group in the order they run; every embedded script is in exactly one group.
std::span<const std::string_view> embedded_script_group(ScriptGroup group);

}  // namespace wenk
