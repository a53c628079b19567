#include "platform/posix/descriptor_tree.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k4m::posix {

void Descriptor::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

Descriptor openFolderAt(int folder, const char* name) {
    return Descriptor(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool listFolder(int folder, std::vector<std::string>& names) {
    // The listing gets a descriptor of its own: closedir closes it, `folder` stays open for the caller.
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    DIR* dir = ::fdopendir(own);
    if (dir == nullptr) {
        const int error = errno;
        ::close(own);
        errno = error;
        return false;
    }
    ::rewinddir(dir); // a duplicate shares the position of a folder listed before
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0;
}

int removeContentsAt(int folder, dev_t device) {
    // The names are read first: removing while listing may skip entries on some file systems.
    std::vector<std::string> names;
    if (!listFolder(folder, names)) return errno;
    int first = 0;
    for (const std::string& name : names) {
        const int error = removeEntryAt(folder, name.c_str(), device);
        if (first == 0) first = error;
    }
    return first;
}

int removeEntryAt(int folder, const char* name, dev_t device) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT) return 0;
        return errno;
    }
    // A folder of another file system is a mount point: what is mounted there is not part of this tree.
    if (st.st_dev != device) return EXDEV;
    Descriptor child = openFolderAt(folder, name);
    if (!child.valid()) {
        if (errno == ENOENT) return 0;
        // Swapped for a link or a file since it was looked at: that goes, as itself.
        if (errno == ELOOP || errno == ENOTDIR) return ::unlinkat(folder, name, 0) == 0 || errno == ENOENT ? 0 : errno;
        return errno;
    }
    // What was opened is what is emptied, wherever the name leads by now.
    if (::fstat(child.get(), &st) != 0) return errno;
    if (st.st_dev != device) return EXDEV;
    int first = removeContentsAt(child.get(), device);
    child.reset();
    if (::unlinkat(folder, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first == 0) first = errno;
    return first;
}

} // namespace k4m::posix
