// What the HTTP module reads from pages and servers. The first byte picks the part
// (fuzz_parts.h):
//
//   m  an Http module message (JSON): `modules/http/http_message`, then the form body
//      (`form_body`) and the query (`HttpUrl::append_query`) of a decoded request
//   s  HTTP scope: pattern lines, the last line the URL (`modules/http/http_scope`)
//   j  a response body read as JSON and as UTF-8 (`modules/http/response_data`)
//
// Properties:
//   - decoding fails only with decoder texts; a decoded request names an absolute URL, lower-case
//     token header names once each with valid values, a response type of 1–3, and limits that
//     are never none for a non-zero duration;
//   - a form body reads back (percent-decoding, byte arrays) to its fields in order;
//   - query pairs leave the scheme, host, port and path that the scope checked as they were;
//   - the scope's wildcard matcher agrees with a plain dynamic-programming matcher; a URL is
//     admitted exactly when a pattern's scheme, host and path (written by the rules) admit its
//     normalised parts, and its normalised text gets the same verdict;
//   - a compacted JSON body parses to the same value as the body; what is not JSON is refused
//     with a text and leaves the output as it was; UTF-8 errors name an index inside the bytes.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/router.h"
#include "common/net/http_client.h"
#include "common/net/http_syntax.h"
#include "common/text/text_decode.h"
#include "common/net/url.h"
#include "fuzz_parts.h"
#include "modules/http/form_body.h"
#include "modules/http/http_message.h"
#include "modules/http/http_scope.h"
#include "modules/http/response_data.h"

namespace {

using namespace wenk;
using namespace wenk::fuzz;
using namespace wenk::modules::http;
using Json = nlohmann::json;

// ---- Messages -------------------------------------------------------------------------------

constexpr Duration kHundredYears = std::chrono::hours(24 * 365 * 100);

// Whether a duration as a page writes it asks for more than nothing.
bool nonzero_duration(const Json& value) {
  if (value.is_number_unsigned() || value.is_number_integer()) return value != 0;
  if (value.is_object() && value.contains("secs") && value.contains("nanos")) {
    return value["secs"] != 0 || value["nanos"] != 0;
  }
  return false;
}

void check_duration(const std::optional<Duration>& decoded, const Json* given, const std::string& detail) {
  if (!decoded) return;
  check(decoded->count() >= 0 && *decoded <= kHundredYears, "limits are within range", detail);
  if (given && nonzero_duration(*given)) check(decoded->count() > 0, "a non-zero limit never becomes none", detail);
}

const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool is_form_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' || c == '-' ||
         c == '.' || c == '_' || c == '+' || c == '%';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view text, const std::string& body) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    check(is_form_char(text[i]), "a form body holds only form-encoded characters", body);
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      check(i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0,
            "a percent sign starts two upper-case hex digits", body);
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string bytes_of_array(const std::string& text, const std::string& body) {
  const auto array = parse_json_limited(text, 2);
  check(array && array->is_array(), "a file field is a JSON array", body);
  std::string out;
  for (const auto& n : *array) {
    check(n.is_number_unsigned() && n.get<std::uint64_t>() <= 255, "a file field holds bytes", body);
    out += static_cast<char>(n.get<std::uint64_t>());
  }
  return out;
}

// The form written and read back; a named file reads as its own path.
void form_round_trip(const FormFields& fields) {
  const auto body = encode_form(fields, [](const std::string& path) -> Result<std::string> { return path; });
  check(body.has_value(), "a form whose files can be read is written");
  std::vector<std::string_view> pairs;
  for (std::size_t start = 0; !body->empty() && start <= body->size();) {
    const auto end = std::min(body->find('&', start), body->size());
    pairs.push_back(std::string_view(*body).substr(start, end - start));
    start = end + 1;
  }
  check(pairs.size() == fields.size(), "one pair per field", *body);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto [name, value] = split_once(pairs[i], '=');
    check(form_decode(name, *body) == fields[i].first, "a field name reads back", *body);
    const std::string text = form_decode(value, *body);
    const auto& part = fields[i].second;
    if (const auto* plain = std::get_if<std::string>(&part)) {
      check(text == *plain, "a text field reads back", *body);
    } else if (const auto* bytes = std::get_if<FileBytes>(&part)) {
      check(bytes_of_array(text, *body) == bytes->bytes, "file bytes read back", *body);
    } else {
      check(bytes_of_array(text, *body) == std::get<FilePath>(part).path, "a named file's bytes read back", *body);
    }
  }
}

