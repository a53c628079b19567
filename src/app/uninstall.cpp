#include "app/uninstall.h"

#include "core/file_names.h"
#include "core/ini_file.h"
#include "core/text_util.h"
#include "download/install_record.h"
#include "platform/atomic_file.h"
#include "platform/leftover_files.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace k4m {

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;
using Versions = std::map<Names, std::vector<FileDigest>>;

bool realFolder(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory && !isSymlink(path);
}

bool realFile(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular && !isSymlink(path);
}

// A folder the user named, as a real folder: without trailing separators and "." parts (after a link's name
// they make the system look through it); nothing when it is unknown, relative, missing or a link.
std::optional<fs::path> rootFolder(const std::string& folder) {
    fs::path root = pathFromUtf8(folder);
    if (folder.empty() || !root.is_absolute()) return std::nullopt;
    while (root.has_relative_path() && (!root.has_filename() || root.filename() == "."))
        root = root.parent_path();
    if (!root.has_relative_path() || !realFolder(root)) return std::nullopt;
    return root;
}

// The place of `names` below `root` when every folder on the way is a real one; nothing when one is a link or
// no folder: what lies behind it is not where the manager wrote.
std::optional<fs::path> placeBelow(const fs::path& root, const Names& names, size_t count) {
    fs::path place = root;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && !realFolder(place)) return std::nullopt;
        place /= pathFromUtf8(names[i]);
    }
    if (count > 0 && !realFolder(place.parent_path())) return std::nullopt;
    return place;
}

// Whether the file is still one the installer wrote there: a recorded version of the same size whose modified
// time it still has, or else (a copy, a moved data folder) whose hash it has.
bool asInstalled(const fs::path& file, const std::vector<FileDigest>& versions) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return false;
    const auto sameSize = [&](const FileDigest& v) { return v.size == size; };
    if (std::none_of(versions.begin(), versions.end(), sameSize)) return false;
    const fs::file_time_type time = fs::last_write_time(file, ec);
    const auto modified = static_cast<std::int64_t>(time.time_since_epoch().count());
    if (!ec && std::any_of(versions.begin(), versions.end(),
                           [&](const FileDigest& v) { return sameSize(v) && v.modified == modified; }))
        return true;
    const std::optional<FileDigest> now = digestOfFile(file);
    return now && std::any_of(versions.begin(), versions.end(),
                              [&](const FileDigest& v) { return v.size == now->size && v.hash == now->hash; });
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The removal below one root folder: files first, then the folders they leave empty.
class RootCleaner {
public:
    explicit RootCleaner(fs::path root) : m_root(std::move(root)) {}

    void removeRecorded(const Versions& files, const std::function<bool(const Names&)>& kept) {
        for (const auto& [names, versions] : files) {
            if (names.empty() || kept(names)) continue;
            noteFolders(names, names.size() - 1);
            const std::optional<fs::path> place = placeBelow(m_root, names, names.size());
            if (place && realFile(*place) && asInstalled(*place, versions)) removeQuietly(*place);
        }
    }

    // The regular files directly in the sub-folder `folder` whose names `ours` accepts.
    void removeNamed(const std::string& folder, const std::function<bool(const std::string&)>& ours) {
        const Names names{folder};
        noteFolders(names, 1);
        const std::optional<fs::path> place = placeBelow(m_root, names, 1);
        if (!place || !realFolder(*place)) return;
        std::vector<fs::path> found;
        std::error_code ec;
        for (fs::directory_iterator it(*place, ec), end; !ec && it != end; it.increment(ec))
            if (realFile(it->path()) && ours(utf8Of(it->path().filename()))) found.push_back(it->path());
        for (const fs::path& file : found)
            removeQuietly(file);
    }

