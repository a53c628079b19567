// What the uninstall removes with the user's own rights, and what it never touches: packages are installed for
// real (recording as the batch does), then the uninstall runs on the same folders.
#include "app/uninstall.h"
#include "core/content_hash.h"
#include "core/ini_file.h"
#include "download/install_record.h"
#include "download/package_installer.h"
#include "download/worker_shared.h"
#include "package_writer.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace fs = std::filesystem;
using k4m::test::readFile;
using k4m::test::writeFile;

namespace {

using k4m::pack::entry;
using k4m::pack::rawPackage;

// Every regular file and link under `root`, by path relative to it ("name -> target" for a link), without the
// folders given.
std::set<std::string> filesUnder(const fs::path& root, const std::set<std::string>& without = {}) {
    std::set<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        if (without.count(rel) > 0) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink())
            files.insert(rel + " -> " + fs::read_symlink(it->path()).string());
        else if (it->is_regular_file())
            files.insert(rel);
    }
    return files;
}

class RecordingHost : public k4m::InstallerHost {
public:
    void log(const std::string&) override {}
    void setLastAction(const std::string&) override {}
    void addError(const std::string&) override {}
    void fileFinished(const std::string& package, const fs::path& target, const k4m::FileDigest& digest) override {
        recorder->record(package, target, digest);
        if (target == crashAfterRecording) throw std::runtime_error("the process died here");
    }
    k4m::InstallRecorder* recorder = nullptr;
    fs::path crashAfterRecording; // the line is written, the file never takes its name
};

// A home folder chosen as the data folder: the manager's files land among the user's own.
class UninstallUserData : public testing::Test {
protected:
    UninstallUserData() {
        k4m::InstallTargets& t = shared.installTargets;
        t.commonAppDataFolder = (home / ".local/share").string();
        t.productFolder = t.commonAppDataFolder + "/Kandoro4";
        t.installerFolder = t.productFolder + "/Installer";
        t.dataFolder = home.str();
        t.soundDataFolder = t.dataFolder;
        t.cacheFolder = t.dataFolder + "/cache";
        t.installAAX = true;
        shared.profile = &profile;
        recorder.emplace(record, k4m::recordRootsOf(t));
        host.recorder = &*recorder;
    }

    bool install(const std::string& bytes, const std::string& target, const std::string& name) {
        const fs::path package = home / "cache" / name; // where the batch keeps it
        writeFile(package, bytes);
        return k4m::installPackage(package.string(), {target, name.substr(0, name.find('.')), false}, shared, host);
    }

    // The manager's files, installed and fetched as a real run leaves them.
    void installEverything() {
        ASSERT_TRUE(install(
            rawPackage({entry("data\\sounds\\Kit\\Kick CS _s01.wav", "LLRRllrr"),
                        entry("data\\sounds\\Kit\\Snare.wav", "snare"), entry("data\\sounds\\Kit\\Hat.wav", "hat"),
                        entry("data\\sounds\\Only Ours\\Tom.wav", "tom"),
                        entry("data\\styles\\Rock.sty", "style")}), // to the product folder
            "MAIN", "SOUNDS.cxp4"));
        ASSERT_TRUE(install(rawPackage({entry("Kandoro4.aaxplugin\\Contents\\x64\\k.aaxplugin", "aax")}), "AAX",
                            "AAX_K4.cxp3"));
        ASSERT_TRUE(install(rawPackage({entry("Corvane Shared\\fonts\\a.ttf", "font")}), "TOP", "FONTS.cxp4"));
        recorder->sync();
        writeFile(home / "cache" / "CORE.cxp4.part", "partial");
        writeFile(home / "cache" / "CORE.cxp4.4242.7.tmp", "temporary");
        writeFile(home / "cache" / "error.txt", "short answer");
        writeFile(home / "Offline" / "key.dat", "KEY");
        writeFile(home / "Offline" / "catalog.dat",
                  "[KD4]\r\nManifest=M-CORE\r\nBetaManifest=M-BETA\r\n[SOUNDS]\r\nManifest=M-SND\r\n"
                  "[BAD]\r\nManifest=../../notes\r\n");
        for (const char* manifest : {"M-CORE.dat", "M-BETA.dat", "M-SND.dat"})
            writeFile(home / "Offline" / manifest, "[General]\r\n");
    }

    void uninstall(bool offlineMode = false) {
        recorder.reset(); // the run ended
        k4m::removeUserData({home.str(), (home / ".local/share").string(), record.string(), offlineMode});
    }

