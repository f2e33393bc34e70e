#include "src/main/local_files.h"

#include <iostream>
#include <memory>
#include <optional>

#include "bridge/page_scripts.h"
#include "common/task_pool.h"
#include "src/main/file_modules.h"
#include "web/file_readers.h"
#include "web/local_file_scheme.h"
#include "web/loopback_file_server.h"

namespace wenk {
namespace {

struct LocalFiles {
  // The scheme's disk work, apart from the module workers: a slow disk delays only file answers.
  TaskPool disk{2};
  // Origins of windows whose pages may read granted files.
  web::WindowOrigins origins;
  std::unique_ptr<web::LoopbackFileServer> route;
};

LocalFiles& local_files() {
  static LocalFiles files;
  return files;
}

}  // namespace

void register_local_files(App& app) {
  LocalFiles& files = local_files();
  auto readers = std::make_shared<const web::FileReaders>(app.context().settings.security.dangerousRemoteDomainIpcAccess);
  if (auto route = web::LoopbackFileServer::start(file_scopes().asset, files.origins)) {
    files.route = std::move(*route);
    // Only documents at origins that may read grants learn where the route is.
    app.add_limited_script({bridge::local_file_route_script(files.route->base_url()), readers->document_patterns()});
  } else {
    std::cerr << route.error().text << std::endl;
  }
  app.set_scheme("asset", [&files, readers](const std::string& origin) {
    std::optional<std::string> allow_origin;
    if (readers->admits_origin(origin)) {
      files.origins.add(origin);
      allow_origin = origin;
    }
    return web::make_local_file_handler(file_scopes().asset, std::move(allow_origin),
                                        [&files](std::function<void()> task) { files.disk.spawn(std::move(task)); });
  });
}

}  // namespace wenk
