// Glob patterns over whole paths: the matching rules of the file-system scopes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fs/base_dirs.h"
#include "common/fs/path_glob.h"

namespace wenk {
namespace {

struct MatchCase {
  const char* pattern;
  const char* path;
  bool matches;
};

void expect_cases(const std::vector<MatchCase>& cases, GlobOptions options = {}) {
  for (const auto& c : cases) {
    auto glob = PathGlob::compile(c.pattern, options);
    ASSERT_TRUE(glob.has_value()) << c.pattern;
    EXPECT_EQ(glob->matches(c.path), c.matches) << c.pattern << " vs " << c.path;
  }
}

TEST(ScopeGlob, WildcardsStayWithinOneComponent) {
  expect_cases({
      {"/a/*", "/a/b", true},
      {"/a/*", "/a/b/c", false},
      {"/a/*", "/a/", true},
      {"/a/*", "/a", false},
      {"/a/*.txt", "/a/notes.txt", true},
      {"/a/*.txt", "/a/sub/notes.txt", false},
      {"/a/*/c", "/a/b/c", true},
      {"/a/*/c", "/a/b/x/c", false},
      {"/a/?", "/a/b", true},
      {"/a/?", "/a/bc", false},
      {"/a?b", "/a/b", false},
      {"/a/?", "/a/\xC3\xA9", true},  // one character, two bytes
      {"/a/??", "/a/\xC3\xA9", false},
      {"/a/*x*y*z", "/a/xxyyzz", true},
      {"/a/*x*y*z", "/a/xxyyz/z", false},
      {"*", "/a", false},
      {"*", "name", true},
  });
}

TEST(ScopeGlob, DoubleStarCrossesLevels) {
  expect_cases({
      {"/a/**", "/a/b", true},
      {"/a/**", "/a/b/c/d", true},
      {"/a/**", "/a", false},
      {"/a/**", "/ab", false},
      {"/a/**", "/ab/c", false},
      {"/a/**/z", "/a/z", true},
      {"/a/**/z", "/a/b/c/z", true},
      {"/a/**/z", "/a/b/c/zz", false},
      {"/a/**/z", "/a/bz", false},
      {"**/z", "/x/y/z", true},
      {"**/z", "z", true},
      {"**", "/any/thing", true},
      {"/a/**/*.png", "/a/b/c.png", true},
      {"/a/**/*.png", "/a/c.png", true},
      {"/a/**/*.png", "/a/b/c.png/d", false},
  });
}

TEST(ScopeGlob, SetsAndLiterals) {
  expect_cases({
      {"/a/[bc]", "/a/b", true},
      {"/a/[bc]", "/a/d", false},
      {"/a/[a-c]x", "/a/bx", true},
      {"/a/[!a-c]x", "/a/bx", false},
      {"/a/[!a-c]x", "/a/dx", true},
      {"/a[/]b", "/a/b", false},     // a set never holds the separator
      {"/a[!x]b", "/a/b", false},
      {"/a/[]]", "/a/]", true},
      {"/a/[-a]", "/a/-", true},
      {"/a\\b", "/a\\b", true},      // a backslash is a name character
      {"/a\\*", "/a\\xyz", true},
      {"/a/b", "/a/b/", false},      // whole paths only
      {"/a/b", "/a/bc", false},
      {"", "", true},
      {"", "/", false},
  });
}

TEST(ScopeGlob, LeadingDotNeedsNoLiteralDot) {
  expect_cases({
      {"/h/*", "/h/.bashrc", true},
      {"/h/?bashrc", "/h/.bashrc", true},
      {"/h/**", "/h/.config/x", true},
      {"/h/.*", "/h/.bashrc", true},
  });
}

TEST(ScopeGlob, CaseIsKeptOnLinuxAndCanBeIgnored) {
  expect_cases({
      {"/a/File.txt", "/a/FILE.TXT", false},
      {"/a/[a-c]", "/a/B", false},
  });
  expect_cases(
      {
          {"/a/File.txt", "/a/FILE.TXT", true},
          {"/a/\xC3\xA9t\xC3\xA9", "/a/\xC3\x89T\xC3\x89", true},  // été / ÉTÉ
          {"/a/[a-c]", "/a/B", true},
          {"/a/[!a-c]", "/a/B", false},
          {"/a/x", "/a/y", false},
      },
      GlobOptions{.ignore_case = true});
}

TEST(ScopeGlob, InvalidBytesOnlyMatchThemselves) {
  expect_cases({
      {"/a/\xFF", "/a/\xFF", true},
      {"/a/\xFF", "/a/\xFE", false},
      {"/a/?", "/a/\xFF", true},
      {"/a/*", "/a/x\xC3", true},
      {"/a/\xC3", "/a/\xC3\xA9", false},  // a lone lead byte is not the character
  });
}

// The plain syntax: `*` and `?` cross "/", "?" is one byte, and nothing else is special, so
// every pattern is valid.
TEST(ScopeGlob, PlainSyntaxHasOnlyStarAndQuestionMarkOverBytes) {
  expect_cases(
      {
          {"*", "/a/b/c", true},
          {"http*/x", "https://h/a/x", true},
          {"a?c", "a/c", true},
          {"h?llo", "h\xC3\xA4llo", false},  // a two-byte character is two bytes
          {"h??llo", "h\xC3\xA4llo", true},
          {"/a/[bc", "/a/[bc", true},
          {"/a/[bc]", "/a/b", false},
          {"a/**b", "a/xyz/b", true},
          {"a**", "a", true},
          {"A", "a", false},
          {"", "", true},
          {"", "a", false},
      },
      GlobOptions{.syntax = GlobOptions::Syntax::plain});
}

TEST(ScopeGlob, RefusesMalformedPatterns) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/a/[bc", "invalid glob pattern `/a/[bc`: unclosed `[`"},
      {"/a/[]", "invalid glob pattern `/a/[]`: unclosed `[`"},
      {"/a/b**", "invalid glob pattern `/a/b**`: `**` must be a whole path component"},
      {"/a/**b", "invalid glob pattern `/a/**b`: `**` must be a whole path component"},
      {"/a/***", "invalid glob pattern `/a/***`: `**` must be a whole path component"},
  };
  for (const auto& [pattern, text] : cases) {
    auto glob = PathGlob::compile(pattern);
    ASSERT_FALSE(glob.has_value()) << pattern;
    EXPECT_EQ(glob.error().text, text);
  }
}

TEST(ScopeGlob, EscapedTextMatchesOnlyItself) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"/d/[x]", {"/d/x"}},
      {"/d/*", {"/d/a", "/d/*x"}},
      {"/d/a?c", {"/d/abc"}},
      {"/d/]x[", {"/d/x"}},
      {"/d/**", {"/d/a/b"}},
      {"/d/[!a]", {"/d/b"}},
  };
  EXPECT_EQ(escape_glob("a[1]*?"), "a[[]1[]][*][?]");
  for (const auto& [name, others] : cases) {
    auto glob = PathGlob::compile(escape_glob(name));
    ASSERT_TRUE(glob.has_value()) << name;
    EXPECT_TRUE(glob->matches(name)) << name;
    for (const auto& other : others) EXPECT_FALSE(glob->matches(other)) << name << " vs " << other;
  }
}

