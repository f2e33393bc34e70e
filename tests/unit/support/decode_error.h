// What a module's message decoder says about a message: its error text, or "<decoded>".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/text/json_decode.h"

namespace wenk::testing_support {

template <class Decode>
std::string decode_error_of(Decode decode, const nlohmann::json& message) {
  try {
    decode(message);
  } catch (const decode::DecodeError& e) {
    return e.what();
  }
  return "<decoded>";
}

}  // namespace wenk::testing_support
