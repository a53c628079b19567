#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace k4m {

// Whether `target` is spelled as a path below one of `roots` (the system's plug-in folders). Only the spelling
// counts here (on Windows without regard to case); links are looked at when the place is opened.
bool liesInPluginRoot(const std::string& target, const std::vector<std::string>& roots);

// What a place in a plug-in folder holds at the moment (a link counts as Other, whatever it leads to).
enum class PlacedEntry { Missing, File, Folder, Other };

// The place of one plug-in binary or bundle inside one of the system's plug-in folders, for a run with
// administrator rights that works for a user. The folder that holds it is reached from the top of the file
// system one folder at a time and never through a link (on Windows any reparse point); it stays open while the
// place is used (on Windows every folder on the way stays open and cannot be renamed or replaced), and all work
// happens relative to it. So a user who may write somewhere on the way can never steer the work elsewhere.
//
// The files copied in are read the same way and must belong to the user the run works for (on POSIX; Windows
// checks only that no reparse point lies on the way), so the run never copies a file that user could not read.
class PluginRootPlace {
public:
    struct Lookup;

    // Finds the place of `target` (an absolute path without "." or ".." parts) below one of `roots`. With
    // `createFolder` the folder that holds the target is created when it is missing, with the rights plug-in
    // folders have (read and enter for everybody); it is the only folder ever created, so every folder above it
    // must exist.
    static Lookup find(const std::string& target, const std::vector<std::string>& roots, bool createFolder);

    PluginRootPlace(PluginRootPlace&& other) noexcept;
    PluginRootPlace& operator=(PluginRootPlace&& other) noexcept;
    ~PluginRootPlace();

    PlacedEntry entry() const;

    // Writes a copy of the regular file `source` at the place, replacing a file or a link there (never writing
    // through it); the copy may be read and run by everybody and changed only by the administrator. `owner` is
    // the user number the source must belong to (POSIX). Throws std::filesystem::filesystem_error.
    void copyFileFrom(const std::filesystem::path& source, long long owner);
    // Copies the folder tree `source` into a folder at the place, replacing what it replaces; links inside the
    // source are left out. Every file and folder copied must belong to `owner` (POSIX). Throws filesystem_error.
    void copyBundleFrom(const std::filesystem::path& source, long long owner);

    // Removes the regular file at the place; anything else there stays. Throws filesystem_error.
    void removeFile();
    // Removes the folder at the place with everything in it, never following a link nor leaving its file system;
    // a file or a link there stays. Throws filesystem_error.
    void removeFolder();

private:
    struct State;
    explicit PluginRootPlace(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

struct PluginRootPlace::Lookup {
    std::optional<PluginRootPlace> place; // when the place was found
    bool missing = false;                 // a folder on the way is missing (and was not to be created)
    std::string why;                      // why there is no place, for the run's report
};

} // namespace k4m
