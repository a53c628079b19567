#include "platform/posix/descriptor_tree.h"
#include "platform/tree_removal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace k4m {

namespace fs = std::filesystem;

void removeTreeNoFollow(const fs::path& path) {
    fs::path whole = path;
    // "a/b/" names the folder b: its last part is what goes.
    while (!whole.has_filename() && whole.has_relative_path())
        whole = whole.parent_path();
    const fs::path name = whole.filename();
    if (name.empty()) return; // the top of the file system is no tree to remove
    // "x/.." would empty the folder above x, "x/." x itself by a name that cannot be removed: neither is meant.
    if (name == "." || name == "..")
        throw fs::filesystem_error("cannot remove", path, std::make_error_code(std::errc::invalid_argument));
    const fs::path parent = whole.parent_path();
    const posix::Descriptor folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        if (errno == ENOENT) return;
        throw fs::filesystem_error("cannot remove", path, std::error_code(errno, std::generic_category()));
    }
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        throw fs::filesystem_error("cannot remove", path, std::error_code(errno, std::generic_category()));
    }
    const int error = posix::removeEntryAt(folder.get(), name.c_str(), st.st_dev);
    if (error != 0) throw fs::filesystem_error("cannot remove", path, std::error_code(error, std::generic_category()));
}

} // namespace k4m
