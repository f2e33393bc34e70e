// The Shell module: pages run programs the shell scope allows, talk to them and open links.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/router.h"
#include "common/proc/child_watcher.h"
#include "common/result.h"
#include "modules/shell/children.h"
#include "modules/shell/shell_scope.h"
#include "modules/shell/system_open.h"

namespace wenk::modules::shell {

struct ShellModuleDeps {
  std::shared_ptr<bridge::ScriptSink> scripts;  // output events go to the page's callback
  std::shared_ptr<const ShellScope> scope;
  std::shared_ptr<Children> children;
  Opener open;
};

void register_shell_module(bridge::Router& router, ShellModuleDeps deps);

// The shell scope as the settings state it.
struct ShellScopeSettings {
  std::vector<ShellCommandSetting> commands;
  std::vector<std::string> sidecars;  // side-car programs shipped beside the executable
  std::string open_pattern;
};

// The module as the program sets it up: the scope of the settings, children started through the
// program's watcher, paths opened with the desktop's default handler or a named program. A
// scope that does not compile is a build fault: it is logged and the module stays off.
void register_shell_module(bridge::Router& router, const ShellScopeSettings& scope,
                           std::shared_ptr<bridge::ScriptSink> scripts, ChildWatcher& watcher,
                           DefaultOpener open_default);

// The page's view of a child's event: {event: "Stdout", payload: "line"}, and for the end
// {event: "Terminated", payload: {code, signal}}.
nlohmann::json event_json(const ChildEvent& event);

}  // namespace wenk::modules::shell
