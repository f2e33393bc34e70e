/*
 * Raises the soft open-file limit and answers later queries with the limit found before; until one
 * is recorded, queries read the current limit.
 */
#include "common/process_limits.h"

#include <atomic>
#include <iostream>

namespace wenk {
namespace {

std::atomic<bool> saved{false};
rlimit original{};

}  // namespace

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  original = limit;
  // Set after original is written, so a thread that sees true also sees the complete limit.
  saved = true;
  if (limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    std::cerr << "could not raise the open-file limit; keeping " << original.rlim_cur << std::endl;
}

rlimit original_open_file_limit() {
  if (saved) return original;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit;
}

}  // namespace wenk
