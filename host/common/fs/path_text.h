// Path strings as the Path module answers them, written once for both path flavours: the
// host's own ("/") at run time, and the Windows one ("\" and "/", drive and share prefixes),
// which pages written for that system expect and tests cover.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace wenk::path_text {

enum class Flavour { Posix, Windows };

// The flavour of the machine the host runs on.
inline constexpr Flavour kHostFlavour = Flavour::Posix;

// Every element after the first is added in turn, an absolute one replacing what came before,
// starting from `cwd`; then normalised (".", ".." and doubled separators resolved, never
// above the root).
std::string resolve(const std::vector<std::string>& paths, std::string_view cwd, Flavour flavour);

// Normalised as text (nothing is made absolute): "." dropped, ".." removes the name before it,
// a trailing separator kept; "." and ".." alone stay as they are.
std::string normalize(std::string_view path, Flavour flavour);

// The elements with one separator between each, normalised; nothing at all gives ".".
// Empty elements add nothing.
std::string join(const std::vector<std::string>& paths, Flavour flavour);

// Without the last component; a root or an empty path has none:
// "Path Error: Couldn't get the parent directory".
Result<std::string> dirname(std::string_view path, Flavour flavour);

// After the last dot of the last component; none (or a name that only starts with a dot):
// "Path Error: Couldn't get the extension of the file".
Result<std::string> extname(std::string_view path, Flavour flavour);

// The last component with every occurrence of `ext` removed; none (a root, or a path ending in
// ".."): "Path Error: Couldn't get the basename".
Result<std::string> basename(std::string_view path, const std::optional<std::string>& ext, Flavour flavour);

// Rooted, and on Windows with a drive or share prefix too.
bool is_absolute(std::string_view path, Flavour flavour);

// `path` added to `base` as one element ("" leaves a trailing separator, an absolute path
// replaces `base`).
std::string push(std::string_view base, std::string_view path, Flavour flavour);

// `path` added below `base` name by name, so that it can never leave it: a root becomes
// "_root_", ".." becomes "_up_", "." and a drive or share prefix are dropped.
std::string push_resource(std::string_view base, std::string_view path, Flavour flavour);

}  // namespace wenk::path_text
