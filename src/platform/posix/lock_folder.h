#pragma once

#include <string>

namespace k4m::posix {

// Where the single-instance lock and its socket live: the private runtime folder, else `fallbackFolder`
// (created when missing), each only when this user owns it and nobody else may write it. Empty when neither is.
std::string lockFolder(const std::string& fallbackFolder);

} // namespace k4m::posix
