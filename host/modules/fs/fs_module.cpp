#include "modules/fs/fs_module.h"

#include <memory>

#include "common/byte_budget.h"
#include "modules/fs/fs_commands.h"

namespace wenk::modules::fs {
namespace {

void run(const FsMessage& message, const FsContext& context, const bridge::Answer& answer) {
  auto result = run_fs_command(message, context);
  if (!result) return answer.fail(result.error().text);
  if (auto* bytes = std::get_if<FileBytes>(&*result)) return answer.ok_json_text(bridge::AnswerText::with_bytes(bytes->bytes));
  if (auto* text = std::get_if<JsonText>(&*result)) return answer.ok_json_text(std::move(text->text));
  answer.ok(std::get<nlohmann::json>(*result));
}

// Reads take the bytes they will have in flight from the process's budget first; those beyond
// it wait their turn (on no thread) and go back to file work once granted.
void run_read(const FsMessage& message, const FsContext& context, const FileWork& file_work,
              const std::function<void(bridge::Answer)>& work, const bridge::Answer& answer) {
  const std::size_t bytes = read_cost(message, context);
  auto granted = [work, answer, bytes] {
    answer.keep(BudgetHold(ByteBudget::shared(), bytes));
    work(answer);
  };
  if (bytes == 0 || ByteBudget::shared().try_acquire(bytes)) return granted();
  ByteBudget::shared().acquire(bytes, [file_work, granted, answer, bytes] {
    if (auto queued = file_work(granted); !queued) {
      ByteBudget::shared().release(bytes);
      answer.fail(queued.error().text);
    }
  });
}

}  // namespace

void register_fs_module(bridge::Router& router, const FsScope& scope, BaseDirs dirs, FileWork file_work) {
  auto shared = std::make_shared<const BaseDirs>(std::move(dirs));
  router.set_module("Fs", [shared, &scope, file_work = std::move(file_work)](const bridge::CallContext&,
                                                                            const nlohmann::json& json) {
    auto message = std::make_shared<const FsMessage>(decode_fs_message(json));
    std::function<void(bridge::Answer)> work = [shared, &scope, message](bridge::Answer answer) {
      run(*message, {scope, *shared}, answer);
    };
    if (message->command == FsMessage::Command::ReadFile || message->command == FsMessage::Command::ReadTextFile) {
      work = [shared, &scope, message, file_work, read = std::move(work)](bridge::Answer answer) {
        run_read(*message, {scope, *shared}, file_work, read, answer);
      };
    }
    if (message->command == FsMessage::Command::Exists) return bridge::on_worker(std::move(work));
    // Only handed on from here: the work itself runs on a worker of file work.
    return bridge::on_ui_thread([file_work, work = std::move(work)](bridge::Answer answer) {
      if (auto queued = file_work([work, answer] { work(answer); }); !queued) answer.fail(queued.error().text);
    });
  });
  // writeFile's contents may arrive packed (one byte per byte, not a JSON value per byte).
  router.keep_packed_bytes("Fs", [](const nlohmann::json&, const nlohmann::json::json_pointer& where) {
    return where.to_string() == "/contents";
  });
}

}  // namespace wenk::modules::fs
