#include "src/main/file_modules.h"

#include <string>

#include "common/task_pool.h"
#include "modules/fs/fs_module.h"
#include "modules/path/path_module.h"
#include "settings/settings.h"

namespace wenk {
namespace {

// File work of the Fs module: two workers of its own, so that listings, copies and removals
// of whole trees never hold up the shared workers that quick calls (exists, Os, Path) run on.
constexpr unsigned kFileWorkers = 2;
constexpr std::size_t kMaxFileWorkWaiting = 1024;

Status run_file_work(std::function<void()> task) {
  // Lives as long as the process, which ends without waiting for it (see exit_now).
  static TaskPool pool(kFileWorkers, kMaxFileWorkWaiting);
  if (pool.try_spawn(std::move(task))) return {};
  return fail("too many file operations waiting: at most " + std::to_string(kMaxFileWorkWaiting));
}

}  // namespace

FileScopes& file_scopes() {
  static FileScopes scopes;
  return scopes;
}

void register_file_modules(bridge::Router& router, bridge::EventHub& events, const KnownFolders& folders) {
  const Settings& s = settings();
  FileScopes& scopes = file_scopes();
  load_scope_patterns(scopes.fs, s.scopes.fsScope, folders, s.identifier);
  load_scope_patterns(scopes.asset, s.scopes.assetScope, folders, s.identifier);
  const BaseDirs dirs{folders, s.identifier};
  modules::fs::register_fs_module(router, scopes.fs, dirs, run_file_work);
  modules::path::register_path_module(router, dirs);
  events.add_file_drop_hook([&scopes](const std::vector<std::string>& paths) { scopes.grant_dropped(paths); });
}

}  // namespace wenk
