// The `message` record of module calls and the arguments of plugin commands, decoded by every
// module the bridge knows as the program registers them (bridge_world.h: in-memory windows,
// dialogs and the like, files only in a scratch folder, no network, no programs started), and by
// the positioner plugin's argument reader; decoded tasks run there.
//
// Properties:
//   - decoders fail only with their decoder text (DecodeError, non-empty), never with another
//     exception;
//   - decoding is deterministic: the same record gives the same outcome twice;
//   - a decoded task answers exactly once (a call that ends the program: never);
//   - the page-facing failure text of a module call is never empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/module_call.h"
#include "bridge_world.h"

namespace {

using namespace wenk;
using namespace wenk::fuzz;

// The decoder's outcome: empty for a task, else the failure text.
std::string decode_outcome(BridgeWorld& world, const bridge::CallContext& call, const Json& payload,
                           bridge::ModuleTask* task) {
  try {
    auto decoded = bridge::decode_module_call(world.router(), call, payload);
    check(static_cast<bool>(decoded), "a decoded module call has a task", payload.dump());
    if (task) *task = std::move(decoded);
    return {};
  } catch (const decode::DecodeError& e) {
    check(*e.what() != '\0', "decoder texts are not empty", payload.dump());
    const std::string answered = bridge::module_failure_text(payload.at("module").get<std::string>(), e);
    check(!answered.empty(), "module failure texts are not empty", e.what());
    return e.what();
  } catch (const std::exception& e) {
    violated("module decoders fail only with decoder texts", std::string(e.what()) + " <- " + payload.dump());
  }
}

void decode_and_run(BridgeWorld& world, std::string_view module, const Json& message) {
  const auto call = world.context(BridgeWorld::kLocal);
  const Json payload = {{"module", module}, {"message", message}};
  bridge::ModuleTask task;
  const std::string first = decode_outcome(world, call, payload, &task);
  const std::string second = decode_outcome(world, call, payload, nullptr);
  check(first == second, "decoding is deterministic", first + " | " + second);
  if (!first.empty()) return;
  auto sink = std::make_shared<testing::RecordingSink>();
  const std::size_t exits = world.exits();
  task(bridge::Answer(sink, call.window, 1, 2));
  world.settle();
  if (world.exits() != exits) {
    check(sink->scripts.empty(), "a call that ends the program gets no answer", message.dump());
    return;
  }
  check(sink->scripts.size() == 1, "a module task answers exactly once",
        std::string(module) + " " + message.dump() + " -> " + std::to_string(sink->scripts.size()));
  read_answer(sink->scripts.front());
  // To see what a reproducer does: WENK_FUZZ_TRACE=1 build-fuzz/tests/fuzz/fuzz_module_decode <file>
  if (std::getenv("WENK_FUZZ_TRACE")) std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(module.size()), module.data(),
                                                   sink->scripts.front().c_str());
}

void plugin_arguments(BridgeWorld& world, const Json& payload) {
  const auto& plugin = world.router().plugins().at("positioner");
  auto sink = std::make_shared<testing::RecordingSink>();
  const bridge::Answer answer(sink, world.context(BridgeWorld::kLocal).window, 1, 2);
  try {
    plugin.commands.at("move_window").run(world.context(BridgeWorld::kLocal), bridge::Args("move_window", payload),
                                          answer);
  } catch (const bridge::ArgError& e) {
    check(std::string_view(e.what()).starts_with("invalid args `"), "argument failures name the argument", e.what());
    return;
  }
  world.platform().drain();
  check(sink->scripts.size() == 1, "a plugin command answers exactly once", payload.dump());
  read_answer(sink->scripts.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto message = parse_json_limited(as_text(data, size));
  if (!message) return -1;  // not JSON: nothing to learn here
  BridgeWorld world;
  for (auto module : bridge::kModuleNames) decode_and_run(world, module, *message);
  plugin_arguments(world, *message);
  return 0;
}
