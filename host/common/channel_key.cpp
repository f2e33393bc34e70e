/*
 * Makes channel keys and strips a matching one from the front of a message.
 */
#include "common/channel_key.h"

#include "common/random.h"

namespace wenk {

std::string random_channel_key() { return random_hex(16); }

bool strip_channel_key(std::string& text, std::string_view key) {
  if (key.empty() || text.size() < key.size()) return false;
  unsigned char difference = 0;
  // No early exit: differences gather in one byte over the whole key.
  for (std::size_t i = 0; i < key.size(); ++i)
    difference |= static_cast<unsigned char>(text[i] ^ key[i]);
  if (difference != 0) return false;
  text.erase(0, key.size());
  return true;
}

}  // namespace wenk
