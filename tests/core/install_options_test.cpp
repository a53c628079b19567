/*
 * Tests the options dialog's logic without a window. initialOptions turns the profile, the options
 * held in memory and facts about the system into the state of every control. checkOptions
 * validates the entries on OK, creating one missing folder level where it accepts a folder.
 * forbiddenDataFolder judges a data folder by its text alone. saveOptions writes accepted entries
 * to the installer profile and the plug-in settings and updates the held options, while
 * recordOfflineChoice writes one choice at once. Checks and saves use real folders under a
 * temporary root.
 */
#include "child_process.h"
#include "core/install_options.h"
#include "core/settings_keys.h"
#include "held_options.h"
#include "platform/posix/posix_platform.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;
using namespace k4m;
using Held = k4m::test::HeldOptions;
using k4m::test::readFile;
using k4m::test::TempDir;
using k4m::test::writeFile;

namespace {

// Renders one control as name=on or off, adding (disabled) when the user cannot change it.
std::string box(const char* name, const BoxState& b) {
    return std::string(name) + "=" + (b.checked ? "on" : "off") + (b.enabled ? "" : "(disabled)");
}

// One line per decision, so that a table row names every state it expects.
std::string summary(const OptionsInitialState& s) {
    // This order and wording fix the text that every expected string in the table must match: the
    // hidden suffix of the offline box, whether the hint and format groups show, the data folder
    // with (fixed) when it cannot be edited, and the scale index.
    std::ostringstream out;
    out << box("vst64", s.vst64) << ' ' << box("vst2", s.vst2) << ' ' << box("vst3", s.vst3) << ' '
        << box("vst32", s.vst32) << ' ' << box("aax", s.aax) << ' ' << box("kd3", s.useKD3) << ' '
        << box("ai", s.aiOnly) << ' ' << box("beta", s.beta) << ' ' << box("offline", s.offline)
        << (s.offlineBoxVisible ? "" : "(hidden)") << " hint=" << (s.offlineHintVisible ? "shown" : "hidden")
        << " groups=" << (s.formatGroupsVisible ? "shown" : "hidden") << " data=" << s.oldData
        << (s.dataEditable ? "" : "(fixed)") << " scale=" << s.scaleIndex;
    return out.str();
}

// The defaults describe an online 64-bit system with no proTools fact, an empty kd3 folder and
// scale 5; each case changes only what it needs through designated initializers.
struct ShowCase {
    const char* name;
    const char* profile;
    bool is64 = true;
    bool proTools = false;
    const char* kd3 = "";
    bool offlineMode = false;
    bool createOffline = false; // held in memory
    int guiScale = 5;
    const char* expected;
};

class OptionsOnShow : public testing::TestWithParam<ShowCase> {};

// The VST folder texts come from the held options in every case, whatever the profile holds.
TEST_P(OptionsOnShow, ControlsFollowProfileAndSystem) {
    const ShowCase& c = GetParam();
    Held held;
    held.choices.CreateOffline = c.createOffline;
    held.guiScale = c.guiScale;
    const IniFile profile = IniFile::fromText(c.profile);
    const OptionsInitialState s =
        initialOptions(profile, held.current(), OptionsFacts{c.offlineMode, c.is64, c.proTools, c.kd3});
    EXPECT_EQ(summary(s), c.expected);
    EXPECT_EQ(s.vst64Folder, "/held/vst64");
    EXPECT_EQ(s.vst32Folder, "/held/vst32");
}

// A saved install key of 1 shows the box checked, 2 shows it unchecked, and 0 acts like an absent
// key. A 32-bit system disables the 64-bit formats and aax whatever is saved. aax needs proTools,
// and the kd3 box needs a kd3 folder. Making an offline package shows the hint and hides the
// format groups. Offline mode hides and disables the offline box and fixes the held data folder,
// ignoring the profile's. Scale 12 is kept, while 13 falls back to 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsOnShow,
    testing::Values(
        ShowCase{.name = "FreshProfileOn64Bit",
                 .profile = "",
                 .expected = "vst64=on vst2=on vst3=on vst32=off aax=off(disabled) kd3=off(disabled) ai=off beta=off "
                             "offline=off hint=hidden groups=shown data=/held/data scale=5"},
        ShowCase{.name = "FreshProfileOn32BitWindows",
                 .profile = "",
                 .is64 = false,
                 .proTools = true,
                 .expected = "vst64=off(disabled) vst2=off(disabled) vst3=off(disabled) vst32=on aax=off(disabled) "
                             "kd3=off(disabled) ai=off beta=off offline=off hint=hidden groups=shown "
                             "data=/held/data scale=5"},
        ShowCase{.name = "On32BitWindowsSavedChoicesCannotTurnOn64Bit",
                 .profile = "[General]\nInstallVST64=1\nInstallAAX=1\nInstallVST32=2\n",
                 .is64 = false,
                 .proTools = true,
                 .expected = "vst64=off(disabled) vst2=off(disabled) vst3=off(disabled) vst32=off aax=off(disabled) "
                             "kd3=off(disabled) ai=off beta=off offline=off hint=hidden groups=shown "
                             "data=/held/data scale=5"},
        ShowCase{.name = "SavedChoicesWin",
                 .profile = "[General]\nInstallVST64=2\nInstallVST32=1\nInstallAAX=1\nDataFolder=/saved/data\n",
                 .proTools = true,
                 .expected = "vst64=off vst2=on vst3=on vst32=on aax=on kd3=off(disabled) ai=off beta=off offline=off "
                             "hint=hidden groups=shown data=/saved/data scale=5"},
        ShowCase{.name = "NeverChosenIsNotOff",
                 .profile = "[General]\nInstallVST64=0\nInstallVST32=0\nInstallAAX=0\n",
                 .proTools = true,
                 .expected = "vst64=on vst2=on vst3=on vst32=off aax=off kd3=off(disabled) ai=off beta=off offline=off "
                             "hint=hidden groups=shown data=/held/data scale=5"},
        ShowCase{.name = "AaxWithoutProToolsFolder",
                 .profile = "[General]\nInstallAAX=1\n",
                 .expected = "vst64=on vst2=on vst3=on vst32=off aax=off(disabled) kd3=off(disabled) ai=off beta=off "
                             "offline=off hint=hidden groups=shown data=/held/data scale=5"},
        ShowCase{.name = "HiddenSubFormatsFromProfile",
                 .profile = "[General]\nVST2=0\nVST3=0\n",
                 .expected = "vst64=on vst2=off vst3=off vst32=off aax=off(disabled) kd3=off(disabled) ai=off "
                             "beta=off offline=off hint=hidden groups=shown data=/held/data scale=5"},
        ShowCase{.name = "SavedBoxesAndOfflinePackage",
                 .profile = "[General]\nUseKD3=1\nInstallAIOnly=1\nInstallBetas=1\nCreateOffline=1\n",
                 .kd3 = "/kd3/data",
                 .createOffline = true,
                 .guiScale = 12,
                 .expected = "vst64=on vst2=on vst3=on vst32=off aax=off(disabled) kd3=on ai=on beta=on offline=on "
                             "hint=shown groups=hidden data=/held/data scale=12"},
        ShowCase{.name = "PreviousSoundsWithoutTheirFolder",
                 .profile = "[General]\nUseKD3=1\n",
                 .expected = "vst64=on vst2=on vst3=on vst32=off aax=off(disabled) kd3=off(disabled) ai=off beta=off "
                             "offline=off hint=hidden groups=shown data=/held/data scale=5"},
        ShowCase{.name = "OfflineModeKeepsFormatsChoosable",
                 .profile = "[General]\nCreateOffline=1\nDataFolder=/saved/data\n",
                 .offlineMode = true,
                 .createOffline = true,
                 .expected = "vst64=on vst2=on vst3=on vst32=off aax=off(disabled) kd3=off(disabled) ai=off beta=off "
                             "offline=off(disabled)(hidden) hint=hidden groups=shown data=/held/data(fixed) scale=5"},
        ShowCase{.name = "ScaleOutOfRangeShowsDefault",
                 .profile = "",
                 .guiScale = 13,
                 .expected = "vst64=on vst2=on vst3=on vst32=off aax=off(disabled) kd3=off(disabled) ai=off beta=off "
                             "offline=off hint=hidden groups=shown data=/held/data scale=5"}),
    [](const auto& info) { return std::string(info.param.name); });

