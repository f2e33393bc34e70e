// The Process module: pages end or restart the program.
#pragma once

#include <functional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/router.h"
#include "common/proc/child_watcher.h"
#include "common/result.h"

namespace wenk::modules::process {

struct Exit {
  std::int32_t code = 0;
};
struct Relaunch {};
using ProcessCommand = std::variant<Exit, Relaunch>;

// Throws decode::DecodeError ("missing field `exitCode`", "invalid type: …, expected i32", …).
ProcessCommand decode_process_command(const nlohmann::json& message);

// What ending the program means; both are called on the user-interface thread.
struct ProcessHooks {
  // Cleans up and ends the process with the code. Never returns to the page.
  std::function<void(int code)> exit;
  // Starts the new instance (start_new_instance) and, only when that worked, cleans up and
  // ends this one with 0. A failure to start is returned and this instance runs on untouched.
  std::function<Status()> relaunch;
};

void register_process_module(bridge::Router& router, ProcessHooks hooks);

// Where the running program was started from, read once at start-up: a package upgrade may
// later replace the file there, and a relaunch should start the new one. Empty when unknown.
std::string executable_at_start();

// The program a relaunch starts: the file at `started_from` while one can be run there, else
// the running program's own image (/proc/self/exe).
std::string relaunch_program(const std::string& started_from);

// Starts the program (relaunch_program) again as a new process, with the same arguments,
// environment and working directory; the watcher reaps it should it end while this one still
// runs. Fails with the system's text.
Status start_new_instance(ChildWatcher& watcher, const std::string& started_from);

}  // namespace wenk::modules::process
