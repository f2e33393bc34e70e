#include "common/fs/os_error.h"

#include <cstring>

namespace wenk {

std::string os_error_text(int error) {
  char buffer[256];
  // GNU strerror_r: returns a pointer to the text, which may or may not be `buffer`.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error) + ")";
}

}  // namespace wenk
