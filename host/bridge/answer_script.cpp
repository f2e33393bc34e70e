/*
 * Builds the scripts that hand a value to a page callback, in stages: the value becomes JSON text,
 * the text becomes an argument expression, and that is placed inside a block which looks the
 * callback up by id. A serialisation failure travels back as an empty optional plus its text.
 * callback_script sends that text to the same id, while answer_script turns to the error id even
 * for a call that succeeded.
 */
#include "bridge/answer_script.h"

namespace wenk::bridge {
namespace {

using Json = nlohmann::json;

// The exception text without the library's "[json.exception.x.y] " prefix.
std::string plain_error_text(const char* what) {
  std::string text(what);
  if (text.rfind("[json.exception.", 0) == 0) {
    if (auto close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

}  // namespace

std::optional<std::string> serialise(const Json& value, std::string* error) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    if (error) *error = plain_error_text(e.what());
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return std::nullopt;
}

std::string argument_expression(std::string json_text) {
  // The length test comes first, so front() is never reached on empty text. Long strings stay
  // plain as well.
  if (json_text.size() <= kParseWrapThreshold || (json_text.front() != '{' && json_text.front() != '[')) {
    return json_text;
  }
  std::size_t escapes = 0;
  // Inside the single-quoted literal each backslash and quote needs a backslash of its own: a JSON
  // \n is written \\n, so that JSON.parse still sees \n. Counting them first gives the exact
  // length before anything is built.
  for (char c : json_text) escapes += (c == '\\' || c == '\'');
  constexpr std::string_view kOpen = "JSON.parse('";
  constexpr std::string_view kClose = "')";
  const std::size_t wrapped = kOpen.size() + json_text.size() + escapes + kClose.size();
  if (wrapped >= kMaxWrappedLength) return json_text;
  std::string out;
  out.reserve(wrapped);
  out += kOpen;
  for (char c : json_text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += kClose;
  return out;
}

std::string bytes_argument_expression(std::string_view value) {
  // With ;data;AQI=;{"x":1} the separators are found at 5 and 10, giving member data, bytes 1 and
  // 2, and the object that receives them. Both separators must be present. The JSON part may
  // contain semicolons, as the search stops at the second.
  const auto first = value.find(';', 1);
  const auto second = value.find(';', first + 1);
  const std::string_view base64 = value.substr(first + 1, second - first - 1);
  const std::string_view json = value.substr(second + 1);
  std::string out =
      "(function(m,s,o){var b=atob(s),a=[];for(var i=0;i<b.length;i++)a[i]=b.charCodeAt(i);"
      "if(o===undefined)return a;"
      "Object.defineProperty(o,m,{value:a,writable:true,enumerable:true,configurable:true});return o})(";
  out += Json(std::string(value.substr(1, first - 1))).dump();
  out.reserve(out.size() + base64.size() + json.size() + 32);
  out += ",\"";
  out += base64;
  out += "\",";
  // Without an object the page function returns the array itself as the argument.
  out += json.empty() ? std::string("undefined") : argument_expression(std::string(json));
  out += ')';
  return out;
}

// A block, not a function: the engine compiles one unit per answer instead of two, and `void`
// keeps the script's own value undefined whatever the callback returns.
std::string callback_script_for_expression(std::uint64_t id, std::string_view argument) {
  const std::string digits = std::to_string(id);
  constexpr std::string_view kWarnHead = "console.warn(\"[QUELM] Couldn't find callback id ";
  constexpr std::string_view kWarnTail =
      " in window. This happens when the app is reloaded while Oskal is running an asynchronous operation.\")}";
  std::string script;
  script.reserve(argument.size() + kWarnHead.size() + kWarnTail.size() + 2 * digits.size() + 64);
  script += "{const f=window[\"_";
  script += digits;
  // The argument stands inside the call branch, so a page without the callback never evaluates it.
  script += "\"];typeof f===\"function\"?void f(";
  script += argument;
  script += "):";
  script += kWarnHead;
  script += digits;
  script += kWarnTail;
  return script;
}

std::string callback_script(std::uint64_t id, const Json& value) {
  std::string error;
  auto text = serialise(value, &error);
  // The error text may itself hold invalid UTF-8; replacing such bytes keeps this second dump from
  // throwing for the same reason.
  if (!text) text = Json(error).dump(-1, ' ', false, Json::error_handler_t::replace);
  return callback_script_for_expression(id, argument_expression(std::move(*text)));
}

std::string answer_script(std::uint64_t callback, std::uint64_t error, bool success, const Json& value) {
  std::string failure;
  if (auto text = serialise(value, &failure)) {
    return callback_script_for_expression(success ? callback : error, argument_expression(std::move(*text)));
  }
  return callback_script(error, Json(failure));
}

void call_callback(ScriptSink& sink, WindowId window, std::uint64_t id, const Json& value) {
  sink.eval(window, callback_script(id, value));
}

}  // namespace wenk::bridge