// Matches a Program Files component with something inside it, ignoring case and accepting either
// separator; the folder itself and Program Files (x86) do not count.
TEST(InstallOptions, ProgramFilesTestIsOnLowerCasedTextWithBothSeparators) {
    struct Case {
        const char* folder;
        bool inside;
    };
    for (const Case& c : {Case{"C:\\Program Files\\Kandoro Data", true}, Case{"D:\\PROGRAM FILES\\x", true},
                          Case{"/mnt/c/Program Files/x", true}, Case{"C:\\Program Files (x86)\\x", false},
                          Case{"C:\\Program Files", false}, Case{"/mnt/c/Program Files", false},
                          Case{"/mnt/c/Program Files (x86)/x", false}, Case{"/home/u/ProgramFiles/x", false}}) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(insideProgramFiles(c.folder), c.inside);
    }
}

// OK's checks on real folders: a temporary root holds an existing data folder and existing VST folders.
class OptionsCheck : public testing::Test {
protected:
    // Every case starts from entries that pass: existing data and VST folders under the temporary
    // root, and the 64-bit VST format with both sub-formats.
    OptionsCheck() {
        fs::create_directories(root / "data");
        fs::create_directories(root / "vst64");
        fs::create_directories(root / "vst32");
        e.dataFolder = (root / "data").string();
        e.vst64Folder = (root / "vst64").string();
        e.vst32Folder = (root / "vst32").string();
        e.vst64 = e.vst2 = e.vst3 = true;
    }

