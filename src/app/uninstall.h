#pragma once

#include <string>

namespace k4m {

// Where the uninstall finds what the manager put on the computer with the user's own rights.
struct UserDataPlaces {
    std::string dataFolder;
    std::string commonAppDataFolder; // packages of target "TOP" install there
    std::string installRecord;       // the installation record beside the manager profile
    bool offlineMode = false;        // the data folder is the offline package the manager runs from
};

// Removes what the manager put into the data folder, and what packages put into the common application data
// folder outside the product folder (the delete mode removes that one whole):
// - the files the installation record names, each only while it is still a regular file as the installer left
//   it (a recorded version's size, and its modified time or else its hash): a file the user changed since, or
//   put in its place, stays;
// - in the data folder's "cache", the cached packages ("<id>.cxp4", "<id>.cxp3"), their partial downloads
//   (+ ".part"), the manager's temporary files and "error.txt";
// - in the data folder's "Offline", what Connect writes there: "key.dat", "catalog.dat" and "<id>.dat" for
//   every manifest id that catalog names;
// - then the folders of those files that were left empty, deepest first, never the data folder itself.
// Anything else stays: the user's own files, wherever they are. In offline mode the data folder is the offline
// package itself: its "cache" and "Offline" stay. Links are never followed and never removed, and a data
// folder that is a link, unknown or relative is left alone. Failures are swallowed: a file that cannot be
// removed does not stop an uninstall. Without a record (an installation older than it) the installed files
// stay.
void removeUserData(const UserDataPlaces& places);

} // namespace k4m
