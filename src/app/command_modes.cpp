#include "app/command_modes.h"

#include "core/file_ops.h"
#include "core/folder_set.h"
#include "core/ini_file.h"
#include "core/settings_keys.h"
#include "core/text_util.h"
#include "platform/plugin_root.h"
#include "platform/utf8_path.h"

#include <filesystem>
#include <functional>
#include <iostream>

namespace k4m {

namespace fs = std::filesystem;

namespace {

enum class Kind { File, Bundle };

struct Binary {
    const TextKey& targetKey;
    const char* fileName; // the only file name a target of this key may have
    Kind kind;
};

struct FormatBlock {
    const IntegerKey& choice;
    const char* marker;
    const char* stagingFolder; // under the product folder's "bin"
    Binary binaries[2];
};

const FormatBlock kBlocks[] = {
    {profile::InstallVST64,
     "[6]",
     "64",
     {{profile::VST64, "kandoro4.dll", Kind::File}, {profile::SK7_VST64, "soundK7.dll", Kind::File}}},
    {profile::InstallVST32,
     "[3]",
     "32",
     {{profile::VST32, "kandoro4.dll", Kind::File}, {profile::SK7_VST32, "soundK7.dll", Kind::File}}},
    {profile::InstallAAX,
     "[A]",
     "aax",
     {{profile::AAX, "Kandoro4.aaxplugin", Kind::Bundle}, {profile::AAX_SK7, "soundK7.aaxplugin", Kind::Bundle}}},
};

// The profile lies in a folder every user may write, and these modes may run with administrator rights: a
// target only counts when it carries the name its key stands for, so a tampered profile cannot aim the copy
// or the deletion at any other file.
bool acceptableTarget(const std::string& target, const Binary& binary) {
    return fileNamePart(target) == binary.fileName;
}

IniFile loadProfile(const Platform& platform) {
    IniFile ini(pathFromUtf8(profilePathOf(platform.commonAppDataFolder())));
    if (!ini.path().empty()) ini.load();
    return ini;
}

fs::path stagedSource(const Platform& platform, const FormatBlock& block, const Binary& binary) {
    return pathFromUtf8(productFolderOf(platform.commonAppDataFolder())) / "bin" / block.stagingFolder /
           binary.fileName;
}

// Ends a format block without a word: the other half of an elevated run has told about it.
struct BlockEnds {};

// How one run, or one half of a run elevated for a user, reaches the targets it looks after.
class Targets {
public:
    explicit Targets(Platform& platform) : m_platform(platform) {}
    virtual ~Targets() = default;

    // Whether this run looks after `target`.
    virtual bool takes(const std::string& target) const = 0;
    // Copies the staged `source` over `target`, making the folders it needs. Throws on any error.
    virtual void copy(const fs::path& source, const std::string& target, Kind kind) = 0;
    // Removes `target` when it is a file (Kind::File) or a folder (Kind::Bundle); anything else stays.
    virtual void remove(const std::string& target, Kind kind) = 0;
    // Whether this run removes the product folder on "DLT ALL".
    virtual bool removesProductFolder() const = 0;
    // Tells what was left undone. An ordinary run says nothing; a run elevated for a user writes one line to
    // standard error, so whoever started it can see why.
    virtual void leftUndone(const std::string& why) const {
        if (m_reports) std::cerr << "Kandoro4Manager: " << why << std::endl;
    }

    void setReports(bool reports) { m_reports = reports; }

protected:
    Platform& m_platform;

private:
    bool m_reports = false;
};

// Targets by their paths, with this process's own rights: the ordinary run, and the half of an elevated run
// that works with the user's rights for everything outside the system's plug-in folders.
class PathTargets : public Targets {
public:
    PathTargets(Platform& platform, std::vector<std::string> leftToRoot)
        : Targets(platform), m_leftToRoot(std::move(leftToRoot)) {}

    bool takes(const std::string& target) const override { return !liesInPluginRoot(target, m_leftToRoot); }

