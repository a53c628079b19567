/*
 * Stores and reads the files of an offline package folder. Every save goes through fileToWrite,
 * which first refuses the folder if it is a symbolic link and then joins the file name to the
 * folder. Loads join the path directly. Manifest ids are checked as plain file names before any
 * path is formed, so a bad id makes a save throw and a load return empty.
 */
#include "catalog/offline_package.h"

#include "core/file_names.h"
#include "core/text_file.h"
#include "core/text_util.h"
#include "platform/atomic_file.h"
#include "platform/utf8_path.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace k4m {

void OfflinePackage::refuseLinkedFolder() const {
    // Only the package folder itself is checked. Its parents may still be links;
    // create_directories and the saves follow those.
    if (isSymlink(m_folder))
        throw std::system_error(ELOOP, std::generic_category(),
                                "refusing to write into " + utf8Of(m_folder) + ", a symbolic link");
}

void OfflinePackage::create() const {
    // The check runs before create_directories, so a link standing in the folder's place is
    // refused rather than followed into a folder made at its target.
    refuseLinkedFolder();
    std::filesystem::create_directories(m_folder);
}

std::filesystem::path OfflinePackage::fileToWrite(const std::string& name) const {
    refuseLinkedFolder();
    return m_folder / pathFromUtf8(name);
}

void OfflinePackage::saveKey(const std::string& key) const {
    SaveString(key, fileToWrite("key.dat"), kPrivateFileMode);
}

std::string OfflinePackage::loadKey() const {
    return trim(LoadString(m_folder / "key.dat"));
}

void OfflinePackage::saveCatalog(const std::string& text) const {
    SaveString(text, fileToWrite("catalog.dat"));
}

std::string OfflinePackage::loadCatalog() const {
    return LoadString(m_folder / "catalog.dat");
}

void OfflinePackage::saveManifest(const std::string& manifestId, const std::string& text) const {
    // The id is checked before fileToWrite, so a bad id throws std::invalid_argument even when the
    // folder is also a link.
    if (!isPlainFileName(manifestId)) throw std::invalid_argument("not a manifest id: " + manifestId);
    SaveString(text, fileToWrite(manifestId + ".dat"));
}

std::string OfflinePackage::loadManifest(const std::string& manifestId) const {
    if (!isPlainFileName(manifestId)) return {};
    return LoadString(m_folder / pathFromUtf8(manifestId + ".dat"));
}

} // namespace k4m
