// Request URL → file name → table key.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "web/app_request.h"
#include "web/url_decode.h"

namespace wenk::web {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Several rows only hold in one order of steps. The query or fragment is cut, one trailing "/"
// goes, and an empty rest becomes index.html; what is left is decoded and only then loses its
// first character. So "/" gives index.html, while "//" shrinks to "/", is not empty at the test,
// and ends as "".
TEST(WebRequestPath, FileNameFromUrl) {
  const Pairs cases = {
      {"quelm://localhost", "index.html"},
      {"quelm://localhost/", "index.html"},
      {"quelm://localhost//", ""},  // one trailing "/" dropped, then the leading one
      {"quelm://localhost/?x", "index.html"},
      {"quelm://localhost/#x", "index.html"},
      {"quelm://localhost/main.js", "main.js"},
      {"quelm://localhost/a/b/", "a/b"},
      {"quelm://localhost/a?b/c#d", "a"},
      {"quelm://localhost/a#b?c", "a"},
      {"quelm://localhost/index%20copy.html", "index copy.html"},
      {"quelm://localhost/assets%5Cquelm.svg", "assets\\quelm.svg"},
      {"quelm://localhost/%41%4a%6a", "AJj"},
      {"quelm://localhost/%zz%4", "%zz%4"},
      {"quelm://localhost/%%41", "%A"},
      {"quelm://localhost/%C3%A9", "\xC3\xA9"},
      {"quelm://localhost/%FF", "\xEF\xBF\xBD"},                 // invalid byte → U+FFFD
      {"quelm://localhost/%E4%B8", "\xEF\xBF\xBD"},              // cut-short sequence
      {"quelm://localhost/%2F", "/"},  // decoded after the trailing "/" test
      {"quelm://localhostX/main.js", "/main.js"},                // first character dropped
      {"quelm://localhost%C3%A9main.js", "main.js"},             // a whole character, not a byte
      {"quelm://localhost%FFmain.js", "main.js"},
      {"QUELM://localhost/main.js", "index.html"},               // prefix compared exactly
      {"https://quelm.localhost/main.js", "index.html"},
      {"", "index.html"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(request_file_name(url), name) << url;
}

// The name is split at both kinds of slash, empty and "." segments are dropped, and the rest is
// joined with a "/" before each. "./a/./b/." thus leaves a and b, giving "/a/b", and a name with
// no segments gives "/". Segments of ".." are kept as text and climb nowhere; only an exact "." is
// dropped, so "..." and ".hidden" stay.
TEST(WebRequestPath, KeyFromFileName) {
  const Pairs cases = {
      {"index.html", "/index.html"},
      {"/main.js", "/main.js"},
      {"a//b/", "/a/b"},
      {"./a/./b/.", "/a/b"},
      {"a\\b\\\\c", "/a/b/c"},
      {"../a/..", "/../a/.."},
      {"...", "/..."},
      {".hidden", "/.hidden"},
      {"", "/"},
      {"/", "/"},
      {"index copy.html", "/index copy.html"},
      {"x.html/index.html", "/x.html/index.html"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(file_name_to_key(name), key) << name;
}

// Doubled separators collapse inside a name, as in "a//b/", but two at the start, in either slash
// or a mix, mark a share. Such names, and those opening with a letter and a colon, must give a key
// without the leading "/" that ordinary names get.
TEST(WebRequestPath, DriveAndSharePrefixesNeverFormARootedKey) {
  for (std::string name : {"C:", "C:/main.js", "c:main.js", "Z:\\index.html", "//server/share/x",
                           "\\\\server\\share\\index.html", "/\\x", "\\\\?\\C:\\x", "//main.js"}) {
    const auto key = file_name_to_key(name);
    // front() on an empty string is undefined, so this has to stop the test instead of letting it
    // run on.
    ASSERT_FALSE(key.empty()) << name;
    EXPECT_NE(key.front(), '/') << name << " → " << key;
  }
  EXPECT_EQ(file_name_to_key("C:/main.js").substr(0, 2), "C:");
  // A digit is no drive letter.
  EXPECT_EQ(file_name_to_key("1:/x"), "/1:/x");
}

// Decoding is one pass: a "%" without two hex digits after it is copied and the scan resumes at
// the very next character. In "%%%41%" the first two signs are copied, the third takes 41 as "A",
// and the last is copied.
TEST(WebRequestPath, PercentDecodeLeavesStrayPercentSigns) {
  const Pairs cases = {
      {"", ""}, {"%", "%"}, {"%4", "%4"}, {"%41", "A"}, {"a%2fb", "a/b"}, {"%g1", "%g1"},
      {"%00", std::string(1, '\0')}, {"100%", "100%"}, {"%%%41%", "%%A%"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
  // Here the invalid byte becomes U+FFFD, three bytes long. The literal is split because "\xBDa"
  // would read the "a" as one more hex digit.
  EXPECT_EQ(percent_decode_lossy("%FFa%C3%A9"), "\xEF\xBF\xBD" "a\xC3\xA9");
}

}  // namespace
}  // namespace wenk::web
