// The Fs module against temporary folders: decoding, scope checks, each command's work and
// failure texts, and the answers through the router.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "bridge/byte_text.h"
#include "bridge/module_call.h"
#include "modules/fs/fs_commands.h"
#include "modules/fs/fs_module.h"
#include "support/decode_error.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace wenk::modules::fs {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;
using testing::AnswerProbe;
using testing_support::TempFolder;

std::string decode_error(const Json& message) { return testing_support::decode_error_of(decode_fs_message, message); }

TEST(FsModule, DecodeTexts) {
  const std::string traverse = "cannot traverse directory, rewrite the path without the use of `../`";
  // A .. component is refused wherever it stands: first, in the middle, last or alone, in either
  // path of a rename, and also when a base directory is given. Among the numbers, 256 is one past
  // the largest byte and 26 one past the last base directory, while 1.5 already fails as a type.
  const struct {
    Json message;
    std::string text;
  } cases[] = {
      {Json{{"cmd", "readFile"}}, "missing field `path`"},
      {Json{{"cmd", "readFile"}, {"path", 5}}, "invalid type: integer `5`, expected path string"},
      {Json{{"cmd", "readFile"}, {"path", "../x"}}, traverse},
      {Json{{"cmd", "readTextFile"}, {"path", "/a/b/../c"}}, traverse},
      {Json{{"cmd", "exists"}, {"path", ".."}}, traverse},
      {Json{{"cmd", "readFile"}, {"path", "../x"}, {"options", {{"dir", 11}}}}, traverse},
      {Json{{"cmd", "renameFile"}, {"oldPath", "a"}, {"newPath", "b/.."}}, traverse},
      {Json{{"cmd", "copyFile"}, {"source", "a"}}, "missing field `destination`"},
      {Json{{"cmd", "renameFile"}, {"oldPath", "a"}}, "missing field `newPath`"},
      {Json{{"cmd", "writeFile"}, {"path", "a"}}, "missing field `contents`"},
      {Json{{"cmd", "writeFile"}, {"path", "a"}, {"contents", {1, 256}}}, "invalid value: integer `256`, expected u8"},
      {Json{{"cmd", "writeFile"}, {"path", "a"}, {"contents", "text"}},
       "invalid type: string \"text\", expected a sequence"},
      {Json{{"cmd", "readFile"}, {"path", "a"}, {"options", "x"}},
       "invalid type: string \"x\", expected struct FileOperationOptions"},
      {Json{{"cmd", "readDir"}, {"path", "a"}, {"options", {{"recursive", "yes"}}}},
       "invalid type: string \"yes\", expected a boolean"},
      {Json{{"cmd", "readFile"}, {"path", "a"}, {"options", {{"dir", 26}}}},
       "invalid value: 26, expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "
       "21, 22, 23, 24, 25"},
      {Json{{"cmd", "readFile"}, {"path", "a"}, {"options", {{"dir", 1.5}}}},
       "invalid type: floating point `1.5`, expected u16"},
      {Json{{"cmd", "open"}, {"path", "a"}},
       "unknown variant `open`, expected one of `readFile`, `readTextFile`, `writeFile`, `readDir`, `copyFile`, "
       "`createDir`, `removeDir`, `removeFile`, `renameFile`, `exists`"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.message), c.text) << c.message.dump();

  // Names that only look like a parent are names; options may be absent or null.
  const auto m = decode_fs_message(Json{{"cmd", "readDir"}, {"path", "a/..b/c.."}, {"options", nullptr}});
  // Components are compared as a whole with "..", so ..b and c.. pass although they contain two
  // dots.
  EXPECT_EQ(m.path, "a/..b/c..");
  EXPECT_FALSE(m.recursive);
  const auto w = decode_fs_message(
      Json{{"cmd", "writeFile"}, {"path", "a"}, {"contents", {0, 255}}, {"options", {{"dir", 11}, {"x", 1}}}});
  // The length is given because the content starts with a zero byte, at which a plain C string
  // would end. Each array number becomes one raw byte.
  EXPECT_EQ(w.contents, std::string("\x00\xFF", 2));
  // Number 11 selects Home, and the unknown option x is ignored instead of being refused.
  EXPECT_EQ(w.dir, BaseDirectory::Home);
}

// Runs decoded messages straight through run_fs_command, without a router. The scope starts
// without grants, so each test first allows the folders or files it needs, and a grant counts from
// the next call on.
class FsCommands : public ::testing::Test {
 protected:
  FsCommands() {
    dirs.identifier = "com.example.app";
    // Home points into the temporary folder, so messages with a base directory never touch the
    // real home of the user running the tests.
    dirs.folders.home = tmp / "home";
    stdfs::create_directories(tmp / "home");
  }

