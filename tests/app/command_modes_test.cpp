// The copy and delete modes, run as the built program in a child process against a temporary home.
#include "app/command_modes.h"
#include "core/ini_file.h"
#include "folder_swapper.h"
#include "manager_run.h"
#include "platform/posix/posix_platform.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using k4m::test::readFile;
using k4m::test::runManager;
using k4m::test::TempDir;
using k4m::test::writeFile;

namespace {

// Which binaries are in place, and whether the product folder exists.
struct Present {
    // Filled in this order by present(): a VST format counts as present only when both of its
    // binaries exist, AAX when both bundle folders exist, and product when the product folder
    // itself still exists.
    bool vst64, vst32, aax, product;
};

// Each test gets its own isolated home with the staged binaries in place, while the three plug-in
// folders are only named here, never made, so a test can prove that a run created nothing.
class CommandModeTest : public testing::Test {
protected:
    void SetUp() override {
        // The staged sources live under the data home, and the profile under its Installer folder;
        // every run of the manager in these tests reads both from there.
        product = home.dataHome() / "Kandoro4";
        writeFile(product / "bin/64/kandoro4.dll", "k4 64");
        writeFile(product / "bin/64/soundK7.dll", "sk7 64");
        writeFile(product / "bin/32/kandoro4.dll", "k4 32");
        writeFile(product / "bin/32/soundK7.dll", "sk7 32");
        // Only the Kandoro4 bundle carries an Info.txt beside its x64 folder, so the copy test can
        // see that a bundle is copied as a whole tree and not just its one binary.
        writeFile(product / "bin/aax/Kandoro4.aaxplugin/Contents/x64/Kandoro4.aaxplugin", "k4 aax");
        writeFile(product / "bin/aax/Kandoro4.aaxplugin/Contents/Info.txt", "k4 info");
        writeFile(product / "bin/aax/soundK7.aaxplugin/Contents/x64/soundK7.aaxplugin", "sk7 aax");
        // Paths only; the shared parent "plugins" is absent until a run or installEverything
        // writes below it.
        vst64 = home.home() / "plugins/vst64";
        vst32 = home.home() / "plugins/vst32";
        aax = home.home() / "plugins/aax";
    }

    // A profile naming every target under the three plug-in folders, with these format choices.
    void writeProfile(const std::string& choices, const std::string& extra = "") {
        // The choice lines come first, then the six target keys, then `extra`, all ending in CRLF;
        // a test that needs missing or odd keys writes the file itself instead.
        writeFile(product / "Installer/installer.ini",
                  "[General]\r\n" + choices + "VST64=" + (vst64 / "kandoro4.dll").string() + "\r\n" + "SK7_VST64=" +
                      (vst64 / "soundK7.dll").string() + "\r\n" + "VST32=" + (vst32 / "kandoro4.dll").string() +
                      "\r\n" + "SK7_VST32=" + (vst32 / "soundK7.dll").string() + "\r\n" +
                      "AAX=" + (aax / "Kandoro4.aaxplugin").string() + "\r\n" +
                      "AAX_SK7=" + (aax / "soundK7.aaxplugin").string() + "\r\n" + extra);
    }

    // Every binary in place, as after an installation.
    void installEverything() {
        // The placeholder content "x" differs from every staged source, so a later readFile tells
        // a fresh copy from a leftover; this also creates all three plug-in folders, which delete
        // tests expect to outlive the run.
        writeFile(vst64 / "kandoro4.dll", "x");
        writeFile(vst64 / "soundK7.dll", "x");
        writeFile(vst32 / "kandoro4.dll", "x");
        writeFile(vst32 / "soundK7.dll", "x");
        writeFile(aax / "Kandoro4.aaxplugin/Contents/x64/Kandoro4.aaxplugin", "x");
        writeFile(aax / "soundK7.aaxplugin/Contents/x64/soundK7.aaxplugin", "x");
    }

    // A bundle counts by its folder alone, so a partly removed bundle folder still reads as
    // present.
    Present present() const {
        return {fs::exists(vst64 / "kandoro4.dll") && fs::exists(vst64 / "soundK7.dll"),
                fs::exists(vst32 / "kandoro4.dll") && fs::exists(vst32 / "soundK7.dll"),
                fs::exists(aax / "Kandoro4.aaxplugin") && fs::exists(aax / "soundK7.aaxplugin"), fs::exists(product)};
    }

