// Page messages through the whole bridge: parse, admission, routing, module decoding and the
// module tasks of every module as bridge_world.h registers them (in-memory windows and dialogs,
// files only in a scratch folder, no network, no programs started). One input holds up to eight messages separated by
// the byte 0x1E (which JSON text never holds), so that later messages see what earlier ones
// did (a window created, then managed, then closed). The calling window cycles through an
// embedded page, an admitted remote page and a refused one.
//
// Properties:
//   - a parsed message re-serialised parses to the same message;
//   - a parse failure names its position ("... at line L column C");
//   - every call that parses is answered exactly once, to one of its own two callbacks, with
//     a script whose argument is JSON; the page-load signal, the mouse strings and a call that
//     ends the program get none;
//   - a message that does not parse gets the console error first, and at most one answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/message.h"
#include "bridge_world.h"

namespace {

using namespace wenk;
using namespace wenk::fuzz;

constexpr char kSeparator = '\x1e';
constexpr std::size_t kMaxMessages = 8;

bool ends_with_position(const std::string& text) {
  const auto at = text.rfind(" at line ");
  if (at == std::string::npos) return false;
  const auto column = text.find(" column ", at);
  if (column == std::string::npos) return false;
  const auto digits = std::string_view(text).substr(column + 8);
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<bridge::Message> parse_checked(std::string_view text) {
  bridge::Message message;
  try {
    message = bridge::parse_message(text);
  } catch (const bridge::MessageError& e) {
    check(ends_with_position(e.what()), "a parse failure ends with its position", e.what());
    return std::nullopt;
  }
  check(message.payload.is_object(), "the payload is an object", text);
  for (const char* member : {"cmd", "callback", "error", "__quelmModule"})
    check(!message.payload.contains(member), "the payload holds no envelope member", text);

  Json whole = message.payload;
  whole["cmd"] = message.cmd;
  whole["callback"] = message.callback;
  whole["error"] = message.error;
  if (message.module) whole["__quelmModule"] = *message.module;
  bridge::Message again;
  try {
    again = bridge::parse_message(whole.dump());
  } catch (const bridge::MessageError& e) {
    violated("a re-serialised message parses", e.what());
  }
  check(again.cmd == message.cmd && again.callback == message.callback && again.error == message.error &&
            again.module == message.module && again.payload == message.payload,
        "a re-serialised message parses to the same message", text);
  return message;
}

bool is_console_error(const std::string& script) {
  constexpr std::string_view kHead = "console.error(";
  if (!script.starts_with(kHead) || !script.ends_with(")")) return false;
  const auto argument = parse_json_limited(std::string_view(script).substr(kHead.size(), script.size() - kHead.size() - 1));
  return argument && argument->is_string();
}

void check_one(BridgeWorld& world, BridgeWorld::Caller caller, std::string_view text) {
  const auto message = parse_checked(text);
  const std::size_t exits = world.exits();
  const auto scripts = world.post(caller, text);
  if (world.exits() != exits) {
    check(scripts.empty(), "a call that ends the program gets no answer", text);
    return;
  }

  if (text == bridge::kMouseMove || text == bridge::kLeftMouseDown) {
    check(scripts.empty(), "the mouse strings get no answer", text);
    return;
  }
  if (!message) {
    check(!scripts.empty() && is_console_error(scripts.front()), "a message that does not parse is logged in the page",
          text);
    check(scripts.size() <= 2, "a message that does not parse is answered at most once", text);
    if (scripts.size() == 2) read_answer(scripts[1]);
    return;
  }
  if (message->cmd == "__initialized") {
    check(scripts.empty(), "the page-load signal gets no answer", text);
    return;
  }
  check(scripts.size() == 1, "a call is answered exactly once",
        std::string(text) + " -> " + std::to_string(scripts.size()) + " scripts");
  const auto answer = read_answer(scripts.front());
  check(answer.id == message->callback || answer.id == message->error, "the answer goes to one of the call's callbacks",
        scripts.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = as_text(data, size);
  BridgeWorld world;
  std::size_t start = 0;
  for (std::size_t n = 0; n < kMaxMessages && start <= input.size(); ++n) {
    const auto end = std::min(input.find(kSeparator, start), input.size());
    check_one(world, static_cast<BridgeWorld::Caller>((start + end) % 3), input.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