    // Reduces the result to text: none when checkOptions finds nothing, otherwise its message,
    // prefixed when it is only a warning.
    std::string problem() {
        const auto found = checkOptions(e, platform);
        if (!found) return "none";
        return (found->warning ? "warning: " : "") + found->message;
    }

    TempDir root;
    posix::PosixPlatform platform;
    OptionsEntries e;
};

TEST_F(OptionsCheck, EachRefusalWithItsMessage) {
    struct Case {
        const char* name;
        std::function<void(OptionsEntries&, const fs::path&)> change;
        std::string expected;
    };
    // When both VST folders are broken, the 32-bit message is the one reported. An offline package
    // skips the format and VST folder checks but still checks the sub-formats and the data folder.
    const Case cases[] = {
        {"Accepted", [](auto&, auto&) {}, "none"},
        {"NoVst64SubFormat", [](auto& e, auto&) { e.vst2 = e.vst3 = false; },
         "Please check at least one 64-bit VST format."},
        {"OneSubFormatIsEnough", [](auto& e, auto&) { e.vst2 = false; }, "none"},
        {"SubFormatsCheckedEvenForOfflinePackage",
         [](auto& e, auto&) {
             e.vst2 = e.vst3 = false;
             e.createOffline = true;
         },
         "Please check at least one 64-bit VST format."},
        {"DataInProgramFiles", [](auto& e, auto& r) { e.dataFolder = (r / "Program Files" / "K").string(); },
         "Please select a data folder location outside of the \"Program Files\" folder."},
        {"DataParentMissing", [](auto& e, auto& r) { e.dataFolder = (r / "no" / "data").string(); },
         "Your data folder selection appears to be invalid. Please double-check and correct as needed."},
        {"DataRelative", [](auto& e, auto&) { e.dataFolder = "k4m-relative-data"; },
         "Your data folder selection appears to be invalid. Please double-check and correct as needed."},
        {"DataEmpty", [](auto& e, auto&) { e.dataFolder.clear(); },
         "Your data folder selection appears to be invalid. Please double-check and correct as needed."},
        {"DataIsAFile",
         [](auto& e, auto& r) {
             writeFile(r / "file", "x");
             e.dataFolder = (r / "file").string();
         },
         "Your data folder selection appears to be invalid. Please double-check and correct as needed."},
        // The profile holds one line per key, trimmed: a folder it cannot hold as typed would be used now and
        // another one at the next start.
        {"DataEndsInABlank", [](auto& e, auto& r) { e.dataFolder = (r / "blank ").string(); },
         "Your data folder selection appears to be invalid. Please double-check and correct as needed."},
        {"DataHoldsALineBreak", [](auto& e, auto& r) { e.dataFolder = (r / "line\nbreak").string(); },
         "Your data folder selection appears to be invalid. Please double-check and correct as needed."},
        {"NoFormat", [](auto& e, auto&) { e.vst64 = e.vst32 = e.aax = false; },
         "warning: You must select at least one plugin format to install!"},
        {"AaxAloneIsAFormat",
         [](auto& e, auto&) {
             e.vst64 = false;
             e.aax = true;
         },
         "none"},
        {"Vst32FolderParentMissing",
         [](auto& e, auto& r) {
             e.vst32 = true;
             e.vst32Folder = (r / "no" / "vst32").string();
             e.vst64Folder = (r / "no" / "vst64").string();
         },
         "Your 32-bit VST folder selection appears to be invalid. Please double-check and correct as needed."},
        {"Vst64FolderParentMissing", [](auto& e, auto& r) { e.vst64Folder = (r / "no" / "vst64").string(); },
         "Your 64-bit VST folder selection appears to be invalid. Please double-check and correct as needed."},
        {"Vst64FolderEndsInATab", [](auto& e, auto& r) { e.vst64Folder = (r / "tab\t").string(); },
         "Your 64-bit VST folder selection appears to be invalid. Please double-check and correct as needed."},
        {"Vst32FolderHoldsACarriageReturn",
         [](auto& e, auto& r) {
             e.vst32 = true;
             e.vst32Folder = (r / "carriage\rreturn").string();
         },
         "Your 32-bit VST folder selection appears to be invalid. Please double-check and correct as needed."},
        {"UncheckedFormatsFolderIsNotLookedAt",
         [](auto& e, auto& r) {
             e.vst32 = false;
             e.vst32Folder = (r / "no" / "vst32").string();
         },
         "none"},
        {"OfflinePackageNeedsNoFormatNorVstFolders",
         [](auto& e, auto& r) {
             e.createOffline = true;
             e.vst64 = false;
             e.vst32 = true;
             e.vst32Folder = (r / "no" / "vst32").string();
         },
         "none"},
        {"OfflinePackageStillChecksTheDataFolder",
         [](auto& e, auto& r) {
             e.createOffline = true;
             e.vst64 = false;
             e.dataFolder = (r / "no" / "data").string();
         },
         "Your data folder selection appears to be invalid. Please double-check and correct as needed."},
    };
    // Each case starts again from this copy, so no change carries over to the next one.
    const OptionsEntries good = e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e = good;
        c.change(e, root.path());
        EXPECT_EQ(problem(), c.expected);
    }
    // Refusing a folder must leave nothing on disk, whether its parent is missing, its name cannot
    // be held in the profile, or it is relative to the working folder.
    EXPECT_FALSE(fs::exists(root / "no")) << "only one missing folder level is ever created";
    for (const char* refused : {"blank ", "line\nbreak", "tab\t", "carriage\rreturn"})
        EXPECT_FALSE(fs::exists(root / refused)) << "a refused folder is not created";
    EXPECT_FALSE(fs::exists("k4m-relative-data"));
}

