#include "modules/process/process_module.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/text/json_decode.h"
#include "common/fs/os_error.h"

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

std::string executable_at_start() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string relaunch_program(const std::string& started_from) {
  // A file that was replaced since is the one to start; a program removed without a
  // replacement ("… (deleted)" at start-up, or gone now) is started from its own image.
  if (!started_from.empty() && started_from.front() == '/' && access(started_from.c_str(), X_OK) == 0) {
    return started_from;
  }
  return "/proc/self/exe";
}

Status start_new_instance(ChildWatcher& watcher, const std::string& started_from) {
  auto args = own_arguments();
  if (!args) return fail(args.error());
  SpawnSpec spec;
  spec.program = relaunch_program(started_from);
  if (!args->empty()) {
    spec.arg0 = args->front();
    spec.args.assign(args->begin() + 1, args->end());
  }
  spec.own_group = false;  // the new instance takes this one's place, in its terminal job too
  spec.stdio = SpawnSpec::Stdio::Inherited;
  return watcher.start_unattended(spec);
}

namespace {

// Whether the program has begun to end. Later exits and relaunches are ignored, so that no page
// can start more than one new instance (k relaunches per load would otherwise grow as
// k^generation). Used on the user-interface thread only.
struct Ending {
  ProcessHooks hooks;
  bool begun = false;
};

}  // namespace

void register_process_module(bridge::Router& router, ProcessHooks hooks) {
  auto ending = std::make_shared<Ending>(Ending{std::move(hooks)});
  router.set_module("Process", [ending](const bridge::CallContext&, const Json& message) {
    const auto command = decode_process_command(message);
    // Ending the program is the user-interface thread's job: its main loop ends first.
    return bridge::on_ui_thread([ending, command](bridge::Answer answer) {
      if (ending->begun) return answer.forgo();  // the program is on its way out already
      if (const auto* exit = std::get_if<Exit>(&command)) {
        ending->begun = true;
        answer.forgo();  // the page's promise never settles
        ending->hooks.exit(exit->code);
        return;
      }
      // A relaunch whose new instance did not start leaves this one running, and may be tried again.
      if (auto started = ending->hooks.relaunch(); !started) return answer.fail(started.error().text);
      ending->begun = true;
      answer.forgo();
    });
  });
}

}  // namespace wenk::modules::process
