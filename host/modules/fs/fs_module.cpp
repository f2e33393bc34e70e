#include "modules/fs/fs_module.h"

#include <memory>

#include "modules/fs/fs_commands.h"

namespace wenk::modules::fs {

void register_fs_module(bridge::Router& router, const FsScope& scope, path::BaseDirs dirs) {
  auto shared = std::make_shared<const path::BaseDirs>(std::move(dirs));
  router.set_module("Fs", [shared, &scope](const bridge::CallContext&, const nlohmann::json& json) {
    auto message = std::make_shared<const FsMessage>(decode_fs_message(json));
    return bridge::on_worker([shared, &scope, message](bridge::Answer answer) {
      auto result = run_fs_command(*message, {scope, *shared});
      if (!result) return answer.fail(result.error().text);
      if (auto* bytes = std::get_if<FileBytes>(&*result)) return answer.ok_json_text(byte_array_json(bytes->bytes));
      answer.ok(std::get<nlohmann::json>(*result));
    });
  });
}

}  // namespace wenk::modules::fs
