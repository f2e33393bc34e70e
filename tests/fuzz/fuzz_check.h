// Property checks of the fuzz targets: a broken property ends the run like a crash, so that
// libFuzzer keeps the input that broke it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wenk::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Printable form of some bytes for failure messages (cut after `limit` bytes).
inline std::string printable(std::string_view bytes, std::size_t limit = 300) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

[[noreturn]] inline void violated(std::string_view property, std::string_view detail = {}) {
  // Written to both streams: targets that close stderr (-close_fd_mask=2) still show it.
  for (std::FILE* out : {stdout, stderr}) {
    std::fprintf(out, "\nproperty violated: %.*s\n  %s\n", static_cast<int>(property.size()), property.data(),
                 printable(detail, 2000).c_str());
    std::fflush(out);
  }
  std::abort();
}

inline void check(bool ok, std::string_view property, std::string_view detail = {}) {
  if (!ok) violated(property, detail);
}

// JSON text parsed with the same nesting limit the bridge applies to page messages, so that
// the harness itself never recurses deeply; none when it is not JSON or nests too deep.
inline std::optional<nlohmann::json> parse_json_limited(std::string_view text, int max_depth = 128) {
  struct TooDeep {};
  auto limit = [max_depth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using E = nlohmann::json::parse_event_t;
    if ((event == E::object_start || event == E::array_start) && depth >= max_depth) throw TooDeep{};
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), limit);
  } catch (const TooDeep&) {
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

}  // namespace wenk::fuzz
