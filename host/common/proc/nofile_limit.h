// The open-file limit the process started with. Start-up raises the soft limit for its own
// needs and records the original here first, so that programs it starts get the original back
// (many programs misbehave with a huge descriptor table).
#pragma once

#include <optional>

#include <sys/resource.h>

namespace wenk {

void set_original_nofile_limit(const rlimit& limit);
// None until start-up has recorded it: children then keep the limit they inherit.
std::optional<rlimit> original_nofile_limit();

}  // namespace wenk
