// The Path module: base directories and path-string operations. It touches no file and checks
// no scope.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/router.h"
#include "common/fs/base_dir_join.h"
#include "common/result.h"

namespace wenk::modules::path {

struct PathMessage {
  enum class Command { ResolvePath, Resolve, Normalize, Join, Dirname, Extname, Basename, IsAbsolute };
  Command command = Command::ResolvePath;
  std::string path;
  std::vector<std::string> paths;
  std::optional<BaseDirectory> directory;
  std::optional<std::string> ext;
};

// The message {cmd, ...members}; throws decode::DecodeError with the decoder's text.
PathMessage decode_path_message(const nlohmann::json& message);

// The answer: a string, or a boolean for isAbsolute. `cwd` is where `resolve` starts.
Result<nlohmann::json> run_path_command(const PathMessage& message, const BaseDirs& dirs, const std::string& cwd);

// Registers the module `Path` with the router; its commands run on the worker pool.
void register_path_module(bridge::Router& router, BaseDirs dirs);

}  // namespace wenk::modules::path