// A pattern built to make a backtracking matcher take exponential time.
TEST(ScopeGlob, ManyStarsOnALongNameStayLinear) {
  std::string pattern = "/";
  for (int i = 0; i < 200; ++i) pattern += "*a";
  pattern += "b";
  const std::string path = "/" + std::string(20000, 'a');
  auto glob = PathGlob::compile(pattern);
  ASSERT_TRUE(glob.has_value());
  EXPECT_FALSE(glob->matches(path));
  EXPECT_TRUE(glob->matches(path + "b"));
}

TEST(ScopeVariables, ExpandTheLeadingVariable) {
  KnownFolders folders;
  folders.home = "/home/u";
  folders.config = "/home/u/.config";
  folders.data = "/home/u/.local/share";
  folders.picture = "/home/u/Pic[1]";
  const struct {
    const char* pattern;
    std::optional<std::string> expanded;
  } cases[] = {
      {"$HOME/**", "/home/u/**"},
      {"$HOME", "/home/u"},
      {"$APPCONFIG/*", "/home/u/.config/id.x/*"},
      {"$APP/*", "/home/u/.config/id.x/*"},
      {"$APPLOG/*", "/home/u/.local/share/id.x/logs/*"},
      {"$PICTURE/*", "/home/u/Pic[[]1[]]/*"},  // the folder's name is not a pattern
      {"$HOMEX/a", "$HOMEX/a"},                // not a variable: kept as written
      {"/etc/$HOME", "/etc/$HOME"},
      {"$EXE/a", std::nullopt},                // no such folder here: skipped
      {"$FONT/a", std::nullopt},
      {"$RUNTIME/a", std::nullopt},
      {"$DESKTOP/a", std::nullopt},            // not known on this machine
  };
  for (const auto& c : cases) EXPECT_EQ(expand_scope_variable(c.pattern, folders, "id.x"), c.expanded) << c.pattern;
}

}  // namespace
}  // namespace wenk