    k4m::test::TempDir home{"k4m-home"};
    k4m::WorkerShared shared;
    k4m::IniFile profile;
    fs::path record = home / ".local/share/Kandoro4/Installer" / k4m::kInstallRecordName;
    std::optional<k4m::InstallRecorder> recorder;
    RecordingHost host;
    // The user's own, in the folders the manager uses, and a few files named like the manager's but not its.
    const std::set<std::string> users = {"data/thesis/chapter1.tex", "cache/build/obj.o", "Offline/notes.txt",
                                         "Offline/other.dat",        "cache/notes.txt",   "cache/CORE.cxp4.bak",
                                         "data/sounds/Kit/mine.wav", "notes.cxp4",        ".local/share/Other/keep.txt",
                                         "Offline/notes.dat"};
};

TEST_F(UninstallUserData, OnlyTheUsersOwnFilesRemainInAHomeFolderUsedAsDataFolder) {
    installEverything();
    for (const std::string& file : users)
        writeFile(home / file, "the user's " + file);
    const std::set<std::string> product = {".local/share/Kandoro4"}; // the delete mode removes it whole
    ASSERT_GT(filesUnder(home.path(), product).size(), users.size() + 10);

    uninstall();

    EXPECT_EQ(filesUnder(home.path(), product), users);
    for (const std::string& file : users)
        EXPECT_EQ(readFile(home / file), "the user's " + file);
    // The folders the manager's files left empty went, the user's stayed.
    EXPECT_FALSE(fs::exists(home / "data/sounds/Only Ours"));
    EXPECT_FALSE(fs::exists(home / "cache/Kandoro4.aaxplugin"));
    EXPECT_FALSE(fs::exists(home / ".local/share/Corvane Shared"));
    EXPECT_TRUE(fs::is_directory(home / ".local/share/Kandoro4/Installer"));
    EXPECT_TRUE(fs::is_directory(home.path()));
}

TEST_F(UninstallUserData, EmptiedFoldersGoUpToButNeverIncludingTheDataFolder) {
    installEverything();
    uninstall();
    EXPECT_EQ(filesUnder(home.path(), {".local/share/Kandoro4"}), std::set<std::string>{});
    for (const char* folder : {"data", "cache", "Offline"})
        EXPECT_FALSE(fs::exists(home / folder)) << folder;
    EXPECT_TRUE(fs::is_directory(home.path()));
}

