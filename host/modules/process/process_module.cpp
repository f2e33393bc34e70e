#include "modules/process/process_module.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "common/child_spawn.h"
#include "common/json_decode.h"
#include "common/os_error.h"

namespace wenk::modules::process {
namespace {

using Json = nlohmann::json;
using decode::ObjectReader;

constexpr std::string_view kTag = "cmd";

const decode::Variant<ProcessCommand> kVariants[] = {
    {"exit",
     [](const Json* message) -> ProcessCommand {
       ObjectReader reader(*message, "struct variant ProcessCmd::Exit", kTag);
       return Exit{reader.required<std::int32_t>("exitCode")};
     }},
    {"relaunch", [](const Json*) -> ProcessCommand { return Relaunch{}; }},
};

// The command line the program was started with, NUL-separated as the kernel keeps it.
Result<std::vector<std::string>> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file) return fail(os_error_text(errno));
  const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    const auto end = raw.find('\0', start);
    args.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

}  // namespace

ProcessCommand decode_process_command(const Json& message) {
  return decode::decode_internally_tagged<ProcessCommand>(message, kTag, kVariants, "internally tagged enum ProcessCmd");
}

Status start_new_instance() {
  auto args = own_arguments();
  if (!args) return fail(args.error());
  SpawnSpec spec;
  spec.program = "/proc/self/exe";
  if (!args->empty()) {
    spec.arg0 = args->front();
    spec.args.assign(args->begin() + 1, args->end());
  }
  spec.own_group = false;  // the new instance takes this one's place, in its terminal job too
  spec.stdio = SpawnSpec::Stdio::Inherited;
  auto child = spawn_child(spec);
  if (!child) return fail(child.error());
  reap_when_done(std::move(*child));
  return {};
}

void register_process_module(bridge::Router& router, ProcessHooks hooks) {
  auto shared = std::make_shared<const ProcessHooks>(std::move(hooks));
  router.set_module("Process", [shared](const bridge::CallContext&, const Json& message) {
    const auto command = decode_process_command(message);
    // Ending the program is the user-interface thread's job: its main loop ends first.
    return bridge::on_ui_thread([shared, command](bridge::Answer answer) {
      if (const auto* exit = std::get_if<Exit>(&command)) {
        answer.forgo();  // the page's promise never settles
        shared->exit(exit->code);
        return;
      }
      if (auto started = shared->relaunch(); !started) answer.fail(started.error().text);
    });
  });
}

}  // namespace wenk::modules::process
