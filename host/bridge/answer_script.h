// Scripts that call page callbacks (the global function "_" + id) with a JSON value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/router.h"

namespace wenk::bridge {

// Values whose JSON text is longer than this and starts with "{" or "[" are handed over as
// JSON.parse('...'), which engines parse much faster than an object literal.
inline constexpr std::size_t kParseWrapThreshold = 10240;
// The wrapped form is used only while shorter than this (the engine's string length limit).
inline constexpr std::size_t kMaxWrappedLength = (std::size_t{1} << 30) - 2;

// Compact JSON text of a value, or none with the serialisation error in `error`
// (invalid UTF-8 in a string, for instance).
std::optional<std::string> serialise(const nlohmann::json& value, std::string* error = nullptr);

// The argument expression for a value's JSON text (plain, or the JSON.parse form).
std::string argument_expression(std::string json_text);

// The argument expression for a value in the form with bytes (AnswerText: ;member;base64;json):
// the page turns the base64 text into an array of numbers itself.
std::string bytes_argument_expression(std::string_view value);

// The script calling callback `id` with the expression `argument`, or warning on the console
// when the page has no such callback (it reloaded meanwhile).
std::string callback_script_for_expression(std::uint64_t id, std::string_view argument);

// Calls callback `id` with `value`. A value that cannot be serialised is replaced by the
// serialisation error's text.
std::string callback_script(std::uint64_t id, const nlohmann::json& value);

// The answer of a call: `value` to `callback` on success, to `error` on failure. A value that
// cannot be serialised becomes a failure with the serialisation error's text.
std::string answer_script(std::uint64_t callback, std::uint64_t error, bool success, const nlohmann::json& value);

// Delivers callback_script(id, value) into `window`; for repeated calls of one callback
// (process output, shortcut presses).
void call_callback(ScriptSink& sink, WindowId window, std::uint64_t id, const nlohmann::json& value);

}  // namespace wenk::bridge
