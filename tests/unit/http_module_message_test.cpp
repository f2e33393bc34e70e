// Decoding of the Http module's messages: the decoder texts pages see, and what valid
// messages become.
#include <gtest/gtest.h>

#include "bridge/router.h"
#include "modules/http/http_message.h"
#include "support/decode_error.h"

namespace wenk::modules::http {
namespace {

using Json = nlohmann::json;

std::string decode_error(const std::string& text) {
  return testing_support::decode_error_of(decode_http_message, Json::parse(text));
}

// A request message with `options` members added to a valid GET.
std::string request_with(const std::string& members) {
  return R"({"cmd":"httpRequest","client":1,"options":{"method":"GET","url":"http://a.example/")" +
         (members.empty() ? "" : "," + members) + "}}";
}

RequestOptions request_options(const std::string& members) {
  return std::get<HttpRequestCall>(decode_http_message(Json::parse(request_with(members)))).options;
}

TEST(HttpMessage, RefusalsReadAsTheDecoderWordsThem) {
  const std::string untagged_duration = "data did not match any variant of untagged enum VaroDuration";
  const std::string untagged_part = "data did not match any variant of untagged enum FormPart";
  const struct {
    std::string message;
    std::string text;
  } cases[] = {
      {R"({})", "missing field `cmd`"},
      {R"({"cmd":"fetch"})", "unknown variant `fetch`, expected one of `createClient`, `dropClient`, `httpRequest`"},
      {R"("createClient")", "invalid type: string \"createClient\", expected internally tagged enum HttpApi"},
      {R"({"cmd":"dropClient"})", "missing field `client`"},
      {R"({"cmd":"dropClient","client":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"dropClient","client":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"cmd":"httpRequest","client":1})", "missing field `options`"},
      {R"({"cmd":"httpRequest","client":1,"options":{"url":"http://a.example/"}})", "missing field `method`"},
      {R"({"cmd":"httpRequest","client":1,"options":{"method":"GET"}})", "missing field `url`"},
      {R"({"cmd":"httpRequest","client":1,"options":{"method":"GET","url":"a/b"}})",
       "invalid value: string \"a/b\", expected an absolute URL"},
      {R"({"cmd":"createClient","options":{"maxRedirections":-1}})", "invalid value: integer `-1`, expected usize"},
      {R"({"cmd":"createClient","options":{"connectTimeout":"5"}})", untagged_duration},
      {R"({"cmd":"createClient","options":[]})", "invalid type: sequence, expected struct ClientBuilder"},
      {request_with(R"("timeout":-1)"), untagged_duration},
      {request_with(R"("timeout":1.5)"), untagged_duration},
      {request_with(R"("timeout":[1,0])"), untagged_duration},
      {request_with(R"("timeout":{"secs":1})"), untagged_duration},
      {request_with(R"("timeout":{"secs":1,"nanos":4294967296})"), untagged_duration},
      {request_with(R"("timeout":{"secs":1,"nanos":0,"more":0})"), untagged_duration},
      {request_with(R"("headers":{"bad name":"x"})"), "invalid header `bad name` `x`"},
      {request_with(R"("headers":{"x-a":"1\r\nx-b: 2"})"), "invalid header `x-a` `1\r\nx-b: 2`"},
      {request_with(R"("headers":{"":"x"})"), "invalid header `` `x`"},
      // Framing and connection headers are the client's own: one from a page could split the
      // request in two on its way.
      {request_with(R"("headers":{"Content-Length":"0"})"),
       "invalid header `Content-Length` `0`: the HTTP client sets this header itself"},
      {request_with(R"("headers":{"transfer-encoding":"chunked"})"),
       "invalid header `transfer-encoding` `chunked`: the HTTP client sets this header itself"},
      {request_with(R"("headers":{"Proxy-Foo":"1"})"), "invalid header `Proxy-Foo` `1`: the HTTP client sets this header itself"},
      {request_with(R"("headers":{"TE":"trailers"})"), "invalid header `TE` `trailers`: the HTTP client sets this header itself"},
      {request_with(R"("headers":{"x-a":5})"), "invalid type: integer `5`, expected a string"},
      {request_with(R"("query":{"a":true})"), "invalid type: boolean `true`, expected a string"},
      {request_with(R"("responseType":4)"), "invalid value: 4, expected one of: 1, 2, 3"},
      {request_with(R"("responseType":0)"), "invalid value: 0, expected one of: 1, 2, 3"},
      {request_with(R"("responseType":"Text")"), "invalid type: string \"Text\", expected u16"},
      {request_with(R"("body":{"type":"Xml","payload":""})"),
       "unknown variant `Xml`, expected one of `Json`, `Text`, `Bytes`, `Form`"},
      {request_with(R"("body":{"type":"Text"})"), "missing field `payload`"},
      {request_with(R"("body":{"type":"Text","payload":1})"), "invalid type: integer `1`, expected a string"},
      {request_with(R"("body":{"type":"Bytes","payload":[1,256]})"), "invalid value: integer `256`, expected u8"},
      {request_with(R"("body":{"type":"Form","payload":{"a":[104,105]}})"), untagged_part},
      {request_with(R"("body":{"type":"Form","payload":{"a":{"file":5}}})"), untagged_part},
      {request_with(R"("body":{"type":"Form","payload":{"a":{"file":[300]}}})"), untagged_part},
      {request_with(R"("body":{"type":"Form","payload":{"a":{"mime":"text/plain"}}})"), untagged_part},
      {request_with(R"("body":{"type":"Form","payload":{"a":{"file":"/x","mime":1}}})"), untagged_part},
      {request_with(R"("body":{"type":"Form","payload":{"a":null}})"), untagged_part},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.message), c.text) << c.message;
}

TEST(HttpMessage, ClientOptionsAndDurations) {
  auto options_of = [](const std::string& text) {
    return std::get<CreateClient>(decode_http_message(Json::parse(text))).options;
  };
  const ClientOptions none = options_of(R"({"cmd":"createClient"})");
  EXPECT_FALSE(none.max_redirections);
  EXPECT_FALSE(none.connect_timeout);
  EXPECT_FALSE(options_of(R"({"cmd":"createClient","options":null})").max_redirections);

  const ClientOptions set =
      options_of(R"({"cmd":"createClient","options":{"maxRedirections":0,"connectTimeout":3,"other":1}})");
  EXPECT_EQ(set.max_redirections, 0u);
  EXPECT_EQ(set.connect_timeout, Duration(3000));

  const struct {
    std::string timeout;
    Duration expected;
  } durations[] = {
      {"0", Duration(0)},
      {R"({"secs":2,"nanos":500000000})", Duration(2500)},
      {R"({"secs":0,"nanos":1})", Duration(1)},  // rounded up, never "no limit"
      {R"({"secs":0,"nanos":1500000000})", Duration(1500)},
  };
  for (const auto& d : durations) {
    EXPECT_EQ(request_options("\"timeout\":" + d.timeout).timeout, d.expected) << d.timeout;
  }
  // Absurd limits are capped instead of overflowing.
  EXPECT_GT(request_options(R"("timeout":18446744073709551615)").timeout, Duration(1000LL * 3600 * 24 * 365));
}

TEST(HttpMessage, RequestOptions) {
  const RequestOptions plain = request_options("");
  EXPECT_EQ(plain.method, "GET");
  EXPECT_EQ(plain.url, "http://a.example/");
  EXPECT_EQ(plain.response_type, ResponseType::Json);
  EXPECT_FALSE(plain.body);
  EXPECT_FALSE(plain.timeout);

  const RequestOptions full = request_options(
      R"("query":{"q":"a b"},"headers":{"X-One":"1","x-one":"2","Accept":""},"responseType":3,"timeout":null,)"
      R"("body":{"type":"Form","payload":{"t":"text","p":{"file":"/tmp/x"},"b":{"file":[104,105],"mime":null}}})");
  EXPECT_EQ(full.response_type, ResponseType::Binary);
  EXPECT_EQ(full.query, (std::vector<std::pair<std::string, std::string>>{{"q", "a b"}}));
  // Header names are matched without case; the later spelling wins.
  EXPECT_EQ(full.headers, (std::vector<std::pair<std::string, std::string>>{{"accept", ""}, {"x-one", "2"}}));
  const auto& fields = std::get<FormBody>(*full.body).fields;
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(std::get<FileBytes>(fields[0].second).bytes, "hi");  // "b"
  EXPECT_EQ(std::get<FilePath>(fields[1].second).path, "/tmp/x");
  EXPECT_EQ(std::get<std::string>(fields[2].second), "text");

  EXPECT_EQ(std::get<JsonBody>(*request_options(R"("body":{"type":"Json","payload":null})").body).value, Json());
  EXPECT_EQ(std::get<BytesBody>(*request_options(R"("body":{"type":"Bytes","payload":[0,255]})").body).bytes,
            std::string("\0\xFF", 2));
  EXPECT_EQ(request_options(R"("responseType":null)").response_type, ResponseType::Json);
}

// Large byte arrays reach the decoder packed where the body's bytes are; nowhere else, so a
// Json or Text body never sees a packed value.
TEST(HttpMessage, BodyBytesMayArrivePacked) {
  const auto body = [](const std::string& type, const Json& payload) {
    return Json::parse(request_with(R"("body":{"type":")" + type + R"(","payload":)" + payload.dump() + "}"));
  };
  const Json form = {{"a", {{"file", {1, 2}}}}, {"a/b", {{"file", {3}}}}};
  const struct {
    Json message;
    const char* where;
    bool packed;
  } cases[] = {
      {body("Bytes", {1, 2}), "/options/body/payload", true},
      {body("Json", {1, 2}), "/options/body/payload", false},
      {body("Text", "x"), "/options/body/payload", false},
      {body("Bytes", {1, 2}), "/options/headers", false},
      {body("Form", form), "/options/body/payload/a/file", true},
      {body("Form", form), "/options/body/payload/a~1b/file", true},
      {body("Form", form), "/options/body/payload/a/file/x/file", false},
      {body("Form", form), "/options/body/payload", false},
      {Json::parse(request_with("")), "/options/body/payload", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(packed_body_bytes(c.message, Json::json_pointer(c.where)), c.packed) << c.message.dump() << " at " << c.where;
  }

  Json packed = body("Bytes", nullptr);
  packed["options"]["body"]["payload"] = Json::binary({0, 7, 255});
  auto options = std::get<HttpRequestCall>(decode_http_message(packed)).options;
  EXPECT_EQ(std::get<BytesBody>(*options.body).bytes, std::string("\0\7\xff", 3));
  Json packed_form = body("Form", {{"f", {{"file", nullptr}}}});
  packed_form["options"]["body"]["payload"]["f"]["file"] = Json::binary({104, 105});
  auto fields = std::get<FormBody>(*std::get<HttpRequestCall>(decode_http_message(packed_form)).options.body).fields;
  EXPECT_EQ(std::get<FileBytes>(fields.at(0).second).bytes, "hi");
}

}  // namespace
}  // namespace wenk::modules::http
