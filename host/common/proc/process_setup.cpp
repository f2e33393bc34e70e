/*
 * Records the open-file limit, raises its soft value and ignores SIGPIPE; a failure to raise is
 * logged and start-up goes on.
 */
#include "common/proc/process_setup.h"

#include <sys/resource.h>

#include <csignal>
#include <iostream>

#include "common/proc/nofile_limit.h"

namespace wenk {
namespace {

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // Stored by copy before rlim_cur changes below; if getrlimit failed, nothing is recorded.
  set_original_nofile_limit(limit);
  if (limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t original = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    std::cerr << "could not raise the open-file limit; keeping " << original << std::endl;
}

}  // namespace

void prepare_process() {
  raise_open_file_limit();
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace wenk
