// Whole trees through the Fs module: a grant bounds what moving, removing and listing a folder
// reach beneath it, and trees of any depth (deeper than a path can name) are listed and removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "modules/fs/fs_commands.h"
#include "support/temp_folder.h"

namespace wenk::modules::fs {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;
using testing_support::TempFolder;

const std::string kRefused = "path not allowed on the configured scope: ";

class FsTrees : public ::testing::Test {
 protected:
  // The JSON answer, or the failure text prefixed with "!".
  Json run(Json message) {
    auto result = run_fs_command(decode_fs_message(message), {scope, dirs});
    if (!result) return "!" + result.error().text;
    if (auto* text = std::get_if<JsonText>(&*result)) return Json::parse(text->text);
    return std::get<Json>(*result);
  }
  Json call(const std::string& cmd, const std::string& path, bool recursive = false) {
    return run(Json{{"cmd", cmd}, {"path", path}, {"options", {{"recursive", recursive}}}});
  }
  Json rename(const std::string& from, const std::string& to) {
    return run(Json{{"cmd", "renameFile"}, {"oldPath", from}, {"newPath", to}});
  }
  static std::set<std::string> names(const Json& entries) {
    std::set<std::string> out;
    for (const auto& e : entries) out.insert(e["name"].get<std::string>());
    return out;
  }

  TempFolder tmp{"wenk-fs-tree"};
  FsScope scope;
  BaseDirs dirs;
};

TEST_F(FsTrees, AOneLevelGrantReachesOneLevel) {
  const std::string d = tmp.mkdir("d").string();
  tmp.write("d/a.txt", "a");
  const auto deep = tmp.write("d/sub/deep.txt", "deep");
  tmp.mkdir("d/empty");
  scope.allow_directory(d, false);

  const Json listed = call("readDir", d, true);
  EXPECT_EQ(names(listed), (std::set<std::string>{"a.txt", "sub", "empty"}));
  for (const auto& e : listed)
    if (e.contains("children")) EXPECT_EQ(e["children"], Json::array()) << e.dump();
  EXPECT_EQ(call("readDir", d + "/sub"), Json::array());  // its entries are beyond the grant

  const struct {
    Json answer;
    std::string expected;
  } refused[] = {
      {call("removeDir", d + "/sub", true), "!" + kRefused + d + "/sub/deep.txt"},
      {rename(d + "/sub", d + "/moved"), "!" + kRefused + d + "/sub/deep.txt"},
  };
  for (const auto& c : refused) EXPECT_EQ(c.answer, Json(c.expected));
  EXPECT_TRUE(stdfs::exists(deep));
  EXPECT_FALSE(stdfs::exists(d + "/moved"));

  // What holds nothing beyond the grant moves and goes.
  EXPECT_EQ(rename(d + "/empty", d + "/moved"), Json(nullptr));
  EXPECT_EQ(call("removeDir", d + "/moved", true), Json(nullptr));
  EXPECT_EQ(rename(d + "/a.txt", d + "/b.txt"), Json(nullptr));
  EXPECT_EQ(names(call("readDir", d)), (std::set<std::string>{"b.txt", "sub"}));
}

TEST_F(FsTrees, AForbiddenEntryBeneathKeepsTheWholeTree) {
  const std::string e = tmp.mkdir("e").string();
  tmp.write("e/one/a.txt", "a");
  const auto kept = tmp.write("e/one/keep/x.txt", "x");
  scope.allow_directory(e, true);
  ASSERT_TRUE(scope.forbid_pattern(e + "/one/keep/**"));

  EXPECT_EQ(call("removeDir", e + "/one", true), Json("!" + kRefused + e + "/one/keep/x.txt"));
  EXPECT_TRUE(stdfs::exists(tmp / "e/one/a.txt"));  // checked before anything went
  EXPECT_TRUE(stdfs::exists(kept));
  const Json one = call("readDir", e + "/one", true);
  EXPECT_EQ(names(one), (std::set<std::string>{"a.txt", "keep"}));
}

TEST_F(FsTrees, TreesOfAnyDepthAreListedAndRemoved) {
  const std::string t = tmp.mkdir("t").string();
  scope.allow_directory(t, true);
  // Two chains as long as one path can name, the second moved to the bottom of the first: a
  // tree whose leaf is twice as far down as any path can reach.
  const std::string na(200, 'a'), nb(200, 'b');
  const std::size_t levels = (4080 - t.size()) / (na.size() + 1) - 1;
  std::string a = t, b = t;
  for (std::size_t i = 0; i < levels; ++i) a += "/" + na, b += "/" + nb;
  ASSERT_EQ(call("createDir", a, true), Json(nullptr));
  ASSERT_EQ(call("createDir", b, true), Json(nullptr));
  ASSERT_EQ(rename(t + "/" + nb, a + "/" + nb), Json(nullptr));

  const Json listed = call("readDir", t, true);
  ASSERT_TRUE(listed.is_array()) << listed.dump().substr(0, 200);
  std::size_t depth = 0;
  std::string leaf;
  for (const Json* level = &listed; !level->empty(); level = &(*level)[0]["children"]) {
    ASSERT_EQ(level->size(), 1u);
    leaf = (*level)[0]["path"].get<std::string>();
    ++depth;
  }
  EXPECT_EQ(depth, 2 * levels);
  EXPECT_EQ(leaf, a + b.substr(t.size()));
  EXPECT_GT(leaf.size(), 4096u);

  EXPECT_EQ(call("removeDir", t + "/" + na, true), Json(nullptr));
  EXPECT_TRUE(stdfs::is_empty(t));
}

}  // namespace
}  // namespace wenk::modules::fs
