// Targets that cover several small readers: the first byte of an input picks the part that
// reads the rest. A part's own letter picks it (so seeds stay readable: "r100\nbytes=0-5"); any
// other byte picks by its value modulo the number of parts, so mutated inputs still land somewhere.
#pragma once

#include <cstddef>
#include <utility>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"

namespace wenk::fuzz {

struct Part {
  char letter;
  void (*run)(std::string_view rest);
};

template <std::size_t N>
void run_part(const Part (&parts)[N], const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::string_view rest = as_text(data + 1, size - 1);
  for (const Part& part : parts) {
    if (static_cast<std::uint8_t>(part.letter) == data[0]) return part.run(rest);
  }
  parts[data[0] % N].run(rest);
}

// The text before the first `separator` and the text after it (all of it and nothing when
// there is none).
inline std::pair<std::string_view, std::string_view> split_once(std::string_view text, char separator) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace wenk::fuzz
