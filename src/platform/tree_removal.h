#pragma once

#include <filesystem>

namespace k4m {

// Deletes a file or a folder with everything in it, without ever reaching anything outside it: a link met
// inside (on Windows any reparse point) is removed as itself, a folder swapped for a link while the removal runs
// does not lead it elsewhere (the walk holds the folders it is in open and works relative to them), and a
// folder of another file system mounted inside is left as it is. A link at `path` itself is removed as a link;
// folders on the way to `path` are the caller's. A missing path is no error. The removal goes on past an error
// and then throws std::filesystem::filesystem_error with the first one.
void removeTreeNoFollow(const std::filesystem::path& path);

} // namespace k4m
