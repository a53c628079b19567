// The manager's own copy, which the start-menu entry starts: kept in a private folder with what it loads,
// never through a link; what the entry starts in each case; the offline package's program; the uninstall.
#include "app/own_copy.h"
#include "platform/posix/posix_platform.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;
using k4m::test::readFile;
using k4m::test::TempDir;
using k4m::test::writeFile;

namespace {

// The real platform with the private folder where the test puts it.
class PrivateFolderPlatform : public k4m::posix::PosixPlatform {
public:
    explicit PrivateFolderPlatform(fs::path folder) : m_folder(std::move(folder)) {}
    std::string privateProgramFolder() const override { return m_folder.string(); }

private:
    fs::path m_folder;
};

class OwnCopyTest : public testing::Test {
protected:
    void SetUp() override {
        writeFile(program, "program");
        writeFile(program.parent_path() / "Qt6Core.dll", "core");
        writeFile(program.parent_path() / "platforms/qwindows.dll", "platform");
        writeFile(program.parent_path() / "server.ini", "[Server]");
    }
    fs::path copy() const { return privateFolder / "Kandoro4Manager.exe"; }

    TempDir dir;
    fs::path program = dir / "Downloads/Kandoro4Manager.exe";
    fs::path privateFolder = dir / "local/Kandoro4/Manager";
    PrivateFolderPlatform platform{privateFolder};
};

TEST_F(OwnCopyTest, TheCopyTakesWhatTheProgramLoadsAndIsLeftAloneWhenItIsTheRunningProgram) {
    writeFile(copy(), "older version");
    k4m::keepOwnCopy(platform, program.string());
    EXPECT_EQ(readFile(copy()), "program");
    EXPECT_EQ(fs::status(copy()).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(readFile(privateFolder / "Qt6Core.dll"), "core");
    EXPECT_EQ(readFile(privateFolder / "platforms/qwindows.dll"), "platform");
    // The copy finds the same vendor as the program the user ran.
    EXPECT_EQ(readFile(privateFolder / "server.ini"), "[Server]");
    EXPECT_FALSE(k4m::runsAsOwnCopy(platform, program.string()));

    // Started from the copy, nothing is copied onto itself.
    EXPECT_TRUE(k4m::runsAsOwnCopy(platform, copy().string()));
    const auto stamp = fs::last_write_time(copy()) - std::chrono::hours(1);
    fs::last_write_time(copy(), stamp);
    k4m::keepOwnCopy(platform, copy().string());
    EXPECT_EQ(fs::last_write_time(copy()), stamp);
}

// The copy is complete before the entry can start it: the program goes in last, so a copy stopped half-way (a
// companion that cannot be copied, the manager killed meanwhile) is never a program without its DLLs.
TEST_F(OwnCopyTest, ACopyStoppedHalfWayHasNoProgramToStart) {
    ASSERT_EQ(::mkfifo((program.parent_path() / "platforms/qbroken.dll").c_str(), 0644), 0);
    EXPECT_THROW(k4m::keepOwnCopy(platform, program.string()), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy())));

    writeFile(copy(), "older version");
    EXPECT_THROW(k4m::keepOwnCopy(platform, program.string()), fs::filesystem_error);
    EXPECT_EQ(readFile(copy()), "older version");
}

// A program without a server.ini uses the built-in server: so does its copy, whatever an earlier one left.
TEST_F(OwnCopyTest, TheCopyKeepsNoServerSettingsTheProgramDoesNotHave) {
    writeFile(privateFolder / "server.ini", "[Server]\nBase=https://old.example");
    fs::remove(program.parent_path() / "server.ini");
    k4m::keepOwnCopy(platform, program.string());
    EXPECT_EQ(readFile(copy()), "program");
    EXPECT_FALSE(fs::exists(fs::symlink_status(privateFolder / "server.ini")));
}

TEST_F(OwnCopyTest, APrivateFolderThatIsALinkIsRefusedAndItsTargetGetsNothing) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(privateFolder.parent_path());
    fs::create_directory_symlink(elsewhere, privateFolder);
    EXPECT_THROW(k4m::keepOwnCopy(platform, program.string()), std::runtime_error);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    PrivateFolderPlatform unknown{""};
    EXPECT_THROW(k4m::keepOwnCopy(unknown, program.string()), std::runtime_error);
}

