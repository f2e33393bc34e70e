/*
 * Checks how POSIX locale names become language tags and what the Os, App and Process modules
 * answer to JSON messages. The module tests register one module on a fresh router, send it
 * messages through module_answer and compare the text that comes back with a form built by
 * AnswerProbe. ProcessProbe replaces exiting and relaunching with hooks that only record, so the
 * test program itself keeps running. The tests that change LC_ALL, LC_MESSAGES, LANG or TMPDIR act
 * on the whole process and put earlier values back before they end.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <filesystem>
#include <fstream>

#include "modules/app/app_module.h"
#include "modules/os/os_info.h"
#include "modules/os/os_module.h"
#include "modules/process/process_module.h"
#include "support/fake_platform.h"
#include "support/module_call.h"

namespace wenk::modules {
namespace {

using Json = nlohmann::json;
using testing::AnswerProbe;

using testing_support::module_answer;

TEST(OsLocale, PosixNamesBecomeLanguageTags) {
  // The charset after the dot is dropped. A modifier that names a script goes between language and
  // region, so sr_RS@latin gives sr-Latn-RS, while @euro simply disappears. Letter case is
  // normalised, as in EN_us.utf8. C, POSIX and the empty name stand for en-US. A name of another
  // shape gives no tag, even en-US, because its separator is not an underscore.
  const struct {
    std::string posix;
    std::optional<std::string> tag;
  } cases[] = {
      {"en_US.UTF-8", "en-US"},
      {"zh_CN.GB18030", "zh-CN"},
      {"de_DE@euro", "de-DE"},
      {"sr_RS@latin", "sr-Latn-RS"},
      {"uz_UZ.UTF-8@cyrillic", "uz-Cyrl-UZ"},
      {"pt_BR", "pt-BR"},
      {"fr", "fr"},
      {"EN_us.utf8", "en-US"},
      {"ast_ES.UTF-8", "ast-ES"},
      {"es_419.UTF-8", "es-419"},
      {"C", "en-US"},
      {"C.UTF-8", "en-US"},
      {"POSIX", "en-US"},
      {"", "en-US"},
      {"e", std::nullopt},
      {"en_USA", std::nullopt},
      {"en-US", std::nullopt},
      {"../../etc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(os::locale_tag(c.posix), c.tag) << c.posix;
}

TEST(OsLocale, ComesFromTheLocaleEnvironment) {
  // Listed from strongest to weakest. The steps below set them the other way round and leave the
  // weaker ones set, so each new value has to win over those before it.
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    // The value is copied into a string before unsetenv, since the pointer from getenv need not
    // stay valid after the environment changes.
    if (const char* v = getenv(names[i])) saved[i] = v;
    unsetenv(names[i]);
  }
  EXPECT_EQ(os::current_locale_tag(), std::optional<std::string>("en-US"));  // nothing set: the C locale
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(os::current_locale_tag(), std::optional<std::string>("fr-FR"));
  setenv("LC_MESSAGES", "de_AT.UTF-8", 1);
  EXPECT_EQ(os::current_locale_tag(), std::optional<std::string>("de-AT"));
  // LC_ALL=C counts as a choice of its own: the answer is en-US, not a fall back to the de_AT that
  // LC_MESSAGES still holds.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(os::current_locale_tag(), std::optional<std::string>("en-US"));
  // A variable that was unset at the start is unset again, not left with a test value that later
  // tests in this process would see.
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

TEST(OsModule, AnswersWithTheRunningSystemsValues) {
  bridge::Router router;
  os::register_os_module(router);
  // The expected system name, release and machine come from uname, so the cases hold on whatever
  // Linux machine runs them.
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  const std::optional<std::string> saved_tmp = getenv("TMPDIR") ? std::optional<std::string>(getenv("TMPDIR")) : std::nullopt;
  // Set without a trailing slash on purpose: the tempdir case expects the answer to end in one.
  setenv("TMPDIR", "/var/tmp/wenk", 1);
  const struct {
    std::string cmd;
    Json value;
  } cases[] = {
      {"platform", "linux"},
      {"osType", names.sysname},
      {"version", names.release},
      {"arch", names.machine},
      {"tempdir", "/var/tmp/wenk/"},
      {"locale", *os::current_locale_tag()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(module_answer(router, "Os", Json{{"cmd", c.cmd}}), AnswerProbe::ok(c.value)) << c.cmd;
  }
  // With no TMPDIR the answer falls back to /tmp/, again with the slash.
  unsetenv("TMPDIR");
  EXPECT_EQ(module_answer(router, "Os", Json{{"cmd", "tempdir"}}), AnswerProbe::ok("/tmp/"));
  // TMPDIR is unset at this point, so only an earlier value needs restoring.
  if (saved_tmp) setenv("TMPDIR", saved_tmp->c_str(), 1);
  EXPECT_EQ(module_answer(router, "Os", Json{{"cmd", "eol"}}),
            AnswerProbe::failed("unknown variant `eol`, expected one of `platform`, `version`, `osType`, `arch`, "
                                "`tempdir`, `locale`"));
  // The module's own name as a command is told apart from an unknown command and gets the
  // allowlist text instead of the list of variants.
  EXPECT_EQ(module_answer(router, "Os", Json{{"cmd", "Os"}}),
            AnswerProbe::failed("The `Os` module is not enabled. You must enable one of its APIs in the allowlist."));
  EXPECT_EQ(module_answer(router, "Os", Json{{"command", "arch"}}), AnswerProbe::failed("missing field `cmd`"));
}

TEST(AppModule, VersionsNameAndNoOps) {
  bridge::Router router;
  // The name and version answered below are the ones handed over here, while getQuelmVersion
  // answers a value that is not passed in. show and hide succeed with null.
  app::register_app_module(router, {"wenkplus.example", "0.0.0"});
  const struct {
    std::string cmd;
    Json value;
  } cases[] = {
      {"getAppVersion", "0.0.0"}, {"getAppName", "wenkplus.example"}, {"getQuelmVersion", "1.4.1"},
      {"show", nullptr},          {"hide", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(module_answer(router, "App", Json{{"cmd", c.cmd}}), AnswerProbe::ok(c.value)) << c.cmd;
  }
  EXPECT_EQ(module_answer(router, "App", Json{{"cmd", "quit"}}),
            AnswerProbe::failed("unknown variant `quit`, expected one of `getAppVersion`, `getAppName`, "
                                "`getQuelmVersion`, `show`, `hide`"));
}

// Hooks that count what the module asked for; relaunch answers `relaunch_result`.
struct ProcessProbe {
  std::vector<int> exits;
  int relaunches = 0;
  // As default-constructed it means that the new instance started. The hook reads it at each call,
  // so a test can change the outcome between messages.
  Status relaunch_result;
  bridge::Router router;

  ProcessProbe() {
    // The hooks keep the address of this probe, so it must not be copied or moved once built.
    process::register_process_module(router, {[this](int code) { exits.push_back(code); },
                                              [this] {
                                                ++relaunches;
                                                return relaunch_result;
                                              }});
  }
  std::string call(const Json& message) { return module_answer(router, "Process", message); }
};

const Json kExit3 = Json{{"cmd", "exit"}, {"exitCode", 3}};
const Json kRelaunch = Json{{"cmd", "relaunch"}};

TEST(ProcessModule, ExitEndsOnceAndEveryLaterExitOrRelaunchIsIgnored) {
  ProcessProbe probe;
  // The lowest 32-bit value has to reach the hook unchanged. Because this hook returns, unlike a
  // real exit, the later messages can still be sent and seen to be ignored.
  EXPECT_EQ(probe.call(Json{{"cmd", "exit"}, {"exitCode", -2147483648}}), "<no answer>");
  for (const auto& later : {kExit3, kRelaunch, kExit3}) EXPECT_EQ(probe.call(later), "<no answer>") << later.dump();
  EXPECT_EQ(probe.exits, (std::vector<int>{-2147483648}));
  EXPECT_EQ(probe.relaunches, 0);
}

TEST(ProcessModule, RelaunchStartsAtMostOneNewInstance) {
  ProcessProbe probe;
  // A relaunch that could not start the new instance answers why; this one runs on and may try again.
  probe.relaunch_result = fail("Permission denied (os error 13)");
  EXPECT_EQ(probe.call(kRelaunch), AnswerProbe::failed("Permission denied (os error 13)"));
  EXPECT_EQ(probe.call(kRelaunch), AnswerProbe::failed("Permission denied (os error 13)"));
  // From here the hook reports success. The first of the five calls starts the instance and the
  // other four, like the exit after them, must not reach a hook, which makes 2 + 1 = 3 relaunches.
  probe.relaunch_result = {};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(probe.call(kRelaunch), "<no answer>");
  EXPECT_EQ(probe.call(kExit3), "<no answer>");
  EXPECT_EQ(probe.relaunches, 3) << "two failed starts, then one new instance";
  EXPECT_TRUE(probe.exits.empty());
}

TEST(ProcessModule, MessagesThatDoNotDecodeAreRefused) {
  ProcessProbe probe;
  // The exit code is never converted: the string "3" and the number 2.5 are refused, and
  // 2147483648 is one more than the largest i32.
  const struct {
    Json message;
    std::string text;
  } refused[] = {
      {Json{{"cmd", "exit"}}, "missing field `exitCode`"},
      {Json{{"cmd", "exit"}, {"exitCode", "3"}}, "invalid type: string \"3\", expected i32"},
      {Json{{"cmd", "exit"}, {"exitCode", 2.5}}, "invalid type: floating point `2.5`, expected i32"},
      {Json{{"cmd", "exit"}, {"exitCode", 2147483648}}, "invalid value: integer `2147483648`, expected i32"},
      {Json{{"cmd", "restart"}}, "unknown variant `restart`, expected one of `exit`, `relaunch`"},
  };
  for (const auto& c : refused) EXPECT_EQ(probe.call(c.message), AnswerProbe::failed(c.text)) << c.message.dump();
  // A refused exit ends nothing: the next one still does.
  EXPECT_EQ(probe.call(kExit3), "<no answer>");
  EXPECT_EQ(probe.exits, (std::vector<int>{3}));
}

// After an upgrade replaced the program's file, a relaunch starts the new file; with no program
// there any more, the running image.
TEST(ProcessModule, RelaunchStartsTheFileTheProgramWasStartedFrom) {
  const std::string folder = ::testing::TempDir() + "relaunch_program_test";
  // Clears what an interrupted earlier run may have left in the folder.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string runnable = folder + "/runnable";
  const std::string plain = folder + "/plain";
  // The stream is a temporary, so the file is written and closed by the end of the statement,
  // before its permissions change.
  std::ofstream(runnable) << "#!/bin/sh\n";
  std::ofstream(plain) << "data\n";
  // The execute permission is what sets this file apart from plain in the cases below.
  std::filesystem::permissions(runnable, std::filesystem::perms::owner_all);
  // Only an absolute path to an existing executable file is used as it is; the other cases fall
  // back to /proc/self/exe. Linux appends " (deleted)" to that link's target once the program's
  // file is removed, so such a path names no file here although runnable itself exists.
  const struct {
    std::string started_from;
    std::string runs;
  } cases[] = {
      {runnable, runnable},
      {plain, "/proc/self/exe"},                       // not executable
      {folder + "/gone", "/proc/self/exe"},            // removed without a replacement
      {runnable + " (deleted)", "/proc/self/exe"},     // already gone at start-up
      {"", "/proc/self/exe"},                          // unknown
      {"relative/runnable", "/proc/self/exe"},         // never relative to the working directory
  };
  for (const auto& c : cases) EXPECT_EQ(process::relaunch_program(c.started_from), c.runs) << c.started_from;
  EXPECT_EQ(process::executable_at_start(), std::filesystem::read_symlink("/proc/self/exe").string());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace wenk::modules
