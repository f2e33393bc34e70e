/*
 * Joins paths to base directories and decodes directory codes from JSON. Resource paths take a
 * join of their own, push_resource; the other directories use push.
 */
#include "common/fs/base_dir_join.h"

#include "common/text/json_decode.h"
#include "common/fs/path_text.h"

namespace wenk {

std::optional<std::string> in_base_dir(std::string_view path, BaseDirectory dir, const BaseDirs& dirs) {
  const auto base = base_directory_path(dir, dirs.folders, dirs.identifier);
  if (!base) return std::nullopt;
  if (dir == BaseDirectory::Resource) return path_text::push_resource(base->native(), path, path_text::kHostFlavour);
  return path_text::push(base->native(), path, path_text::kHostFlavour);
}

BaseDirectory decode_base_directory(const nlohmann::json& value) {
  const auto code = decode::as<std::uint16_t>(value);
  if (auto dir = base_directory_from_code(code)) return *dir;
  std::string text = "invalid value: " + std::to_string(code) + ", expected one of: ";
  // Codes run from 1 without gaps, so the list is counted out, with the separator before each
  // number but the first.
  for (std::uint16_t i = 1; i <= kBaseDirectoryCount; ++i) {
    if (i > 1) text += ", ";
    text += std::to_string(i);
  }
  decode::fail(std::move(text));
}

}  // namespace wenk
