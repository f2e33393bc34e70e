/*
 * Checks that has_parent_component reports `..` only where it fills a whole path component, with
 * the chosen separators deciding where components end.
 */
#include <gtest/gtest.h>

#include "common/fs/parent_component.h"

namespace wenk {
namespace {

TEST(ParentComponent, OnlyAWholeDoubleDotComponentClimbs) {
  // Split at `/` alone, `a\..\b` is one component and passes; with kEitherSlash its middle
  // component is `..`.
  const struct {
    const char* path;
    bool slash;   // split at "/" only
    bool either;  // split at "/" and "\"
  } cases[] = {
      {"..", true, true},           {"../a", true, true},        {"/a/../b", true, true},
      {"a/..", true, true},         {"/a/..", true, true},       {"a\\..\\b", false, true},
      {"..\\a", false, true},       {"/a/b", false, false},      {"/a/..b/c", false, false},
      {"/a/b../c", false, false},   {"/a/...", false, false},    {"...", false, false},
      {"", false, false},           {"/a/./b", false, false},    {"/a/b..", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_parent_component(c.path), c.slash) << c.path;
    EXPECT_EQ(has_parent_component(c.path, kEitherSlash), c.either) << c.path;
  }
}

}  // namespace
}  // namespace wenk
