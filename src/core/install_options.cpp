#include "core/install_options.h"

#include "core/settings_keys.h"
#include "core/text_util.h"
#include "platform/native_file.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace k4m {

namespace fs = std::filesystem;

namespace {

int scaleIndexOrDefault(int index) {
    return index >= 0 && index < kScaleEntries ? index : kDefaultScaleIndex;
}

// A format choice as the profile stores it (1 install, 2 do not install); 0 was never chosen.
void applySavedChoice(BoxState& box, int saved) {
    if (saved > FormatNotChosen) box.checked = saved == FormatInstall;
    if (!box.enabled) box.checked = false;
}

int choiceOf(bool install) {
    return install ? FormatInstall : FormatSkip;
}

bool isFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(pathFromUtf8(path), ec);
}

// Whether the profile holds `path` as it is: its values are single lines without blanks around them, so a folder
// ending in a blank or holding a line break would be used in this run and another one after the next start.
bool storableAsIs(const std::string& path) {
    return trimView(path).size() == path.size() && path.find_first_of("\r\n") == std::string::npos;
}

// The folder is there, or was created one level deep. A relative path never counts: it would depend on the
// folder the manager was started from.
bool folderReady(const std::string& path, Platform& platform) {
    if (path.empty() || !pathFromUtf8(path).is_absolute() || !storableAsIs(path)) return false;
    if (isFolder(path)) return true;
    platform.createFolderOpenToEveryone(path);
    return isFolder(path);
}

// Folders are held without a trailing separator, as start-up reads them; a root folder keeps its one.
std::string heldFolder(const std::string& text) {
    const std::string cut = removeOneTrailingSeparator(text);
    return cut.empty() ? text : cut;
}

// A folder's text as its root ("" for the POSIX root, "c:", "//server/share") and the names below it, with "."
// and ".." resolved; nothing for a relative path.
struct LexicalFolder {
    std::string root;
    std::vector<std::string> names;
};

std::vector<std::string> partsOf(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('/', start), text.size());
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<LexicalFolder> lexicalFolder(std::string_view text, PathStyle style) {
    std::string path(text);
    LexicalFolder folder;
    std::string rest;
    if (style == PathStyle::Windows) {
        std::replace(path.begin(), path.end(), '\\', '/');
        path = toLowerAscii(path);
        // The long forms "\\?\C:\x" and "\\?\UNC\server\share" name the same folders.
        if (path.starts_with("//?/") || path.starts_with("//./")) {
            path.erase(0, 4);
            if (path.starts_with("unc/")) path = "//" + path.substr(4);
        }
        if (path.starts_with("//")) {
            std::vector<std::string> share;
            for (std::string& part : partsOf(std::string_view(path).substr(2)))
                if (!part.empty()) share.push_back(std::move(part));
            folder.root = "//";
            for (size_t i = 0; i < share.size() && i < 2; ++i)
                folder.root += (i > 0 ? "/" : "") + share[i];
            for (size_t i = 2; i < share.size(); ++i)
                rest += "/" + share[i];
        } else if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                   path[2] == '/') {
            folder.root = path.substr(0, 2);
            rest = path.substr(2);
        } else {
            return std::nullopt;
        }
    } else {
        if (!path.starts_with('/')) return std::nullopt;
        rest = path;
    }
    for (std::string& name : partsOf(rest)) {
        // Windows drops the dots and blanks at the end of a name: "Windows." is "Windows".
        if (style == PathStyle::Windows && name != "." && name != "..")
            while (!name.empty() && (name.back() == '.' || name.back() == ' '))
                name.pop_back();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!folder.names.empty()) folder.names.pop_back();
            continue;
        }
        folder.names.push_back(std::move(name));
    }
    return folder;
}

// `inner` is `outer` or lies inside it (strictly inside with `strictly`).
bool within(const LexicalFolder& inner, const LexicalFolder& outer, bool strictly) {
    if (inner.root != outer.root || inner.names.size() < outer.names.size() + (strictly ? 1 : 0)) return false;
    return std::equal(outer.names.begin(), outer.names.end(), inner.names.begin());
}