  // Runs one message; the JSON answer, or the failure text prefixed with "!".
  Json run(Json message) {
    // The decoder's result is used unchecked, so run() is meant for messages that decode; the "!"
    // texts come from the command itself.
    const FsMessage m = decode_fs_message(message);
    auto result = run_fs_command(m, {scope, dirs});
    if (!result) return "!" + result.error().text;
    // A command answers with raw bytes, ready JSON text or a JSON value. All three are brought to
    // Json so tests can compare them alike: the bytes 00 01 FF are written out as numbers and
    // parsed back to [0,1,255].
    if (auto* bytes = std::get_if<FileBytes>(&*result)) {
      std::string numbers;
      bridge::append_byte_numbers(numbers, bytes->bytes);
      return Json::parse(numbers);
    }
    if (auto* text = std::get_if<JsonText>(&*result)) return Json::parse(text->text);
    return std::get<Json>(*result);
  }
  Json call(const std::string& cmd, const stdfs::path& path, Json options = Json::object()) {
    return run(Json{{"cmd", cmd}, {"path", path.string()}, {"options", options}});
  }
  Json write(const stdfs::path& path, std::string_view text) {
    // Going through uint8_t keeps each number within 0 to 255. A char that is negative on this
    // platform, such as 0xFF, would otherwise turn into -1, which is no valid byte for the
    // decoder.
    return run(Json{{"cmd", "writeFile"}, {"path", path.string()}, {"contents", Json(std::vector<std::uint8_t>(text.begin(), text.end()))}});
  }
  static std::string content(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Returns a set because a directory iterator gives its entries in no fixed order.
  static std::set<std::string> names_in(const stdfs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }

  TempFolder tmp{"wenk-fs"};
  FsScope scope;
  BaseDirs dirs;
};

TEST_F(FsCommands, RefusedOutsideTheScopeAndWithUnknownBaseDirs) {
  const auto file = tmp.write("a.txt", "a");
  // Nothing is granted yet, so an existing file is refused; the missing one below gets the same
  // kind of answer, which does not reveal whether the file exists.
  EXPECT_EQ(call("readTextFile", file), Json("!path not allowed on the configured scope: " + file.string()));
  EXPECT_EQ(call("exists", tmp / "none"), Json("!path not allowed on the configured scope: " + (tmp / "none").string()));
  // The base directory is resolved before the scope is asked, so the failure names the directory
  // and not the scope.
  EXPECT_EQ(call("readFile", "a.txt", {{"dir", 9}}),
            Json("!path: a.txt, base dir: Some(Executable): Path Error: unable to determine base dir path"));
  // Relative to a base directory, the scope sees the joined path.
  EXPECT_EQ(call("exists", "x", {{"dir", 11}}),
            Json("!path not allowed on the configured scope: " + (tmp / "home/x").string()));
  // With false as the second argument the grant still covers entries directly inside the folder,
  // and home/x is one.
  scope.allow_directory(tmp / "home", false);
  tmp.write("home/x", "x");
  EXPECT_EQ(call("readTextFile", "x", {{"dir", 11}}), Json("x"));
}

TEST_F(FsCommands, ReadsWhatWasGranted) {
  const auto picked = tmp.write("d/picked.bin", std::string("\x00\x01\xFF", 3));
  const auto sibling = tmp.write("d/sibling.txt", "s");
  // C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte (those run from 80 to
  // BF), so the text is invalid after "ok ".
  tmp.write("d/bad.txt", "ok \xC3\x28");
  // Granting one file does not open its folder: the sibling stays refused until the directory
  // itself is allowed.
  scope.allow_file(picked);
  EXPECT_EQ(call("readFile", picked), Json::array({0, 1, 255}));
  EXPECT_EQ(call("readFile", sibling), Json("!path not allowed on the configured scope: " + sibling.string()));
  scope.allow_directory(tmp / "d", false);
  EXPECT_EQ(call("readTextFile", tmp / "d/bad.txt"),
            Json("!path: " + (tmp / "d/bad.txt").string() + ": stream did not contain valid UTF-8"));
  EXPECT_EQ(call("readTextFile", tmp / "d/none"),
            Json("!path: " + (tmp / "d/none").string() + ": No such file or directory (os error 2)"));
  // Opening a fifo for reading normally waits for a writer, and there is none here; a blocking
  // open would hang the test.
  ASSERT_EQ(::mkfifo((tmp / "d/fifo").c_str(), 0600), 0);
  EXPECT_EQ(call("readFile", tmp / "d/fifo"), Json("!path: " + (tmp / "d/fifo").string() + ": not a regular file"));
  // Inside the scope a missing file is a plain false. Only a path outside the scope turns exists
  // into a failure.
  EXPECT_EQ(call("exists", tmp / "d/none"), Json(false));
  EXPECT_EQ(call("exists", sibling), Json(true));
}

TEST_F(FsCommands, WritesReplaceTheFileWhole) {
  const auto dir = tmp.mkdir("w");
  scope.allow_directory(dir, true);
  const auto file = dir / "f.txt";
  EXPECT_EQ(write(file, "first"), Json(nullptr));
  ::chmod(file.c_str(), 0640);
  // The file exists now and has mode 0640, so this write takes the replacing path, where the first
  // one created the file.
  EXPECT_EQ(write(file, "second"), Json(nullptr));
  EXPECT_EQ(content(file), "second");
  EXPECT_EQ(stdfs::status(file).permissions(), stdfs::perms(0640));  // kept across the replacement
  EXPECT_EQ(names_in(dir), std::set<std::string>{"f.txt"});           // no temporary file left
  tmp.mkdir("w/sub");
  EXPECT_EQ(write(dir / "sub", "x"), Json("!path: " + (dir / "sub").string() + ": Is a directory (os error 21)"));
  // A missing parent folder is reported and not created. The list of names below shows that
  // neither failed write left anything behind.
  EXPECT_EQ(write(dir / "none/x", "x"),
            Json("!path: " + (dir / "none/x").string() + ": No such file or directory (os error 2)"));
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"f.txt", "sub"}));
}