    void copy(const fs::path& source, const std::string& target, Kind kind) override {
        const fs::path targetPath = pathFromUtf8(target);
        if (isSymlink(targetPath)) {
            leftUndone("refused " + target + ": a link");
            return;
        }
        fs::create_directories(pathFromUtf8(parentFolder(target)));
        if (kind == Kind::File) {
            if (!fs::is_regular_file(source))
                throw fs::filesystem_error("missing source", source,
                                           std::make_error_code(std::errc::no_such_file_or_directory));
            copyFileReplacing(source, targetPath);
        } else {
            if (!fs::is_directory(source))
                throw fs::filesystem_error("missing source", source,
                                           std::make_error_code(std::errc::no_such_file_or_directory));
            copyTree(source, targetPath);
            m_platform.runSystemAttributeCommand("+S " + source.filename().string(), m_platform.proToolsPluginFolder());
        }
    }

    void remove(const std::string& target, Kind kind) override {
        const fs::path targetPath = pathFromUtf8(target);
        if (isSymlink(targetPath)) {
            leftUndone("refused " + target + ": a link");
            return;
        }
        if (kind == Kind::File) {
            if (fs::is_regular_file(targetPath)) fs::remove(targetPath);
        } else if (fs::is_directory(targetPath)) {
            m_platform.runSystemAttributeCommand("-S \"" + target + "\"", "");
            removeTree(targetPath);
        }
    }

    bool removesProductFolder() const override { return true; }

private:
    std::vector<std::string> m_leftToRoot;
};

// The half of an elevated run that works with administrator rights: targets inside the system's plug-in
// folders only, reached without following a link, filled from files of the user's own.
class RootTargets : public Targets {
public:
    RootTargets(Platform& platform, std::vector<std::string> roots, long long owner)
        : Targets(platform), m_roots(std::move(roots)), m_owner(owner) {
        setReports(true);
    }

    bool takes(const std::string& target) const override { return liesInPluginRoot(target, m_roots); }

    void copy(const fs::path& source, const std::string& target, Kind kind) override {
        PluginRootPlace::Lookup found = PluginRootPlace::find(target, m_roots, true);
        if (!found.place) {
            leftUndone("refused " + target + ": " + found.why);
            return;
        }
        if (kind == Kind::File) {
            found.place->copyFileFrom(source, m_owner);
        } else {
            found.place->copyBundleFrom(source, m_owner);
            m_platform.runSystemAttributeCommand("+S " + source.filename().string(), m_platform.proToolsPluginFolder());
        }
    }

    void remove(const std::string& target, Kind kind) override {
        PluginRootPlace::Lookup found = PluginRootPlace::find(target, m_roots, false);
        if (!found.place) {
            if (!found.missing) leftUndone("refused " + target + ": " + found.why);
            return;
        }
        const PlacedEntry entry = found.place->entry();
        if (kind == Kind::File && entry == PlacedEntry::File) {
            found.place->removeFile();
        } else if (kind == Kind::Bundle && entry == PlacedEntry::Folder) {
            m_platform.runSystemAttributeCommand("-S \"" + target + "\"", "");
            found.place->removeFolder();
        }
    }

