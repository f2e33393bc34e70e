// Documentation pointers quoted in page-facing refusal texts.
#pragma once

#include <string_view>

namespace wenk::bridge {

inline constexpr std::string_view kRemoteAccessDocs = "https://wenkplus.example/docs/security/remote-access";
inline constexpr std::string_view kRuntimeAccessDocs = "https://wenkplus.example/docs/security/runtime-access";
inline constexpr std::string_view kAllowlistDocs = "https://wenkplus.example/docs/configuration/allowlist";

}  // namespace wenk::bridge
