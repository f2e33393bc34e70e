/*
 * Maps each `cmd` to a function that reads one fact about the system. The handler decodes the
 * message first, so a bad command throws before a task exists; the reading itself runs on a
 * worker.
 */
#include "modules/os/os_module.h"

#include <array>

#include "common/text/json_decode.h"
#include "modules/os/os_info.h"

namespace wenk::modules::os {
namespace {

using Json = nlohmann::json;
using Answer = Result<Json> (*)();

// Taking the reader as a template argument leaves nothing to capture, so each instance is a plain
// function pointer that fits the constexpr table.
template <Result<std::string> (*Read)()>
Result<Json> text_of() {
  auto text = Read();
  if (!text) return fail(text.error());
  return Json(*text);
}

struct Row {
  std::string_view cmd;
  Answer answer;
};
constexpr Row kCommands[] = {
    {"platform", [] { return Result<Json>(Json(platform_name())); }},
    {"version", text_of<os_version>},
    {"osType", text_of<os_type>},
    {"arch", text_of<os_arch>},
    {"tempdir", [] { return Result<Json>(Json(temp_dir())); }},
    {"locale", [] {
       const auto tag = current_locale_tag();
       // A locale that gives no tag is answered with null, not as a failure.
       return Result<Json>(tag ? Json(*tag) : Json(nullptr));
     }},
};

}  // namespace

std::function<Result<Json>()> decode_os_command(const Json& message) {
  // Sized and filled from kCommands, so a new row is accepted and listed in errors without further
  // changes.
  std::array<std::string_view, std::size(kCommands)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kCommands[i].cmd;
  const std::string cmd = decode::read_tag(message, "cmd", names, "internally tagged enum OsCmd");
  for (const auto& row : kCommands) {
    if (row.cmd == cmd) return row.answer;
  }
  decode::fail_unknown_variant(cmd, names);
}

void register_os_module(bridge::Router& router) {
  router.set_module("Os", [](const bridge::CallContext&, const Json& message) {
    auto command = decode_os_command(message);
    return bridge::on_worker([command](bridge::Answer answer) {
      auto value = command();
      if (value) {
        answer.ok(*value);
      } else {
        answer.fail(value.error().text);
      }
    });
  });
}

}  // namespace wenk::modules::os