TEST_F(FsCommands, NoWriteLandsOutsideThroughALink) {
  tmp.mkdir("outside");
  const auto dir = tmp.mkdir("w");
  // The link's target does not exist yet, so a check that only resolves existing files would miss
  // where the write would land.
  stdfs::create_symlink(tmp / "outside/new.txt", dir / "dangling");
  stdfs::create_directory_symlink(tmp / "outside", dir / "out");
  // The grant is recursive, so the refusals below can only come from where the links lead. The
  // error still names the path as it was asked for, not the target.
  scope.allow_directory(dir, true);
  EXPECT_EQ(write(dir / "dangling", "x"),
            Json("!path not allowed on the configured scope: " + (dir / "dangling").string()));
  EXPECT_EQ(write(dir / "out/new.txt", "x"),
            Json("!path not allowed on the configured scope: " + (dir / "out/new.txt").string()));
  EXPECT_TRUE(names_in(tmp / "outside").empty());
}

TEST_F(FsCommands, ListsDirectories) {
  const auto dir = tmp.mkdir("l");
  tmp.write("l/a.txt", "a");
  tmp.write("l/sub/b.txt", "b");
  tmp.write("outside/secret.txt", "s");
  stdfs::create_directory_symlink(dir, dir / "sub/loop");            // back up the tree
  stdfs::create_directory_symlink(tmp / "outside", dir / "out");     // out of the scope
  stdfs::create_symlink(tmp / "l/none", dir / "dangling");           // no metadata: left out
  scope.allow_directory(dir, true);

  // Indexes a listing by name, since the order of entries is not fixed. Names are unique within
  // one folder, so no entry is lost.
  auto by_name = [](const Json& entries) {
    std::map<std::string, Json> out;
    for (const auto& e : entries) out[e["name"].get<std::string>()] = e;
    return out;
  };
  const auto flat = by_name(call("readDir", dir));
  // Three of the four entries remain: a.txt, sub and out, without the dangling link. A file has no
  // children key, whereas a directory has one even when it is not descended into, and then it is
  // empty.
  ASSERT_EQ(flat.size(), 3u);
  EXPECT_EQ(flat.at("a.txt"), (Json{{"path", (dir / "a.txt").string()}, {"name", "a.txt"}}));
  EXPECT_EQ(flat.at("sub"), (Json{{"path", (dir / "sub").string()}, {"name", "sub"}, {"children", Json::array()}}));
  // On a const Json the [] operator requires the key to exist; it does not insert it as it would
  // on a mutable value.
  EXPECT_EQ(flat.at("out")["children"], Json::array());

  const auto deep = by_name(call("readDir", dir, {{"recursive", true}}));
  const auto sub = by_name(deep.at("sub")["children"]);
  // b.txt and loop. The link loop leads back to the folder being listed, so descending into it
  // would never end; it is shown as a directory without children.
  ASSERT_EQ(sub.size(), 2u);
  EXPECT_EQ(sub.at("b.txt")["path"], (dir / "sub/b.txt").string());
  EXPECT_EQ(sub.at("loop")["children"], Json::array());  // entered once only
  EXPECT_EQ(deep.at("out")["children"], Json::array());  // a link out is not descended

  // Adds a third level, so that a recursion that stopped after the first subfolder would be
  // noticed.
  tmp.write("l/sub/deeper/c.txt", "c");
  EXPECT_EQ(by_name(by_name(by_name(call("readDir", dir, {{"recursive", true}})).at("sub")["children"])
                        .at("deeper")["children"])
                .size(),
            1u);

  EXPECT_EQ(call("readDir", dir / "a.txt"),
            Json("!path: " + (dir / "a.txt").string() + ": Not a directory (os error 20)"));
}

