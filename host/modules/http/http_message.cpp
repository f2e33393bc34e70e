/*
 * Turns a page's JSON message into one of three typed records, checking values on the way.
 * decode_http_message picks the entry of kVariants that matches "cmd"; the entry reads its members
 * and hands nested values to the helpers above it. A bad value leaves by exception, so the caller
 * never gets a half-filled record. packed_body_bytes stands beside this path: register_http_module
 * gives it to the router to say which byte arrays may arrive as binary values, and decode_bytes
 * accepts both shapes.
 */
#include "modules/http/http_message.h"

#include <algorithm>

#include "common/text/ascii.h"
#include "common/net/http_client.h"
#include "common/net/http_syntax.h"
#include "common/text/json_decode.h"
#include "common/net/url.h"

namespace wenk::modules::http {
namespace {

using decode::ObjectReader;
using Json = nlohmann::json;

// Longer limits are no limits in practice; capping them keeps deadline arithmetic in range.
constexpr Duration kLongestDuration = std::chrono::hours(24 * 365 * 100);

// A plain number of seconds, or {secs, nanos}; nothing else.
Duration decode_duration(const Json& value) {
  // This has to leave by exception: after a failed check the code below would go on to dereference
  // s and n.
  auto fail = [] { decode::fail_untagged("VaroDuration"); };
  std::uint64_t secs = 0;
  std::uint64_t nanos = 0;
  // A non-negative integer stored as signed is accepted too; a negative or fractional number falls
  // through to fail().
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    secs = value.get<std::uint64_t>();
  } else if (value.is_object()) {
    const auto s = value.find("secs");
    const auto n = value.find("nanos");
    if (s == value.end() || n == value.end() || value.size() != 2) fail();
    try {
      secs = decode::as<std::uint64_t>(*s);
      nanos = decode::as<std::uint32_t>(*n);
    } catch (const decode::DecodeError&) {
      fail();
    }
  } else {
    fail();
  }
  using std::chrono::duration_cast;
  const auto longest_secs = static_cast<std::uint64_t>(duration_cast<std::chrono::seconds>(kLongestDuration).count());
  // The cap is applied before the multiplication, which a huge secs could otherwise overflow.
  if (secs >= longest_secs) return kLongestDuration;
  // Rounds up to whole milliseconds: {secs: 1, nanos: 1} gives 1000 + 1 = 1001. nanos may exceed
  // one second and carries over, 2,500,000,000 adding 2500, which is why the sum is capped once
  // more.
  const auto ms = secs * 1000 + (nanos + 999'999) / 1'000'000;
  return std::min(Duration(static_cast<Duration::rep>(ms)), kLongestDuration);
}

// Absent and null both mean no limit, but an explicit 0 stays a limit of zero: as a request's
// timeout it makes the deadline pass before the request is sent.
std::optional<Duration> optional_duration(const ObjectReader& reader, std::string_view name) {
  const Json* value = reader.find_non_null(name);
  return value ? std::optional(decode_duration(*value)) : std::nullopt;
}

ClientOptions decode_client_options(const Json* value) {
  ClientOptions options;
  if (!decode::non_null(value)) return options;
  ObjectReader reader(*value, "struct ClientBuilder");
  if (const Json* max = reader.find_non_null("maxRedirections")) {
    options.max_redirections =
        static_cast<std::size_t>(decode::decode_unsigned(*max, std::numeric_limits<std::size_t>::max(), "usize"));
  }
  options.connect_timeout = optional_duration(reader, "connectTimeout");
  return options;
}

std::vector<std::pair<std::string, std::string>> decode_string_pairs(const Json& value) {
  // The map sorts the pairs by name, so query pairs are appended in that order and not in the
  // page's.
  const auto map = decode::as<std::map<std::string, std::string>>(value);
  return {map.begin(), map.end()};
}

// Names are compared without case: of two spellings of one name, the later one is kept.
std::vector<std::pair<std::string, std::string>> decode_headers(const Json& value) {
  std::vector<std::pair<std::string, std::string>> headers;
  // "Later" means later in the map's byte order, where capitals come first: given both "Accept"
  // and "accept", the value of "accept" is kept whichever the page wrote first.
  for (auto& [name, text] : decode_string_pairs(value)) {
    if (!is_http_token(name) || !is_http_header_value(text)) {
      decode::fail("invalid header `" + name + "` `" + text + "`");
    }
    if (is_client_owned_header(name)) {
      decode::fail("invalid header `" + name + "` `" + text + "`: the HTTP client sets this header itself");
    }
    // Stored names are already lower case, so a plain comparison finds the earlier spelling.
    std::string lower = ascii_lower(name);
    std::erase_if(headers, [&](const auto& h) { return h.first == lower; });
    headers.emplace_back(std::move(lower), std::move(text));
  }
  return headers;
}

// Large byte arrays arrive packed (see packed_body_bytes), smaller ones as arrays of numbers.
std::string decode_bytes(const Json& value) {
  // The binary test comes first because a packed value is not a JSON array and would be refused by
  // the next check.
  if (value.is_binary()) return decode::byte_string(value);
  if (!value.is_array()) decode::fail_invalid_type(value, "a sequence");
  std::string bytes;
  bytes.reserve(value.size());
  for (const Json& item : value) bytes.push_back(static_cast<char>(decode::as<std::uint8_t>(item)));
  return bytes;
}

// A string; or {file: path | bytes, mime?, fileName?}. Anything else: the untagged text.
FormPart decode_form_part(const Json& value) {
  return decode::decode_untagged<FormPart>(
      value, "FormPart",
      {[](const Json& v) -> FormPart { return decode::as<std::string>(v); },
       [](const Json& v) -> FormPart {
         ObjectReader reader(v, "struct FormPart");
         // Both results are discarded: a URL-encoded form has no place for a media type or a file
         // name.
         reader.optional<std::string>("mime");
         reader.optional<std::string>("fileName");
         const Json& file = reader.member("file");
         // A string here is a path and is only recorded; HttpModule::request checks it against the
         // path scope before encode_form reads the file. Literal text has to be sent as a plain
         // string part instead.
         if (file.is_string()) return FilePath{file.get<std::string>()};
         return FileBytes{decode_bytes(file)};
       }});
}

FormFields decode_form(const Json& value) {
  if (!value.is_object()) decode::fail_invalid_type(value, "a map");
  FormFields fields;
  // nlohmann::json keeps object members sorted by name, so the fields are encoded in that order.
  for (const auto& [name, part] : value.items()) fields.emplace_back(name, decode_form_part(part));
  return fields;
}

// packed_body_bytes repeats the tags "Bytes" and "Form" and the member name "payload" as text;
// change them in both places together.
const decode::Variant<Body> kBodyVariants[] = {
    {"Json", [](const Json* c) -> Body { return JsonBody{decode::content_as<Json>(c, "payload")}; }},
    {"Text", [](const Json* c) -> Body { return TextBody{decode::content_as<std::string>(c, "payload")}; }},
    {"Bytes", [](const Json* c) -> Body { return BytesBody{decode_bytes(decode::present(c, "payload"))}; }},
    {"Form", [](const Json* c) -> Body { return FormBody{decode_form(decode::present(c, "payload"))}; }},
};

ResponseType decode_response_type(const Json& value) {
  const auto n = decode::as<std::uint16_t>(value);
  // The range is checked before the cast, which would otherwise let through a number that no
  // ResponseType enumerator has.
  if (n < 1 || n > 3) decode::fail("invalid value: " + std::to_string(n) + ", expected one of: 1, 2, 3");
  return static_cast<ResponseType>(n);
}

// Only validates: the parsed form is dropped and the page's text is kept, which
// HttpModule::request parses again for the scope check and the fetch.
void check_url(const std::string& url) {
  if (!parse_url(url)) decode::fail_invalid_value(Json(url), "an absolute URL");
}

// Only method and url are read as required. The other members may be absent or null and then keep
// the defaults of RequestOptions, so the response type falls back to Json.
RequestOptions decode_request_options(const Json& value) {
  ObjectReader reader(value, "struct HttpRequestBuilder");
  RequestOptions options;
  options.method = reader.required<std::string>("method");
  options.url = reader.required<std::string>("url");
  check_url(options.url);
  if (const Json* query = reader.find_non_null("query")) options.query = decode_string_pairs(*query);
  if (const Json* headers = reader.find_non_null("headers")) options.headers = decode_headers(*headers);
  if (const Json* body = reader.find_non_null("body")) {
    options.body = decode::decode_adjacently_tagged<Body>(*body, "type", "payload", kBodyVariants,
                                                          "adjacently tagged enum Body");
  }
  options.timeout = optional_duration(reader, "timeout");
  if (const Json* type = reader.find_non_null("responseType")) options.response_type = decode_response_type(*type);
  return options;
}

ClientId required_client(const ObjectReader& reader) { return reader.required<std::uint32_t>("client"); }

const decode::Variant<HttpMessage> kVariants[] = {
    {"createClient",
     [](const Json* m) -> HttpMessage {
       ObjectReader reader(*m, "struct variant HttpApi::CreateClient", "cmd");
       return CreateClient{decode_client_options(reader.find("options"))};
     }},
    {"dropClient",
     [](const Json* m) -> HttpMessage {
       ObjectReader reader(*m, "struct variant HttpApi::DropClient", "cmd");
       return DropClient{required_client(reader)};
     }},
    {"httpRequest",
     [](const Json* m) -> HttpMessage {
       ObjectReader reader(*m, "struct variant HttpApi::HttpRequest", "cmd");
       HttpRequestCall call;
       call.client = required_client(reader);
       call.options = decode_request_options(reader.member("options"));
       return call;
     }},
};

}  // namespace

// Looks at the body's "type" as well as the path, since the same path means different things in
// different bodies: /options/body/payload is a byte array under "Bytes" but arbitrary page data
// under "Json". A missing body, or a type that is absent or not a string, answers false.
bool packed_body_bytes(const Json& message, const Json::json_pointer& where) {
  static const Json::json_pointer kBody("/options/body");
  if (!message.contains(kBody)) return false;
  const Json& body = message.at(kBody);
  if (!body.is_object()) return false;
  const auto type = body.find("type");
  if (type == body.end() || !type->is_string()) return false;
  const std::string text = where.to_string();
  if (*type == "Bytes") return text == "/options/body/payload";
  if (*type != "Form" || !text.starts_with("/options/body/payload/") || !text.ends_with("/file")) return false;
  // A field's part: /options/body/payload/<field>/file, the field's name not holding a "/"
  // (a pointer escapes it as "~1").
  const std::string_view field(text.data() + 22, text.size() - 22 - 5);
  return !field.empty() && field.find('/') == std::string_view::npos;
}

HttpMessage decode_http_message(const Json& message) {
  return decode::decode_internally_tagged<HttpMessage>(message, "cmd", kVariants, "internally tagged enum HttpApi");
}

}  // namespace wenk::modules::http
