// The key that marks messages of a window's own page scripts. The engine exposes the message
// handler to every frame of a page; only the top frame's injected channel holds this key, so a
// message without it came from a sub-frame (or from page code posting around the channel) and
// is dropped.
#pragma once

#include <string>
#include <string_view>

namespace wenk {

// 32 lower-case hex characters from the kernel's random source.
std::string random_channel_key();

// Removes `key` from the front of `text` and returns true; false, with `text` untouched, when
// the text does not start with it. The comparison takes the same time wherever it differs.
bool strip_channel_key(std::string& text, std::string_view key);

}  // namespace wenk
