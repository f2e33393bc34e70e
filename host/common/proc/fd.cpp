/*
 * Closes the descriptor an Fd holds, on reset or before it adopts another's.
 */
#include "common/proc/fd.h"

#include <unistd.h>

namespace wenk {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace wenk
