// The Http module's pure rules: the URL scope, form bodies and the answer's JSON text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "modules/http/form_body.h"
#include "modules/http/http_scope.h"
#include "modules/http/response_data.h"

namespace wenk::modules::http {
namespace {

using Json = nlohmann::json;

// The pattern must cover the whole text, so `a*c` fails on "abcd", where the "d" is left over. `*`
// may stand for nothing, `?` takes exactly one character, and letters compare with their case. The
// last row has many `*` and a text without a "b": a matcher that tried each way of sharing the
// text among the stars would take far too long to say no.
TEST(HttpScope, GlobMatching) {
  const struct {
    std::string pattern, text;
    bool match;
  } cases[] = {
      {"*", "", true},          {"*", "abc", true},       {"a*c", "abbbc", true},  {"a*c", "abcd", false},
      {"*b*", "abc", true},     {"*b*", "ac", false},     {"a?c", "abc", true},    {"a?c", "ac", false},
      {"A", "a", false},        {"**x", "yyx", true},     {"*ab", "aab", true},    {"", "", true},
      {"", "a", false},         {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(HttpScope, HostIsTheDomainOrASubDomainAndTheUrlMustEndInASlash) {
  // The scheme is part of each pattern, so the first domain is open over http and https and the
  // second over https alone.
  const HttpScope scope({"http://*wenk-one.example*/", "https://*wenk-one.example*/", "https://*wenk-two.example*/"});
  const struct {
    std::string url;
    bool allowed;
  } cases[] = {
      {"http://app.wenk-one.example/", true},
      {"https://wenk-one.example/", true},
      {"http://app.wenk-one.example:8080/", true},
      {"http://app.wenk-one.example/a/b/", true},
      {"http://user:pw@app.wenk-one.example/", true},
      {"https://app.wenk-two.example/", true},
      {"http://APP.Wenk-One.Example/", true},  // URLs arrive normalised: host in lower case
      {"http://app.wenk-two.example/", false},  // that domain only over https
      {"ftp://app.wenk-one.example/", false},
      {"http://app.wenk-one.example/file.txt", false},
      {"http://app.wenk-one.example/?q=1", false},
      {"http://app.wenk-one.example", true},  // normalised first: the root path
      // Look-alikes that a glob over the whole URL text would admit.
      {"http://127.0.0.1:6379/wenk-one.example/", false},
      {"http://evil.test/?q=wenk-one.example/", false},
      {"http://wenk-one.example@127.0.0.1/", false},
      {"http://evil.test/#wenk-one.example/", false},
      {"http://evil.test:80@wenk-one.example.evil.test/x", false},
      // Hosts that merely contain the domain.
      {"http://wenk-one.example.evil.test/", false},
      {"http://evilwenk-one.example/", false},
      {"http://app.evilwenk-one.example/", false},
      {"http://wenk-one.examplex/", false},
      {"http://a.b.wenk-one.example/", true},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.url), c.allowed) << c.url;
  EXPECT_TRUE(HttpScope({"http://*"}).allows("http://a.example/")) << "a pattern without a path has the root path";
  // The port is not held against the pattern, even where the pattern has no `*` after the host.
  EXPECT_TRUE(HttpScope({"http://a.example/"}).allows("http://a.example:81/"));
  EXPECT_FALSE(HttpScope({"http://a.example/"}).allows("http://b.a.example/")) << "no `*`: that host alone";
  // A leading `*.` also admits the domain itself, so the dot need not be present in the host.
  EXPECT_TRUE(HttpScope({"http://*.a.example*/"}).allows("http://a.example/"));
  // `?` works in a host as it does in a plain glob: here it stands for the "b".
  EXPECT_TRUE(HttpScope({"http://*.?.example/"}).allows("http://x.b.example/"));
  // An empty scope admits nothing; it does not mean "no limits".
  EXPECT_FALSE(HttpScope({}).allows("http://a.example/"));
}

// Text is percent-encoded with a space as `+`, while bytes and files first become a JSON array of
// numbers that is then encoded as text. "hi" is the bytes 104 and 105, so `[104,105]` is sent as
// `%5B104%2C105%5D`. Fields keep the order they were given in.
TEST(FormBody, FieldsAreUrlEncodedAndFilesAreByteArrays) {
  const FormFields fields = {
      {"name", std::string("a b&c=d ü")},
      {"bytes", FileBytes{"hi"}},
      {"file", FilePath{"/x/y.bin"}},
      {"empty", FileBytes{""}},
  };
  // Records what the encoder asks for, to show that the file field is read once and that the two
  // byte fields cause no read.
  std::vector<std::string> read;
  auto body = encode_form(fields, [&](const std::string& path) -> Result<std::string> {
    read.push_back(path);
    // The length is needed because the content starts with a zero byte; without it the string
    // would be empty and the field would come out as `[]`.
    return std::string("\0\xFF", 2);
  });
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "name=a+b%26c%3Dd+%C3%BC&bytes=%5B104%2C105%5D&file=%5B0%2C255%5D&empty=%5B%5D");
  EXPECT_EQ(read, std::vector<std::string>{"/x/y.bin"});

  // One unreadable file fails the whole form, and the reader's error text is passed on unchanged.
  auto failed = encode_form({{"f", FilePath{"/gone"}}},
                            [](const std::string&) -> Result<std::string> { return fail("No such file (os error 2)"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "No such file (os error 2)");

  std::string plain = "x";
  // Appends to what the string already holds. Bytes from 0x80 up must be written as unsigned
  // values: 0x80 is 128, not -128.
  append_byte_array(plain, std::string("\x00\x01\x7F\x80\xFF", 5));
  EXPECT_EQ(plain, "x[0,1,127,128,255]");
}

TEST(ResponseData, JsonBodiesAreRewrittenCompactly) {
  const struct {
    std::string body;
    std::string compact;
  } cases[] = {
      {" { \"a\" : [ 1 , 2.50, -0, 1e300, 123456789012345678901234567890 ] ,\n\"b\":{}} ",
       R"({"a":[1,2.50,0,1e300,123456789012345678901234567890],"b":{}})"},
      {R"("line\nbreak \u0001 \u2028 \"q\" \/")", "\"line\\nbreak \\u0001 \xE2\x80\xA8 \\\"q\\\" /\""},
      {"[[],[[]],{}]", "[[],[[]],{}]"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    std::string out = "prefix:";
    std::string error;
    ASSERT_TRUE(append_compact_json(out, c.body, &error)) << c.body << ": " << error;
    EXPECT_EQ(out, "prefix:" + c.compact);
    // Cuts off the seven characters of "prefix:" and checks that the rewriting has not changed the
    // value.
    EXPECT_EQ(Json::parse(out.substr(7)), Json::parse(c.body));
  }

  const struct {
    std::string body;
    std::string error_start;
  } broken[] = {
      {"", "parse error at line 1, column 1: syntax error while parsing value"},
      {"{\"a\":1,}", "parse error at line 1, column 8: syntax error while parsing object key"},
      {"[1] x", "parse error at line 1, column 5: syntax error while parsing value"},
      {"\"\xFF\"", "parse error at line 1, column 2: syntax error while parsing value - invalid string: ill-formed"},
      {std::string(200, '['), "recursion limit exceeded"},
      {"[1e400]", "number overflow parsing '1e400'"},
  };
  for (const auto& b : broken) {
    std::string out = "kept";
    std::string error;
    EXPECT_FALSE(append_compact_json(out, b.body, &error)) << b.body;
    // On failure the output must be as it was before the call, with no half-written value left
    // behind the existing text.
    EXPECT_EQ(out, "kept");
    // `rfind` with position 0 looks for a match at the very start, so this is a "starts with"
    // test.
    EXPECT_EQ(error.rfind(b.error_start, 0), 0u) << error;
  }
  std::string out;
  std::string error;
  // A depth of 126 is still accepted, while the 200 open brackets above are refused for their
  // depth before the missing ends matter.
  EXPECT_TRUE(append_compact_json(out, std::string(126, '[') + std::string(126, ']'), &error)) << error;
}

HttpResponse sample_response(std::string body, HttpHeaders headers) {
  HttpResponse r;
  r.status = 201;
  r.url = "http://a.example/x/";
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

TEST(ResponseData, HeadersAndDataPerResponseType) {
  const HttpResponse response = sample_response(
      "caf\xE9 \"x\"", {{"Content-Type", "text/plain; charset=ISO-8859-1"}, {"X-Twice", "one"}, {"x-twice", "two"}});

  auto text = response_data_text(response, ResponseType::Text);
  ASSERT_TRUE(text) << text.error().text;
  const Json data = Json::parse(*text);
  EXPECT_EQ(data["url"], "http://a.example/x/");
  EXPECT_EQ(data["status"], 201);
  // Header names come out in lower case. For a repeated name `headers` holds the last value, and
  // `rawHeaders` holds all the values in the order received.
  EXPECT_EQ(data["headers"], (Json{{"content-type", "text/plain; charset=ISO-8859-1"}, {"x-twice", "two"}}));
  EXPECT_EQ(data["rawHeaders"], (Json{{"content-type", {"text/plain; charset=ISO-8859-1"}}, {"x-twice", {"one", "two"}}}));
  // The charset in the content type decides how text is decoded: the byte E9 is "é" in ISO-8859-1
  // and becomes the UTF-8 pair C3 A9.
  EXPECT_EQ(data["data"], "caf\xC3\xA9 \"x\"");

  auto binary = response_data_text(response, ResponseType::Binary);
  ASSERT_TRUE(binary);
  // Binary ignores the charset and gives the bytes as received, so E9 is 233 here. This answer is
  // turned into plain JSON through `AnswerText` before it is parsed, unlike the text and JSON
  // answers.
  EXPECT_EQ(Json::parse(bridge::AnswerText(*binary).plain_json())["data"], (Json{99, 97, 102, 233, 32, 34, 120, 34}));

  auto json = response_data_text(sample_response(R"({"n": [1, 2]})", {}), ResponseType::Json);
  ASSERT_TRUE(json);
  // A JSON body is placed in the answer as a value, not as a string holding JSON.
  EXPECT_EQ(Json::parse(*json)["data"], (Json{{"n", {1, 2}}}));
  EXPECT_EQ(Json::parse(*json)["headers"], Json::object());

  auto not_json = response_data_text(response, ResponseType::Json);
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().text.rfind("Network Error: error decoding response body for url (http://a.example/x/): "
                                        "parse error at line 1, column 1",
                                        0),
            0u)
      << not_json.error().text;

  // A JSON body with a byte that is not UTF-8 deep inside a string fails as a body that does not
  // parse, in the network-error form, not with the serialiser's words.
  auto bad_byte = response_data_text(sample_response("{\"padding\":\"" + std::string(180, 'p') + "\xFF\"}", {}),
                                     ResponseType::Json);
  ASSERT_FALSE(bad_byte);
  EXPECT_EQ(bad_byte.error().text.rfind("Network Error: error decoding response body for url (http://a.example/x/): "
                                        "parse error at line 1, column ",
                                        0),
            0u)
      << bad_byte.error().text;

  auto bad_header = response_data_text(sample_response("", {{"X-Name", "caf\xE9!"}}), ResponseType::Text);
  ASSERT_FALSE(bad_header);
  // Header values must be UTF-8 whatever the body is. The three bytes of "caf" are valid, so the
  // error names index 3, and the whole answer fails although the body is empty.
  EXPECT_EQ(bad_header.error().text, "invalid utf-8 sequence of 1 bytes from index 3");

  auto empty = response_data_text(sample_response("", {}), ResponseType::Binary);
  ASSERT_TRUE(empty);
  // An empty body gives an empty array, not null.
  EXPECT_EQ(Json::parse(bridge::AnswerText(*empty).plain_json())["data"], Json::array());
}

}  // namespace
}  // namespace wenk::modules::http