TEST_F(FsCommands, CopiesButNeverOntoTheSameFile) {
  const auto dir = tmp.mkdir("c");
  const auto source = tmp.write("c/s.txt", "source");
  scope.allow_directory(dir, true);
  const auto copy = [&](const stdfs::path& from, const stdfs::path& to) {
    return run(Json{{"cmd", "copyFile"}, {"source", from.string()}, {"destination", to.string()}});
  };
  EXPECT_EQ(copy(source, dir / "d.txt"), Json(nullptr));
  EXPECT_EQ(content(dir / "d.txt"), "source");
  // Puts shorter, different content in the destination, so the second copy has to overwrite a file
  // instead of creating one.
  tmp.write("c/d.txt", "old");
  EXPECT_EQ(copy(source, dir / "d.txt"), Json(nullptr));
  EXPECT_EQ(content(dir / "d.txt"), "source");

  stdfs::create_hard_link(source, dir / "hard.txt");
  stdfs::create_symlink(source, dir / "soft.txt");
  // All four name the same file: its own path, a hard link, a symlink and another spelling of the
  // path. Comparing path strings would miss three of them, and emptying the destination before
  // copying would destroy the source.
  for (const auto& same : {source, dir / "hard.txt", dir / "soft.txt", dir / "./s.txt"}) {
    EXPECT_EQ(copy(source, same), Json("!source: " + source.string() + ", dest: " + same.string() +
                                       ": source and destination are the same file"));
  }
  EXPECT_EQ(content(source), "source");
  // The source is missing, so the copy must fail without creating x, which the final list of names
  // confirms.
  EXPECT_EQ(copy(dir / "none", dir / "x"),
            Json("!source: " + (dir / "none").string() + ", dest: " + (dir / "x").string() +
                 ": No such file or directory (os error 2)"));
  // The destination is checked against the scope too, and that refusal comes without the source
  // and dest prefix of a failed copy.
  EXPECT_EQ(copy(source, tmp / "x"), Json("!path not allowed on the configured scope: " + (tmp / "x").string()));
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"s.txt", "d.txt", "hard.txt", "soft.txt"}));
}

TEST_F(FsCommands, CreatesAndRemovesDirectories) {
  const auto dir = tmp.mkdir("m");
  scope.allow_directory(dir, true);
  EXPECT_EQ(call("createDir", dir / "a"), Json(nullptr));
  // An existing folder is an error only without recursive; the next call repeats the request with
  // it and succeeds. The words "(non recursive)" appear in the failure text only for the plain
  // form.
  EXPECT_EQ(call("createDir", dir / "a"),
            Json("!path: " + (dir / "a").string() + " (non recursive): File exists (os error 17)"));
  EXPECT_EQ(call("createDir", dir / "a", {{"recursive", true}}), Json(nullptr));
  EXPECT_EQ(call("createDir", dir / "x/y/z", {{"recursive", true}}), Json(nullptr));
  EXPECT_TRUE(stdfs::is_directory(dir / "x/y/z"));
  // The parent p does not exist, and without recursive it is not created, unlike x and y in the
  // call above.
  EXPECT_EQ(call("createDir", dir / "p/q"),
            Json("!path: " + (dir / "p/q").string() + " (non recursive): No such file or directory (os error 2)"));

  tmp.write("m/x/y/z/f.txt", "f");
  EXPECT_EQ(call("removeDir", dir / "x"),
            Json("!path: " + (dir / "x").string() + " (non recursive): Directory not empty (os error 39)"));
  EXPECT_EQ(call("removeDir", dir / "a"), Json(nullptr));
  EXPECT_FALSE(stdfs::exists(dir / "a"));

  // A link inside the tree goes as a link: what it points to stays.
  const auto kept = tmp.write("keep/k.txt", "k");
  stdfs::create_directory_symlink(tmp / "keep", dir / "x/y/link");
  EXPECT_EQ(call("removeDir", dir / "x", {{"recursive", true}}), Json(nullptr));
  EXPECT_FALSE(stdfs::exists(dir / "x"));
  EXPECT_EQ(content(kept), "k");
  const auto file = tmp.write("m/file.txt", "f");
  // Even with recursive a plain file is refused. std::filesystem::remove_all would have deleted
  // it, so the command needs a check of its own.
  EXPECT_EQ(call("removeDir", file, {{"recursive", true}}),
            Json("!path: " + file.string() + ": Not a directory (os error 20)"));
}

