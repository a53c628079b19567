#pragma once

#include <string_view>

namespace k4m {

// Whether a name the server gives (a package or manifest id) makes one plain file name in a folder on every
// system the manager runs on: not empty, at most 200 bytes, no separator, drive or stream colon, wildcard,
// quote, angle bracket, pipe or control character, and not made of dots and blanks alone (Windows drops
// those at the end of a name, so "..." and ". " would name the folder itself or its parent).
bool isPlainFileName(std::string_view name);

} // namespace k4m
