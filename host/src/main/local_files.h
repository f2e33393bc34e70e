// Granted local files for pages: the "asset" scheme in every window, and the loopback HTTP
// route to the same files that pages' convertFileSrc hands out (media plays only from there).
#pragma once

#include "src/main/app.h"

namespace wenk {

// Starts the loopback route (if it cannot start, pages keep the scheme's URLs and media from
// local files does not play) and registers the scheme's handler for every window.
void register_local_files(App& app);

}  // namespace wenk