TEST_F(FsCommands, RemovesAndRenamesEntries) {
  const auto dir = tmp.mkdir("r");
  const auto target = tmp.write("r/t.txt", "t");
  stdfs::create_symlink(target, dir / "link");
  scope.allow_directory(dir, false);
  EXPECT_EQ(call("removeFile", dir / "link"), Json(nullptr));
  EXPECT_TRUE(stdfs::exists(target));  // the link went, not the file
  // symlink_status looks at the link itself, where a plain exists() would follow it to the target.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "link")));
  EXPECT_EQ(call("removeFile", dir / "none"),
            Json("!path: " + (dir / "none").string() + ": No such file or directory (os error 2)"));

  const auto rename = [&](const stdfs::path& from, const stdfs::path& to) {
    return run(Json{{"cmd", "renameFile"}, {"oldPath", from.string()}, {"newPath", to.string()}});
  };
  EXPECT_EQ(rename(target, dir / "moved.txt"), Json(nullptr));
  EXPECT_EQ(content(dir / "moved.txt"), "t");
  // The first rename already moved the target away, so its old name is now missing, and the text
  // names both the old and the new path.
  EXPECT_EQ(rename(target, dir / "again.txt"),
            Json("!old: " + target.string() + ", new: " + (dir / "again.txt").string() +
                 ": No such file or directory (os error 2)"));
  // A move needs both ends inside the scope. The file must still be in place after the refusal,
  // because the next call removes it and expects success.
  EXPECT_EQ(rename(dir / "moved.txt", tmp / "out.txt"),
            Json("!path not allowed on the configured scope: " + (tmp / "out.txt").string()));
  EXPECT_EQ(call("removeFile", dir / "moved.txt"), Json(nullptr));
  EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(FsCommands, AnswersThroughTheRouter) {
  const auto file = tmp.write("b.bin", std::string("\x07\x00\xFE", 3));
  scope.allow_file(file);
  bridge::Router router;
  // The callback keeps a reference to this counter, so it has to outlive the calls made through
  // the router.
  int handed_on = 0;  // commands that ran as file work
  // Stands in for a worker queue by running the task at once and reporting success, so the answer
  // is already in the probe when the call returns.
  register_fs_module(router, scope, dirs, [&handed_on](std::function<void()> task) -> Status {
    ++handed_on;
    task();
    return {};
  });
  // Decodes a complete module call and runs the resulting task with the probe's answer function.
  // The probe then holds the script that would go back to the page.
  const auto answer = [&router](const Json& message) {
    AnswerProbe probe;
    bridge::decode_module_call(router, {}, Json{{"module", "Fs"}, {"message", message}})(probe.answer);
    return probe.script();
  };
  EXPECT_EQ(answer(Json{{"cmd", "readFile"}, {"path", file.string()}, {"options", Json::object()}}),
            AnswerProbe::ok(Json::array({7, 0, 254})));
  EXPECT_EQ(answer(Json{{"cmd", "exists"}, {"path", file.string()}}), AnswerProbe::ok(true));
  EXPECT_EQ(answer(Json{{"cmd", "exists"}, {"path", "/"}}),
            AnswerProbe::failed("path not allowed on the configured scope: /"));
  // Three messages were sent, but the two exists calls were answered without going through the
  // file work callback.
  EXPECT_EQ(handed_on, 1);  // readFile, not exists

  // This callback turns the work away without running it, and its failure text must become the
  // answer. The path / is outside the scope, yet the text is the callback's, so that refusal comes
  // first and the request is still answered.
  bridge::Router busy;
  register_fs_module(busy, scope, dirs, [](std::function<void()>) -> Status { return fail("too many waiting"); });
  AnswerProbe refused;
  bridge::decode_module_call(busy, {}, Json{{"module", "Fs"}, {"message", {{"cmd", "readDir"}, {"path", "/"}}}})(
      refused.answer);
  EXPECT_EQ(refused.script(), AnswerProbe::failed("too many waiting"));
}

}  // namespace
}  // namespace wenk::modules::fs
