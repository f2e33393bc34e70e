/*
 * Keeps one process-wide limit behind a mutex; a later set replaces it, and readers get a copy.
 */
#include "common/proc/nofile_limit.h"

#include <mutex>

namespace wenk {
namespace {

std::mutex mutex;
std::optional<rlimit> original;

}  // namespace

void set_original_nofile_limit(const rlimit& limit) {
  std::lock_guard lock(mutex);
  original = limit;
}

std::optional<rlimit> original_nofile_limit() {
  std::lock_guard lock(mutex);
  return original;
}

}  // namespace wenk