// Query pairs are added after the scope check: they must not move the request elsewhere.
void query_keeps_target(const RequestOptions& options) {
  auto parsed = HttpUrl::parse(options.url);
  HttpUrl* url = parsed ? &*parsed : nullptr;
  if (!url) return;
  const auto before = parse_url(url->text());
  check(before.has_value(), "a fetchable URL parses", url->text());
  for (const auto& [name, value] : options.query) {
    if (!url->append_query(name, value)) return;  // too long for a URL: the request fails instead
  }
  const auto after = parse_url(url->text());
  check(after.has_value(), "a URL with query pairs parses", url->text());
  check(after->scheme == before->scheme && after->host == before->host && after->port == before->port &&
            after->path == before->path && after->fragment == before->fragment,
        "query pairs change nothing but the query", before->text + " -> " + after->text);
  if (!options.query.empty()) {
    const auto& [name, value] = options.query.back();
    check(after->query && after->query->ends_with(form_urlencode(name) + "=" + form_urlencode(value)),
          "the last query pair ends the query", after->text);
  }
}

void request_rules(const RequestOptions& options, const Json& given, const std::string& detail) {
  check(parse_url(options.url).has_value(), "a request names an absolute URL", detail);
  for (std::size_t i = 0; i < options.headers.size(); ++i) {
    const auto& [name, value] = options.headers[i];
    check(is_http_token(name) && is_http_header_value(value), "headers are valid", detail);
    check(std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }),
          "header names are lower case", detail);
    for (std::size_t j = 0; j < i; ++j) check(options.headers[j].first != name, "each header name once", detail);
  }
  const int type = static_cast<int>(options.response_type);
  check(type >= 1 && type <= 3, "the response type is 1, 2 or 3", detail);
  check_duration(options.timeout, member(given, "timeout"), detail);
  if (options.body) {
    if (const auto* form = std::get_if<FormBody>(&*options.body)) form_round_trip(form->fields);
  }
  query_keeps_target(options);
}

void message(std::string_view rest) {
  const auto json = parse_json_limited(rest);
  if (!json) return;
  const std::string detail = json->dump(-1, ' ', false, Json::error_handler_t::replace);
  HttpMessage decoded;
  try {
    decoded = decode_http_message(*json);
  } catch (const bridge::DecodeError& e) {
    check(*e.what() != '\0', "decoder texts are not empty", detail);
    return;
  } catch (const std::exception& e) {
    violated("the decoder fails only with decoder texts", std::string(e.what()) + " <- " + detail);
  }
  if (const auto* create = std::get_if<CreateClient>(&decoded)) {
    const Json* options = member(*json, "options");
    check_duration(create->options.connect_timeout, options ? member(*options, "connectTimeout") : nullptr, detail);
  } else if (const auto* request = std::get_if<HttpRequestCall>(&decoded)) {
    request_rules(request->options, json->at("options"), detail);
  }
}

// ---- Scope ----------------------------------------------------------------------------------

