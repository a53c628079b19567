/*
 * Decides from one manifest section whether its package is offered. It rejects on the first rule
 * that fails and accepts otherwise. The plug-in format rules are waived while an offline package
 * is being made.
 */
#include "catalog/package_acceptance.h"

#include "core/version.h"

namespace k4m {

bool acceptsPackage(const IniFile& manifest, const std::string& p, const InstallationChoices& o) {
    if (manifest.readBool(p, "macOS", false)) return false;
    const int minVersion = manifest.readInteger(p, "MinVersion", 0);
    // A missing or zero MinVersion sets no limit. With MinVersion 5 and a manager version of 4,
    // the package is rejected.
    if (minVersion > 0 && minVersion > kManagerVersionNumber) return false;
    const bool soundSet = manifest.readBool(p, "IsSoundSet", false);
    if (soundSet && o.InstallAIOnly) return false;
    if (soundSet && o.UseKD3 && !o.CreateOffline) return false;
    if (manifest.readBool(p, "VST32", false) && !o.InstallVST32 && !o.CreateOffline) return false;
    if (manifest.readBool(p, "VST64", false) && !o.InstallVST64 && !o.CreateOffline) return false;
    // The "XXX" default means a section without Target is never taken for an AAX package.
    if (manifest.readString(p, "Target", "XXX") == "AAX" && !o.InstallAAX && !o.CreateOffline) return false;
    return true;
}

} // namespace k4m