    bool removesProductFolder() const override { return false; }

private:
    std::vector<std::string> m_roots;
    long long m_owner;
};

bool refusedForLackOfRights(const std::exception& e) {
    const auto* error = dynamic_cast<const std::system_error*>(&e);
    return error != nullptr && isPermissionError(error->code());
}

// Copies one binary; throws on any error, which ends the format block.
void copyBinary(const Platform& platform, const IniFile& ini, Targets& targets, const FormatBlock& block,
                const Binary& binary) {
    const std::string target = read(ini, binary.targetKey);
    if (!targets.takes(target)) {
        // A target without a folder ends its block in whichever half of the run looks after it.
        if (parentFolder(target).empty()) throw BlockEnds{};
        return;
    }
    if (parentFolder(target).empty())
        throw fs::filesystem_error(std::string("no target folder for ") + binary.targetKey.name, pathFromUtf8(target),
                                   std::make_error_code(std::errc::invalid_argument));
    if (!acceptableTarget(target, binary)) {
        targets.leftUndone("refused " + target + ": not named " + binary.fileName);
        return;
    }
    targets.copy(stagedSource(platform, block, binary), target, binary.kind);
}

void deleteBinary(const IniFile& ini, Targets& targets, const Binary& binary) {
    const std::string target = read(ini, binary.targetKey);
    if (target == kMissing || !targets.takes(target)) return;
    if (!acceptableTarget(target, binary)) {
        targets.leftUndone("refused " + target + ": not named " + binary.fileName);
        return;
    }
    targets.remove(target, binary.kind);
}

// The copy mode's work over the targets `targets` looks after. True when some of it failed for lack of rights.
bool copyWork(const Platform& platform, const IniFile& ini, Targets& targets) {
    bool refused = false;
    for (const FormatBlock& block : kBlocks) {
        if (read(ini, block.choice) != FormatInstall) continue;
        try {
            for (const Binary& binary : block.binaries)
                copyBinary(platform, ini, targets, block, binary);
        } catch (const BlockEnds&) {
        } catch (const std::exception& e) {
            // An error ends this format block only; the next block still runs.
            targets.leftUndone(e.what());
            refused = refused || refusedForLackOfRights(e);
        }
    }
    return refused;
}

// The delete mode's work for the second argument `which`. True when some of it failed for lack of rights.
bool deleteWork(const Platform& platform, const std::string& which, const IniFile& ini, Targets& targets) {
    const bool all = which == "ALL";
    try {
        for (const FormatBlock& block : kBlocks) {
            if (!all && which.find(block.marker) == std::string::npos) continue;
            for (const Binary& binary : block.binaries)
                deleteBinary(ini, targets, binary);
        }
    } catch (const std::exception& e) {
        // Any error while removing binaries ends the whole mode.
        targets.leftUndone(e.what());
        return refusedForLackOfRights(e);
    }
    if (!all || !targets.removesProductFolder()) return false;
    const std::string productFolder = productFolderOf(platform.commonAppDataFolder());
    try {
        const fs::path folder = pathFromUtf8(productFolder);
        if (!productFolder.empty() && !isSymlink(folder)) removeTree(folder);
    } catch (const std::exception& e) {
        // The product folder's removal is guarded on its own; only missing rights are worth a retry.
        targets.leftUndone(e.what());
        return refusedForLackOfRights(e);
    }
    return false;
}

using Work = std::function<bool(const IniFile&, Targets&)>;

// The ordinary run: the work with this process's rights over every target; when some of it needed rights the
// run does not have, the run asks for them once (a refused or impossible elevation leaves the work undone,
// silently).
void runOrdinary(Platform& platform, const std::vector<std::string>& arguments, const Work& work) {
    bool refused = false;
    try {
        const IniFile ini = loadProfile(platform);
        PathTargets targets(platform, {});
        refused = work(ini, targets);
    } catch (const std::exception& e) {
        refused = refusedForLackOfRights(e);
    }
    if (refused && !platform.isElevated()) platform.rerunElevated(arguments);
}

// A run elevated on a user's request takes its orders from that user's files, so it may do with administrator
// rights only what the administrator allowed every user when the plug-in folders were made: write the plug-in
// into them. Everything else it does with the user's own rights, so it can never reach further than that user.
void runForInvokingUser(Platform& platform, const InvokingUser& user, const Work& work) {
    const std::vector<std::string> roots = platform.pluginRoots();
    // The user's half reads the profile as well: the administrator's half never reads a file the user could not.
    const std::optional<std::string> profile = platform.runWithUserRights([&] {
        PathTargets targets(platform, roots);
        targets.setReports(true);
        IniFile ini;
        try {
            ini = loadProfile(platform);
        } catch (const std::exception& e) {
            targets.leftUndone(e.what());
            return std::string();
        }
        work(ini, targets);
        return ini.toText();
    });
    if (!profile) {
        std::cerr << "Kandoro4Manager: cannot act as the user who asked for administrator rights; nothing done"
                  << std::endl;
        return;
    }
    RootTargets targets(platform, roots, user.uid);
    work(IniFile::fromText(*profile), targets);
}

void runCommandMode(Platform& platform, const std::vector<std::string>& arguments, const Work& work) {
    if (const std::optional<InvokingUser> user = platform.invokingUser())
        runForInvokingUser(platform, *user, work);
    else
        runOrdinary(platform, arguments, work);
}

} // namespace

int runCopyMode(Platform& platform, const std::vector<std::string>& arguments) {
    runCommandMode(platform, arguments,
                   [&](const IniFile& ini, Targets& targets) { return copyWork(platform, ini, targets); });
    return 0;
}

int runDeleteMode(Platform& platform, const std::vector<std::string>& arguments) {
    const std::string& which = arguments.at(1);
    runCommandMode(platform, arguments,
                   [&](const IniFile& ini, Targets& targets) { return deleteWork(platform, which, ini, targets); });
    return 0;
}

} // namespace k4m
