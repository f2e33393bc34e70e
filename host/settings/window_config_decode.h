// Decoding a window options record from JSON: camelCase names (some also in kebab case),
// defaults for absent members, unknown members refused.
#pragma once

#include <nlohmann/json.hpp>

#include "common/text/json_decode.h"
#include "settings/window_config.h"

namespace wenk {

// Throws decode::DecodeError with the decoder's text.
WindowConfig decode_window_config(const nlohmann::json& value);

}  // namespace wenk

namespace wenk::decode {
template <>
struct Decoder<WindowConfig> {
  static constexpr std::string_view expected = "struct WindowConfig";
  static WindowConfig decode(const Json& v) { return decode_window_config(v); }
};
}  // namespace wenk::decode
