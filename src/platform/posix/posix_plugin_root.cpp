/*
 * Copies plug-in files and bundles into system plug-in folders, and removes them there, by working
 * through open folder descriptors instead of paths so that a link placed along the way cannot
 * redirect a write. PluginRootPlace::find checks that the target lies below one of the roots. It
 * then walks from "/" one folder at a time and keeps the folder that holds the target open in
 * State. entry(), the copy methods and the remove methods then act by name inside that folder.
 * Copies accept only sources owned by the given user, write each file under a temporary name that
 * is then renamed over the target, and skip links and special files.
 */
#include "platform/plugin_root.h"

#include "platform/atomic_file.h" // temporarySibling
#include "platform/posix/descriptor_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace k4m {

namespace fs = std::filesystem;
using posix::Descriptor;

namespace {

// Plug-in folders and files may be read (and entered, and run) by everybody and changed only by the superuser.
constexpr mode_t kFolderMode = 0755;
// Temporary names tried for one file before the copy gives up.
constexpr int kNameAttempts = 100;

// Turns an errno value into the exception that every failure here throws, carrying the path that
// the user sees.
fs::filesystem_error failure(const std::string& what, const std::string& path, int error) {
    return fs::filesystem_error(what, fs::path(path), std::error_code(error, std::generic_category()));
}

// The parts of an absolute path; nothing when it is not absolute or has a "." or ".." part.
std::optional<std::vector<std::string>> partsOf(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::vector<std::string> parts;
    // Empty parts from doubled or trailing slashes are dropped: "/usr//lib/vst/" gives usr, lib,
    // vst.
    for (size_t at = 1; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "." || part == "..") return std::nullopt;
        if (!part.empty()) parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

bool below(const std::vector<std::string>& parts, const std::vector<std::string>& root) {
    // Only strictly longer paths count, so a root is not below itself, and "/" (no parts) holds
    // nothing. With the root usr,lib,vst the parts usr,lib,vst,x.so are below it, while
    // usr,lib,vst is not.
    return !root.empty() && parts.size() > root.size() && std::equal(root.begin(), root.end(), parts.begin());
}

// A copy's mode: read for everybody, run where the source may be run, written by the owner alone; never a
// set-user or set-group bit, which would make the superuser's copy run with the superuser's rights.
mode_t copyMode(mode_t source) {
    // Example: source 04750 keeps 0750 after the mask and becomes 0754; source 0600 becomes 0644.
    return (source & 0755) | 0644;
}

void checkOwner(const struct stat& st, long long owner, const std::string& shown) {
    // The user is compared by number with the owner of something that is already open, not with a
    // path looked up again.
    if (static_cast<long long>(st.st_uid) != owner) throw failure("does not belong to the user", shown, EPERM);
}

// A folder at `name` in `parent`: one that is there stays, a file or a link there is replaced by a new folder.
Descriptor folderAt(int parent, const std::string& name, const std::string& shown) {
    Descriptor folder = posix::openFolderAt(parent, name.c_str());
    if (folder.valid()) return folder;
    // ELOOP or ENOTDIR means the entry is a link or not a folder. It is unlinked with flag 0,
    // which removes no folder, and a new folder is made in its place.
    if (errno == ELOOP || errno == ENOTDIR) {
        if (::unlinkat(parent, name.c_str(), 0) != 0) throw failure("cannot replace", shown, errno);
    } else if (errno != ENOENT) {
        throw failure("cannot open", shown, errno);
    }
    if (::mkdirat(parent, name.c_str(), kFolderMode) != 0) throw failure("cannot create", shown, errno);
    folder = posix::openFolderAt(parent, name.c_str());
    if (!folder.valid()) throw failure("cannot open", shown, errno);
    // The mode given to mkdirat is cut by the umask, so fchmod sets 0755 whatever the umask is.
    if (::fchmod(folder.get(), kFolderMode) != 0) throw failure("cannot set the mode of", shown, errno);
    return folder;
}

// Streams the open regular file `in` into a new file beside `name` in `folder` and renames it over `name`.
void writeFileAt(int in, const struct stat& source, int folder, const std::string& name, const std::string& shown) {
    std::string temporary;
    Descriptor out;
    // Each attempt takes a name from temporarySibling. EEXIST means the name is taken and the loop
    // tries again, while any other error ends the copy. O_EXCL with O_NOFOLLOW never reuses an
    // existing entry or link, and mode 0600 keeps others out until the final mode is set.
    for (int attempt = 0; attempt < kNameAttempts && !out.valid(); ++attempt) {
        temporary = temporarySibling(fs::path(name)).filename().string();
        out.reset(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid() && errno != EEXIST) throw failure("cannot create a file beside", shown, errno);
    }
    if (!out.valid()) throw failure("cannot create a file beside", shown, EEXIST);
    // error keeps the first errno met; once it is set the later steps are skipped and the
    // temporary file is removed.
    int error = 0;
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) error = errno;
            break;
        }
        // A write may be partial or interrupted, so the loop resumes from `done` until the whole
        // block is out.
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t n = ::write(out.get(), block + done, static_cast<size_t>(got - done));
            if (n < 0 && errno != EINTR) error = errno;
            if (n > 0) done += n;
        }
        if (error != 0) break;
    }
    if (error == 0 && ::fchmod(out.get(), copyMode(source.st_mode)) != 0) error = errno;
    // A failing close can mean the last writes did not reach the disk.
    if (::close(out.release()) != 0 && error == 0) error = errno;
    // renameat replaces `name` in one step, so the target holds either the old file or the whole
    // new one.
    if (error == 0 && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        throw failure("cannot write", shown, error);
    }
}

