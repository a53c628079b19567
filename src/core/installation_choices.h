#pragma once

namespace k4m {

// The installation choices of the options dialog, held by the running manager and saved in its profile under
// the same names: which plug-in formats are installed, which packages are offered and whether an offline
// package is made instead of an installation.
struct InstallationChoices {
    bool InstallVST64 = false;
    bool InstallVST32 = false;
    bool InstallAAX = false;
    bool InstallAIOnly = false; // only the plug-in's own files, no sound packages
    bool UseKD3 = false;        // the previous generation's sound data is used instead of new sounds
    bool InstallBetas = false;  // the catalog's beta entries take the place of the released ones
    bool CreateOffline = false; // an offline package holding every plug-in format is made
};

} // namespace k4m
