// The Shell module: pages run programs the shell scope allows, talk to them and open links.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/router.h"
#include "common/result.h"
#include "modules/shell/children.h"
#include "modules/shell/shell_scope.h"

namespace wenk::modules::shell {

// The program's children, for the clean-up at exit.
Children& running_children();

// Opens a path with the default handler or the named program (system_open in the program).
using Opener = std::function<Status(const std::string& path, const std::optional<std::string>& program)>;

struct ShellModuleDeps {
  std::shared_ptr<bridge::ScriptSink> scripts;  // output events go to the page's callback
  std::shared_ptr<const ShellScope> scope;
  Children& children;
  Opener open;
};

void register_shell_module(bridge::Router& router, ShellModuleDeps deps);

// The module as the settings give it: their scope, the program's children and the system's
// opener. A scope that does not compile is a build fault: it is logged and the module stays off.
void register_shell_module(bridge::Router& router, std::shared_ptr<bridge::ScriptSink> scripts);

// The page's view of a child's event: {event: "Stdout", payload: "line"}, and for the end
// {event: "Terminated", payload: {code, signal}}.
nlohmann::json event_json(const ChildEvent& event);

}  // namespace wenk::modules::shell