// Opens the regular file `name` in `folder` (or the path `name` when `folder` is AT_FDCWD) of the user `owner`
// without following a link and without waiting on a pipe.
Descriptor openUserFile(int folder, const std::string& name, long long owner, const std::string& shown,
                        struct stat& st) {
    // The type and the owner are checked on the open descriptor, so the file that is checked is
    // the file that is read.
    Descriptor in(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in.valid()) throw failure("cannot read", shown, errno);
    if (::fstat(in.get(), &st) != 0) throw failure("cannot read", shown, errno);
    if (!S_ISREG(st.st_mode)) throw failure("not a regular file", shown, EINVAL);
    checkOwner(st, owner, shown);
    return in;
}

void copyFolderContents(int source, int target, long long owner, const std::string& shown) {
    std::vector<std::string> names;
    // Only the names the source lists are written; entries already in the target under other names
    // stay.
    if (!posix::listFolder(source, names)) throw failure("cannot list", shown, errno);
    for (const std::string& name : names) {
        std::string childShown = shown;
        childShown.append("/").append(name);
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW lets a link show as a link, so it falls into neither branch below.
        if (::fstatat(source, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            throw failure("cannot read", childShown, errno);
        if (S_ISDIR(st.st_mode)) {
            const Descriptor from = posix::openFolderAt(source, name.c_str());
            // The owner is checked on the opened folder, because the entry may have changed
            // between fstatat and the open.
            if (!from.valid() || ::fstat(from.get(), &st) != 0) throw failure("cannot read", childShown, errno);
            checkOwner(st, owner, childShown);
            const Descriptor to = folderAt(target, name, childShown);
            copyFolderContents(from.get(), to.get(), owner, childShown);
        } else if (S_ISREG(st.st_mode)) {
            const Descriptor in = openUserFile(source, name, owner, childShown, st);
            struct stat there {};
            // A file cannot be renamed over a folder, so a folder in the target at this name is
            // removed first, given the device of that entry.
            if (::fstatat(target, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode)) {
                const int error = posix::removeEntryAt(target, name.c_str(), there.st_dev);
                if (error != 0) throw failure("cannot replace", childShown, error);
            }
            // st now holds the status of the opened file from openUserFile, so its mode sets the
            // mode of the copy.
            writeFileAt(in.get(), st, target, name, childShown);
        }
        // Links and special files stay behind: a link in a system folder could lead anywhere.
    }
}

} // namespace

// Roots that are not absolute, or that hold "." or ".." parts, never match.
bool liesInPluginRoot(const std::string& target, const std::vector<std::string>& roots) {
    const auto parts = partsOf(target);
    if (!parts) return false;
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
        const auto rootParts = partsOf(root);
        return rootParts && below(*parts, *rootParts);
    });
}

struct PluginRootPlace::State {
    Descriptor folder; // the folder that holds the place
    // The last part of the target, the entry looked up inside `folder`.
    std::string name;
    // The full target path, shown in error messages.
    std::string target;
};

PluginRootPlace::PluginRootPlace(std::unique_ptr<State> state) : m_state(std::move(state)) {}
PluginRootPlace::PluginRootPlace(PluginRootPlace&& other) noexcept = default;
PluginRootPlace& PluginRootPlace::operator=(PluginRootPlace&& other) noexcept = default;
PluginRootPlace::~PluginRootPlace() = default;