TEST_F(OptionsCheck, CreatesOneMissingLevelOfEachFolderItChecks) {
    // Each of the three folders is missing but its parent, the temporary root, exists, so
    // checkOptions accepts the folder and creates it.
    e.dataFolder = (root / "new data").string();
    e.vst32 = true;
    e.vst32Folder = (root / "new32").string();
    e.vst64Folder = (root / "new64").string();
    EXPECT_EQ(problem(), "none");
    for (const char* made : {"new data", "new32", "new64"}) {
        SCOPED_TRACE(made);
        EXPECT_TRUE(fs::is_directory(root / made));
        // Never writable by other accounts.
        EXPECT_EQ(fs::status(root / made).permissions() & fs::perms::others_write, fs::perms::none);
    }
}

// The folders a data folder may never be, by their text, as each system writes them.
TEST(InstallOptions, DataFolderRefusedAtARootTheHomeAndTheSystemsFolders) {
    // Each SystemFolders holds the home folder, then a list refused only as written (so
    // /home/other and /mnt/disk/... pass), then a list refused together with everything under it
    // (so /usr/local/share/Kandoro is refused).
    const SystemFolders posix{"/home/u", {"/home", "/mnt", "/tmp", "/root"}, {"/usr", "/etc", "/var", "/bin"}};
    const SystemFolders silverblue{"/var/home/u", {"/home", "/var/home"}, {"/usr", "/var"}};
    const SystemFolders windows{"C:\\Users\\u",
                                {"C:\\ProgramData", "C:\\Users"},
                                {"C:\\Windows", "C:\\Program Files", "C:\\Program Files (x86)"}};
    struct Case {
        const char* folder;
        const SystemFolders* system;
        PathStyle style;
        bool refused;
    };
    // Paths are normalized by text before comparing: repeated separators, . and .. are resolved,
    // so /home/u/x/.. is the home folder while /etc/../home/u/K passes, and POSIX case counts
    // (/home/U passes). Windows paths compare without case, drop trailing dots and blanks from
    // names, and refuse drive and share roots in every spelling. C:Kandoro and plain relative or
    // empty POSIX paths are not refused here.
    const Case cases[] = {
        {"/", &posix, PathStyle::Posix, true},
        {"//", &posix, PathStyle::Posix, true},
        {"/usr/..", &posix, PathStyle::Posix, true},
        {"/home/u", &posix, PathStyle::Posix, true},
        {"/home//u/./", &posix, PathStyle::Posix, true},
        {"/home/u/x/..", &posix, PathStyle::Posix, true},
        {"/home/u/Kandoro 4 Data", &posix, PathStyle::Posix, false},
        {"/home/U", &posix, PathStyle::Posix, false},
        {"/home", &posix, PathStyle::Posix, true},
        {"/home/other", &posix, PathStyle::Posix, false},
        {"/usr", &posix, PathStyle::Posix, true},
        {"/usr/local/share/Kandoro", &posix, PathStyle::Posix, true},
        {"/etc/../home/u/K", &posix, PathStyle::Posix, false},
        {"/usrlocal/K", &posix, PathStyle::Posix, false},
        {"/mnt", &posix, PathStyle::Posix, true},
        {"/mnt/disk/Kandoro", &posix, PathStyle::Posix, false},
        {"/tmp/k", &posix, PathStyle::Posix, false},
        {"/root", &posix, PathStyle::Posix, true},
        {"relative/folder", &posix, PathStyle::Posix, false},
        {"", &posix, PathStyle::Posix, false},
        {"/var/home/u", &silverblue, PathStyle::Posix, true},
        {"/var/home/u/Kandoro 4 Data", &silverblue, PathStyle::Posix, false},
        {"/var/lib/Kandoro", &silverblue, PathStyle::Posix, true},
        {"C:\\", &windows, PathStyle::Windows, true},
        {"d:/", &windows, PathStyle::Windows, true},
        {"D:\\Kandoro 4 Data", &windows, PathStyle::Windows, false},
        {"\\\\server\\share", &windows, PathStyle::Windows, true},
        {"\\\\server\\share\\", &windows, PathStyle::Windows, true},
        {"\\\\server\\share\\Kandoro", &windows, PathStyle::Windows, false},
        {"\\\\?\\C:\\", &windows, PathStyle::Windows, true},
        {"\\\\?\\UNC\\server\\share", &windows, PathStyle::Windows, true},
        {"c:\\users\\U\\", &windows, PathStyle::Windows, true},
        {"C:\\Users\\u\\Kandoro 4 Data", &windows, PathStyle::Windows, false},
        {"C:\\Users", &windows, PathStyle::Windows, true},
        {"C:\\Users\\other", &windows, PathStyle::Windows, false},
        {"C:\\WINDOWS\\System32\\Kandoro", &windows, PathStyle::Windows, true},
        {"C:\\Windows.", &windows, PathStyle::Windows, true},
        {"C:\\Windows .\\Kandoro", &windows, PathStyle::Windows, true},
        {"C:\\Program Files", &windows, PathStyle::Windows, true},
        {"C:\\Program Files (x86)\\Kandoro", &windows, PathStyle::Windows, true},
        {"C:\\Program Files\\..\\Kandoro", &windows, PathStyle::Windows, false},
        {"C:\\ProgramData", &windows, PathStyle::Windows, true},
        {"C:\\ProgramData\\Kandoro", &windows, PathStyle::Windows, false},
        {"C:Kandoro", &windows, PathStyle::Windows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(forbiddenDataFolder(c.folder, *c.system, c.style), c.refused);
    }
}

// The real platform, with a home folder of the test's choosing.
class HomePlatform : public posix::PosixPlatform {
public:
    std::string home;
    // Starts from the real system folders and replaces only home, so the root, /etc and the other
    // entries still apply.
    SystemFolders systemFolders() const override {
        SystemFolders folders = PosixPlatform::systemFolders();
        folders.home = home;
        return folders;
    }
};

TEST_F(OptionsCheck, TheHomeFolderIsRefusedByNameAndThroughALinkButTheOfflinePackageMayLieThere) {
    HomePlatform home;
    home.home = (root / "home").string();
    fs::create_directories(root / "home");
    fs::create_directory_symlink(root / "home", root / "to-home");
    // checkOptions gets false as its third argument only in the last check, where the home folder
    // is then accepted.
    const auto problemWith = [&](const fs::path& data, bool chosen = true) {
        e.dataFolder = data.string();
        const auto found = checkOptions(e, home, chosen);
        return found ? found->message : "none";
    };
    const std::string invalid = options_message::kDataFolderInvalid;
    EXPECT_EQ(problemWith(root / "home"), invalid);
    // to-home is a link to the home folder, so refusing it shows the check follows the link and
    // not only the text.
    EXPECT_EQ(problemWith(root / "to-home"), invalid);
    EXPECT_EQ(problemWith("/"), invalid);
    EXPECT_EQ(problemWith("/etc"), invalid);
    EXPECT_EQ(problemWith(root / "home" / "Kandoro 4 Data"), "none");
    EXPECT_EQ(problemWith(root / "home", false), "none") << "offline, the data folder is the package's own";
}

// The child half of the test below, run where K4M_MOUNT_POINT is the top of a file system of its own.
TEST(DataFolderMountChild, TheTopOfAMountIsRefused) {
    // Skips unless started by the parent test, which sets the variable to a freshly mounted
    // folder.
    const char* mount = std::getenv("K4M_MOUNT_POINT");
    if (mount == nullptr) GTEST_SKIP() << "only run by DataFolderMount";
    posix::PosixPlatform platform;
    OptionsEntries e;
    // With createOffline set, no format or VST folder is needed, so only the data folder decides
    // the result.
    e.createOffline = true;
    e.dataFolder = mount;
    const auto top = checkOptions(e, platform);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->message, options_message::kDataFolderInvalid);
    e.dataFolder = std::string(mount) + "/Kandoro Data";
    EXPECT_FALSE(checkOptions(e, platform));
}

