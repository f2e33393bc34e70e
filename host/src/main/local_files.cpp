#include "src/main/local_files.h"

#include <iostream>
#include <memory>

#include "common/task_pool.h"
#include "src/main/file_modules.h"
#include "web/local_file_scheme.h"
#include "web/loopback_file_server.h"

namespace wenk {
namespace {

struct LocalFiles {
  // The scheme's disk work, apart from the module workers: a slow disk delays only file answers.
  TaskPool disk{2};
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
  if (auto route = web::LoopbackFileServer::start(file_scopes().asset, files.origins)) {
    files.route = std::move(*route);
    app.set_local_file_url_base(files.route->base_url());
  } else {
    std::cerr << route.error().text << std::endl;
  }
  app.set_scheme("asset", [&files](const std::string& origin) {
    files.origins.add(origin);
    return web::make_local_file_handler(file_scopes().asset, origin,
                                        [&files](std::function<void()> task) { files.disk.spawn(std::move(task)); });
  });
}

}  // namespace wenk
