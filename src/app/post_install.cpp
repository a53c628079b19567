/*
 * Finishes an installation: checks for the plug-in's runtime and makes or removes the manager's
 * start-menu folder. createMenu first clears the old folder through removeMenu, then makes the
 * folder and a shortcut only where none exists.
 */
#include "app/post_install.h"

#include "core/file_ops.h"
#include "core/server_requests.h"
#include "platform/utf8_path.h"

#include <filesystem>
#include <stdexcept>

namespace k4m {

namespace fs = std::filesystem;

RuntimeCheck checkRuntime(const Platform& platform, const RedistributableSettings& s, const std::string& serverBase) {
    RuntimeCheck check;
    const bool x64 = platform.is64BitSystem();
    // Only the runtime of the system's own bitness is looked for.
    if (!x64 && !platform.vcRuntimeUninstallKeyExists(s.guid32)) {
        check.downloadUrl = server::runtimeInstallerUrl(serverBase, s.source32);
        check.logLines.push_back("32-bit VCRT SP is not present");
    } else if (x64 && !platform.vcRuntimeUninstallKeyExists(s.guid64)) {
        check.logLines.push_back("64-bit VCRT SP is not present");
        check.downloadUrl = server::runtimeInstallerUrl(serverBase, s.source64);
    }
    // A newer runtime cancels any download found above, but the log line about the missing one
    // stays.
    if (platform.vcRuntimeKeyExists(x64)) {
        check.downloadUrl.clear();
        check.logLines.push_back("Newer VC++ RT is present");
    }
    return check;
}

std::string menuFolder(const std::string& startMenuFolder) {
    return utf8Of(pathFromUtf8(startMenuFolder) / "Kandoro4");
}

void removeMenu(const std::string& startMenuFolder) {
    // A start menu that is unknown has no folder of ours: never remove a "Kandoro4" relative to somewhere else.
    if (startMenuFolder.empty()) return;
    const fs::path folder = pathFromUtf8(menuFolder(startMenuFolder));
    removeTree(folder);
}

void createMenu(Platform& platform, const std::string& startMenuFolder, const std::string& program) {
    try {
        // For an empty start-menu folder this returns at once, so the throw below is reached.
        removeMenu(startMenuFolder);
    } catch (const std::exception&) {
        // An old folder that cannot go is replaced file by file below.
    }
    if (startMenuFolder.empty()) throw std::runtime_error("The start menu folder is unknown.");
    const std::string folder = menuFolder(startMenuFolder);
    // Throws std::filesystem::filesystem_error when the folder cannot be made.
    fs::create_directories(pathFromUtf8(folder));
    const fs::path target = pathFromUtf8(program);
    const ShellLink link{"Description ...", utf8Of(target), utf8Of(target.parent_path())};
    const std::string linkPath = platform.shellLinkPath(folder, "Kandoro 4 Manager.lnk");
    // Anything already at the link path, even a broken link, is kept and no shortcut is made.
    if (!fs::exists(fs::symlink_status(pathFromUtf8(linkPath)))) platform.createShellLink(link, linkPath);
}

} // namespace k4m
