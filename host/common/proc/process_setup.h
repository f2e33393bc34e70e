// Process-wide settings the host makes for itself at start-up, before any other thread exists.
#pragma once

namespace wenk {

// Raises the soft limit of open files to the hard limit, so that many windows, connections
// and files at once cannot run the engine out of descriptors, after recording the limit found
// (common/proc/nofile_limit.h: children start with it). Ignores SIGPIPE, so that a peer or a child
// closing its end makes a write fail instead of ending the host; children get the default back.
void prepare_process();

}  // namespace wenk
