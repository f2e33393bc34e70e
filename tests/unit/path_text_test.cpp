// Path strings in both flavours: the host's own and the Windows one pages may expect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fs/path_text.h"

namespace wenk::path_text {
namespace {

// The flavour is passed explicitly in each case, so Windows rules are checked on a POSIX host and
// the other way round.
constexpr auto W = Flavour::Windows;
constexpr auto P = Flavour::Posix;

// The elements are put together with separators and the whole is then normalized: "a", "b/",
// "../c" becomes a/b/../c and then a/c. A result with nothing left is given as ".", so neither an
// empty list nor "a", "..", ".." yields an empty string. Steps above a root stop there, as in
// "C:/x" with "../..", which ends at `C:\`.
TEST(PathText, Join) {
  const struct {
    std::vector<std::string> paths;
    Flavour flavour;
    const char* expected;
  } cases[] = {
      {{"a", "b/", "../c"}, W, "a\\c"},
      {{}, W, "."},
      {{}, P, "."},
      {{"a", "b/", "../c"}, P, "a/c"},
      {{"a", "..", ".."}, P, "."},
      {{"/a", "b", "../../.."}, P, "/"},
      {{"a", "/b"}, P, "a/b"},        // text joined: a rooted element does not replace
      {{"", "a"}, P, "a"},            // an empty element adds nothing
      {{"a", ""}, P, "a"},
      {{"C:\\x", "y/z"}, W, "C:\\x\\y\\z"},
      {{"C:/x", "../.."}, W, "C:\\"},
      {{"\\\\srv\\share", "a"}, W, "\\\\srv\\share\\a"},
      {{"a\\b"}, P, "a\\b"},          // a backslash is a name character here
  };
  // A vector has no stream operator, so PrintToString is what shows the failing row's elements.
  for (const auto& c : cases) EXPECT_EQ(join(c.paths, c.flavour), c.expected) << ::testing::PrintToString(c.paths);
}

// Works element by element: in "a/./b//c/../d" the "." and the empty element vanish and ".." takes
// back c, which leaves a, b, d. A separator at the end is kept, except where nothing is left
// before it. Unlike join, a path that cancels out gives "" and not ".". A ".." on its own
// survives, while the one in "../a" is dropped.
TEST(PathText, Normalize) {
  const struct {
    const char* path;
    Flavour flavour;
    const char* expected;
  } cases[] = {
      {"..", W, ".."},
      {".", W, "."},
      {"a/", W, "a\\"},
      {"a/./b//c/../d", W, "a\\b\\d"},
      {"/a/../..", W, "\\"},
      {"C:/a/..\\b\\", W, "C:\\b\\"},
      {"C:a", W, "C:a"},
      {"a/..", W, ""},
      {"a/../", W, ""},                // not turned into the root
      {"../a", W, "a"},                // nothing to remove: the ".." goes
      {"..", P, ".."},
      {"a/", P, "a/"},
      {"/", P, "/"},
      {"//a//b/", P, "/a/b/"},
      {"./a/./b/.", P, "a/b"},
      {"a\\", P, "a\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.path, c.flavour), c.expected) << c.path;
}

// Elements are applied one after another to the working directory, and an absolute one discards
// what was gathered before it. With "a", "/etc", "x" the path goes from /home/u/a to /etc and then
// /etc/x. An empty list gives the working directory itself.
TEST(PathText, Resolve) {
  EXPECT_EQ(resolve({}, "/home/u", P), "/home/u");
  EXPECT_EQ(resolve({"a", "../b", "./c"}, "/home/u", P), "/home/u/b/c");
  EXPECT_EQ(resolve({"a", "/etc", "x"}, "/home/u", P), "/etc/x");
  EXPECT_EQ(resolve({"../../../.."}, "/home/u", P), "/");
  EXPECT_EQ(resolve({"a", "\\b"}, "C:\\w", W), "C:\\b");       // rooted: keeps the drive
  EXPECT_EQ(resolve({"a", "D:\\x", ".."}, "C:\\w", W), "D:\\");
  EXPECT_EQ(resolve({"x/y"}, "C:\\w", W), "C:\\w\\x\\y");
}

// An empty parent and no parent are different results: "a" succeeds with "", while a root, a bare
// drive and an empty path fail. Separators at the end are ignored, so "/a/b/" has the parent "/a".
// The part that remains keeps its separators as written, as "a/b" does under Windows rules.
TEST(PathText, Dirname) {
  const struct {
    const char* path;
    Flavour flavour;
    const char* expected;  // nullptr: no parent
  } cases[] = {
      {"/a/b", P, "/a"},     {"/a/b/", P, "/a"},  {"/a", P, "/"},      {"a", P, ""},
      {"a//b", P, "a"},      {"./a", P, "."},     {"..", P, ""},       {"/", P, nullptr},
      {"", P, nullptr},      {"C:\\a\\b", W, "C:\\a"}, {"C:\\a", W, "C:\\"}, {"C:\\", W, nullptr},
      {"C:", W, nullptr},    {"a/b\\c", W, "a/b"}, {"a\\b", P, ""},
  };
  for (const auto& c : cases) {
    const auto got = dirname(c.path, c.flavour);
    if (c.expected) {
      EXPECT_EQ(got, Result<std::string>(c.expected)) << c.path;
    } else {
      // error() may be read only after a failure, so a row that wrongly succeeds has to end the
      // test here.
      ASSERT_FALSE(got.has_value()) << c.path;
      EXPECT_EQ(got.error().text, "Path Error: Couldn't get the parent directory");
    }
  }
}

// The extension is what follows the last dot of the last element. A name ending in a dot has an
// empty extension, which is a success, while a name without a dot, or with just a leading one,
// fails. The flavour decides where the last element starts: `d.x\f` is one name under POSIX rules
// and has the extension `x\f`.
TEST(PathText, ExtnameAndBasename) {
  const struct {
    const char* path;
    Flavour flavour;
    const char* ext;  // nullptr: fails
  } extensions[] = {
      {"x.txt", W, "txt"},       {"a/b.tar.gz", P, "gz"},   {".bashrc", W, nullptr},
      {".bashrc", P, nullptr},   {"a.", P, ""},             {"a/.x.y", P, "y"},
      {"noext", P, nullptr},     {"a.b/c", P, nullptr},     {"a/..", P, nullptr},
      {"/", P, nullptr},         {"C:\\d.x\\f", W, nullptr}, {"d.x\\f", P, "x\\f"},
  };
  for (const auto& c : extensions) {
    const auto got = extname(c.path, c.flavour);
    if (c.ext) {
      EXPECT_EQ(got, Result<std::string>(c.ext)) << c.path;
    } else {
      ASSERT_FALSE(got.has_value()) << c.path;
      EXPECT_EQ(got.error().text, "Path Error: Couldn't get the extension of the file");
    }
  }

  // A final "." is skipped, so "a/." is named "a", but a path ending in ".." or made of a root
  // alone has no name. `ext` is removed wherever it is found and not just once at the end; "aaa"
  // without "aa" leaves "a". An empty `ext` removes nothing.
  const struct {
    const char* path;
    std::optional<std::string> ext;
    Flavour flavour;
    const char* name;  // nullptr: fails
  } names[] = {
      {"x.txt.txt", ".txt", W, "x"},
      {"a/b/x.txt", std::nullopt, P, "x.txt"},
      {"a/b/", std::nullopt, P, "b"},
      {"a/.", std::nullopt, P, "a"},
      {"C:\\a\\x.md", ".md", W, "x"},
      {"x.md", "", P, "x.md"},
      {"aaa", "aa", P, "a"},     // occurrences taken left to right, not overlapping
      {"a/..", std::nullopt, P, nullptr},
      {"/", std::nullopt, P, nullptr},
      {"C:\\", std::nullopt, W, nullptr},
      {".", std::nullopt, P, nullptr},
      {"", std::nullopt, P, nullptr},
  };
  for (const auto& c : names) {
    const auto got = basename(c.path, c.ext, c.flavour);
    if (c.name) {
      EXPECT_EQ(got, Result<std::string>(c.name)) << c.path;
    } else {
      ASSERT_FALSE(got.has_value()) << c.path;
      EXPECT_EQ(got.error().text, "Path Error: Couldn't get the basename");
    }
  }
}

// Under Windows rules a path needs both a drive and a root, or a share prefix. `C:a` depends on
// the drive's current directory and `\a` on the current drive, so neither is absolute.
TEST(PathText, IsAbsolute) {
  const struct {
    const char* path;
    Flavour flavour;
    bool absolute;
  } cases[] = {
      {"/a", P, true},          {"a", P, false},           {"", P, false},
      {"C:\\a", P, false},      {"C:\\a", W, true},        {"C:/a", W, true},
      {"C:a", W, false},        {"\\a", W, false},         {"\\\\srv\\share", W, true},
      {"\\\\srv\\share\\x", W, true}, {"\\\\?\\C:\\x", W, true}, {"a\\b", W, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_absolute(c.path, c.flavour), c.absolute) << c.path;
}

// Unlike join, push lets an absolute path replace the base, and an empty one adds a separator at
// the end. push_resource keeps the base in every row: for `D:\x\..\y` the drive is dropped, the
// root becomes `_root_` and ".." becomes `_up_`, so x is not cancelled.
TEST(PathText, PushAndResourcePush) {
  EXPECT_EQ(push("/home/u", "", P), "/home/u/");
  EXPECT_EQ(push("/home/u/", "a/b", P), "/home/u/a/b");
  EXPECT_EQ(push("/home/u", "/etc/x", P), "/etc/x");
  EXPECT_EQ(push("C:\\u", "D:\\x", W), "D:\\x");
  EXPECT_EQ(push("C:\\u", "x", W), "C:\\u\\x");
  EXPECT_EQ(push_resource("/opt/app", "../x/./y", P), "/opt/app/_up_/x/y");
  EXPECT_EQ(push_resource("/opt/app", "/etc/passwd", P), "/opt/app/_root_/etc/passwd");
  EXPECT_EQ(push_resource("/opt/app", "", P), "/opt/app/");
  EXPECT_EQ(push_resource("C:\\app", "D:\\x\\..\\y", W), "C:\\app\\_root_\\x\\_up_\\y");
}

}  // namespace
}  // namespace wenk::path_text
