/*
 * Compares the JSON built from a monitor with its expected form: an absent name stays as a null
 * member, whereas an absent monitor turns the whole value into null.
 */
#include <gtest/gtest.h>

#include "bridge/window_json.h"

namespace wenk::bridge {
namespace {

using Json = nlohmann::json;

TEST(BridgeWindowJson, MonitorJson) {
  const platform::Monitor monitor{std::nullopt, {1920, 1080}, {-1280, 0}, 1.25};
  EXPECT_EQ(to_json(monitor), Json::parse(R"({"name":null,"size":{"width":1920,"height":1080},
                                              "position":{"x":-1280,"y":0},"scaleFactor":1.25})"));
  EXPECT_EQ(to_json(platform::Monitor{"DUMMY1", {1, 2}, {3, 4}, 2.0})["name"], "DUMMY1");
  EXPECT_TRUE(to_json(std::optional<platform::Monitor>{}).is_null());
}

}  // namespace
}  // namespace wenk::bridge
