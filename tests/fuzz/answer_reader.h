// Reads answer scripts back into the callback id and the value they hand to the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"

namespace wenk::fuzz {

using Json = nlohmann::json;

// What an answer script hands to the page: the callback id and the value as JSON.
struct DeliveredValue {
  std::uint64_t id = 0;
  Json value;
};

// Reads an answer script back; any other form breaks the "answers are well formed" property.
inline DeliveredValue read_answer(const std::string& script) {
  constexpr std::string_view kHead = "{const f=window[\"_";
  constexpr std::string_view kCall = "\"];typeof f===\"function\"?void f(";
  constexpr std::string_view kWarn = "):console.warn(";
  constexpr std::string_view kWrapOpen = "JSON.parse('";
  constexpr std::string_view kWrapClose = "')";
  check(script.starts_with(kHead), "an answer script starts with the callback lookup", script);
  const auto digits_end = script.find('"', kHead.size());
  check(digits_end != std::string::npos && script.compare(digits_end, kCall.size(), kCall) == 0,
        "an answer script names one callback", script);
  const auto digits = std::string_view(script).substr(kHead.size(), digits_end - kHead.size());
  check(!digits.empty() && digits.size() <= 20 && digits.find_first_not_of("0123456789") == std::string_view::npos,
        "a callback id is a decimal number", script);
  DeliveredValue out;
  out.id = std::stoull(script.substr(kHead.size(), digits_end - kHead.size()));
  const auto arg_begin = digits_end + kCall.size();
  const auto arg_end = script.rfind(kWarn);
  check(arg_end != std::string::npos && arg_end >= arg_begin, "an answer script ends with the warning", script);
  std::string argument = script.substr(arg_begin, arg_end - arg_begin);
  if (argument.starts_with(kWrapOpen) && argument.ends_with(kWrapClose)) {
    std::string json;
    for (std::size_t i = kWrapOpen.size(); i + kWrapClose.size() < argument.size(); ++i) {
      if (argument[i] == '\\') {
        ++i;
        check(argument[i] == '\\' || argument[i] == '\'', "the wrapped form escapes only \\ and '", argument);
      } else {
        check(argument[i] != '\'', "the wrapped form never holds a raw '", argument);
      }
      json += argument[i];
    }
    argument = std::move(json);
  }
  auto value = parse_json_limited(argument, 1000);
  check(value.has_value(), "an answer's argument is JSON", argument);
  out.value = std::move(*value);
  return out;
}

}  // namespace wenk::fuzz
