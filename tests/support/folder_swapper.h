#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace k4m::test {

// Someone who may write inside a folder tree swaps one of its folders for a link, again and again, on a thread
// of its own until the object ends: the folder is moved to `parked`, a link to `linkTarget` takes its place for
// a moment, then the folder comes back and stays a while longer. A walk that goes by path names steps through
// the link sooner or later; one that holds the folders it is in open never does.
class FolderSwapper {
public:
    FolderSwapper(std::filesystem::path folder, std::filesystem::path parked, std::filesystem::path linkTarget);
    ~FolderSwapper();
    FolderSwapper(const FolderSwapper&) = delete;
    FolderSwapper& operator=(const FolderSwapper&) = delete;

private:
    void run();

    std::filesystem::path m_folder, m_parked, m_linkTarget;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace k4m::test
