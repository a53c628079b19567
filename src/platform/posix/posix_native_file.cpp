/*
 * Wraps a POSIX file descriptor, kept in an integer handle, behind NativeFile. The static open
 * functions return an object that either holds an open descriptor or, when the open failed, the
 * errno it left. Each later call reports a failure by storing errno through fail() and returning
 * false or -1, and missing() and nameTaken() read that stored error. The free functions at the end
 * inspect folders and links without following them, and test whether a process number is still in
 * use.
 */
#include "platform/native_file.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k4m {

namespace {

int fdOf(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Must be called right after the failing call, before anything else can overwrite errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

} // namespace

// ENOTDIR counts as missing too: it comes when a part of the path is not a folder, so nothing can
// exist at the path.
bool NativeFile::missing() const {
    return m_error.value() == ENOENT || m_error.value() == ENOTDIR;
}

bool NativeFile::nameTaken() const {
    return m_error.value() == EEXIST;
}

// Returns false so that callers can write `call() == 0 || fail()` and return that result directly.
bool NativeFile::fail() {
    m_error = lastError();
    return false;
}

NativeFile NativeFile::openForReading(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a symbolic link,
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY stops a
    // terminal from becoming the controlling one.
    NativeFile file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) file.m_error = lastError();
    return file;
}

NativeFile NativeFile::openForReadingThroughLinks(const std::filesystem::path& path) {
    // The same as openForReading, except that a link at the last part of the path is followed.
    NativeFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) file.m_error = lastError();
    return file;
}

NativeFile NativeFile::createNew(const std::filesystem::path& path, std::filesystem::perms mode) {
    // O_EXCL makes the open fail with EEXIST, which nameTaken() reports, when any entry with that
    // name already exists, a link included; the mode is still reduced by the umask.
    NativeFile file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!file.isOpen()) file.m_error = lastError();
    return file;
}

NativeFile NativeFile::openForWriting(const std::filesystem::path& path, std::filesystem::perms mode) {
    // Without O_TRUNC an existing file keeps its contents; truncate() cuts it when that is needed.
    NativeFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                           static_cast<mode_t>(mode)));
    if (!file.isOpen()) file.m_error = lastError();
    return file;
}

NativeFile NativeFile::openForAppending(const std::filesystem::path& path, std::filesystem::perms mode) {
    // O_APPEND puts every write at the current end of the file, whatever the offset is.
    NativeFile file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                           static_cast<mode_t>(mode)));
    if (!file.isOpen()) file.m_error = lastError();
    return file;
}

std::optional<NativeFileInfo> NativeFile::info() {
    struct stat st {};
    if (::fstat(fdOf(m_handle), &st) != 0) {
        fail();
        return std::nullopt;
    }
    return NativeFileInfo{S_ISREG(st.st_mode), S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

long long NativeFile::read(void* buffer, std::size_t size) {
    for (;;) {
        // A read that a signal interrupts before any data arrives is retried; 0 means end of file,
        // and a short count is returned as it is.
        const ssize_t n = ::read(fdOf(m_handle), buffer, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        fail();
        return -1;
    }
}

// pread reads at `offset` without moving the shared file position, and the error goes to the
// caller's `error` instead of m_error, so the method can stay const.
long long NativeFile::readAt(void* buffer, std::size_t size, std::uint64_t offset, std::error_code& error) const {
    for (;;) {
        const ssize_t n = ::pread(fdOf(m_handle), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = lastError();
        return -1;
    }
}

// write may take fewer bytes than it is offered, so the loop drops what was written and writes the
// rest: 10 bytes may go out as 4 and then 6.
bool NativeFile::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fdOf(m_handle), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool NativeFile::truncate(std::uint64_t size) {
    return ::ftruncate(fdOf(m_handle), static_cast<off_t>(size)) == 0 || fail();
}

bool NativeFile::setMode(std::filesystem::perms mode) {
    return ::fchmod(fdOf(m_handle), static_cast<mode_t>(mode)) == 0 || fail();
}

bool NativeFile::copyModifiedTime(const NativeFile& source) {
    struct stat st {};
    if (::fstat(fdOf(source.m_handle), &st) != 0) return fail();
    // UTIME_OMIT in the first entry leaves the access time as it is, and the second entry sets the
    // modification time to the source's, nanoseconds included. A failing fstat of the source is
    // recorded on this object.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    return ::futimens(fdOf(m_handle), times) == 0 || fail();
}

bool NativeFile::flushToDisk() {
    return ::fsync(fdOf(m_handle)) == 0 || fail();
}

bool NativeFile::close() {
    // A file that is not open closes successfully, so close() may be called twice.
    if (!isOpen()) return true;
    const int rc = ::close(fdOf(m_handle));
    // The handle is marked closed even when close fails, so that number is never closed a second
    // time.
    m_handle = kClosed;
    return rc == 0 || fail();
}

std::optional<FileIdentity> folderIdentity(const std::filesystem::path& path) {
    struct stat st {};
    // lstat does not follow a link, so a link to a folder yields no identity; the device and inode
    // pair identifies the folder itself.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool isSymlink(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

long currentProcessId() {
    return static_cast<long>(::getpid());
}

bool processGone(long pid) {
    // Signal 0 only tests whether the number is in use. EPERM means a process exists that this one
    // may not signal, so only ESRCH counts as gone, and the own process is never gone.
    return pid != currentProcessId() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace k4m
