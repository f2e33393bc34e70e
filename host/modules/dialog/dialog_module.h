// The Dialog module: native file and message dialogs, modal to the calling window. Every file
// or folder the user picks is granted in both file scopes, so the page can then read it.
#pragma once

#include <string>

#include "bridge/router.h"
#include "common/fs/fs_scope.h"
#include "platform/platform.h"

namespace wenk::modules::dialog {

struct DialogModuleDeps {
  platform::Platform& platform;
  FileScopes& scopes;        // where picks are granted
  std::string product_name;  // title of message boxes that name none
};

// `deps.platform` and `deps.scopes` must outlive the router.
void register_dialog_module(bridge::Router& router, DialogModuleDeps deps);

}  // namespace wenk::modules::dialog