// The folders as the system finds them: links and short names resolved where the folder exists.
SystemFolders resolved(const SystemFolders& system) {
    const auto resolve = [](const std::string& folder) {
        std::error_code ec;
        const fs::path real = folder.empty() ? fs::path() : fs::canonical(pathFromUtf8(folder), ec);
        return folder.empty() || ec ? folder : utf8Of(real);
    };
    SystemFolders out;
    out.home = resolve(system.home);
    for (const std::string& f : system.exactly)
        out.exactly.push_back(resolve(f));
    for (const std::string& f : system.withContents)
        out.withContents.push_back(resolve(f));
    return out;
}

// The existing data folder, its links resolved, is forbidden or is the top of a mounted file system (like a
// drive's root, which its text gives away).
bool forbiddenAsFound(const std::string& folder, const SystemFolders& system) {
    std::error_code ec;
    const fs::path real = fs::canonical(pathFromUtf8(folder), ec);
    if (ec) return false;
    if (forbiddenDataFolder(utf8Of(real), resolved(system))) return true;
    const std::optional<FileIdentity> self = folderIdentity(real);
    const std::optional<FileIdentity> parent = folderIdentity(real.parent_path());
    return self && parent && self->device != parent->device;
}

} // namespace

bool forbiddenDataFolder(std::string_view folder, const SystemFolders& system, PathStyle style) {
    const std::optional<LexicalFolder> f = lexicalFolder(folder, style);
    if (!f) return false;
    if (f->names.empty()) return true; // the root of a file system
    const auto matches = [&](const std::string& other, bool withContents) {
        const std::optional<LexicalFolder> o = other.empty() ? std::nullopt : lexicalFolder(other, style);
        return o && (withContents ? within(*f, *o, false) : f->root == o->root && f->names == o->names);
    };
    if (matches(system.home, false)) return true;
    if (const std::optional<LexicalFolder> home =
            system.home.empty() ? std::nullopt : lexicalFolder(system.home, style);
        home && within(*f, *home, true))
        return false;
    return std::any_of(system.exactly.begin(), system.exactly.end(),
                       [&](const std::string& o) { return matches(o, false); }) ||
           std::any_of(system.withContents.begin(), system.withContents.end(),
                       [&](const std::string& o) { return matches(o, true); });
}

OptionsInitialState initialOptions(const IniFile& profile, const CurrentOptions& current, const OptionsFacts& facts) {
    using profile::kGeneral;
    OptionsInitialState s;

    s.oldData =
        facts.offlineMode ? current.dataFolder : profile.readString(kGeneral, profile::DataFolder, current.dataFolder);
    s.dataEditable = !facts.offlineMode;

    s.useKD3.checked = read(profile, profile::UseKD3);
    s.offline.checked = read(profile, profile::CreateOffline);
    s.offlineBoxVisible = !facts.offlineMode;
    s.beta.checked = read(profile, profile::InstallBetas);
    s.scaleIndex = scaleIndexOrDefault(current.guiScale);

    if (facts.offlineMode) s.offline = {false, false};
    s.offlineHintVisible = s.offline.checked;

    if (facts.kd3DataFolder.empty()) s.useKD3 = {false, false};

    s.vst64.enabled = s.vst2.enabled = s.vst3.enabled = facts.is64BitSystem;
    s.aax = {false, facts.is64BitSystem && facts.proToolsFolderExists};
    s.vst32.enabled = true;

    if (facts.is64BitSystem) s.vst64.checked = true;
    s.vst2.checked = read(profile, profile::VST2);
    s.vst3.checked = read(profile, profile::VST3);
    applySavedChoice(s.vst64, read(profile, profile::InstallVST64));
    if (!s.vst64.enabled) s.vst2.checked = s.vst3.checked = false;
    if (!facts.is64BitSystem) s.vst32.checked = true;
    applySavedChoice(s.vst32, read(profile, profile::InstallVST32));
    applySavedChoice(s.aax, read(profile, profile::InstallAAX));
    if (read(profile, profile::InstallAIOnly)) s.aiOnly.checked = true;

    s.formatGroupsVisible = !current.choices.CreateOffline || facts.offlineMode;

    s.vst64Folder = current.vst64Folder;
    s.vst32Folder = current.vst32Folder;
    return s;
}

