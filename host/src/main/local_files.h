// Granted local files for pages: the "asset" scheme in every window, and the loopback HTTP
// route to the same files that pages' convertFileSrc hands out (media plays only from there).
#pragma once

#include <memory>

#include "common/fs/fs_scope.h"
#include "src/main/app.h"
#include "web/loopback_file_server.h"

namespace wenk {

// What serving granted files keeps while the program runs. Destroy it before the app (the
// route's server leaves the app's I/O thread when it goes).
struct LocalFiles {
  // Origins of windows whose pages may read granted files.
  web::WindowOrigins origins;
  std::unique_ptr<web::LoopbackFileServer> route;
};

// Starts the loopback route on the app's I/O thread (if it cannot start, pages keep the
// scheme's URLs and media from local files does not play) and registers the scheme's handler
// for every window, whose disk reads run on the app's long workers. `scopes` and `files` must
// outlive the app's windows.
void register_local_files(App& app, const FileScopes& scopes, LocalFiles& files);

}  // namespace wenk
