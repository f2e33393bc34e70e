// The answer of httpRequest: {url, status, headers, rawHeaders, data}, written as JSON text.
// The data is written straight from the body, never as a JSON value tree: a Binary answer
// costs 4/3 bytes of text per body byte instead of a tree node per byte, and a JSON body is
// checked and re-written compactly with a nesting limit instead of being built in memory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/router.h"
#include "common/net/http_client.h"
#include "common/result.h"
#include "modules/http/http_message.h"

namespace wenk::modules::http {

// The answer's text (bridge::AnswerText: JSON, or for Binary the form that carries the body
// beside the head in base64), or the failure text the page gets: the UTF-8 error of a header
// that is not UTF-8, or "Network Error: …" for a JSON body that does not parse.
Result<std::string> response_data_text(const HttpResponse& response, ResponseType type);

// Appends a JSON text rewritten compactly (strings re-escaped, numbers as written). Returns
// false, with `out` unchanged and the parser's words in `error`, when `text` is no JSON or
// nests deeper than the bridge allows.
bool append_compact_json(std::string& out, std::string_view text, std::string* error);

// Appends `text` (UTF-8) as a JSON string literal.
void append_json_string(std::string& out, std::string_view text);

}  // namespace wenk::modules::http
