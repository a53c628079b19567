/*
 * Builds the paths of the manager's folders and files from the platform's folders, the program's
 * own path and the profile. Each path helper gives an empty string when the folder it builds on is
 * empty, so an unknown base never yields a path at the top of the file system. resolveFolderSet
 * fills a FolderSet with system defaults first, and applyProfileFolders then overrides its VST and
 * data folders from the profile. pluginLogFoldersOf alone looks at the disk, keeping only real
 * folders.
 */
#include "core/folder_set.h"

#include "core/settings_keys.h"
#include "core/text_util.h"
#include "platform/native_file.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <filesystem>

namespace k4m {

namespace fs = std::filesystem;

std::string productFolderOf(const std::string& commonAppDataFolder) {
    return commonAppDataFolder.empty() ? std::string() : joinPath(commonAppDataFolder, "Kandoro4");
}

std::string installerFolderOf(const std::string& commonAppDataFolder) {
    const std::string product = productFolderOf(commonAppDataFolder);
    return product.empty() ? std::string() : joinPath(product, "Installer");
}

// Each step passes an empty base on: an empty common folder gives an empty product folder, then an
// empty installer folder, then an empty profile path.
std::string profilePathOf(const std::string& commonAppDataFolder) {
    const std::string installer = installerFolderOf(commonAppDataFolder);
    return installer.empty() ? std::string() : joinPath(installer, "installer.ini");
}

namespace {

std::string under(const std::string& folder, const char* name) {
    return folder.empty() ? std::string() : joinPath(folder, name);
}

} // namespace

std::vector<std::string> pluginLogFoldersOf(const std::string& productFolder) {
    std::vector<std::string> folders;
    if (productFolder.empty()) return folders;
    // The manager's own spelling is tried first, so it comes first in the result.
    for (const char* name : {kPluginLogFolderName, "Logs"}) {
        const std::string folder = joinPath(productFolder, name);
        // An error from is_directory reads as "not a folder", so a folder that cannot be inspected
        // is skipped.
        std::error_code ec;
        // A link there leads out of the product folder, which on Windows every account may write: whatever it
        // leads to is not the plug-in's log.
        if (isSymlink(pathFromUtf8(folder)) || !fs::is_directory(pathFromUtf8(folder), ec)) continue;
        // Where case does not count, "logs" and "Logs" are one folder: equivalent reports it and
        // the second name is dropped. A failed comparison reads as false, so that folder is listed
        // again.
        const bool seen = std::any_of(folders.begin(), folders.end(), [&](const std::string& other) {
            std::error_code sameError;
            return fs::equivalent(pathFromUtf8(other), pathFromUtf8(folder), sameError);
        });
        if (!seen) folders.push_back(folder);
    }
    return folders;
}

// Goes through installerFile, so an empty installer folder gives an empty path.
std::string FolderSet::profilePath() const {
    return installerFile("installer.ini");
}
std::string FolderSet::installerFile(const std::string& name) const {
    return under(installerFolder, name.c_str());
}
std::string FolderSet::logPath() const {
    return installerFile("log.txt");
}
std::string FolderSet::pluginSettingsPath() const {
    return under(productFolder, "kandoro4.ini");
}
std::string FolderSet::pluginLogFolder() const {
    return under(productFolder, kPluginLogFolderName);
}
std::vector<std::string> FolderSet::pluginLogPaths() const {
    std::vector<std::string> paths;
    for (const std::string& folder : pluginLogFoldersOf(productFolder))
        paths.push_back(joinPath(folder, "Kandoro Plugin Log.txt"));
    return paths;
}
std::string FolderSet::previousSettingsPath() const {
    return under(previousGenerationFolder, "kandoro3.ini");
}
std::string FolderSet::offlineFolder() const {
    return under(managerFolder, "Offline");
}
std::string FolderSet::updateFolder() const {
    return under(managerFolder, "Update");
}

FolderSet resolveFolderSet(const Platform& platform, const std::string& ownExecutablePath) {
    FolderSet f;
    f.commonAppDataFolder = platform.commonAppDataFolder();
    f.productFolder = productFolderOf(f.commonAppDataFolder);
    f.installerFolder = under(f.productFolder, "Installer");
    // The data folder and both VST folders lose one trailing separator, the same form
    // applyProfileFolders gives the profile's values.
    f.dataFolder = removeOneTrailingSeparator(platform.defaultDataFolder());
    f.vst64Folder = removeOneTrailingSeparator(platform.vst64DefaultFolder());
    f.vst32Folder = removeOneTrailingSeparator(platform.vst32DefaultFolder());
    f.proToolsFolder = platform.proToolsPluginFolder();
    f.startMenuFolder = platform.startMenuFolder();
    f.documentsFolder = platform.documentsFolder();
    f.previousGenerationFolder = under(f.documentsFolder, "Kandoro3");
    f.managerFolder = parentFolder(ownExecutablePath);
    return f;
}

// Each profile value defaults to the folder already held, so a missing key keeps
// resolveFolderSet's choice; call this after it.
void applyProfileFolders(FolderSet& folders, const IniFile& profile, bool offlineMode) {
    using profile::kGeneral;
    folders.vst64Folder =
        removeOneTrailingSeparator(profile.readString(kGeneral, profile::Plugin64Folder, folders.vst64Folder));
    folders.vst32Folder =
        removeOneTrailingSeparator(profile.readString(kGeneral, profile::Plugin32Folder, folders.vst32Folder));
    if (!offlineMode)
        folders.dataFolder =
            removeOneTrailingSeparator(profile.readString(kGeneral, profile::DataFolder, folders.dataFolder));
}

} // namespace k4m
