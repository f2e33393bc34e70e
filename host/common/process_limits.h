// Process-wide resource limits the host sets for itself at start-up.
#pragma once

#include <sys/resource.h>

namespace wenk {

// Raises the soft limit of open files to the hard limit, so that many windows, connections
// and files at once cannot run the engine out of descriptors. Call once, before other threads
// start. Remembers the limit found, for children, which start with it.
void raise_open_file_limit();

// The open-file limit the process was started with (the current one if never raised).
rlimit original_open_file_limit();

}  // namespace wenk
