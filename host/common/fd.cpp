/*
 * Closes descriptors, dropping the stored number even when close fails.
 */
#include "common/fd.h"

#include <unistd.h>

namespace wenk {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool Fd::close() { return ::close(std::exchange(fd_, -1)) == 0; }

}  // namespace wenk
