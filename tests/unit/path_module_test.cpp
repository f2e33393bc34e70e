// The Path module: message decoding, base directories, and the commands through the router.
#include <gtest/gtest.h>

#include "bridge/module_call.h"
#include "modules/path/path_module.h"
#include "support/decode_error.h"
#include "support/fake_platform.h"

namespace wenk::modules::path {
namespace {

using Json = nlohmann::json;
using testing::AnswerProbe;

// Only some folders are filled in. The desktop folder stays unset, which is why code 6 cannot be
// determined in ResolvesBaseDirectories. The identifier is the path element added below the
// config, data and cache folders for the application's own directories.
BaseDirs test_dirs() {
  BaseDirs dirs;
  dirs.identifier = "com.example.app";
  dirs.folders.home = "/home/u";
  dirs.folders.config = "/home/u/.config";
  dirs.folders.data = "/home/u/.local/share";
  dirs.folders.cache = "/home/u/.cache";
  dirs.folders.audio = "/home/u/Music";
  dirs.folders.temp = "/tmp";
  dirs.folders.resource = "/opt/wenk";
  return dirs;
}

// Runs the decoder alone, without base directories or a working directory, so the texts compared
// in DecodeTexts come from decoding and not from carrying out a command.
std::string decode_error(const Json& message) { return testing_support::decode_error_of(decode_path_message, message); }

// A directory number can fail at two stages. A value outside 0 to 65535, such as -1 or 65536, is
// reported as not being a u16. A value that fits but names no directory, such as 0 or 26, gets the
// list of accepted codes instead.
TEST(PathModule, DecodeTexts) {
  std::string codes;
  // Builds "1, 2, ..., 25", the accepted codes in the order the decoder lists them. A directory
  // code added to or removed from the decoder needs this bound changed too, as well as the 26 used
  // below as the first code past the end.
  for (int i = 1; i <= 25; ++i) codes += (i > 1 ? ", " : "") + std::to_string(i);
  const struct {
    Json message;
    std::string text;
  } cases[] = {
      {Json{{"cmd", "normalize"}}, "missing field `path`"},
      {Json{{"cmd", "join"}}, "missing field `paths`"},
      {Json{{"cmd", "join"}, {"paths", {"a", 1}}}, "invalid type: integer `1`, expected a string"},
      {Json{{"cmd", "join"}, {"paths", "a"}}, "invalid type: string \"a\", expected a sequence"},
      {Json{{"cmd", "basename"}, {"path", "a"}, {"ext", 5}}, "invalid type: integer `5`, expected a string"},
      {Json{{"cmd", "resolvePath"}, {"path", ""}, {"directory", 26}}, "invalid value: 26, expected one of: " + codes},
      {Json{{"cmd", "resolvePath"}, {"path", ""}, {"directory", 0}}, "invalid value: 0, expected one of: " + codes},
      {Json{{"cmd", "resolvePath"}, {"path", ""}, {"directory", 65536}}, "invalid value: integer `65536`, expected u16"},
      {Json{{"cmd", "resolvePath"}, {"path", ""}, {"directory", -1}}, "invalid value: integer `-1`, expected u16"},
      {Json{{"cmd", "resolvePath"}, {"path", ""}, {"directory", "Home"}},
       "invalid type: string \"Home\", expected u16"},
      {Json{{"cmd", "split"}},
       "unknown variant `split`, expected one of `resolvePath`, `resolve`, `normalize`, `join`, `dirname`, "
       "`extname`, `basename`, `isAbsolute`"},
      {Json{{"path", "a"}}, "missing field `cmd`"},
      {Json("normalize"), "invalid type: string \"normalize\", expected internally tagged enum PathApi"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.message), c.text) << c.message.dump();
}

// The answer of one message, as the page would get it.
Result<Json> run(const Json& message, const std::string& cwd = "/work") {
  // The working directory is an argument, so `resolve` gives the same result wherever the tests
  // are started: "a" then "../b" from /work passes through /work/a and ends at /work/b.
  return run_path_command(decode_path_message(message), test_dirs(), cwd);
}

// An application folder is the base folder, the identifier and then the path: code 21 with
// "x.json" gives /home/u/.config, com.example.app, x.json. An empty path still gets joined, which
// leaves a separator at the end. The resource folder, code 17, differs: ".." becomes `_up_` and a
// leading root becomes `_root_`, so the result stays below /opt/wenk where code 20 would let
// "/etc/x" replace the folder.
TEST(PathModule, ResolvesBaseDirectories) {
  const struct {
    int code;
    const char* path;
    const char* expected;  // nullptr: cannot be determined
  } cases[] = {
      {11, "", "/home/u/"},
      {22, "", "/home/u/.local/share/com.example.app/"},  // appDataDir ends with a separator
      {21, "x.json", "/home/u/.config/com.example.app/x.json"},
      {18, "", "/home/u/.config/com.example.app/"},
      {25, "", "/home/u/.local/share/com.example.app/logs/"},
      {19, "a", "/home/u/.local/share/com.example.app/logs/a"},
      {24, "", "/home/u/.cache/com.example.app/"},
      {1, "a/b", "/home/u/Music/a/b"},
      {20, "/etc/x", "/etc/x"},                       // an absolute path replaces the folder
      {17, "", "/opt/wenk/"},
      {17, "../x/./y", "/opt/wenk/_up_/x/y"},
      {17, "/etc/passwd", "/opt/wenk/_root_/etc/passwd"},
      {9, "", nullptr},
      {10, "", nullptr},
      {14, "", nullptr},
      {6, "", nullptr},                               // no desktop folder on this machine
  };
  for (const auto& c : cases) {
    const auto got = run(Json{{"cmd", "resolvePath"}, {"path", c.path}, {"directory", c.code}});
    if (c.expected) {
      EXPECT_EQ(got, Result<Json>(Json(c.expected))) << c.code << " " << c.path;
    } else {
      // The assertion ends the test here if a value came back, because the next line reads
      // error(), which is meaningful only for a failed result.
      ASSERT_FALSE(got.has_value()) << c.code;
      EXPECT_EQ(got.error().text, "Path Error: unable to determine base dir path");
    }
  }
  // Without a directory, whether the field is absent or null, the path comes back as written;
  // "a/../b" is not even normalized.
  EXPECT_EQ(run(Json{{"cmd", "resolvePath"}, {"path", "a/../b"}}), Result<Json>(Json("a/../b")));
  EXPECT_EQ(run(Json{{"cmd", "resolvePath"}, {"path", "a"}, {"directory", nullptr}}), Result<Json>(Json("a")));
}

// These commands use the host's path rules, and the expected values are those of a POSIX host:
// `C:\a` is a plain relative name here. "x.txt.txt" loses both copies of ".txt", and a null `ext`
// counts as none given. The leading dot of ".bashrc" starts the name and does not mark an
// extension.
TEST(PathModule, StringCommands) {
  EXPECT_EQ(run(Json{{"cmd", "resolve"}, {"paths", {"a", "../b"}}}), Result<Json>(Json("/work/b")));
  EXPECT_EQ(run(Json{{"cmd", "join"}, {"paths", {"a", "b/", "../c"}}}), Result<Json>(Json("a/c")));
  EXPECT_EQ(run(Json{{"cmd", "normalize"}, {"path", "a//b/"}}), Result<Json>(Json("a/b/")));
  EXPECT_EQ(run(Json{{"cmd", "dirname"}, {"path", "/a/b"}}), Result<Json>(Json("/a")));
  EXPECT_EQ(run(Json{{"cmd", "extname"}, {"path", "a.md"}}), Result<Json>(Json("md")));
  EXPECT_EQ(run(Json{{"cmd", "basename"}, {"path", "x.txt.txt"}, {"ext", ".txt"}}), Result<Json>(Json("x")));
  EXPECT_EQ(run(Json{{"cmd", "basename"}, {"path", "/a/x.txt"}, {"ext", nullptr}}), Result<Json>(Json("x.txt")));
  EXPECT_EQ(run(Json{{"cmd", "isAbsolute"}, {"path", "/a"}}), Result<Json>(Json(true)));
  EXPECT_EQ(run(Json{{"cmd", "isAbsolute"}, {"path", "C:\\a"}}), Result<Json>(Json(false)));
  EXPECT_EQ(run(Json{{"cmd", "extname"}, {"path", ".bashrc"}}).error().text,
            "Path Error: Couldn't get the extension of the file");
}

TEST(PathModule, AnswersThroughTheRouter) {
  bridge::Router router;
  register_path_module(router, test_dirs());
  const auto call = [&router](const Json& message) {
    AnswerProbe probe;
    // Decoding yields a task and answers nothing yet; the command's result reaches the probe when
    // the task is called with the probe's answer.
    auto task = bridge::decode_module_call(router, {}, Json{{"module", "Path"}, {"message", message}});
    task(probe.answer);
    return probe.script();
  };
  EXPECT_EQ(call(Json{{"cmd", "resolvePath"}, {"path", ""}, {"directory", 11}}), AnswerProbe::ok("/home/u/"));
  EXPECT_EQ(call(Json{{"cmd", "resolvePath"}, {"path", ""}, {"directory", 9}}),
            AnswerProbe::failed("Path Error: unable to determine base dir path"));
  EXPECT_EQ(call(Json{{"cmd", "dirname"}, {"path", "/"}}),
            AnswerProbe::failed("Path Error: Couldn't get the parent directory"));
  // `resolve` starts from the process's working directory.
  const auto here = std::filesystem::current_path().string();
  // At the root the working directory already ends in a separator, so appending "/x" to it would
  // expect "//x".
  EXPECT_EQ(call(Json{{"cmd", "resolve"}, {"paths", {"x"}}}), AnswerProbe::ok(here == "/" ? "/x" : here + "/x"));
}

}  // namespace
}  // namespace wenk::modules::path