PluginRootPlace::Lookup PluginRootPlace::find(const std::string& target, const std::vector<std::string>& roots,
                                              bool createFolder) {
    Lookup lookup;
    const auto parts = partsOf(target);
    if (!parts) {
        lookup.why = "not an absolute path without \".\" and \"..\" parts";
        return lookup;
    }
    // Only whether some root holds the target matters, because the walk itself starts at "/".
    const auto root = std::find_if(roots.begin(), roots.end(), [&](const std::string& r) {
        const auto rootParts = partsOf(r);
        return rootParts && below(*parts, *rootParts);
    });
    if (root == roots.end()) {
        lookup.why = "not inside a plug-in folder";
        return lookup;
    }
    Descriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string reached;
    // Every part but the last is a folder to open. The target has at least two parts, since it
    // lies below a root that has at least one. For "/usr/lib/vst/x.so" the walk opens usr, lib and
    // vst and leaves x.so as the name.
    const size_t folders = parts->size() - 1;
    for (size_t i = 0; i < folders && folder.valid(); ++i) {
        const std::string& part = (*parts)[i];
        reached += "/" + part;
        Descriptor next = posix::openFolderAt(folder.get(), part.c_str());
        // Only the last folder, the one that holds the target, is created, and only when asked.
        // EEXIST means the folder appeared after the failed open, so it is opened again.
        if (!next.valid() && errno == ENOENT && createFolder && i + 1 == folders) {
            if (::mkdirat(folder.get(), part.c_str(), kFolderMode) == 0) {
                next = posix::openFolderAt(folder.get(), part.c_str());
                if (next.valid()) ::fchmod(next.get(), kFolderMode); // whatever the umask
            } else if (errno == EEXIST) {
                next = posix::openFolderAt(folder.get(), part.c_str());
            }
        }
        if (!next.valid()) {
            // errno here still comes from the failing open or from mkdirat.
            lookup.missing = errno == ENOENT;
            if (lookup.missing)
                lookup.why = reached + " does not exist";
            else if (errno == ELOOP || errno == ENOTDIR)
                lookup.why = reached + " is a link or no folder";
            else
                lookup.why = reached + ": " + std::strerror(errno);
            return lookup;
        }
        folder = std::move(next);
    }
    // The folder is invalid here only when opening "/" failed, since each step of the walk
    // replaces it with a valid one.
    if (!folder.valid()) {
        lookup.why = std::strerror(errno);
        return lookup;
    }
    lookup.place = PluginRootPlace(std::make_unique<State>(State{std::move(folder), parts->back(), target}));
    return lookup;
}

PlacedEntry PluginRootPlace::entry() const {
    struct stat st {};
    // A link at the name is reported as Other and not followed; any error other than ENOENT is
    // reported as Other too.
    if (::fstatat(m_state->folder.get(), m_state->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? PlacedEntry::Missing : PlacedEntry::Other;
    if (S_ISREG(st.st_mode)) return PlacedEntry::File;
    if (S_ISDIR(st.st_mode)) return PlacedEntry::Folder;
    return PlacedEntry::Other;
}

void PluginRootPlace::copyFileFrom(const fs::path& source, long long owner) {
    struct stat st {};
    // AT_FDCWD makes openUserFile treat `source` as a path, a relative one taken from the current
    // folder; a link at its last part is refused.
    const Descriptor in = openUserFile(AT_FDCWD, source.string(), owner, source.string(), st);
    writeFileAt(in.get(), st, m_state->folder.get(), m_state->name, m_state->target);
}

void PluginRootPlace::copyBundleFrom(const fs::path& source, long long owner) {
    // O_NOFOLLOW refuses a link at the last part of the source, and O_DIRECTORY refuses anything
    // that is not a folder.
    const Descriptor from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!from.valid() || ::fstat(from.get(), &st) != 0) throw failure("cannot read", source.string(), errno);
    checkOwner(st, owner, source.string());
    // An existing folder at the target is kept and filled; a file or link there is replaced.
    const Descriptor to = folderAt(m_state->folder.get(), m_state->name, m_state->target);
    copyFolderContents(from.get(), to.get(), owner, m_state->target);
}

void PluginRootPlace::removeFile() {
    struct stat st {};
    const int folder = m_state->folder.get();
    // Nothing happens unless a regular file is there; a folder or link at the name is left alone.
    if (::fstatat(folder, m_state->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    // ENOENT means the file went away in the meantime, which counts as removed.
    if (::unlinkat(folder, m_state->name.c_str(), 0) != 0 && errno != ENOENT)
        throw failure("cannot remove", m_state->target, errno);
}

void PluginRootPlace::removeFolder() {
    struct stat st {};
    const int folder = m_state->folder.get();
    if (::fstatat(folder, m_state->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
    // removeEntryAt is given the device found by fstatat and returns 0 or an errno.
    const int error = posix::removeEntryAt(folder, m_state->name.c_str(), st.st_dev);
    if (error != 0) throw failure("cannot remove", m_state->target, error);
}

} // namespace k4m
