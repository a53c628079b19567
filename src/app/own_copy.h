#pragma once

#include "platform/platform.h"

#include <string>

namespace k4m {

// The manager's own copy, which the start-menu entry starts and which may start the elevated modes. It lies in
// the platform's private program folder, where only the user and the administrators may write, never in the
// data folder: every local account may change that one, for the sound data shared by all of them.

// "Kandoro4Manager.exe" in the private program folder; empty when the system names no such folder.
std::string ownCopyPath(const Platform& platform);

// Whether `ownPath` is that copy (the program was started from the start-menu entry).
bool runsAsOwnCopy(const Platform& platform, const std::string& ownPath);

// Makes the folder private and replaces the copy, what the program loads (its DLLs and Qt plug-in folders) and
// its server settings ("server.ini") with the running program's. Nothing to do when the program is that copy.
// Throws std::runtime_error when the folder is unknown or is refused (a link, another account's),
// std::filesystem::filesystem_error when a copy fails.
void keepOwnCopy(Platform& platform, const std::string& ownPath);

// What the start-menu entry starts. In offline mode the program of the offline package the manager runs from
// (`dataFolder` is that package), whose "Offline" folder it needs beside it; otherwise the private copy, and
// the running program itself when no copy could be made or its folder fails the checks of
// Platform::makePrivateProgramFolder (which makes it private again).
std::string shortcutTarget(Platform& platform, const std::string& ownPath, const std::string& dataFolder,
                           bool offlineMode);

// An offline package is the data folder carried to another computer and started there from its
// "Kandoro4Manager.exe": puts the running program and what it loads at the data folder's top. Nothing to do
// when the program runs from there. Throws std::filesystem::filesystem_error.
void putProgramIntoOfflinePackage(const std::string& ownPath, const std::string& dataFolder);

// Uninstall: removes the private program folder with everything in it, and its parent when that is left empty.
// A running program cannot always be removed (Windows keeps it and its DLLs): removal goes on past what stays.
void removeOwnCopy(const Platform& platform);

} // namespace k4m
