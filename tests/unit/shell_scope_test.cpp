/*
 * Checks the rules that decide which programs a page may run and which addresses it may open. A
 * ShellScope is built from named commands, a side-car list, an open pattern and a function that
 * gives the executable's directory, and is then asked for decisions. prepare returns the exact
 * refusal reason, prepare_execute wraps it for the caller, and check_open tests an address. The
 * last test covers the names of opening programs and their argument lists. Nothing is started
 * here; results are compared with tables.
 */
#include <gtest/gtest.h>

#include "modules/shell/open_program.h"
#include "modules/shell/shell_scope.h"

namespace wenk::modules::shell {
namespace {

using Args = std::vector<std::string>;

constexpr const char* kOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// `args` has three cases: nullopt accepts any arguments, an empty list accepts none, and a filled
// list gives one rule per position.
ShellCommandSetting command(std::string name, std::string program, bool sidecar,
                            std::optional<std::vector<ShellArgSetting>> args) {
  return ShellCommandSetting{std::move(name), std::move(program), sidecar, std::move(args)};
}

// The flag selects the meaning of the text: true for a literal that must match exactly, false for
// a regular expression.
ShellArgSetting fixed(std::string text) { return {true, std::move(text)}; }
ShellArgSetting validator(std::string pattern) { return {false, std::move(pattern)}; }

// Named programs of a test system: a shell with a checked script, printf with any
// arguments, a program with fixed arguments only, and two side-cars.
ShellScope test_scope(ShellScope::ExecutableDir dir = [] { return Result<std::string>("/opt/app"); }) {
  // `dir` gives the folder that side-cars are resolved against: "binaries/tool" becomes
  // "/opt/app/tool", keeping only the last part of the name. `helper` is in the side-car list but
  // its command is not marked as one, which a later test relies on.
  auto scope = ShellScope::create(
      {
          command("sh", "/bin/sh", false, std::vector{fixed("-c"), validator("^[a-z ;]+$")}),
          command("printf", "printf", false, std::nullopt),
          command("greet", "echo", false, std::vector{fixed("hello"), fixed("world")}),
          command("quiet", "true", false, std::vector<ShellArgSetting>{}),
          command("binaries/tool", "binaries/tool", true, std::vector{validator(R"(^\d+$)")}),
          command("helper", "helper", false, std::nullopt),
      },
      {"binaries/tool", "helper"}, kOpenPattern, std::move(dir));
  EXPECT_TRUE(scope.has_value());
  return std::move(scope).value();
}

// A single string becomes one argument and is not split. Both rules of `greet` are literals, so
// whatever the caller leaves out is filled in: nothing, ["hello"] and the full pair give the same
// command.
TEST(ShellScope, AcceptsArgumentsByTheirRules) {
  const auto scope = test_scope();
  const struct {
    std::string name;
    ExecuteArgs args;
    PreparedCommand expected;
  } cases[] = {
      {"sh", Args{"-c", "echo a; echo b"}, {"/bin/sh", {"-c", "echo a; echo b"}}},
      {"printf", std::monostate{}, {"printf", {}}},
      {"printf", std::string("%s\\n"), {"printf", {"%s\\n"}}},
      {"printf", Args{"%s-%s", "a", "b"}, {"printf", {"%s-%s", "a", "b"}}},
      // Fixed positions need not be sent, and may be sent as they are.
      {"greet", std::monostate{}, {"echo", {"hello", "world"}}},
      {"greet", Args{"hello"}, {"echo", {"hello", "world"}}},
      {"greet", Args{"hello", "world"}, {"echo", {"hello", "world"}}},
      {"quiet", Args{}, {"true", {}}},
      {"binaries/tool", Args{"42"}, {"/opt/app/tool", {"42"}}},
      // \d is any script's decimal digit.
      {"binaries/tool", Args{"４２"}, {"/opt/app/tool", {"４２"}}},
  };
  for (const auto& c : cases) {
    const bool sidecar = c.name == "binaries/tool";
    const auto prepared = scope.prepare(c.name, c.args, sidecar);
    ASSERT_TRUE(prepared) << c.name << ": " << prepared.error().text;
    EXPECT_EQ(*prepared, c.expected) << c.name;
  }
}

// Positions count from 0 and include literals, so the script of `sh` is position 1. A left-out
// "-c" is filled in, and the missing script is then reported. The bare string "-c" is refused for
// its format, while the list ["-c"] gets as far as the missing script.
TEST(ShellScope, RefusalTextsOfTheScope) {
  const auto scope = test_scope();
  const struct {
    std::string name;
    ExecuteArgs args;
    bool sidecar;
    std::string text;
  } cases[] = {
      {"ls", Args{}, false, "Scoped command ls not found"},
      {"sh", std::string("-c"), false, "Scoped command sh received arguments in an unexpected format"},
      {"sh", Args{"-x", "echo"}, false, "Scoped command sh received arguments in an unexpected format"},
      {"sh", Args{"-c", "echo", "extra"}, false, "Scoped command sh received arguments in an unexpected format"},
      {"quiet", Args{"x"}, false, "Scoped command quiet received arguments in an unexpected format"},
      {"greet", Args{"bye"}, false, "Scoped command greet received arguments in an unexpected format"},
      {"sh", Args{"-c", "rm -rf /"}, false,
       "Scoped command argument at position 1 was found, but failed regex validation ^[a-z ;]+$"},
      {"sh", Args{"-c"}, false,
       "Scoped command argument at position 1 must match regex validation ^[a-z ;]+$ but it was not found"},
      {"sh", std::monostate{}, false,
       "Scoped command argument at position 1 must match regex validation ^[a-z ;]+$ but it was not found"},
      {"sh", Args{"-c", "echo"}, true, "The scoped command was called with the improper sidecar flag set"},
      {"binaries/tool", Args{"1"}, false, "The scoped command was called with the improper sidecar flag set"},
      {"binaries/tool", Args{"１x"}, true,
       R"(Scoped command argument at position 0 was found, but failed regex validation ^\d+$)"},
  };
  for (const auto& c : cases) {
    const auto prepared = scope.prepare(c.name, c.args, c.sidecar);
    ASSERT_FALSE(prepared) << c.name;
    EXPECT_EQ(prepared.error().text, c.text) << c.name;
  }
}

// The directory lookup fails in this scope, yet only the row with "7" shows it: the side-car list
// is checked first, then the command and its arguments, and the path last. Plain programs get one
// text for every scope reason, so the caller learns only the name.
TEST(ShellScope, ExecuteHidesTheScopeReasonExceptForSidecars) {
  const auto scope = test_scope([] { return Result<std::string>(fail("Permission denied (os error 13)")); });
  const struct {
    std::string program;
    ExecuteArgs args;
    bool sidecar;
    std::string text;
  } cases[] = {
      {"ls", Args{}, false, "program not allowed on the configured shell scope: ls"},
      {"sh", Args{"-c", "RM"}, false, "program not allowed on the configured shell scope: sh"},
      {"binaries/tool", Args{"1"}, false, "program not allowed on the configured shell scope: binaries/tool"},
      {"tool", Args{}, true, "sidecar not configured under `quelm.conf.json > quelm > bundle > externalBin`: tool"},
      {"binaries/tool", Args{"x"}, true,
       R"(Scoped command argument at position 0 was found, but failed regex validation ^\d+$)"},
      {"binaries/tool", Args{"7"}, true,
       "The scoped sidecar command was validated, but failed to create the path to the command: "
       "Permission denied (os error 13)"},
      // Listed as a side-car but named in the scope as a plain command.
      {"helper", Args{}, true, "The scoped command was called with the improper sidecar flag set"},
      {"helper.exe", Args{}, true, "Scoped command helper.exe not found"},
  };
  for (const auto& c : cases) {
    const auto prepared = scope.prepare_execute(c.program, c.args, c.sidecar);
    ASSERT_FALSE(prepared) << c.program;
    EXPECT_EQ(prepared.error().text, c.text) << c.program;
  }
  EXPECT_TRUE(scope.prepare_execute("printf", Args{"x"}, false));
}

TEST(ShellScope, EmptyScopeOfThisSystemRefusesEveryProgram) {
  auto scope = ShellScope::create({}, {}, kOpenPattern);
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->prepare_execute("sh", Args{"-c", "id"}, false).error().text,
            "program not allowed on the configured shell scope: sh");
  EXPECT_EQ(scope->prepare_execute("sh", std::monostate{}, true).error().text,
            "sidecar not configured under `quelm.conf.json > quelm > bundle > externalBin`: sh");
}

TEST(ShellScope, OpenPatternWithUnicodeWordCharacters) {
  const auto scope = test_scope();
  // One text covers a pattern mismatch and a control character alike, and it quotes the pattern
  // but not the path.
  const std::string refused =
      std::string("shell error: failed to open: Scoped command argument at position 0 was found, but failed regex "
                  "validation ") + kOpenPattern;
  const struct {
    std::string path;
    bool allowed;
  } cases[] = {
      {"https://example.com/a", true},
      {"http://localhost:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:123456", true},
      {"https://例子.测试/", true},  // \w covers every script's letters
      {"mailto:é@x", true},
      {"https://", false},           // nothing after the scheme
      {"https://x", false},          // the trailing .+ needs one more character
      {"https:///etc/passwd", false},
      {"/etc/passwd", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com", false},
      {"HTTPS://example.com", false},  // the pattern is case-sensitive
      {" https://example.com", false},  // anchored at the start
      {"", false},
      // Control characters anywhere: the system would open less than was checked, or another line.
      {std::string("https://x\0/etc/passwd", 21), false},
      {"https://example.com/a\nb", false},
      {"https://example.com/\r", false},
      {"mailto:a\tb@example.com", false},
      {"https://example.com/\x7f", false},
      {"https://example.com/\u0085", false},  // NEXT LINE, a C1 control
      {"https://example.com/\u00a0\u2028", true},  // not controls
  };
  for (const auto& c : cases) {
    const auto checked = scope.check_open(c.path);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.path;
    if (!c.allowed && !checked) EXPECT_EQ(checked.error().text, refused);
  }
}

TEST(ShellScope, BadPatternsFailAtCreation) {
  // Patterns are compiled on creation, so a bad one is reported before any command is requested,
  // even in a command nobody calls. `rfind(text, 0) == 0` tests for a prefix, leaving the rest of
  // the message open.
  auto bad_open = ShellScope::create({}, {}, "(unclosed");
  ASSERT_FALSE(bad_open);
  EXPECT_EQ(bad_open.error().text.rfind("invalid shell scope pattern `(unclosed`: ", 0), 0u) << bad_open.error().text;
  auto bad_validator = ShellScope::create({command("x", "x", false, std::vector{validator("[")})}, {}, ".*");
  ASSERT_FALSE(bad_validator);
  EXPECT_EQ(bad_validator.error().text.rfind("invalid shell scope pattern `[`: ", 0), 0u);
}

TEST(ShellOpenProgram, NamesAndTheirSystemSpelling) {
  // Names are matched without regard to case and mapped to the program to run, so "chrome" and
  // "Google Chrome" both give "google-chrome". The result is not itself a valid name:
  // "google-chrome" is unknown, and " firefox" fails because spaces are not trimmed.
  const struct {
    std::string name;
    std::string program;
  } known[] = {
      {"open", "open"},         {"START", "start"},         {"xdg-open", "xdg-open"},
      {"Gio", "gio"},           {"gnome-open", "gnome-open"}, {"KDE-Open", "kde-open"},
      {"wslview", "wslview"},   {"Firefox", "firefox"},     {"chrome", "google-chrome"},
      {"Google Chrome", "google-chrome"}, {"chromium", "chromium"}, {"Safari", "safari"},
  };
  for (const auto& k : known) EXPECT_EQ(open_program(k.name), Result<std::string>(k.program)) << k.name;
  for (const std::string unknown : {"google-chrome", "bash", "", " firefox", "edge"}) {
    const auto program = open_program(unknown);
    ASSERT_FALSE(program) << unknown;
    EXPECT_EQ(program.error().text, "unknown program name: " + unknown);
  }
  // gio needs its `open` subcommand, while firefox takes the address directly. The space stays
  // inside one argument, because the result is a list and not a command line.
  EXPECT_EQ(open_argv("gio", "https://a.b/c d"), (std::vector<std::string>{"gio", "open", "https://a.b/c d"}));
  EXPECT_EQ(open_argv("firefox", "https://a.b"), (std::vector<std::string>{"firefox", "https://a.b"}));
}

}  // namespace
}  // namespace wenk::modules::shell
