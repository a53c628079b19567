#include "folder_swapper.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace k4m::test {

namespace {

// Busy for a moment: sleeping would hand the processor away for far longer than the moment.
void spin(std::chrono::microseconds moment) {
    const auto end = std::chrono::steady_clock::now() + moment;
    while (std::chrono::steady_clock::now() < end) {
    }
}

} // namespace

FolderSwapper::FolderSwapper(std::filesystem::path folder, std::filesystem::path parked,
                             std::filesystem::path linkTarget)
    : m_folder(std::move(folder)), m_parked(std::move(parked)), m_linkTarget(std::move(linkTarget)),
      m_thread([this] { run(); }) {}

FolderSwapper::~FolderSwapper() {
    m_stop = true;
    m_thread.join();
}

void FolderSwapper::run() {
    using std::chrono::microseconds;
    while (!m_stop) {
        if (std::rename(m_folder.c_str(), m_parked.c_str()) != 0) continue; // gone, or in the middle of removal
        (void)::symlink(m_linkTarget.c_str(), m_folder.c_str());
        spin(microseconds(50));
        (void)::unlink(m_folder.c_str());
        (void)std::rename(m_parked.c_str(), m_folder.c_str());
        spin(microseconds(200));
    }
}

} // namespace k4m::test
