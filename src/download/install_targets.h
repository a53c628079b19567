#pragma once

#include "core/folder_set.h"
#include "core/installation_choices.h"
#include "download/package_installer.h"

#include <string>

namespace k4m {

// The folders and format switches of an installation run. The cache is the data folder's "cache" (none without a
// data folder); sounds go to the data folder, or to the previous generation's when the options ask for it and
// that folder (`kd3DataFolder`, as the previous generation's settings name it) is known.
InstallTargets installTargetsOf(const FolderSet& folders, const InstallationChoices& choices,
                                const std::string& kd3DataFolder);

} // namespace k4m
