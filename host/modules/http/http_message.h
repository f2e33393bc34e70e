// The Http module message: {cmd: "createClient" | "dropClient" | "httpRequest", ...members},
// decoded into plain records. Members outside the records are ignored.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace wenk::modules::http {

using Duration = std::chrono::milliseconds;  // rounded up: a non-zero limit never becomes none

struct ClientOptions {
  std::optional<std::size_t> max_redirections;  // none: the default limit
  std::optional<Duration> connect_timeout;
};

// A form field: text, a file named by path (read when the request is sent), or file contents.
struct FilePath {
  std::string path;
};
struct FileBytes {
  std::string bytes;
};
using FormPart = std::variant<std::string, FilePath, FileBytes>;
using FormFields = std::vector<std::pair<std::string, FormPart>>;

struct JsonBody {
  nlohmann::json value;
};
struct TextBody {
  std::string text;
};
struct BytesBody {
  std::string bytes;
};
struct FormBody {
  FormFields fields;
};
using Body = std::variant<JsonBody, TextBody, BytesBody, FormBody>;

enum class ResponseType { Json = 1, Text = 2, Binary = 3 };

struct RequestOptions {
  std::string method;  // as given; upper-cased and checked when the request is built
  std::string url;     // parses as an absolute URL
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;  // valid names and values, one per name
  std::optional<Body> body;
  std::optional<Duration> timeout;
  ResponseType response_type = ResponseType::Json;
};

using ClientId = std::uint32_t;

struct CreateClient {
  ClientOptions options;
};
struct DropClient {
  ClientId client = 0;
};
struct HttpRequestCall {
  ClientId client = 0;
  RequestOptions options;
};
using HttpMessage = std::variant<CreateClient, DropClient, HttpRequestCall>;

// Decodes the message; throws decode::DecodeError with the decoder's text.
HttpMessage decode_http_message(const nlohmann::json& message);

// Where a module message's byte arrays may reach decode_http_message packed (one byte per byte,
// not a JSON value per byte): the payload of a Bytes body and the file bytes of a Form part.
bool packed_body_bytes(const nlohmann::json& message, const nlohmann::json::json_pointer& where);

}  // namespace wenk::modules::http
