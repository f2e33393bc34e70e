/*
 * Draws bytes from getrandom and shapes them into integers or hex text. Both shapes go through
 * random_fill, so its exception reaches their callers too.
 */
#include "common/random.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "common/fs/os_error.h"

namespace wenk {

void random_fill(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // A signal interrupted the call before it gave bytes; ask again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("no random source: " + os_error_text(errno));
    // getrandom may return fewer bytes than asked, so the loop continues behind those already
    // filled.
    filled += static_cast<std::size_t>(n);
  }
}

std::uint32_t random_u32() {
  std::uint8_t bytes[4];
  random_fill(bytes);
  // The first byte is the lowest: 01 02 00 00 gives 0x0201, 513.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::string random_hex(std::size_t byte_count) {
  std::vector<std::uint8_t> bytes(byte_count);
  random_fill(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(byte_count * 2);
  for (std::uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0f];
  }
  return text;
}

}  // namespace wenk