bool insideProgramFiles(std::string_view folder) {
    const std::string lower = toLowerAscii(folder);
    return containsText(lower, "\\program files\\") || containsText(lower, "/program files/");
}

std::optional<OptionsProblem> checkOptions(const OptionsEntries& e, Platform& platform, bool dataFolderChosen) {
    namespace m = options_message;
    if (e.vst64 && !e.vst2 && !e.vst3) return OptionsProblem{m::kNoVst64SubFormat};
    if (insideProgramFiles(e.dataFolder)) return OptionsProblem{m::kDataInProgramFiles};
    // The home folder, a system folder or a disk's top would mix the manager's files with others: nothing is
    // created for it, and a folder that turns out to be one once found is refused as well.
    const SystemFolders system = dataFolderChosen ? platform.systemFolders() : SystemFolders{};
    if ((dataFolderChosen && forbiddenDataFolder(e.dataFolder, system)) || !folderReady(e.dataFolder, platform) ||
        (dataFolderChosen && forbiddenAsFound(e.dataFolder, system)))
        return OptionsProblem{m::kDataFolderInvalid};
    if (!e.createOffline) {
        if (!e.vst64 && !e.vst32 && !e.aax) return OptionsProblem{m::kNoFormat, true};
        if (e.vst32 && !folderReady(e.vst32Folder, platform)) return OptionsProblem{m::kVst32FolderInvalid};
        if (e.vst64 && !folderReady(e.vst64Folder, platform)) return OptionsProblem{m::kVst64FolderInvalid};
    }
    return std::nullopt;
}

void recordOfflineChoice(bool createOffline, IniFile& profile, CurrentOptions& current) {
    current.choices.CreateOffline = createOffline;
    write(profile, profile::CreateOffline, createOffline);
}

std::string soundFolderFor(bool useKD3, const std::string& kd3DataFolder, const std::string& dataFolder) {
    return useKD3 && !kd3DataFolder.empty() ? kd3DataFolder : joinPath(dataFolder, "data");
}

void saveOptions(const OptionsEntries& e, const OptionsFacts& facts, IniFile& profile,
                 const std::string& pluginSettingsPath, CurrentOptions& current) {
    using profile::kGeneral;
    profile.writeString(kGeneral, profile::Plugin64Folder, e.vst64Folder);
    write(profile, profile::InstallVST64, choiceOf(e.vst64));
    profile.writeString(kGeneral, profile::Plugin32Folder, e.vst32Folder);
    write(profile, profile::InstallVST32, choiceOf(e.vst32));
    write(profile, profile::InstallAAX, choiceOf(e.aax));
    profile.writeString(kGeneral, profile::DataFolder, e.dataFolder);
    write(profile, profile::UseKD3, e.useKD3);
    write(profile, profile::InstallAIOnly, e.aiOnly);
    write(profile, profile::InstallBetas, e.beta);

    current.vst64Folder = heldFolder(e.vst64Folder);
    current.vst32Folder = heldFolder(e.vst32Folder);
    current.dataFolder = heldFolder(e.dataFolder);
    current.choices.InstallVST64 = e.vst64;
    current.choices.InstallVST32 = e.vst32;
    current.choices.InstallAAX = e.aax;
    current.choices.InstallAIOnly = e.aiOnly;
    current.choices.UseKD3 = e.useKD3;
    current.choices.InstallBetas = e.beta;

    IniFile plugin(pathFromUtf8(pluginSettingsPath));
    try {
        plugin.load();
    } catch (const std::exception&) {
        // Unreadable: the file refuses every write from now on and stays as it is.
    }
    write(plugin, plugin::SoundFolder, soundFolderFor(e.useKD3, facts.kd3DataFolder, current.dataFolder));
    write(plugin, plugin::GUIScale, e.scaleIndex);
    current.guiScale = e.scaleIndex;
    plugin.save();

    profile.save();
}

} // namespace k4m