TEST_F(OwnCopyTest, TheShortcutStartsTheCopyThePackageOfflineOrElseTheRunningProgram) {
    const std::string data = (dir / "Kandoro 4 Data").string();
    struct Case {
        const char* name;
        std::function<void()> before;
        bool offline;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"no copy", [] {}, false, program.string()},
        {"a copy", [&] { writeFile(copy(), "program"); }, false, copy().string()},
        {"offline, the package's program", [&] { writeFile(copy(), "program"); }, true, data + "/Kandoro4Manager.exe"},
        {"a link in the copy's place",
         [&] {
             fs::create_directories(privateFolder);
             fs::create_symlink(program, copy());
         },
         false, program.string()},
        // Somebody else's program in the copy's place, reached through a link at the folder or above it.
        {"the copy's folder is a link",
         [&] {
             writeFile(dir / "elsewhere/Manager/Kandoro4Manager.exe", "planted");
             fs::create_directory_symlink(dir / "elsewhere/Manager", privateFolder);
         },
         false, program.string()},
        {"the folder above is a link",
         [&] {
             writeFile(dir / "elsewhere/Manager/Kandoro4Manager.exe", "planted");
             fs::remove_all(privateFolder.parent_path());
             fs::create_directory_symlink(dir / "elsewhere", privateFolder.parent_path());
         },
         false, program.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(privateFolder);
        c.before();
        EXPECT_EQ(k4m::shortcutTarget(platform, program.string(), data, c.offline), c.target);
    }
}

TEST_F(OwnCopyTest, AnOfflinePackageGetsTheProgramAtItsTop) {
    const fs::path data = dir / "Kandoro 4 Data";
    fs::create_directories(data);
    k4m::putProgramIntoOfflinePackage(program.string(), data.string());
    EXPECT_EQ(readFile(data / "Kandoro4Manager.exe"), "program");
    EXPECT_EQ(readFile(data / "Qt6Core.dll"), "core");
    EXPECT_EQ(readFile(data / "platforms/qwindows.dll"), "platform");
    // Run from the package itself: nothing to copy.
    EXPECT_NO_THROW(k4m::putProgramIntoOfflinePackage((data / "Kandoro4Manager.exe").string(), data.string()));
    EXPECT_EQ(readFile(data / "Kandoro4Manager.exe"), "program");
}

// The data folder is open to every account: links planted there under the names the program and its companions
// take are replaced, never written through.
TEST_F(OwnCopyTest, LinksInTheOfflinePackageAreReplacedNotWrittenThrough) {
    const fs::path data = dir / "Kandoro 4 Data";
    const fs::path outside = dir / "outside";
    writeFile(outside / "victim.txt", "keep");
    writeFile(outside / "platforms/qwindows.dll", "keep");
    fs::permissions(outside / "victim.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(data);
    fs::create_symlink(outside / "victim.txt", data / "Kandoro4Manager.exe");
    fs::create_symlink(outside / "victim.txt", data / "Qt6Core.dll");
    fs::create_symlink(outside / "platforms", data / "platforms");
    k4m::putProgramIntoOfflinePackage(program.string(), data.string());
    EXPECT_EQ(readFile(outside / "victim.txt"), "keep");
    EXPECT_EQ(readFile(outside / "platforms/qwindows.dll"), "keep");
    EXPECT_EQ(fs::status(outside / "victim.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    for (const char* name : {"Kandoro4Manager.exe", "Qt6Core.dll", "platforms/qwindows.dll"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / name))) << name;
    EXPECT_EQ(readFile(data / "Kandoro4Manager.exe"), "program");
}

TEST_F(OwnCopyTest, UninstallRemovesTheCopysFolderButNothingALinkInItLeadsTo) {
    k4m::keepOwnCopy(platform, program.string());
    const fs::path outside = dir / "outside/keep.txt";
    writeFile(outside, "keep");
    fs::create_symlink(outside.parent_path(), privateFolder / "Update");
    k4m::removeOwnCopy(platform);
    EXPECT_FALSE(fs::exists(fs::symlink_status(privateFolder)));
    EXPECT_FALSE(fs::exists(privateFolder.parent_path())); // left empty
    EXPECT_EQ(readFile(outside), "keep");

    // A folder above that holds more stays.
    k4m::keepOwnCopy(platform, program.string());
    writeFile(privateFolder.parent_path() / "kandoro4.ini", "[General]");
    k4m::removeOwnCopy(platform);
    EXPECT_FALSE(fs::exists(privateFolder));
    EXPECT_TRUE(fs::exists(privateFolder.parent_path() / "kandoro4.ini"));
}

} // namespace