// Like a drive's root on Windows, the top of a mounted disk holds whatever else the disk holds.
TEST(DataFolderMount, TheTopOfAMountedFileSystemIsRefused) {
    TempDir dir;
    fs::create_directories(dir / "disk");
    // A nonzero exit from this probe means no private mount namespace can be made here.
    if (test::runChild({"unshare", "-m", "true"}) != 0) GTEST_SKIP() << "no mount namespace can be made here";
    // In its own namespace the shell mounts a tmpfs on the disk folder, then replaces itself with
    // this same test program, passed as $0, filtered to the child test.
    test::Child child({"unshare", "-m", "sh", "-c",
                       "mount -t tmpfs k4m \"$K4M_MOUNT_POINT\" && exec \"$0\" --gtest_filter='DataFolderMountChild.*'",
                       fs::read_symlink("/proc/self/exe").string()},
                      {"K4M_MOUNT_POINT=" + (dir / "disk").string()});
    EXPECT_EQ(child.waitFor(std::chrono::seconds(60)), 0) << child.output();
    // A skipped child also exits with 0, so the output must show that the child test actually
    // passed.
    EXPECT_NE(child.output().find("[  PASSED  ] 1 test"), std::string::npos) << child.output();
}

// Saving accepted options into a real profile and plug-in settings file.
class OptionsSave : public testing::Test {
protected:
    // The profile lives under root/Installer, created here; vst32 is off and aax, aiOnly and beta
    // are on, so each written value can be told apart.
    OptionsSave() : profile(root / "Installer" / "installer.ini", true) {
        fs::create_directories(root / "Installer");
        e.dataFolder = "/chosen/data";
        e.vst64Folder = "/chosen/vst64";
        e.vst32Folder = "/chosen/vst32";
        e.vst64 = e.vst2 = e.vst3 = true;
        e.vst32 = false;
        e.aax = true;
        e.aiOnly = true;
        e.beta = true;
        e.scaleIndex = 7;
    }

