// The compiled-in settings record. Built once before any window exists, read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/window_config.h"

namespace wenk {

struct AccessEntry {
  std::optional<std::string> scheme;  // none: any scheme
  std::string domain;
  std::vector<std::string> windows;
  std::vector<std::string> plugins;
  bool api = false;
};

struct PackageSettings {
  std::optional<std::string> productName;
  std::optional<std::string> version;
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> devCsp;
  bool freezePrototype = false;
  bool dangerousDisableAssetCspModification = false;
  std::vector<AccessEntry> dangerousRemoteDomainIpcAccess;
};

// One argument position of a named shell command: a fixed text, or a regular expression the
// page's value must match.
struct ShellArgSetting {
  bool fixed = true;
  std::string value;  // the fixed text, or the validator's pattern
};

// A program pages may run by name through the shell module.
struct ShellCommandSetting {
  std::string name;     // what pages ask for
  std::string command;  // the program run (a side-car: its name beside the executable)
  bool sidecar = false;
  // none: any arguments; otherwise one rule per position, and nothing beyond them.
  std::optional<std::vector<ShellArgSetting>> args;
};

struct ScopeSettings {
  std::vector<std::string> httpScope;  // URL glob patterns
  std::vector<std::string> fsScope;    // allowed paths at start (empty)
  std::vector<std::string> assetScope; // allowed paths at start (empty)
  std::string shellOpenPattern;        // regular expression validating shell `open`
  std::vector<ShellCommandSetting> shellCommands;  // none in this program
};

struct TraySettings {
  std::string iconPath;
  bool iconAsTemplate = true;
  bool menuOnLeftClick = true;
  std::optional<std::string> title;
};

struct BuildSettings {
  std::string distDir = "../src";
  std::string devPath = "../src";
  bool withGlobalApi = true;
};

struct Settings {
  PackageSettings package;
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  ScopeSettings scopes;
  TraySettings tray;
  BuildSettings build;
  std::string identifier;
  std::vector<std::string> bundleIcons;
  std::vector<std::string> externalBin;  // side-car programs shipped beside the executable (none)
  std::string pattern = "brownfield";
  bool macosPrivateApi = false;
  bool updaterActive = false;
};

// The one settings record of the running program.
const Settings& settings();

// Remote server hosts and their parent domains, from the deployment values.
struct ServerHosts {
  std::string host[3];
  std::string parent[3];  // host without its first label
};
const ServerHosts& server_hosts();

}  // namespace wenk
