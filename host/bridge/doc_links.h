// Documentation pointers quoted in page-facing refusal texts.
#pragma once

#include <string_view>

#include "wenk/deployment.h"

namespace wenk::bridge {

inline constexpr std::string_view kRemoteAccessDocs = deployment::kRemoteAccessDocs;
inline constexpr std::string_view kRuntimeAccessDocs = deployment::kRuntimeAccessDocs;
inline constexpr std::string_view kAllowlistDocs = deployment::kAllowlistDocs;

}  // namespace wenk::bridge
