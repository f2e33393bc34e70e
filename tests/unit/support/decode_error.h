// What a decoder (or any call that fails with a page-facing text) says: its error text, or
// "<decoded>" when it succeeds.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/text/json_decode.h"

namespace wenk::testing_support {

// The text of the `Error` that `call()` throws.
template <class Error = decode::DecodeError, class Call>
std::string error_text_of(Call&& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "<decoded>";
}

template <class Decode>
std::string decode_error_of(Decode decode, const nlohmann::json& message) {
  return error_text_of([&] { decode(message); });
}

}  // namespace wenk::testing_support
