#pragma once

#include "core/ini_file.h"
#include "core/installation_choices.h"

#include <string>

namespace k4m {

// Whether the manifest's package `packageId` is offered on this computer: not for macOS, not too new for this
// manager, no sounds when only the AI files are wanted or the previous generation's sounds are used, and no
// plug-in format the user switched off (unless an offline package is being made).
bool acceptsPackage(const IniFile& manifest, const std::string& packageId, const InstallationChoices& choices);

} // namespace k4m