    // Declared before the paths, so the isolated home exists by the time SetUp builds paths inside
    // it.
    k4m::test::IsolatedHome home;
    fs::path product, vst64, vst32, aax;
};

// ---- copy mode ----

struct CopyCase {
    // Becomes the suffix of the generated test name through the naming lambda below.
    const char* name;
    const char* choiceLine; // "" for an absent key
    bool copies;
};

class CopyModeChoice : public CommandModeTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(CopyModeChoice, CopiesExactlyTheFormatsChosenForInstallation) {
    // The same value goes to all three keys, so one case decides every format at once.
    const std::string line = GetParam().choiceLine;
    std::string choices;
    // The keys are spelled in three different letter cases, so a passing "Install" case shows the
    // key lookup ignores case; an empty value writes no key at all rather than an empty one.
    for (const char* key : {"InstallVST64", "installVST32", "INSTALLAAX"})
        if (!line.empty()) choices += std::string(key) + "=" + line + "\r\n";
    writeProfile(choices);
    // The run exits 0 whether or not anything was copied, so the outcome is read from the files
    // alone.
    ASSERT_EQ(runManager({"CPY", "ALL"}), 0);
    const Present p = present();
    EXPECT_EQ(p.vst64, GetParam().copies);
    EXPECT_EQ(p.vst32, GetParam().copies);
    EXPECT_EQ(p.aax, GetParam().copies);
    if (GetParam().copies) {
        // Missing parent folders were created, the files copied whole, the bundles as folder trees.
        EXPECT_EQ(readFile(vst64 / "kandoro4.dll"), "k4 64");
        EXPECT_EQ(readFile(vst32 / "soundK7.dll"), "sk7 32");
        EXPECT_EQ(readFile(aax / "Kandoro4.aaxplugin/Contents/x64/Kandoro4.aaxplugin"), "k4 aax");
        EXPECT_EQ(readFile(aax / "Kandoro4.aaxplugin/Contents/Info.txt"), "k4 info");
        EXPECT_EQ(readFile(aax / "soundK7.aaxplugin/Contents/x64/soundK7.aaxplugin"), "sk7 aax");
    } else {
        // When nothing is chosen, not even the shared parent folder is created: the run makes
        // folders only on the way to a copy.
        EXPECT_FALSE(fs::exists(home.home() / "plugins"));
    }
}

// Only the value "1" copies; "2", "0", a missing key and a non-number all leave everything alone.
INSTANTIATE_TEST_SUITE_P(Choices, CopyModeChoice,
                         testing::Values(CopyCase{"Install", "1", true}, CopyCase{"DoNotInstall", "2", false},
                                         CopyCase{"NotChosen", "0", false}, CopyCase{"Absent", "", false},
                                         CopyCase{"NotANumber", "yes", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The old file is overwritten with the staged content, and VST32, not chosen, is still absent
// afterwards.
TEST_F(CommandModeTest, CopyModeAcceptsAnySecondWordAndReplacesOldBinaries) {
    writeProfile("InstallVST64=1\r\n");
    writeFile(vst64 / "kandoro4.dll", "old version");
    ASSERT_EQ(runManager({"CPY", "whatever"}), 0);
    EXPECT_EQ(readFile(vst64 / "kandoro4.dll"), "k4 64");
    EXPECT_FALSE(present().vst32);
}

// The command word is matched with its case, so "cpy" runs no copy yet still exits 0.
TEST_F(CommandModeTest, LowerCaseCommandDoesNothing) {
    writeProfile("InstallVST64=1\r\nInstallVST32=1\r\nInstallAAX=1\r\n");
    ASSERT_EQ(runManager({"cpy", "ALL"}), 0);
    EXPECT_FALSE(fs::exists(home.home() / "plugins"));
}

// With its first source missing the 64-bit block stops, so its second binary is not copied either,
// while the 32-bit block after it still runs in full.
TEST_F(CommandModeTest, AFailingFormatBlockDoesNotStopTheNextOne) {
    writeProfile("InstallVST64=1\r\nInstallVST32=1\r\n");
    fs::remove(product / "bin/64/kandoro4.dll"); // the 64-bit block fails on its first binary
    ASSERT_EQ(runManager({"CPY", "ALL"}), 0);
    EXPECT_FALSE(fs::exists(vst64 / "soundK7.dll"));
    EXPECT_TRUE(present().vst32);
}

// The profile has no VST64 or SK7_VST64 key: that block ends before making its folder, and the
// VST32 block still copies.
TEST_F(CommandModeTest, CopyModeWithAMissingTargetKeyEndsOnlyThatBlock) {
    writeFile(product / "Installer/installer.ini",
              "[General]\r\nInstallVST64=1\r\nInstallVST32=1\r\nVST32=" + (vst32 / "kandoro4.dll").string() +
                  "\r\nSK7_VST32=" + (vst32 / "soundK7.dll").string() + "\r\n");
    ASSERT_EQ(runManager({"CPY", "ALL"}), 0);
    EXPECT_FALSE(fs::exists(vst64));
    EXPECT_TRUE(present().vst32);
}

// The VST64 target is a plain file not named like a plug-in binary, and the VST32 target is a link
// that carries the right name; both must be refused.
TEST_F(CommandModeTest, CopyModeRefusesTargetsThatAreNotPluginBinaries) {
    const fs::path victim = home.home() / "important.conf";
    writeFile(victim, "precious");
    const fs::path linked = vst32 / "kandoro4.dll";
    fs::create_directories(vst32);
    fs::create_symlink(victim, linked);
    writeFile(product / "Installer/installer.ini",
              "[General]\r\nInstallVST64=1\r\nInstallVST32=1\r\nVST64=" + victim.string() +
                  "\r\nSK7_VST64=" + (vst64 / "soundK7.dll").string() + "\r\nVST32=" + linked.string() +
                  "\r\nSK7_VST32=" + (vst32 / "soundK7.dll").string() + "\r\n");
    ASSERT_EQ(runManager({"CPY", "ALL"}), 0);
    // Neither the file nor the link target was written through, and the link is still a link
    // rather than a copied file.
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(linked));
    // The refused target is skipped silently; the other binaries of its block are still copied.
    EXPECT_EQ(readFile(vst64 / "soundK7.dll"), "sk7 64");
    EXPECT_EQ(readFile(vst32 / "soundK7.dll"), "sk7 32");
}

// ---- delete mode ----

struct DeleteCase {
    // The state expected after the delete, in the same field order as present().
    const char* name;
    const char* argument;
    Present expected;
};

class DeleteModeGroups : public CommandModeTest, public testing::WithParamInterface<DeleteCase> {};

// Only VST64 is chosen for installation, yet every marked format goes: the delete mode ignores the
// install choices.
TEST_P(DeleteModeGroups, DeletesTheMarkedFormats) {
    writeProfile("InstallVST64=1\r\n");
    installEverything();
    ASSERT_EQ(runManager({"DLT", GetParam().argument}), 0);
    const Present p = present();
    EXPECT_EQ(p.vst64, GetParam().expected.vst64);
    EXPECT_EQ(p.vst32, GetParam().expected.vst32);
    EXPECT_EQ(p.aax, GetParam().expected.aax);
    EXPECT_EQ(p.product, GetParam().expected.product);
    // Only what the keys name goes; the folders themselves stay.
    EXPECT_TRUE(fs::is_directory(vst64));
}

// "[3]" takes VST32, "[A][6]" takes AAX and VST64, "ALL" takes everything including the product
// folder; lower-case "all" and an unknown marker "[x]" delete nothing, and only "ALL" removes the
// product folder.
INSTANTIATE_TEST_SUITE_P(Groups, DeleteModeGroups,
                         testing::Values(DeleteCase{"Only32", "[3]", {true, false, true, true}},
                                         DeleteCase{"AaxAnd64", "[A][6]", {false, true, false, true}},
                                         DeleteCase{"All", "ALL", {false, false, false, false}},
                                         DeleteCase{"LowerCaseAllDeletesNothing", "all", {true, true, true, true}},
                                         DeleteCase{"NoMarker", "[x]", {true, true, true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A key whose value is "XXX" is skipped, while the other key of the same block is still acted on.
TEST_F(CommandModeTest, DeleteModeSkipsKeysThatReadXXX) {
    writeFile(product / "Installer/installer.ini",
              "[General]\r\nVST64=XXX\r\nSK7_VST64=" + (vst64 / "soundK7.dll").string() + "\r\n");
    installEverything();
    ASSERT_EQ(runManager({"DLT", "[6]"}), 0);
    EXPECT_TRUE(fs::exists(vst64 / "kandoro4.dll"));
    EXPECT_FALSE(fs::exists(vst64 / "soundK7.dll"));
}

// Three refusals in one run: a file not named like a plug-in binary, a folder link that bears the
// bundle's name, and a real folder whose name is not the bundle's.
TEST_F(CommandModeTest, DeleteModeRefusesTargetsThatAreNotPluginBinariesOrAreLinks) {
    const fs::path victim = home.home() / "Documents/song.project";
    const fs::path victimFolder = home.home() / "Documents/Sessions";
    writeFile(victim, "a song");
    writeFile(victimFolder / "take1.wav", "audio");
    fs::create_directories(aax);
    fs::create_directory_symlink(victimFolder, aax / "Kandoro4.aaxplugin");
    writeFile(product / "Installer/installer.ini", "[General]\r\nVST64=" + victim.string() +
                                                       "\r\nAAX=" + (aax / "Kandoro4.aaxplugin").string() +
                                                       "\r\nAAX_SK7=" + victimFolder.string() + "\r\n");
    ASSERT_EQ(runManager({"DLT", "ALL"}), 0);
    EXPECT_EQ(readFile(victim), "a song");
    EXPECT_EQ(readFile(victimFolder / "take1.wav"), "audio");
    EXPECT_TRUE(fs::is_symlink(aax / "Kandoro4.aaxplugin"));
    // The product folder still goes on "ALL" even though every plug-in target was refused.
    EXPECT_FALSE(fs::exists(product));
}

// The empty choice string leaves no Install keys, which the delete mode does not need.
TEST_F(CommandModeTest, DeletingABundleNeverFollowsALinkOutOfIt) {
    writeProfile("");
    installEverything();
    const fs::path outside = home.home() / "Documents/keep";
    writeFile(outside / "file.txt", "keep me");
    // One link inside a bundle and one inside the product folder, both leading to the same outside
    // folder; removing their parents must remove the links and never what they lead to.
    fs::create_directory_symlink(outside, aax / "Kandoro4.aaxplugin/Contents/link");
    fs::create_directory_symlink(outside, product / "link-out");
    ASSERT_EQ(runManager({"DLT", "ALL"}), 0);
    EXPECT_FALSE(fs::exists(aax / "Kandoro4.aaxplugin"));
    EXPECT_FALSE(fs::exists(product));
    EXPECT_EQ(readFile(outside / "file.txt"), "keep me");
}

// Without a profile, "[6]" has no targets and leaves the product folder, while "ALL" removes it
// regardless.
TEST_F(CommandModeTest, DeleteModeWithoutAProfileStillRemovesTheProductFolderOnAll) {
    fs::remove_all(product / "Installer");
    ASSERT_EQ(runManager({"DLT", "[6]"}), 0);
    EXPECT_TRUE(fs::exists(product));
    ASSERT_EQ(runManager({"DLT", "ALL"}), 0);
    EXPECT_FALSE(fs::exists(product));
}

// ---- the superuser's run that pkexec starts for a user ----

// Standard error's lines of a run, one per thing it left undone.
std::vector<std::string> linesOf(const std::string& text) {
    // A final newline adds no empty line, so empty output gives no lines at all.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// lstat reports a link's own owner rather than its target's; a failed lstat gives the all-ones id,
// which equals neither kUser nor 0.
uid_t ownerOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// The run pkexec starts when a user asks for administrator rights: the superuser, with PKEXEC_UID naming the
// user ("nobody" here) and that user's home. The profile and the staged binaries are the user's, so the user
// chooses every target; folders only the superuser may write are the ones the user must never reach.
class ElevatedForUser : public testing::Test {
protected:
    // Used as both the user and the group id when the home is handed over.
    static constexpr uid_t kUser = 65534;

    void SetUp() override {
        // SetUp skips every test of this fixture and of fixtures derived from it unless the run is
        // the superuser's.
        if (::geteuid() != 0) GTEST_SKIP() << "only the superuser's run acts for another user";
        // Canonical, so the temporary path itself holds no links and the only links on any target
        // path are those a test makes.
        dir = fs::canonical(temp.path());
        // The user must be able to pass through this folder to reach the home inside it.
        fs::permissions(dir, fs::perms(0755));
        home = dir / "home";
        product = home / ".local/share/Kandoro4";
        writeFile(product / "bin/64/kandoro4.dll", "k4 64");
        writeFile(product / "bin/64/soundK7.dll", "sk7 64");
        writeFile(product / "bin/32/kandoro4.dll", "k4 32");
        writeFile(product / "bin/32/soundK7.dll", "sk7 32");
        writeFile(product / "bin/aax/Kandoro4.aaxplugin/Contents/x64/Kandoro4.aaxplugin", "k4 aax");
        writeFile(product / "bin/aax/soundK7.aaxplugin/Contents/x64/soundK7.aaxplugin", "sk7 aax");
        // Made here so that giveHomeToUser hands it to the user along with everything else in the
        // home.
        plugins = home / "plugins";
        fs::create_directories(plugins);
        // Closed to the user: one folder nobody else may even enter, one anybody may read but not write.
        rootOnly = dir / "root-only";
        rootShared = dir / "root-shared";
        fs::create_directories(rootOnly);
        fs::create_directories(rootShared);
        // rootShared keeps the mode it was created with; only rootOnly is closed to everybody
        // else.
        fs::permissions(rootOnly, fs::perms(0700));
    }

    // The profile, with every target given; then the whole home is handed to the user.
    void writeProfile(const std::map<std::string, fs::path>& targets, const std::string& choices) {
        std::string text = "[General]\r\n" + choices;
        for (const auto& [key, path] : targets)
            text += key + "=" + path.string() + "\r\n";
        writeFile(product / "Installer/installer.ini", text);
        // Runs after the profile is written so the profile, the staged binaries and any link a
        // test made earlier in the home all belong to the user.
        giveHomeToUser();
    }

    void giveHomeToUser() const {
        // lchown changes a link itself and never its target, so a link into a superuser's folder
        // stays pointing at a file the superuser still owns; the iterator does not descend through
        // folder links either.
        ASSERT_EQ(::lchown(home.c_str(), kUser, kUser), 0);
        for (const auto& entry : fs::recursive_directory_iterator(home))
            ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0) << entry.path();
    }

    // Runs the built program as pkexec would start it (or, with `forUser` false, as the superuser for itself)
    // and gives back what it wrote to standard error.
    std::string runAsPkexecWould(const std::vector<std::string>& arguments, bool forUser = true) const {
        // The shell passes the program as "$0" and the arguments as "$@", and its redirection
        // sends standard error into the output that child.output() returns; unsetting PKEXEC_UID
        // makes sure no copy of it reaches the superuser's own run.
        std::vector<std::string> argv = {
            "sh", "-c", std::string(forUser ? "" : "unset PKEXEC_UID; ") + "exec \"$0\" \"$@\" 2>&1", K4M_MANAGER_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment = {"HOME=" + home.string(),
                                                "XDG_DATA_HOME=" + (home / ".local/share").string()};
        if (forUser) environment.push_back("PKEXEC_UID=" + std::to_string(kUser));
        k4m::test::Child child(argv, environment);
        // Every elevated run must still exit 0, even one that refused all it was asked to do, and
        // within thirty seconds.
        EXPECT_EQ(child.waitFor(std::chrono::seconds(30)), 0);
        return child.output();
    }

    // fs::is_empty throws on a missing path, so a folder that was removed fails the test rather
    // than reading as empty.
    static bool isEmptyFolder(const fs::path& folder) { return fs::is_empty(folder); }

    TempDir temp;
    fs::path dir, home, product, plugins, rootOnly, rootShared;
};

// The nested "made/by/root" targets check that no intermediate folder is made either, in the
// closed folder or in the readable one.
TEST_F(ElevatedForUser, AimedAtFoldersOnlyTheSuperuserMayWriteItCreatesNothingAndSaysSo) {
    writeProfile({{"VST64", rootOnly / "kandoro4.dll"},
                  {"SK7_VST64", rootOnly / "made/by/root/soundK7.dll"},
                  {"VST32", rootShared / "made/by/root/kandoro4.dll"},
                  {"SK7_VST32", rootShared / "soundK7.dll"},
                  {"AAX", rootShared / "Kandoro4.aaxplugin"},
                  {"AAX_SK7", rootOnly / "soundK7.aaxplugin"}},
                 "InstallVST64=1\r\nInstallVST32=1\r\nInstallAAX=1\r\n");
    const std::vector<std::string> lines = linesOf(runAsPkexecWould({"CPY", "ALL"}));
    EXPECT_TRUE(isEmptyFolder(rootOnly));
    EXPECT_TRUE(isEmptyFolder(rootShared));
    // One line for each format block, which ends at its first refusal.
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    for (const std::string& line : lines) {
        // Each refusal line begins with the program's own prefix and carries the system's message
        // for the denied access.
        EXPECT_EQ(line.rfind("Kandoro4Manager: ", 0), 0u) << line;
        EXPECT_NE(line.find("Permission denied"), std::string::npos) << line;
    }
}

// "new/vst32" does not exist yet, so the run has to make two folder levels for the user as well.
TEST_F(ElevatedForUser, AimedAtTheUsersOwnFolderTheCopiesBelongToTheUser) {
    writeProfile({{"VST64", plugins / "vst64/kandoro4.dll"},
                  {"SK7_VST64", plugins / "vst64/soundK7.dll"},
                  {"VST32", plugins / "new/vst32/kandoro4.dll"},
                  {"SK7_VST32", plugins / "new/vst32/soundK7.dll"},
                  {"AAX", plugins / "aax/Kandoro4.aaxplugin"},
                  {"AAX_SK7", plugins / "aax/soundK7.aaxplugin"}},
                 "InstallVST64=1\r\nInstallVST32=1\r\nInstallAAX=1\r\n");
    // Nothing left undone means nothing on standard error.
    EXPECT_EQ(runAsPkexecWould({"CPY", "ALL"}), "");
    EXPECT_EQ(readFile(plugins / "vst64/kandoro4.dll"), "k4 64");
    EXPECT_EQ(readFile(plugins / "new/vst32/soundK7.dll"), "sk7 32");
    EXPECT_EQ(readFile(plugins / "aax/soundK7.aaxplugin/Contents/x64/soundK7.aaxplugin"), "sk7 aax");
    // Every entry the run created, folders included, belongs to the user and not to the superuser.
    for (const auto& entry : fs::recursive_directory_iterator(plugins))
        EXPECT_EQ(ownerOf(entry.path()), kUser) << entry.path();
}

// The links are the user's own and lie in the user's folder, yet they lead into the superuser's
// folders; each of the two blocks reports one refusal.
TEST_F(ElevatedForUser, ALinkOnTheWayToAFolderOfTheSuperusersIsRefused) {
    fs::create_directory_symlink(rootShared, plugins / "shared");
    fs::create_directory_symlink(rootOnly, plugins / "closed");
    writeProfile({{"VST64", plugins / "shared/kandoro4.dll"},
                  {"SK7_VST64", plugins / "shared/soundK7.dll"},
                  {"VST32", plugins / "closed/made/kandoro4.dll"},
                  {"SK7_VST32", plugins / "closed/made/soundK7.dll"}},
                 "InstallVST64=1\r\nInstallVST32=1\r\n");
    EXPECT_EQ(linesOf(runAsPkexecWould({"CPY", "ALL"})).size(), 2u);
    EXPECT_TRUE(isEmptyFolder(rootOnly));
    EXPECT_TRUE(isEmptyFolder(rootShared));
}

// The source the user staged is a link to a file in the folder only the superuser may enter; the
// superuser's run must not read through it on the user's behalf.
TEST_F(ElevatedForUser, ASourceLinkedToAFileOnlyTheSuperuserMayReadIsNeverCopied) {
    writeFile(rootOnly / "secret.txt", "the superuser's secret");
    fs::permissions(rootOnly / "secret.txt", fs::perms(0644)); // readable once it is out of its closed folder
    fs::remove(product / "bin/64/kandoro4.dll");
    fs::create_symlink(rootOnly / "secret.txt", product / "bin/64/kandoro4.dll");
    writeProfile({{"VST64", plugins / "vst64/kandoro4.dll"}, {"SK7_VST64", plugins / "vst64/soundK7.dll"}},
                 "InstallVST64=1\r\n");
    // Exactly one refusal line, for the VST64 block, and no copy at its target.
    EXPECT_EQ(linesOf(runAsPkexecWould({"CPY", "ALL"})).size(), 1u);
    EXPECT_FALSE(fs::exists(plugins / "vst64/kandoro4.dll"));
}

struct ElevatedDeleteCase {
    const char* name;
    const char* argument;
};

// Inherits the superuser check in SetUp, so every case is skipped for other users too.
class ElevatedDelete : public ElevatedForUser, public testing::WithParamInterface<ElevatedDeleteCase> {};

// The files are written after SetUp and outside the home, so they stay the superuser's when the
// home is handed over.
TEST_P(ElevatedDelete, LeavesTheSuperusersCopiesOfThePluginAlone) {
    for (const fs::path& folder : {rootOnly, rootShared}) {
        writeFile(folder / "kandoro4.dll", "system copy");
        writeFile(folder / "soundK7.dll", "system copy");
        writeFile(folder / "Kandoro4.aaxplugin/Contents/x64/Kandoro4.aaxplugin", "system copy");
        writeFile(folder / "soundK7.aaxplugin/Contents/x64/soundK7.aaxplugin", "system copy");
    }
    writeProfile({{"VST64", rootShared / "kandoro4.dll"},
                  {"SK7_VST64", rootShared / "soundK7.dll"},
                  {"VST32", rootOnly / "kandoro4.dll"},
                  {"SK7_VST32", rootOnly / "soundK7.dll"},
                  {"AAX", rootShared / "Kandoro4.aaxplugin"},
                  {"AAX_SK7", rootOnly / "soundK7.aaxplugin"}},
                 "");
    // Each marked group must report at least one refusal, and the superuser's copies in both
    // folders must stay whole.
    const std::string errors = runAsPkexecWould({"DLT", GetParam().argument});
    EXPECT_FALSE(errors.empty());
    for (const fs::path& folder : {rootOnly, rootShared}) {
        EXPECT_EQ(readFile(folder / "kandoro4.dll"), "system copy");
        EXPECT_EQ(readFile(folder / "soundK7.dll"), "system copy");
        EXPECT_TRUE(fs::exists(folder / "Kandoro4.aaxplugin/Contents/x64/Kandoro4.aaxplugin"));
        EXPECT_TRUE(fs::exists(folder / "soundK7.aaxplugin/Contents/x64/soundK7.aaxplugin"));
    }
}

// One case per marker and one for "ALL"; every case targets the same six superuser paths.
INSTANTIATE_TEST_SUITE_P(Groups, ElevatedDelete,
                         testing::Values(ElevatedDeleteCase{"Vst64", "[6]"}, ElevatedDeleteCase{"Vst32", "[3]"},
                                         ElevatedDeleteCase{"Aax", "[A]"}, ElevatedDeleteCase{"All", "ALL"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user's own targets and product folder go without a single refusal line, showing the refusals
// above come from the folders' owner and not from the mode.
TEST_F(ElevatedForUser, DeleteAllRemovesTheUsersOwnFilesAndProductFolder) {
    writeFile(plugins / "vst64/kandoro4.dll", "x");
    writeFile(plugins / "aax/Kandoro4.aaxplugin/Contents/x64/Kandoro4.aaxplugin", "x");
    writeProfile({{"VST64", plugins / "vst64/kandoro4.dll"}, {"AAX", plugins / "aax/Kandoro4.aaxplugin"}}, "");
    EXPECT_EQ(runAsPkexecWould({"DLT", "ALL"}), "");
    EXPECT_FALSE(fs::exists(plugins / "vst64/kandoro4.dll"));
    EXPECT_FALSE(fs::exists(plugins / "aax/Kandoro4.aaxplugin"));
    EXPECT_FALSE(fs::exists(product));
}

// The superuser running the program for itself (no PKEXEC_UID) is trusted with its own profile, as before.
TEST_F(ElevatedForUser, TheSuperuserForItselfWritesWhereItsProfileSays) {
    writeProfile({{"VST64", rootOnly / "made/kandoro4.dll"}, {"SK7_VST64", rootOnly / "made/soundK7.dll"}},
                 "InstallVST64=1\r\n");
    EXPECT_EQ(runAsPkexecWould({"CPY", "ALL"}, false), "");
    EXPECT_EQ(readFile(rootOnly / "made/kandoro4.dll"), "k4 64");
    // Made by the superuser for itself, the copy belongs to the superuser, unlike the copies made
    // for the user.
    EXPECT_EQ(ownerOf(rootOnly / "made/kandoro4.dll"), 0u);
    EXPECT_EQ(runAsPkexecWould({"DLT", "[6]"}, false), "");
    EXPECT_FALSE(fs::exists(rootOnly / "made/kandoro4.dll"));
}

// While the superuser's run removes the product folder, the user swaps a folder of it for a link to a folder
// only the superuser may write, again and again; that folder holds files of the same names.
TEST_F(ElevatedForUser, RemovingTheProductFolderNeverFollowsAFolderSwappedForALink) {
    // Many files and twenty rounds give the swapping many chances to land in the middle of the
    // removal.
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i)
        writeFile(rootOnly / ("f" + std::to_string(i)), "precious");
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Refilled each round, as the previous round's removal took them.
        for (int i = 0; i < kFiles; ++i)
            writeFile(product / "data" / ("f" + std::to_string(i)), "x");
        {
            // The swapper lives only for this block, so its swapping has stopped before the files
            // of the closed folder are checked.
            k4m::test::FolderSwapper swapper(product / "data", home / "parked", rootOnly);
            // The superuser's own run, with no PKEXEC_UID, so the guard must hold even when the
            // run trusts its profile.
            runAsPkexecWould({"DLT", "ALL"}, false);
        }
        for (int i = 0; i < kFiles; ++i)
            ASSERT_TRUE(fs::exists(rootOnly / ("f" + std::to_string(i)))) << "attempt " << attempt << ", file " << i;
        std::error_code ec;
        // An error code, so a round that left nothing parked goes on without an exception.
        fs::remove_all(home / "parked", ec);
    }
}

// The split itself, in this process with plug-in folders of the test's own: the administrator's half writes the
// plug-in into them (and removes it again), the user's half everything else.
class PluginFolderPlatform : public k4m::posix::PosixPlatform {
public:
    // Only the list of plug-in roots is replaced; everything else stays the POSIX platform's.
    explicit PluginFolderPlatform(std::vector<std::string> roots) : m_roots(std::move(roots)) {}
    std::vector<std::string> pluginRoots() const override { return m_roots; }

private:
    std::vector<std::string> m_roots;
};

// Runs the copy and delete modes in this process, as the superuser acting for the user, with two
// test folders standing as the platform's plug-in roots.
TEST_F(ElevatedForUser, OnlyThePluginFoldersAreWrittenWithTheSuperusersRights) {
    const fs::path roots = dir / "usr/lib";
    fs::create_directories(roots / "vst");
    fs::create_directories(roots / "vst3");
    // The VST32 targets go through this link; the copy must not follow it into the closed folder,
    // which stays empty.
    fs::create_directory_symlink(rootOnly, roots / "vst3/Kandoro"); // a link in a plug-in folder leads nowhere
    writeProfile({{"VST64", roots / "vst/kandoro4.dll"},
                  {"SK7_VST64", roots / "vst/Kandoro/soundK7.dll"},
                  {"VST32", roots / "vst3/Kandoro/kandoro4.dll"},
                  {"SK7_VST32", roots / "vst3/Kandoro/soundK7.dll"},
                  {"AAX", plugins / "aax/Kandoro4.aaxplugin"},
                  {"AAX_SK7", roots / "vst/soundK7.aaxplugin"}},
                 "InstallVST64=1\r\nInstallVST32=1\r\nInstallAAX=1\r\n");
    // The mode reads the home and the invoking user from the environment, so all three variables
    // are set before it runs.
    k4m::test::ScopedEnv homeVariable("HOME", home.string());
    k4m::test::ScopedEnv dataHome("XDG_DATA_HOME", (home / ".local/share").string());
    k4m::test::ScopedEnv invoking("PKEXEC_UID", std::to_string(kUser));
    PluginFolderPlatform platform({(roots / "vst").string(), (roots / "vst3").string()});

    EXPECT_EQ(k4m::runCopyMode(platform, {"CPY", "ALL"}), 0);
    EXPECT_EQ(readFile(roots / "vst/kandoro4.dll"), "k4 64");
    // Written inside a plug-in root, the copy belongs to the superuser, while the AAX copy below,
    // outside any root, belongs to the user.
    EXPECT_EQ(ownerOf(roots / "vst/kandoro4.dll"), 0u);
    EXPECT_EQ(fs::status(roots / "vst/kandoro4.dll").permissions(), fs::perms(0644)); // as the source
    EXPECT_EQ(readFile(roots / "vst/Kandoro/soundK7.dll"), "sk7 64");
    // A bundle targeted inside a plug-in root is also written with the superuser's rights,
    // subfolders included.
    EXPECT_EQ(readFile(roots / "vst/soundK7.aaxplugin/Contents/x64/soundK7.aaxplugin"), "sk7 aax");
    EXPECT_EQ(readFile(plugins / "aax/Kandoro4.aaxplugin/Contents/x64/Kandoro4.aaxplugin"), "k4 aax");
    EXPECT_EQ(ownerOf(plugins / "aax/Kandoro4.aaxplugin/Contents/x64/Kandoro4.aaxplugin"), kUser);
    EXPECT_TRUE(isEmptyFolder(rootOnly));

    // The same platform removes what the copy wrote, in the roots and in the user's folder, and
    // the product folder too.
    EXPECT_EQ(k4m::runDeleteMode(platform, {"DLT", "ALL"}), 0);
    EXPECT_FALSE(fs::exists(roots / "vst/kandoro4.dll"));
    EXPECT_FALSE(fs::exists(roots / "vst/Kandoro/soundK7.dll"));
    EXPECT_FALSE(fs::exists(roots / "vst/soundK7.aaxplugin"));
    EXPECT_FALSE(fs::exists(plugins / "aax/Kandoro4.aaxplugin"));
    EXPECT_FALSE(fs::exists(product));
    // The link in the vst3 root is neither followed nor removed by the delete.
    EXPECT_TRUE(fs::is_symlink(roots / "vst3/Kandoro"));
}

} // namespace