// `*` any run, `?` any one byte, by dynamic programming over (pattern, text) prefixes.
bool reference_glob(std::string_view p, std::string_view t) {
  std::vector<char> row(t.size() + 1, 0), next(t.size() + 1, 0);
  row[0] = 1;
  for (char c : p) {
    std::fill(next.begin(), next.end(), 0);
    if (c == '*') {
      char any = 0;
      for (std::size_t j = 0; j <= t.size(); ++j) next[j] = any = static_cast<char>(any | row[j]);
    } else {
      for (std::size_t j = 1; j <= t.size(); ++j) next[j] = row[j - 1] && (c == '?' || c == t[j - 1]);
    }
    row.swap(next);
  }
  return row[t.size()] != 0;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A pattern host "*D*" admits D and its sub-domains: the host itself, or the host after one of
// its dots, matches D. Without the leading `*` only the host itself; trailing `*`s are the port.
bool reference_host(std::string pattern, std::string_view host) {
  const bool subdomains = !pattern.empty() && pattern.front() == '*';
  pattern.erase(0, std::min(pattern.find_first_not_of('*'), pattern.size()));
  while (!pattern.empty() && pattern.back() == '*') pattern.pop_back();
  if (subdomains && !pattern.empty() && pattern.front() == '.') pattern.erase(0, 1);
  if (pattern.empty()) return subdomains;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if ((i == 0 || (subdomains && host[i - 1] == '.')) && reference_glob(pattern, host.substr(i))) return true;
  }
  return false;
}

void scope(std::string_view rest) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= rest.size() && lines.size() < 9;) {
    const auto end = std::min(rest.find('\n', start), rest.size());
    lines.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  const std::string url = lines.back();
  lines.pop_back();
  const std::string detail(rest);

  for (const auto& pattern : lines) {
    if (pattern.size() * url.size() <= 1'000'000) {
      check(glob_match(pattern, url) == reference_glob(pattern, url), "the wildcard matcher agrees with the rules",
            pattern + " ~ " + url);
    }
  }

  const HttpScope http_scope(lines);
  const bool allowed = http_scope.allows(url);
  const auto parsed = parse_url(url);
  if (!parsed || parsed->host.empty()) {
    check(!allowed, "a URL without a host is never admitted", detail);
    return;
  }
  // What follows the host and port, from the parts.
  std::string after = parsed->path;
  if (parsed->query) after += "?" + *parsed->query;
  if (parsed->fragment) after += "#" + *parsed->fragment;
  bool expected = false;
  for (const auto& pattern : lines) {
    const std::size_t sep = pattern.find("://");
    if (sep == std::string::npos) continue;
    const std::size_t slash = pattern.find('/', sep + 3);
    const std::string host = lower(pattern.substr(sep + 3, slash == std::string::npos ? std::string::npos : slash - sep - 3));
    const std::string path = slash == std::string::npos ? "/" : pattern.substr(slash);
    if (reference_glob(lower(pattern.substr(0, sep)), parsed->scheme) && reference_host(host, parsed->host) &&
        reference_glob("*" + path, after)) {
      expected = true;
    }
  }
  check(allowed == expected, "a URL is admitted exactly when a pattern admits its parts", detail);
  check(http_scope.allows(parsed->text) == allowed, "the normalised URL gets the same verdict", detail);
}

// ---- Response bodies ------------------------------------------------------------------------

void response_body(std::string_view rest) {
  std::string out = "x";
  std::string error;
  const bool compacted = append_compact_json(out, rest, &error);
  const auto reference = parse_json_limited(rest, 1000);
  if (!compacted) {
    check(out == "x", "a refused body leaves the output as it was", rest);
    check(!error.empty(), "a refused body has a text", rest);
  } else {
    check(reference.has_value(), "only JSON is compacted", rest);
    const auto back = parse_json_limited(std::string_view(out).substr(1), 1000);
    check(back.has_value() && *back == *reference, "a compacted body is the same value", out);
  }
  if (!reference) check(!compacted, "what is not JSON is refused", rest);

  const auto utf8 = utf8_error_text(rest);
  check(utf8.empty() == is_valid_utf8(rest), "UTF-8 errors exactly for ill-formed text", rest);
  if (!utf8.empty()) {
    const auto at = utf8.rfind("from index ");
    check(at != std::string::npos, "a UTF-8 error names its index", utf8);
    const auto index = std::stoull(utf8.substr(at + 11));
    check(index < rest.size(), "a UTF-8 error's index lies inside the bytes", utf8);
  }
}

constexpr Part kParts[] = {{'m', message}, {'s', scope}, {'j', response_body}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_part(kParts, data, size);
  return 0;
}
