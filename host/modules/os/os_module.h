// The Os module: platform, version, type, architecture, temporary directory and locale.
#pragma once

#include <nlohmann/json.hpp>

#include "bridge/router.h"
#include "common/result.h"

namespace wenk::modules::os {

// The answer to one Os module message; throws decode::DecodeError for a message that does not
// decode (an unknown command: "unknown variant `x`, expected one of …").
std::function<Result<nlohmann::json>()> decode_os_command(const nlohmann::json& message);

void register_os_module(bridge::Router& router);

}  // namespace wenk::modules::os
