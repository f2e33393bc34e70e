// The failure of decoding a record from JSON; what() is the whole page-facing text
// ("missing field `path`", "invalid type: string \"x\", expected u32", ...).
#pragma once

#include <stdexcept>

namespace wenk::decode {

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace wenk::decode