    std::string pluginPath() const { return (root / "kandoro4.ini").string(); }
    // Saves with the facts of an online 64-bit system without proTools and the given kd3 folder,
    // then passes the held options to be updated.
    void save(const std::string& kd3 = "") {
        CurrentOptions current = held.current();
        saveOptions(e, OptionsFacts{false, true, false, kd3}, profile, pluginPath(), current);
    }
    // Loads the file afresh, so the tests see what was written to disk rather than the in-memory
    // profile.
    IniFile onDisk(const fs::path& path) const {
        IniFile file(path);
        file.load();
        return file;
    }

    TempDir root;
    IniFile profile;
    Held held;
    OptionsEntries e;
};

TEST_F(OptionsSave, WritesProfileKeysInOrderAndTheValuesInMemory) {
    save();
    const IniFile saved = onDisk(root / "Installer" / "installer.ini");
    // Keys must come in this order with CR LF line endings; vst32 off is written as 2 and an
    // unchecked UseKD3 as 0.
    EXPECT_EQ(saved.sectionKeys("General"),
              (std::vector<std::string>{"Plugin64Folder", "InstallVST64", "Plugin32Folder", "InstallVST32",
                                        "InstallAAX", "DataFolder", "UseKD3", "InstallAIOnly", "InstallBetas"}));
    EXPECT_EQ(saved.toText(), "[General]\r\nPlugin64Folder=/chosen/vst64\r\nInstallVST64=1\r\n"
                              "Plugin32Folder=/chosen/vst32\r\nInstallVST32=2\r\nInstallAAX=1\r\n"
                              "DataFolder=/chosen/data\r\nUseKD3=0\r\nInstallAIOnly=1\r\nInstallBetas=1\r\n");
    EXPECT_EQ(held.data, "/chosen/data");
    EXPECT_EQ(held.vst64, "/chosen/vst64");
    EXPECT_EQ(held.vst32, "/chosen/vst32");
    EXPECT_TRUE(held.choices.InstallVST64);
    EXPECT_FALSE(held.choices.InstallVST32);
    EXPECT_TRUE(held.choices.InstallAAX);
    EXPECT_TRUE(held.choices.InstallAIOnly);
    EXPECT_FALSE(held.choices.UseKD3);
    EXPECT_TRUE(held.choices.InstallBetas);
    EXPECT_EQ(held.guiScale, 7);
}

