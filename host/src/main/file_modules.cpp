#include "src/main/file_modules.h"

#include "modules/fs/fs_module.h"
#include "modules/path/path_module.h"

namespace wenk {

void register_file_modules(bridge::Router& router, bridge::EventHub& events, const KnownFolders& folders,
                           const Settings& settings, FileScopes& scopes, Executor& file_work) {
  load_scope_patterns(scopes.fs, settings.scopes.fsScope, folders, settings.identifier);
  load_scope_patterns(scopes.asset, settings.scopes.assetScope, folders, settings.identifier);
  const BaseDirs dirs{folders, settings.identifier};
  // Listings, copies and removals of whole trees run apart from the quick calls (exists, Os,
  // Path), so those stay quick while file work is busy.
  modules::fs::register_fs_module(router, scopes.fs, dirs,
                                  [&file_work](std::function<void()> task) { return file_work.try_post(std::move(task)); });
  modules::path::register_path_module(router, dirs);
  events.add_file_drop_hook([&scopes](const std::vector<std::string>& paths) { scopes.grant_dropped(paths); });
}

}  // namespace wenk
