#include "src/main/local_files.h"

#include <iostream>
#include <optional>

#include "bridge/page_scripts.h"
#include "web/file_readers.h"
#include "web/local_file_scheme.h"

namespace wenk {

void register_local_files(App& app, const FileScopes& scopes, LocalFiles& files) {
  auto readers = std::make_shared<const web::FileReaders>(app.context().settings.security.dangerousRemoteDomainIpcAccess);
  if (auto route = web::LoopbackFileServer::start(app.runtime().io(), scopes.asset, files.origins)) {
    files.route = std::move(*route);
    // Only documents at origins that may read grants learn where the route is.
    app.add_limited_script({bridge::local_file_route_script(files.route->base_url()), readers->document_patterns()});
  } else {
    std::cerr << route.error().text << std::endl;
  }
  Executor& disk = app.runtime().long_work();
  app.set_scheme("asset", [&scopes, &files, &disk, readers](const std::string& origin) {
    std::optional<std::string> allow_origin;
    if (readers->admits_origin(origin)) {
      files.origins.add(origin);
      allow_origin = origin;
    }
    return web::make_local_file_handler(scopes.asset, std::move(allow_origin), [&disk](std::function<void()> task) {
      // Refused, the task goes unrun and its request fails as an unreadable file does.
      if (auto queued = disk.try_post(std::move(task)); !queued) {
        std::cerr << "local file: " << queued.error().text << std::endl;
      }
    });
  });
}

}  // namespace wenk