TEST_F(OptionsSave, PluginSettingsGetSoundFolderAndScaleKeepingTheirOtherKeys) {
    struct Case {
        const char* name;
        bool useKD3;
        const char* kd3;
        const char* dataFolder;
        const char* soundFolder;
        const char* heldData;
    };
    // SoundFolder is the data folder plus /data unless earlier sounds are used and their kd3
    // folder is known, in which case it is that folder. A trailing separator is dropped from the
    // sound folder and the held data folder, while the profile keeps DataFolder as typed.
    for (const Case& c :
         {Case{"OwnData", false, "/kd3/data", "/chosen/data", "/chosen/data/data", "/chosen/data"},
          Case{"PreviousSounds", true, "/kd3/data", "/chosen/data", "/kd3/data", "/chosen/data"},
          Case{"PreviousSoundsWithoutTheirFolder", true, "", "/chosen/data", "/chosen/data/data", "/chosen/data"},
          Case{"TrailingSeparator", false, "", "/chosen/data/", "/chosen/data/data", "/chosen/data"}}) {
        SCOPED_TRACE(c.name);
        // Rewritten for each case, so every save starts from a section spelled [GENERAL] with a
        // foreign key and an older scale; GFX_DX9 must survive and the scale must become 7.
        writeFile(root / "kandoro4.ini", "[GENERAL]\r\nGFX_DX9=1\r\nGUIScale=2\r\n");
        e.useKD3 = c.useKD3;
        e.dataFolder = c.dataFolder;
        save(c.kd3);
        const IniFile plugin = onDisk(pluginPath());
        EXPECT_EQ(read(plugin, plugin::SoundFolder), c.soundFolder);
        EXPECT_EQ(read(plugin, plugin::GUIScale), 7);
        EXPECT_TRUE(read(plugin, plugin::GFX_DX9));
        EXPECT_EQ(held.data, c.heldData);
        EXPECT_EQ(onDisk(root / "Installer" / "installer.ini").readString("General", "DataFolder", ""), c.dataFolder);
    }
}

