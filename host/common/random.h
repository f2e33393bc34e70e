// Random values from the kernel's random source (getrandom), for everything the host draws at
// random: channel keys, listener and client ids, UUIDs, multipart boundaries. One source, so
// none of them can be guessed from another's output. Callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace wenk {

// Fills `bytes`. Throws std::runtime_error when the kernel gives no random bytes.
void random_fill(std::span<std::uint8_t> bytes);

std::uint32_t random_u32();

// `byte_count` random bytes as 2 × byte_count lower-case hex characters.
std::string random_hex(std::size_t byte_count);

}  // namespace wenk
