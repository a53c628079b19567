#include "app/own_copy.h"

#include "app/program_companions.h"
#include "core/file_ops.h"
#include "platform/tree_removal.h"
#include "platform/utf8_path.h"

#include <filesystem>
#include <stdexcept>

namespace k4m {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramName = "Kandoro4Manager.exe";
// Which vendor the program talks to, read beside the program file.
constexpr const char* kServerSettingsName = "server.ini";

bool samePlace(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(pathFromUtf8(a), pathFromUtf8(b), ec) && !ec;
}

} // namespace

std::string ownCopyPath(const Platform& platform) {
    const std::string folder = platform.privateProgramFolder();
    return folder.empty() ? std::string() : utf8Of(pathFromUtf8(folder) / kProgramName);
}

bool runsAsOwnCopy(const Platform& platform, const std::string& ownPath) {
    const std::string copy = ownCopyPath(platform);
    return !copy.empty() && samePlace(ownPath, copy);
}

void keepOwnCopy(Platform& platform, const std::string& ownPath) {
    const std::string folder = platform.privateProgramFolder();
    if (folder.empty()) throw std::runtime_error("The folder for the manager's copy is unknown.");
    if (runsAsOwnCopy(platform, ownPath)) return;
    if (!platform.makePrivateProgramFolder(folder))
        throw std::runtime_error("The folder for the manager's copy is not safe to use: " + folder);
    // The program goes in last: a copy stopped half-way (a companion that fails, the manager killed) is never
    // a program the entry starts without what it loads.
    copyProgramCompanions(pathFromUtf8(ownPath), pathFromUtf8(folder));
    // The copy talks to the same vendor as the program the user ran: the settings go along, and settings an
    // earlier program left there go when this one has none.
    const fs::path settings = pathFromUtf8(ownPath).parent_path() / kServerSettingsName;
    const fs::path copiedSettings = pathFromUtf8(folder) / kServerSettingsName;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(settings, ec)))
        copyFileReplacing(settings, copiedSettings);
    else
        fs::remove(copiedSettings);
    copyFileReplacing(pathFromUtf8(ownPath), pathFromUtf8(ownCopyPath(platform)), kProgramFileMode);
}

std::string shortcutTarget(Platform& platform, const std::string& ownPath, const std::string& dataFolder,
                           bool offlineMode) {
    if (offlineMode) return utf8Of(pathFromUtf8(dataFolder) / kProgramName);
    std::string copy = ownCopyPath(platform);
    if (copy.empty()) return ownPath;
    // The copy's path may lead through a link (at the folder or above it) to another account's program: only a
    // folder that passes the checks the copy was made under counts.
    std::error_code ec;
    if (platform.makePrivateProgramFolder(platform.privateProgramFolder()) &&
        fs::is_regular_file(fs::symlink_status(pathFromUtf8(copy), ec)))
        return copy;
    return ownPath;
}

void putProgramIntoOfflinePackage(const std::string& ownPath, const std::string& dataFolder) {
    const fs::path target = pathFromUtf8(dataFolder) / kProgramName;
    if (samePlace(ownPath, utf8Of(target))) return;
    copyProgramCompanions(pathFromUtf8(ownPath), pathFromUtf8(dataFolder));
    copyFileReplacing(pathFromUtf8(ownPath), target, kProgramFileMode); // last, as for the private copy
}

void removeOwnCopy(const Platform& platform) {
    const std::string folder = platform.privateProgramFolder();
    if (folder.empty()) return;
    const fs::path path = pathFromUtf8(folder);
    try {
        removeTreeNoFollow(path);
    } catch (const fs::filesystem_error&) {
        // What is in use stays; the rest is gone.
    }
    std::error_code ec;
    fs::remove(path.parent_path(), ec); // only when empty: on Linux it is the product folder
}

} // namespace k4m
