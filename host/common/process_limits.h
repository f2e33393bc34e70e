// Process-wide resource limits the host sets for itself at start-up.
#pragma once

namespace wenk {

// Raises the soft limit of open files to the hard limit, so that many windows, connections
// and files at once cannot run the engine out of descriptors. Call once, before other threads
// start. Records the limit found first (common/nofile_limit.h): children start with it.
void raise_open_file_limit();

}  // namespace wenk
