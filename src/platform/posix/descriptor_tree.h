#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace k4m::posix {

// An open file descriptor, closed with the object.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor over (to be closed by the caller).
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The folder `name` inside the open folder `folder`, opened without following a link at `name`; invalid (with
// errno set) when `name` is missing, a link or no folder.
Descriptor openFolderAt(int folder, const char* name);

// The names in the open folder `folder` but "." and ".."; errno set and nothing when it cannot be listed.
bool listFolder(int folder, std::vector<std::string>& names);

// Removes everything inside the open folder `folder`, working only relative to folders held open, so a folder
// swapped for a link meanwhile never leads the removal anywhere else: a link is removed as itself, and a folder
// that lies on another file system than `device` (a mount point) is left as it is. Goes on past errors and
// returns the first one (0: none).
int removeContentsAt(int folder, dev_t device);

// Removes the entry `name` of the open folder `folder` as above: a file or a link by itself, a folder with
// everything in it. A missing entry is no error. Returns the first error (0: none).
int removeEntryAt(int folder, const char* name, dev_t device);

} // namespace k4m::posix
