// The folder of the manager's own copy: the start-menu entry starts what lies there, so nobody but the user
// may change it.
#include "platform/posix/posix_platform.h"
#include "platform/user_folders.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace k4m::posix {

namespace {

// Whether the folder open at `fd` is the user's and nobody else's to write; a group or world write bit on the
// user's own folder is taken away (an old umask may have left it).
bool keepsOthersOut(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return ::fchmod(fd, st.st_mode & 07755) == 0;
}

} // namespace

bool PosixPlatform::makePrivateProgramFolder(const std::string& path) {
    const std::filesystem::path folder(path);
    if (path.empty() || !folder.is_absolute() || !folder.has_parent_path() || folder.filename().empty()) return false;
    const std::filesystem::path above = folder.parent_path();
    if (!above.has_parent_path() || !createUserFolders(above.parent_path().string())) return false;
    // The folder and the one it lies in are made and opened without following a link: a link in either place
    // could send the copy, and what the start-menu entry starts, anywhere.
    createUserFolder(above.string());
    const int parent = ::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parent < 0) return false;
    bool safe = keepsOthersOut(parent);
    if (safe) {
        ::mkdirat(parent, folder.filename().c_str(), 0755);
        const int own = ::openat(parent, folder.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        safe = own >= 0 && keepsOthersOut(own);
        if (own >= 0) ::close(own);
    }
    ::close(parent);
    return safe;
}

} // namespace k4m::posix
