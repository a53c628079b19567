/*
 * Plans, for each manifest line of a package, where its bytes lie in the file and where, if
 * anywhere, they are written. destinationFolder turns a slot's Target, the sounds prefix and the
 * package file name into a folder. EntryPlanner::next walks the lines one at a time, moving a
 * running data position on by each sized entry, and stops for good after the first refusal.
 * packageDamage runs the same planner with empty targets, only to find bad paths, bad sizes, or
 * data that runs past the file's end.
 */
#include "download/entry_plan.h"

#include <algorithm>

namespace k4m {

namespace {

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Backslashes become slashes, e.g. "Kit\\Kick.wav" becomes "Kit/Kick.wav".
std::string systemSeparators(std::string_view entryPath) {
    std::string path(entryPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Only A–Z change; every other byte, including those of multibyte characters, passes through
// unchanged.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return lowerAscii(c); });
    return text;
}

} // namespace

// Lowers the text from the last dot on, but only when that dot lies in the last name.
// "Kit/Kick.WAV" becomes "Kit/Kick.wav", while "My.Kit/Kick" and a path with no dot come back
// unchanged.
std::string withLowerCaseExtension(const std::string& path) {
    const size_t name = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (name != std::string::npos && dot < name)) return path;
    std::string result = path;
    std::transform(result.begin() + static_cast<std::ptrdiff_t>(dot), result.end(),
                   result.begin() + static_cast<std::ptrdiff_t>(dot), [](char c) { return lowerAscii(c); });
    return result;
}

// The later checks override the target's folder, and the last match wins, each clearing the Pro
// Tools flag. For example, target AAX with installAAX set and a package name containing "AAX" ends
// in cacheFolder with proTools false. An empty result means the entry has no destination. proTools
// may be null.
std::string destinationFolder(const std::string& entryPath, const PackageSlot& slot, const std::string& packageFileName,
                              const InstallTargets& targets, bool* proTools) {
    std::string folder;
    bool toProTools = false;
    const std::string& target = slot.Target;
    if (target == "TOP") {
        folder = targets.commonAppDataFolder;
    } else if (target == "AAX") {
        if (!targets.installAAX) {
            if (proTools != nullptr) *proTools = false;
            return {}; // every entry is skipped, whatever the overrides say
        }
        folder = targets.proToolsFolder;
        toProTools = true;
    } else if (target == "MACAU" || target == "MACVST" || target == "MACAPP" || target == "MACPL") {
        folder.clear(); // no such folders on this system
    } else {
        folder = targets.productFolder; // MAIN, and any target this system does not know
    }
    if (startsWith(entryPath, kSoundsPrefix)) {
        folder = targets.soundDataFolder;
        toProTools = false;
    }
    if (packageFileName.find("AAX") != std::string::npos) {
        folder = targets.cacheFolder;
        toProTools = false;
    }
    // True only when the target is AAX, no override applied, and the Pro Tools folder is not
    // empty.
    if (proTools != nullptr) *proTools = toProTools && !folder.empty();
    return folder;
}

// Returns an empty text when nothing is wrong; otherwise the first bad line with its reason.
std::string packageDamage(const std::filesystem::path& package, const PackageSlot& slot) {
    // The plug-in and application archives are stored whole, never read as packages.
    if (slot.Target == "MACPL" || slot.Target == "MACAPP") return {};
    NativeFile file = NativeFile::openForReading(package);
    if (!file.isOpen()) return "cannot open the package: " + file.error().message();
    PackageManifest manifest;
    try {
        manifest = readPackageManifest(file);
    } catch (const PackageError& e) {
        return e.what();
    }
    // Where entries go does not change where their data lies: no folders are needed.
    const InstallTargets none;
    EntryPlanner planner(manifest.text, {slot, {}, &none, true, manifest.payloadStart, manifest.fileSize});
    PlannedEntry entry;
    while (planner.next(entry)) {
        if (entry.step == PlannedEntry::Step::Refuse) return entry.line + " [" + entry.refusal + "]";
        if (entry.cut) return entry.line + " [the entry's data reaches beyond the end of the package]";
    }
    return {};
}

// Returns false at the end of the lines or once an entry was refused. Sounds-only skips and the
// Finder store file return before their size is read.
bool EntryPlanner::next(PlannedEntry& e) {
    std::string_view line;
    if (m_refused || !m_lines.next(line)) return false;
    e = PlannedEntry{};
    e.line = std::string(line);
    if (m_input.slot.SoundsOnly && !startsWith(line, kSoundsPrefix)) {
        e.step = PlannedEntry::Step::SkipSoundsOnly;
        return true;
    }
    // The refused entry is still handed out once; m_refused makes the next call return false.
    auto refuse = [&](std::string reason) {
        e.step = PlannedEntry::Step::Refuse;
        e.refusal = std::move(reason);
        m_refused = true;
        return true;
    };
    const std::string_view entryPath = entryPathOf(line);
    e.relative = systemSeparators(entryPath);
    e.folder =
        destinationFolder(std::string(entryPath), m_input.slot, m_input.packageFileName, *m_input.targets, &e.proTools);
    // Built before the path check, so even a refused entry reports where it would have gone. With
    // no folder, the relative path stands alone.
    e.fullPath = e.folder.empty() ? e.relative : e.folder + "/" + e.relative;
    if (std::string reason = unsafeEntryPathReason(entryPath); !reason.empty()) return refuse(std::move(reason));
    if (entryFileName(entryPath) == kFinderStoreFile) {
        e.step = PlannedEntry::Step::FinderStore;
        return true;
    }
    const std::string_view sizeText = sizeTextOf(line);
    const std::optional<int32_t> size = parseEntrySize(sizeText);
    if (!size) return refuse("'" + std::string(sizeText) + "' is not a valid entry size");
    if (*size < 0) return refuse("the entry size " + std::to_string(*size) + " is negative");
    // Its bytes are taken all the same, so the place of every later entry's data stays where the manifest puts it.
    e.cut = *size > m_input.fileSize - m_position;
    e.offset = m_position;
    e.size = *size;
    m_position += *size;
    // A ".zip" name is matched case-insensitively. Only the remaining entries get the lowered
    // extension, and OfflineOnly when an offline package is being created.
    if (e.folder.empty()) {
        e.use = PlannedEntry::Use::NoFolder;
    } else if (lowerAscii(std::string(entryFileName(e.relative))).ends_with(".zip")) {
        e.use = PlannedEntry::Use::IgnoreZip;
    } else {
        // Only fullPath is lowered; relative keeps the manifest's case.
        e.fullPath = withLowerCaseExtension(e.fullPath);
        if (m_input.createOffline) e.use = PlannedEntry::Use::OfflineOnly;
    }
    return true;
}

} // namespace k4m