TEST_F(OptionsSave, CreatesMissingPluginSettings) {
    save();
    // A new file gets only the two keys the save sets, under [General] with CR LF endings.
    EXPECT_EQ(readFile(root / "kandoro4.ini"), "[General]\r\nSoundFolder=/chosen/data/data\r\nGUIScale=7\r\n");
}

TEST_F(OptionsSave, UnreadablePluginSettingsAreLeftAlone) {
    writeFile(root / "elsewhere.ini", "[General]\r\nGUIScale=1\r\n");
    // The settings path is a link to another file; both the link and that file must stay untouched
    // while the profile and held values are still saved.
    fs::create_symlink(root / "elsewhere.ini", root / "kandoro4.ini");
    EXPECT_NO_THROW(save());
    EXPECT_TRUE(fs::is_symlink(root / "kandoro4.ini"));
    EXPECT_EQ(readFile(root / "elsewhere.ini"), "[General]\r\nGUIScale=1\r\n");
    EXPECT_EQ(held.guiScale, 7);
    EXPECT_EQ(onDisk(root / "Installer" / "installer.ini").readInteger("General", "InstallAAX", 0), 1);
}

TEST_F(OptionsSave, UnwritablePluginSettingsAreAnError) {
    CurrentOptions current = held.current();
    // The plug-in settings path lies in a folder that does not exist, so the save must throw.
    EXPECT_THROW(saveOptions(e, OptionsFacts{}, profile, (root / "missing" / "kandoro4.ini").string(), current),
                 std::exception);
}

TEST_F(OptionsSave, OfflineChoiceIsWrittenAtOnce) {
    CurrentOptions current = held.current();
    // Each call writes CreateOffline at once, replacing the earlier value, and updates the held
    // choice.
    recordOfflineChoice(true, profile, current);
    EXPECT_TRUE(held.choices.CreateOffline);
    EXPECT_EQ(readFile(root / "Installer" / "installer.ini"), "[General]\r\nCreateOffline=1\r\n");
    recordOfflineChoice(false, profile, current);
    EXPECT_FALSE(held.choices.CreateOffline);
    EXPECT_EQ(readFile(root / "Installer" / "installer.ini"), "[General]\r\nCreateOffline=0\r\n");
}

} // namespace