// A file the user changed after the installation is the user's now; one the manager wrote there again (the
// same bytes at another time, as a moved data folder has them) is still the manager's.
TEST_F(UninstallUserData, AnInstalledFileTheUserChangedStays) {
    installEverything();
    writeFile(home / "data/sounds/Kit/Snare.wav", "SNARE");    // same size, other bytes
    writeFile(home / "data/sounds/Kit/Hat.wav", "my own hat"); // another size
    fs::last_write_time(home / "data/sounds/Only Ours/Tom.wav",
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    uninstall();
    EXPECT_EQ(readFile(home / "data/sounds/Kit/Snare.wav"), "SNARE");
    EXPECT_EQ(readFile(home / "data/sounds/Kit/Hat.wav"), "my own hat");
    EXPECT_FALSE(fs::exists(home / "data/sounds/Only Ours/Tom.wav"));
    EXPECT_FALSE(fs::exists(home / "data/sounds/Kit/Kick CS _s01.wav"));
}

// A run that died after the line of a file was written, before the file took its name: the record names a file
// that is not there, or is the user's.
TEST_F(UninstallUserData, ARunKilledBetweenRecordAndRenameLeavesARecordTheUninstallHandles) {
    host.crashAfterRecording = home / "data/sounds/Kit/Snare.wav";
    EXPECT_FALSE(install(
        rawPackage({entry("data\\sounds\\Kit\\Kick.wav", "kick"), entry("data\\sounds\\Kit\\Snare.wav", "snare")}),
        "MAIN", "KIT.cxp4"));
    ASSERT_FALSE(fs::exists(home / "data/sounds/Kit/Snare.wav"));
    // The user puts a file of that name there afterwards; and the record's last line is cut short.
    writeFile(home / "data/sounds/Kit/Snare.wav", "users");
    recorder.reset();
    const std::string torn =
        k4m::recordLine({"KIT", k4m::RecordRoot::Data, {"data", "thesis", "chapter1.tex"}, {5, 0, 0}});
    std::ofstream(record, std::ios::app) << torn.substr(0, torn.size() - 2);
    writeFile(home / "data/thesis/chapter1.tex", "thesis");

    uninstall();
    EXPECT_EQ(filesUnder(home.path(), {".local/share/Kandoro4"}),
              (std::set<std::string>{"data/sounds/Kit/Snare.wav", "data/thesis/chapter1.tex"}));
    EXPECT_EQ(readFile(home / "data/sounds/Kit/Snare.wav"), "users");
}

TEST_F(UninstallUserData, OfflineTheOfflinePackageStaysAndTheInstalledFilesGo) {
    installEverything();
    uninstall(true);
    const std::set<std::string> left = filesUnder(home.path(), {".local/share/Kandoro4"});
    for (const char* file :
         {"cache/SOUNDS.cxp4", "cache/CORE.cxp4.part", "cache/Kandoro4.aaxplugin/Contents/x64/k.aaxplugin",
          "Offline/key.dat", "Offline/catalog.dat", "Offline/M-SND.dat"})
        EXPECT_EQ(left.count(file), 1u) << file;
    EXPECT_FALSE(fs::exists(home / "data"));
}

// Lines a hostile hand put into the record, each with a correct check and naming a file that holds exactly the
// recorded bytes: none of them may reach outside the folders the manager installs to, or through a link.
class HostileRecord : public testing::Test {
protected:
    HostileRecord() {
        writeFile(outside / "victim.txt", "victim");
        fs::create_directories(data);
    }

    void recordLine(const std::string& path) {
        const std::string fields = "x\tdata\t" + path + "\t6\t0\t" + k4m::hashText(k4m::ContentHash::of("victim"));
        text += fields + '\t' + k4m::hashText(k4m::ContentHash::of(fields)) + '\n';
    }

    void uninstall(const std::string& dataFolder) {
        writeFile(record, text);
        k4m::removeUserData({dataFolder, "", record.string(), false});
    }

    k4m::test::TempDir dir{"k4m-hostile"};
    fs::path data = dir / "data";
    fs::path outside = dir / "outside";
    fs::path record = dir / "record.txt";
    std::string text = std::string(k4m::kInstallRecordHeader);
};

TEST_F(HostileRecord, NothingOutsideTheDataFolderIsRemoved) {
    recordLine("../outside/victim.txt");
    recordLine("sub/../../outside/victim.txt");
    recordLine("%2E%2E/outside/victim.txt");
    recordLine((outside / "victim.txt").string());
    recordLine("..%2Foutside%2Fvictim.txt");
    fs::create_directory_symlink(outside, data / "linked"); // a folder on the way is a link
    recordLine("linked/victim.txt");
    fs::create_symlink(outside / "victim.txt", data / "link.txt"); // the file itself is a link
    recordLine("link.txt");
    fs::create_directories(data / "deep");
    fs::create_directory_symlink(outside, data / "deep" / "in"); // an emptied folder's place is a link
    recordLine("deep/in/victim.txt");
    uninstall(data.string());

    EXPECT_EQ(readFile(outside / "victim.txt"), "victim");
    EXPECT_TRUE(fs::is_symlink(data / "linked"));
    EXPECT_TRUE(fs::is_symlink(data / "link.txt"));
    EXPECT_TRUE(fs::is_symlink(data / "deep" / "in"));
}

TEST_F(HostileRecord, ADataFolderThatIsALinkOrNotAbsoluteIsLeftAlone) {
    writeFile(outside / "cache" / "CORE.cxp4", "x");
    writeFile(outside / "Offline" / "key.dat", "x");
    recordLine("victim.txt");
    fs::create_directory_symlink(outside, dir / "link");
    // However its name ends: a separator after a link's name makes the system look through the link.
    for (const std::string& name : {(dir / "link").string(), (dir / "link").string() + "/",
                                    (dir / "link").string() + "//", (dir / "link").string() + "/./"}) {
        uninstall(name);
        EXPECT_TRUE(fs::exists(outside / "victim.txt")) << name;
        EXPECT_TRUE(fs::exists(outside / "cache" / "CORE.cxp4")) << name;
        EXPECT_TRUE(fs::exists(outside / "Offline" / "key.dat")) << name;
    }

    const fs::path before = fs::current_path();
    fs::current_path(outside);
    uninstall("");
    uninstall(".");
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(outside / "victim.txt"));
}

TEST_F(HostileRecord, LinkedCacheAndOfflineFoldersAreNeverFollowed) {
    writeFile(outside / "CORE.cxp4", "x");
    writeFile(outside / "key.dat", "x");
    fs::create_directory_symlink(outside, data / "cache");
    fs::create_directory_symlink(outside, data / "Offline");
    fs::create_directories(data / "real");
    fs::create_symlink(outside / "CORE.cxp4", data / "real" / "A.cxp4");
    uninstall(data.string());
    EXPECT_TRUE(fs::exists(outside / "CORE.cxp4"));
    EXPECT_TRUE(fs::exists(outside / "key.dat"));
    EXPECT_TRUE(fs::is_symlink(data / "cache"));
    EXPECT_TRUE(fs::is_symlink(data / "Offline"));
}

} // namespace
