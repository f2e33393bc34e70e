// How a module call that does not decode is answered: decided by what failed, not by the words
// of the decoder's text.
#include <gtest/gtest.h>

#include "bridge/module_call.h"
#include "support/fake_platform.h"
#include "support/module_call.h"

namespace wenk::bridge {
namespace {

using testing::AnswerProbe;

std::string not_enabled(const std::string& module) {
  return "The `" + module + "` module is not enabled. You must enable one of its APIs in the allowlist.";
}

TEST(ModuleCallFailure, AnUnknownModuleIsNamedWhateverItsName) {
  const Router router;
  for (const std::string module : {"Cli", "A`B", "`", "x` y `z"}) {
    EXPECT_EQ(testing_support::module_answer(router, module, {{"cmd", "x"}}), AnswerProbe::failed(not_enabled(module)))
        << module;
  }
}

TEST(ModuleCallFailure, OnlyAnUnknownNameGetsTheModuleTexts) {
  // Decoder texts that read like an unknown name but report another failure pass unchanged.
  const std::string lookalike = "unknown variant `Window`, expected `a`";
  EXPECT_EQ(module_failure_text("Window", decode::DecodeError(lookalike)), lookalike);
  EXPECT_EQ(module_failure_text("Fs", decode::DecodeError("unknown variant `Fs`")), "unknown variant `Fs`");
  // The unknown name itself decides, whatever the text says.
  EXPECT_EQ(module_failure_text("Fs", decode::DecodeError("no such command", "Fs")), not_enabled("Fs"));
  EXPECT_EQ(module_failure_text("Fs", decode::DecodeError("no such command", "Fs`")), "no such command");
  EXPECT_EQ(module_failure_text("Window", decode::DecodeError("no such command", "Fs")), window_not_allowed_text());
}

}  // namespace
}  // namespace wenk::bridge