    // Deepest first, so a folder emptied by the removal of its last sub-folder goes too; a folder that still
    // holds anything stays (the system refuses to remove it).
    void removeEmptyFolders() {
        std::vector<Names> folders(m_folders.begin(), m_folders.end());
        std::stable_sort(folders.begin(), folders.end(),
                         [](const Names& a, const Names& b) { return a.size() > b.size(); });
        for (const Names& names : folders) {
            const std::optional<fs::path> place = placeBelow(m_root, names, names.size());
            std::error_code ec;
            if (place && realFolder(*place) && fs::is_empty(*place, ec)) removeQuietly(*place);
        }
    }

private:
    // The folders on the way to a file, never the root itself.
    void noteFolders(const Names& names, size_t depth) {
        for (size_t n = 1; n <= depth; ++n)
            m_folders.insert(Names(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n)));
    }

    fs::path m_root;
    std::set<Names> m_folders;
};

bool isManagerTemporary(const std::string& name) {
    return temporaryWriterOf(name) > 0;
}

// What the installation batch keeps in the cache folder.
bool isCacheFile(const std::string& name) {
    if (name == "error.txt" || isManagerTemporary(name)) return true;
    for (const char* suffix : {".cxp4", ".cxp3", ".cxp4.part", ".cxp3.part"}) {
        const std::string_view end(suffix);
        if (name.size() > end.size() && name.ends_with(end)) return true;
    }
    return false;
}

// The manifest ids the offline package's catalog names (every product's, its betas' too).
std::set<std::string> offlineManifestIds(const fs::path& offline) {
    std::set<std::string> ids;
    if (!realFolder(offline) || !realFile(offline / "catalog.dat")) return ids;
    try {
        const std::optional<std::string> text = readRegularFile(offline / "catalog.dat", IniFile::kMaxFileSize);
        const IniFile catalog = IniFile::fromText(text.value_or(""));
        for (const std::string& section : catalog.sectionNames()) {
            for (const std::string& key : catalog.sectionKeys(section)) {
                if (key.size() < 8 || !toLowerAscii(key).ends_with("manifest")) continue;
                const std::string id = catalog.readString(section, key, "");
                if (isPlainFileName(id)) ids.insert(id + ".dat");
            }
        }
    } catch (const std::exception&) {
        // An unreadable catalog names no manifests; the key and the catalog still go.
    }
    return ids;
}

Versions recordedUnder(const std::vector<RecordedFile>& record, RecordRoot root) {
    Versions files;
    for (const RecordedFile& file : record)
        if (file.root == root) files[file.names].push_back(file.digest);
    return files;
}

} // namespace

void removeUserData(const UserDataPlaces& places) {
    std::vector<RecordedFile> record;
    try {
        if (!places.installRecord.empty()) record = readInstallRecord(pathFromUtf8(places.installRecord));
    } catch (const std::exception&) {
        // A record that cannot be read names nothing: the installed files stay.
    }

    if (const std::optional<fs::path> data = rootFolder(places.dataFolder)) {
        RootCleaner cleaner(*data);
        // Offline, the cache and the offline folder are the package this manager runs from.
        const auto offlinePackage = [&](const Names& names) {
            return places.offlineMode && (names.front() == "cache" || names.front() == "Offline");
        };
        cleaner.removeRecorded(recordedUnder(record, RecordRoot::Data), offlinePackage);
        if (!places.offlineMode) {
            cleaner.removeNamed("cache", isCacheFile);
            const std::set<std::string> manifests = offlineManifestIds(*data / "Offline");
            cleaner.removeNamed("Offline", [&](const std::string& name) {
                return name == "key.dat" || name == "catalog.dat" || manifests.count(name) > 0 ||
                       isManagerTemporary(name);
            });
        }
        cleaner.removeEmptyFolders();
    }

    if (const std::optional<fs::path> common = rootFolder(places.commonAppDataFolder)) {
        RootCleaner cleaner(*common);
        cleaner.removeRecorded(recordedUnder(record, RecordRoot::Common), [](const Names&) { return false; });
        cleaner.removeEmptyFolders();
    }
}

} // namespace k4m
