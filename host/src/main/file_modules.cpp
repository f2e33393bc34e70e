#include "src/main/file_modules.h"

#include "modules/fs/fs_module.h"
#include "modules/path/path_module.h"
#include "settings/settings.h"

namespace wenk {

FileScopes& file_scopes() {
  static FileScopes scopes;
  return scopes;
}

void register_file_modules(bridge::Router& router, bridge::EventHub& events, const KnownFolders& folders) {
  const Settings& s = settings();
  FileScopes& scopes = file_scopes();
  load_scope_patterns(scopes.fs, s.scopes.fsScope, folders, s.identifier);
  load_scope_patterns(scopes.asset, s.scopes.assetScope, folders, s.identifier);
  const modules::path::BaseDirs dirs{folders, s.identifier};
  modules::fs::register_fs_module(router, scopes.fs, dirs);
  modules::path::register_path_module(router, dirs);
  events.add_file_drop_hook([&scopes](const std::vector<std::string>& paths) { scopes.grant_dropped(paths); });
}

}  // namespace wenk
