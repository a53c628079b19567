#include "child_process.h"
#include "platform/posix/posix_platform.h"
#include "platform/user_folders.h"
#include "stand_in.h"
#include "temp_dir.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using k4m::test::Child;
using k4m::test::readFile;
using k4m::test::TempDir;
using k4m::test::waitUntil;
using k4m::test::writeFile;

namespace {

void writeScript(const fs::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms(0755));
}

class PosixPlatformTest : public testing::Test {
protected:
    // Ends the one stand-in of that name the test started, once it is known to be the only program so named.
    void endTheOneStandIn(const std::string& name) {
        std::vector<k4m::RunningProcess> found;
        ASSERT_TRUE(waitUntil([&] { return !(found = platform.runningProcesses(name, false)).empty(); }));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(platform.endByForce(found[0]));
        EXPECT_TRUE(waitUntil([&] { return !platform.stillRunning(found[0]); }));
    }

    k4m::test::IsolatedHome home;
    k4m::posix::PosixPlatform platform;
    TempDir dir;
};

TEST_F(PosixPlatformTest, FolderOpenToEveryoneIsTrueOnlyWhenThisCallCreatedIt) {
    const mode_t oldMask = ::umask(022);
    const std::string folder = (dir / "Kandoro4").string();
    EXPECT_TRUE(platform.createFolderOpenToEveryone(folder));
    ::umask(oldMask);
    // The user's normal rights: no other account may plant files in it.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms(0755));

    // An existing folder keeps its rights.
    fs::permissions(folder, fs::perms(0700));
    EXPECT_FALSE(platform.createFolderOpenToEveryone(folder));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms(0700));

    // Only the one level is created.
    EXPECT_FALSE(platform.createFolderOpenToEveryone((dir / "a/b").string()));
    EXPECT_FALSE(fs::exists(dir / "a"));
}

// The folder of the copy the start-menu entry starts: the user's alone, never reached through a link, never
// another account's.
TEST_F(PosixPlatformTest, ThePrivateProgramFolderIsTheUsersAloneAndNeverALink) {
    EXPECT_EQ(platform.privateProgramFolder(), (home.dataHome() / "Kandoro4/Manager").string());
    const auto othersMayWrite = [](const fs::path& p) {
        return (fs::symlink_status(p).permissions() & (fs::perms::group_write | fs::perms::others_write)) !=
               fs::perms::none;
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path& parent, const fs::path& folder)> before;
        bool usable;
    };
    const fs::path victim = dir / "victim";
    const std::vector<Case> cases = {
        {"made new under an open umask", [](const fs::path&, const fs::path&) { ::umask(0); }, true},
        {"an old folder open to others is closed",
         [](const fs::path&, const fs::path& folder) {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms(0777));
             fs::permissions(folder.parent_path(), fs::perms(0777));
         },
         true},
        {"the folder is a link",
         [&](const fs::path&, const fs::path& folder) {
             fs::create_directories(folder.parent_path());
             fs::create_directory_symlink(victim, folder);
         },
         false},
        {"the folder above it is a link",
         [&](const fs::path& parent, const fs::path&) {
             fs::create_directories(parent.parent_path());
             fs::create_directory_symlink(victim, parent);
         },
         false},
        {"the folder is a file", [](const fs::path&, const fs::path& folder) { writeFile(folder, "x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir base;
        fs::create_directories(victim);
        fs::permissions(victim, fs::perms(0777));
        const fs::path parent = base / "Kandoro4", folder = parent / "Manager";
        c.before(parent, folder);
        const bool usable = platform.makePrivateProgramFolder(folder.string());
        ::umask(022);
        EXPECT_EQ(usable, c.usable);
        if (c.usable) {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
            EXPECT_FALSE(othersMayWrite(folder));
            EXPECT_FALSE(othersMayWrite(parent));
        }
        // A link's target is never touched.
        EXPECT_TRUE(fs::is_empty(victim));
        EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all, fs::perms(0777));
        fs::remove_all(victim);
    }
    EXPECT_FALSE(platform.makePrivateProgramFolder("relative/Manager"));
    EXPECT_FALSE(platform.makePrivateProgramFolder(""));
}

// Another account's folder in that place is refused even by root, and left as it is.
TEST_F(PosixPlatformTest, AnotherAccountsPrivateProgramFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another account";
    const fs::path folder = dir / "Kandoro4/Manager";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform.makePrivateProgramFolder(folder.string()));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

TEST_F(PosixPlatformTest, LauncherStartsARealProgramWithItsArguments) {
    writeScript(dir / "prog", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
    EXPECT_EQ(platform.launch((dir / "prog").string(), std::string("DLT \"[6] [A]\""), k4m::LaunchRunAs), 0);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dir / "args.txt") && fs::file_size(dir / "args.txt") > 0; }));
    EXPECT_EQ(readFile(dir / "args.txt"), "DLT\n[6] [A]\n");
}

TEST_F(PosixPlatformTest, LauncherReportsAFailedStart) {
    EXPECT_EQ(platform.launch((dir / "no-such-program").string(), std::nullopt, 0), -1);
    // A program of ours that may not run (no execute right, a noexec file system) is never handed to the
    // desktop's opener as if it were a document.
    writeFile(dir / "km4u_127.exe", "#!/bin/sh\nexit 0\n");
    fs::permissions(dir / "km4u_127.exe", fs::perms(0644));
    EXPECT_EQ(platform.launch((dir / "km4u_127.exe").string(), std::nullopt, 0), -1);
}

struct UmaskCase {
    const char* name;
    mode_t umask;
};

class FoldersUnderUmask : public PosixPlatformTest, public testing::WithParamInterface<UmaskCase> {};

// Whatever the umask, the manager's folders are never open to the group or others, and the single-instance
// lock still finds its private place.
TEST_P(FoldersUnderUmask, AreNeverWritableByOthersAndTheLockStillHolds) {
    const mode_t old = ::umask(GetParam().umask);
    const fs::path data = dir / "home/.local/share";
    const fs::path installer = data / "Kandoro4/Installer";
    const bool created = k4m::createUserFolders(installer.string());
    const bool product = platform.createFolderOpenToEveryone((dir / "Elsewhere").string());
    k4m::test::ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    const fs::path lockFolder = dir / "other/.local/share/Kandoro4/Installer";
    auto lock = platform.acquireInstanceLock("KANDORO_MAN_X4", lockFolder.string());
    ::umask(old);
    ASSERT_TRUE(created);
    ASSERT_TRUE(product);
    for (const fs::path& folder :
         {dir / "home", dir / "home/.local", data, data / "Kandoro4", installer, dir / "Elsewhere", lockFolder}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_write | fs::perms::others_write),
                  fs::perms::none);
    }
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(fs::exists(lockFolder / "KANDORO_MAN_X4.lock"));
    EXPECT_EQ(k4m::test::runChild({K4M_PLATFORM_PROBE, "lock", "KANDORO_MAN_X4", lockFolder.string()}), 1);
}

INSTANTIATE_TEST_SUITE_P(Masks, FoldersUnderUmask,
                         testing::Values(UmaskCase{"Usual022", 022}, UmaskCase{"GroupWrite002", 002},
                                         UmaskCase{"Nothing000", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosixPlatformTest, LauncherWithFlag2GivesTheExitStatusOnlyOfAChildThatHasEnded) {
    // A child still running answers 0.
    const std::string slow = k4m::test::standInTag("slow");
    fs::copy_file(k4m::test::standInProgram(), dir / slow);
    EXPECT_EQ(platform.launch((dir / slow).string(), std::string("quiet"), k4m::LaunchReturnExitStatus), 0);
    endTheOneStandIn(slow);

    // A child that is over when the launcher looks answers its status. Whether it is over that fast is up to
    // the scheduler, so try until it happens; every other answer must be 0.
    int ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (int i = 0; i < 5000 && ended == 0 && std::chrono::steady_clock::now() < deadline; ++i) {
        const int result = platform.launch(K4M_EXIT7, std::nullopt, k4m::LaunchReturnExitStatus);
        ASSERT_TRUE(result == 0 || result == 7) << result;
        ended += result == 7;
    }
    EXPECT_GT(ended, 0);
}

TEST_F(PosixPlatformTest, ShellOpenHandsTheTargetToTheDesktopOpener) {
    writeScript(dir / "bin/xdg-open", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/opened.txt\"\n");
    k4m::test::ScopedEnv path("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
    EXPECT_TRUE(platform.shellOpen("https://example.invalid/quickstart"));
    ASSERT_TRUE(
        waitUntil([&] { return fs::exists(dir / "bin/opened.txt") && fs::file_size(dir / "bin/opened.txt") > 0; }));
    EXPECT_EQ(readFile(dir / "bin/opened.txt"), "https://example.invalid/quickstart\n");
}

// The opener's exit status is the answer: a failing opener (nothing takes the link) or none at all is a
// failure; one still busy after a moment runs the program it chose, which counts as opened.
TEST_F(PosixPlatformTest, ShellOpenReportsWhetherTheOpenerTookTheTarget) {
    struct Case {
        const char* name;
        const char* opener; // the stand-in's script; nullptr: no opener on the PATH
        bool opened;
    };
    const Case cases[] = {
        {"opened", "exit 0\n", true},
        {"no handler", "echo 'xdg-open: no method available for opening' >&2\nexit 3\n", false},
        {"killed", "kill -9 $$\n", false},
        // it runs until told, and never outlives its folder
        {"still busy",
         "d=$(dirname \"$0\")\nwhile [ -d \"$d\" ] && [ ! -e \"$d/done\" ]; do sleep 0.05; done\n: > \"$d/ended\"\n",
         true},
        {"no opener", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bin = dir / c.name;
        fs::create_directories(bin);
        if (c.opener != nullptr) writeScript(bin / "xdg-open", c.opener);
        // The system's programs for the stand-in's script; without a stand-in the PATH holds no opener at all.
        k4m::test::ScopedEnv path("PATH",
                                  c.opener != nullptr ? bin.string() + ":" + std::getenv("PATH") : bin.string());
        EXPECT_EQ(platform.shellOpen("mailto:help@vendor.example"), c.opened);
        writeFile(bin / "done", ""); // lets the busy opener end
        if (std::string(c.name) == "still busy") {
            EXPECT_TRUE(waitUntil([&] { return fs::exists(bin / "ended"); }));
        }
    }
}

// The host programs of a test: stand-ins named "zz-k4mhost<pid>-..." that no real program matches.
class PosixHostPrograms : public PosixPlatformTest {
protected:
    std::unique_ptr<Child> standIn(const std::string& suffix, const std::vector<std::string>& arguments = {}) {
        auto child = k4m::test::startStandIn(dir / "bin", tag + suffix, arguments);
        EXPECT_NE(child, nullptr) << tag + suffix;
        return child;
    }
    // What the terminator finds, as the numbers of the processes; the check that comes before any signal.
    std::vector<long long> found(const std::string& name, bool prefix) const {
        std::vector<long long> pids;
        for (const auto& p : platform.runningProcesses(name, prefix))
            pids.push_back(p.pid);
        return pids;
    }
    k4m::RunningProcess theOne(const std::string& name) const {
        const auto running = platform.runningProcesses(name, false);
        EXPECT_EQ(running.size(), 1u) << name;
        return running.empty() ? k4m::RunningProcess{} : running[0];
    }

    const std::string tag = k4m::test::standInTag("host");
};

TEST_F(PosixHostPrograms, FoundByExactNameOrPrefixInAnyCaseWithOrWithoutExe) {
    auto upper = standIn("-EXACT.EXE");
    auto backup = standIn("-exact.exe.bak");
    auto longer = standIn("-prefix64");
    auto inside = standIn("-x" + tag + "-prefix"); // holds the name, but does not begin with it
    ASSERT_TRUE(upper && backup && longer && inside);

    using Pids = std::vector<long long>;
    EXPECT_EQ(found(tag + "-exact.exe", false), (Pids{upper->pid()}));
    EXPECT_EQ(found(tag + "-Exact", false), (Pids{upper->pid()}));
    EXPECT_EQ(found(tag + "-prefix", true), (Pids{longer->pid()}));
    EXPECT_TRUE(found(tag + "-prefix", false).empty());
    EXPECT_TRUE(found(tag + "-nothing", true).empty());
    const k4m::RunningProcess one = theOne(tag + "-exact.exe");
    EXPECT_EQ(one.name, tag + "-EXACT.EXE");
    EXPECT_NE(one.started, 0u);
}

TEST_F(PosixHostPrograms, AskedToQuitWithSigtermEndedByForceWithSigkill) {
    auto polite = standIn("-polite");
    auto stubborn = standIn("-stubborn", {"ignore-term"});
    ASSERT_TRUE(polite && stubborn);
    const k4m::RunningProcess p = theOne(tag + "-polite");
    const k4m::RunningProcess s = theOne(tag + "-stubborn");
    EXPECT_TRUE(platform.stillRunning(p));

    EXPECT_TRUE(platform.askToQuit(p));
    // Ended but not yet collected by its parent (this test): it no longer runs, and is found no more.
    EXPECT_TRUE(waitUntil([&] { return !platform.stillRunning(p); }));
    EXPECT_TRUE(found(tag + "-polite", false).empty());
    EXPECT_FALSE(platform.askToQuit(p));
    EXPECT_FALSE(platform.endByForce(p));
    EXPECT_EQ(polite->waitFor(10s), 128 + SIGTERM);

    EXPECT_TRUE(platform.askToQuit(s));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(stubborn->running());
    EXPECT_TRUE(platform.stillRunning(s));
    EXPECT_TRUE(platform.endByForce(s));
    EXPECT_EQ(stubborn->waitFor(10s), 128 + SIGKILL);
    EXPECT_FALSE(platform.stillRunning(s));
}

TEST_F(PosixHostPrograms, ANumberNowUsedByAnotherProgramIsNeverSignalled) {
    auto first = standIn("-again");
    ASSERT_TRUE(first);
    const k4m::RunningProcess before = theOne(tag + "-again");
    // A program started again is another process, even if it got the same number.
    first->kill();
    auto second = standIn("-again");
    ASSERT_TRUE(second);
    EXPECT_NE(theOne(tag + "-again"), before);

    // The number with another start, or with another program behind it, is not the program that was found.
    k4m::RunningProcess reused = theOne(tag + "-again");
    reused.started += 1;
    k4m::RunningProcess renamed = theOne(tag + "-again");
    renamed.name = tag + "-other";
    for (const k4m::RunningProcess& other : {reused, renamed}) {
        EXPECT_FALSE(platform.stillRunning(other));
        EXPECT_FALSE(platform.askToQuit(other));
        EXPECT_FALSE(platform.endByForce(other));
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(second->running());
}

// Start time of a process in clock ticks after boot, read as the kernel shows it.
unsigned long long startTicksOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    return std::stoull(field);
}

TEST_F(PosixHostPrograms, AnotherUsersProgramIsNeverFoundNorEndedEvenByRoot) {
    if (::getuid() != 0) GTEST_SKIP() << "only root can start a program of another user";
    auto others = standIn("-others", {"as-user", "65534"});
    auto own = standIn("-others-own");
    ASSERT_TRUE(others && own);
    EXPECT_EQ(found(tag + "-others", true), (std::vector<long long>{own->pid()}));
    // Even told exactly which process it is, the terminator leaves it alone.
    const k4m::RunningProcess theirs{others->pid(), startTicksOf(others->pid()), tag + "-others"};
    EXPECT_FALSE(platform.stillRunning(theirs));
    EXPECT_FALSE(platform.askToQuit(theirs));
    EXPECT_FALSE(platform.endByForce(theirs));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(others->running());
}

TEST_F(PosixHostPrograms, KernelThreadsNeverMatchAHostName) {
    // Every Linux kernel runs "oom_reaper" and "kthreadd"; only listed here, never signalled.
    EXPECT_TRUE(platform.runningProcesses("oom_reaper", false).empty());
    EXPECT_TRUE(platform.runningProcesses("kthreadd", false).empty());
}

// The measured attack: host-list entries "e", "sh" and a three-letter one ended every program whose name
// held those letters. They match nothing now, neither a stand-in made to hold them nor anything on this
// computer (the real process list is only looked at, never signalled).
TEST_F(PosixHostPrograms, ShortBlankAndGenericNamesFindNothing) {
    auto bait = standIn("-sh-e");
    ASSERT_TRUE(bait);
    for (const std::string name : {"e", "sh", "zz-", "zzk", "", "   ", ".exe", "sh.exe"})
        for (const bool prefix : {true, false})
            EXPECT_TRUE(platform.runningProcesses(name, prefix).empty()) << "'" << name << "' " << prefix;
    EXPECT_EQ(found(tag + "-sh-e", false), (std::vector<long long>{bait->pid()}));
}

TEST_F(PosixPlatformTest, InstanceLockRefusesASecondHolderAndIsFreeAgainWhenTheHolderDies) {
    auto holder = std::make_unique<Child>(std::vector<std::string>{K4M_PLATFORM_PROBE, "lock", "KANDORO_MAN_X4"});
    ASSERT_TRUE(waitUntil([&] { return holder->output() == "held\n"; }));
    EXPECT_EQ(platform.acquireInstanceLock("KANDORO_MAN_X4", ""), nullptr);
    EXPECT_TRUE(fs::exists(home.runtimeDir() / "KANDORO_MAN_X4.lock"));
    // Another name is another lock.
    EXPECT_NE(platform.acquireInstanceLock("OTHER_MUTEX", ""), nullptr);

    holder->kill();
    auto lock = platform.acquireInstanceLock("KANDORO_MAN_X4", "");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(k4m::test::runChild({K4M_PLATFORM_PROBE, "lock", "KANDORO_MAN_X4"}), 1);
}

struct LockPlaceCase {
    const char* name;
    std::function<std::string(const fs::path& dir)> runtimeDir; // what XDG_RUNTIME_DIR holds
};

class InstanceLockPlace : public PosixPlatformTest, public testing::WithParamInterface<LockPlaceCase> {};

// Where the system offers no private runtime folder, the lock lives in the manager's own folder: a lock file
// another user keeps in a shared folder can no longer keep the program from starting.
TEST_P(InstanceLockPlace, ALockInASharedFolderNeverBlocksAndTheFallbackIsUsed) {
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(0777));
    const fs::path fallback = dir / "Kandoro4" / "Installer";
    k4m::test::ScopedEnv runtime("XDG_RUNTIME_DIR", GetParam().runtimeDir(dir.path()));
    k4m::test::ScopedEnv temp("TMPDIR", shared.string());
    // Someone else's process holds a lock of that name in the shared folder.
    const fs::path planted = shared / "KANDORO_MAN_X4.lock";
    auto stranger = std::make_unique<Child>(std::vector<std::string>{"flock", planted.string(), "sleep", "30"});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(planted); }));

    auto lock = platform.acquireInstanceLock("KANDORO_MAN_X4", fallback.string());
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(fs::exists(fallback / "KANDORO_MAN_X4.lock"));
    // And it still keeps a second instance of this user out.
    EXPECT_EQ(k4m::test::runChild({K4M_PLATFORM_PROBE, "lock", "KANDORO_MAN_X4", fallback.string()}), 1);
}

INSTANTIATE_TEST_SUITE_P(Places, InstanceLockPlace,
                         testing::Values(LockPlaceCase{"NoRuntimeFolder", [](const fs::path&) { return ""; }},
                                         LockPlaceCase{"RuntimeFolderOpenToOthers",
                                                       [](const fs::path& d) { return (d / "shared").string(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosixPlatformTest, ProgramsTheManagerStartsDoNotInheritTheLock) {
    auto lock = platform.acquireInstanceLock("KANDORO_MAN_X4", "");
    ASSERT_NE(lock, nullptr);
    const std::string program = k4m::test::standInTag("longrunning");
    fs::copy_file(k4m::test::standInProgram(), dir / program);
    ASSERT_EQ(platform.launch((dir / program).string(), std::string("quiet"), 0), 0);
    lock.reset();
    EXPECT_NE(platform.acquireInstanceLock("KANDORO_MAN_X4", ""), nullptr);
    endTheOneStandIn(program);
}

// A Unix socket of the test's own: connected to a path, or bound and listening at one.
class UnixSocket {
public:
    UnixSocket() : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~UnixSocket() { ::close(m_fd); }
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;
    bool connect(const fs::path& path) { return ::connect(m_fd, address(path), sizeof(sockaddr_un)) == 0; }
    bool listenAt(const fs::path& path) {
        return ::bind(m_fd, address(path), sizeof(sockaddr_un)) == 0 && ::listen(m_fd, 4) == 0;
    }
    void send(const std::string& text) {
        ASSERT_EQ(::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    // Whether anyone has connected to this listening socket.
    bool reached() const {
        pollfd one{m_fd, POLLIN, 0};
        return ::poll(&one, 1, 0) == 1;
    }

private:
    const sockaddr* address(const fs::path& path) {
        m_address.sun_family = AF_UNIX;
        std::snprintf(m_address.sun_path, sizeof(m_address.sun_path), "%s", path.c_str());
        return reinterpret_cast<const sockaddr*>(&m_address);
    }
    int m_fd;
    sockaddr_un m_address{};
};

// The running instance listens beside its lock; a later start, a process of its own, asks it to come forward.
class ComeForward : public PosixPlatformTest {
protected:
    void SetUp() override { fs::create_directories(fallback); }
    std::unique_ptr<k4m::ComeForwardListener> listen() {
        return platform.listenForComeForward("KANDORO_MAN_X4", fallback.string(), [this] { ++asked; });
    }
    int askFromAnotherProcess() const {
        return k4m::test::runChild({K4M_PLATFORM_PROBE, "come-forward", "KANDORO_MAN_X4", fallback.string()});
    }
    fs::path socket() const { return home.runtimeDir() / "KANDORO_MAN_X4.socket"; }

    fs::path fallback = dir / "Kandoro4" / "Installer";
    std::atomic<int> asked{0};
};

TEST_F(ComeForward, ALaterStartIsHeardAndNothingListensAfterTheRun) {
    EXPECT_EQ(askFromAnotherProcess(), 1) << "nothing listens yet";
    {
        auto listener = listen();
        ASSERT_NE(listener, nullptr);
        struct stat st {};
        ASSERT_EQ(::lstat(socket().c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0077, 0u) << "the socket is this user's alone";
        for (int start = 1; start <= 3; ++start) {
            EXPECT_EQ(askFromAnotherProcess(), 0);
            EXPECT_TRUE(waitUntil([&] { return asked == start; }));
        }
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket()))) << "the run tidies its socket away";
    EXPECT_EQ(askFromAnotherProcess(), 1);
    EXPECT_EQ(asked, 3);
}

TEST_F(ComeForward, APeerThatSaysNothingOrSomethingElseNeitherCountsNorHoldsTheListener) {
    auto listener = listen();
    ASSERT_NE(listener, nullptr);
    UnixSocket silent, other;
    ASSERT_TRUE(silent.connect(socket()));
    silent.send("come");
    ASSERT_TRUE(other.connect(socket()));
    other.send("shutdown everything\n");
    EXPECT_EQ(askFromAnotherProcess(), 0);
    EXPECT_TRUE(waitUntil([&] { return asked == 1; }, 10s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(asked, 1);
    // The run ends at once although a peer still holds its connection open.
    UnixSocket lingering;
    ASSERT_TRUE(lingering.connect(socket()));
    const auto before = std::chrono::steady_clock::now();
    listener.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

// What lies at the socket's name and is not this user's own socket is left alone: nothing listens, nothing is
// sent to it, and it is not removed. A socket of this user's left behind by a killed run is taken over.
TEST_F(ComeForward, OnlyThisUsersOwnSocketIsUsedOrReplaced) {
    writeFile(socket(), "not a socket");
    EXPECT_EQ(listen(), nullptr);
    EXPECT_EQ(askFromAnotherProcess(), 1);
    EXPECT_EQ(readFile(socket()), "not a socket");
    fs::remove(socket());

    {
        UnixSocket leftover; // closed without removing its name, as a killed run leaves it
        ASSERT_TRUE(leftover.listenAt(socket()));
    }
    ASSERT_TRUE(fs::is_socket(socket()));
    auto listener = listen();
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(askFromAnotherProcess(), 0);
    EXPECT_TRUE(waitUntil([&] { return asked == 1; }));
}

// With every file of the process but one in use, the listener gets its socket but nothing to wake its thread
// with: the run must still end, and leave nothing at the socket's name.
TEST_F(ComeForward, AListenerMadeWithFilesRunningOutStillEnds) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    ::close(fillers.back());
    fillers.pop_back();
    auto listener = listen();
    for (int fd : fillers)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);

    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread ending([listener = std::move(listener), ended]() mutable {
        listener.reset();
        *ended = true;
    });
    if (!waitUntil([&] { return ended->load(); }, 5s)) {
        ending.detach(); // it never ends: the process ends it
        FAIL() << "the listener never ended";
    }
    ending.join();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket())));
}

TEST_F(ComeForward, AnotherAccountsSocketAtTheNameIsIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a socket to another account";
    UnixSocket stranger;
    ASSERT_TRUE(stranger.listenAt(socket()));
    ASSERT_EQ(::chown(socket().c_str(), 65534, 65534), 0);
    EXPECT_EQ(listen(), nullptr);
    EXPECT_EQ(askFromAnotherProcess(), 1);
    EXPECT_FALSE(stranger.reached()) << "the stranger's socket was reached";
    EXPECT_TRUE(fs::is_socket(socket())) << "the stranger's socket was removed";
}

TEST_F(PosixPlatformTest, ShellLinkIsADesktopEntryThatStartsTheTarget) {
    const std::string folder = (dir / "applications/Kandoro4").string();
    fs::create_directories(folder);
    const std::string link = platform.shellLinkPath(folder, "Kandoro 4 Manager.lnk");
    EXPECT_EQ(link, folder + "/Kandoro 4 Manager.desktop");
    platform.createShellLink(
        {"Description ...", "/home/u/Kandoro 4 Data/Kandoro4Manager.exe", "/home/u/Kandoro 4 Data"}, link);
    const std::string entry = readFile(link);
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("Name=Kandoro 4 Manager\n"), std::string::npos);
    EXPECT_NE(entry.find("Comment=Description ...\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"/home/u/Kandoro 4 Data/Kandoro4Manager.exe\"\n"), std::string::npos);
    EXPECT_NE(entry.find("Path=/home/u/Kandoro 4 Data\n"), std::string::npos);

    EXPECT_THROW(platform.createShellLink({"d", "/x", "/"}, (dir / "missing/x.desktop").string()), std::runtime_error);
}

// The Exec value is a string first (its backslashes and line breaks escaped), then a quoted argument (quote,
// backquote, dollar and backslash escaped once more), and a lone "%" would start a field code: a folder name
// with any of these still gives an entry that starts exactly the target, and one line for the key.
TEST_F(PosixPlatformTest, ShellLinkExecKeepsOddFolderNamesExact) {
    struct Case {
        const char* name;
        std::string target;
        std::string exec;
    };
    for (const Case& c : {Case{"space and apostrophe", "/h/it's here/K.exe", R"("/h/it's here/K.exe")"},
                          Case{"quote", "/h/a\"b/K.exe", R"("/h/a\\"b/K.exe")"},
                          Case{"dollar and backquote", "/h/$x`y`/K.exe", R"("/h/\\$x\\`y\\`/K.exe")"},
                          Case{"backslash", "/h/a\\b/K.exe", R"("/h/a\\\\b/K.exe")"},
                          Case{"percent", "/h/100%f/K.exe", R"("/h/100%%f/K.exe")"},
                          Case{"line break", "/h/a\nExec=/bin/false\r/K.exe", R"("/h/a\nExec=/bin/false\r/K.exe")"}}) {
        SCOPED_TRACE(c.name);
        const std::string link = (dir / "entry.desktop").string();
        platform.createShellLink({"d", c.target, "/h"}, link);
        std::istringstream entry(readFile(link));
        std::vector<std::string> execLines;
        for (std::string line; std::getline(entry, line);)
            if (line.rfind("Exec=", 0) == 0) execLines.push_back(line);
        EXPECT_EQ(execLines, std::vector<std::string>{"Exec=" + c.exec});
    }
}

TEST_F(PosixPlatformTest, ConnectivityNeedsARunningInterfaceBesidesLoopback) {
    // Each case runs the question in a new network namespace of its own, set up by the shell commands given.
    // Root makes the namespace directly (also inside a chroot); others through a user namespace.
    const std::vector<std::string> unshare =
        ::geteuid() == 0 ? std::vector<std::string>{"unshare", "-n"} : std::vector<std::string>{"unshare", "-rn"};
    auto inNamespace = [&](std::vector<std::string> command) {
        command.insert(command.begin(), unshare.begin(), unshare.end());
        return command;
    };
    if (k4m::test::runChild(inNamespace({"true"})) != 0) GTEST_SKIP() << "no network namespaces here";
    struct Case {
        const char* name;
        const char* setup;
        const char* expected;
    };
    for (const Case& c :
         {Case{"LoopbackOnly", "ip link set lo up", "0\n"},
          // up, but its peer is down: no carrier
          Case{"InterfaceUpWithoutCarrier", "ip link add k4m0 type veth peer name k4m1 && ip link set k4m0 up", "0\n"},
          Case{"InterfaceRunning",
               "ip link add k4m0 type veth peer name k4m1 && ip link set k4m0 up && ip link set k4m1 up", "1\n"}}) {
        SCOPED_TRACE(c.name);
        Child probe(inNamespace({"sh", "-c", std::string(c.setup) + " && " + K4M_PLATFORM_PROBE + " connected"}));
        ASSERT_EQ(probe.waitFor(20s), 0) << c.setup;
        EXPECT_EQ(probe.output(), c.expected) << c.setup;
    }
}

TEST_F(PosixPlatformTest, SystemQuestions) {
    EXPECT_FALSE(platform.userAccountControlOn());
    EXPECT_TRUE(platform.is64BitSystem());
    EXPECT_EQ(platform.isElevated(), ::geteuid() == 0);
    EXPECT_EQ(platform.ownExecutablePath(), fs::canonical("/proc/self/exe").string());
    EXPECT_TRUE(platform.vcRuntimeKeyExists(true));
}

// Who a superuser's run works for: pkexec names the user who asked in PKEXEC_UID.
TEST_F(PosixPlatformTest, TheInvokingUserIsTheOnePkexecNames) {
    if (::geteuid() != 0) {
        k4m::test::ScopedEnv named("PKEXEC_UID", "1000");
        EXPECT_FALSE(platform.invokingUser()) << "an ordinary run holds no rights for anybody";
        return;
    }
    struct Case {
        const char* value; // nullptr: not set
        long long uid;     // -2: no invoking user
    };
    for (const Case& c : {Case{nullptr, -2}, Case{"0", -2}, Case{"65534", 65534}, Case{"abc", -1}, Case{"", -1},
                          Case{"-5", -1}, Case{"99999999999", -1}}) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        std::optional<k4m::test::ScopedEnv> named;
        ::unsetenv("PKEXEC_UID");
        if (c.value) named.emplace("PKEXEC_UID", c.value);
        const auto user = platform.invokingUser();
        EXPECT_EQ(user ? user->uid : -2, c.uid);
        // A run for a user the system names no number for acts for nobody: the work never runs.
        if (c.uid == -1) {
            EXPECT_FALSE(platform.runWithUserRights([] { return std::string("ran"); }));
        }
    }
}

TEST_F(PosixPlatformTest, TheUsersHalfRunsWithTheUsersRightsForGood) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can act as another user";
    k4m::test::ScopedEnv named("PKEXEC_UID", "65534");
    fs::permissions(dir.path(), fs::perms(0777));
    const fs::path made = dir / "made-by-the-user";
    const std::optional<std::string> answer = platform.runWithUserRights([&] {
        writeFile(made / "file.txt", "x");
        // Nothing takes the superuser's rights back, and the superuser's files stay closed.
        const bool regained = ::setuid(0) == 0 || ::seteuid(0) == 0;
        const bool opened = ::access("/etc/shadow", R_OK) == 0;
        return std::to_string(::getuid()) + " " + std::to_string(::geteuid()) + (regained ? " regained" : "") +
               (opened ? " opened" : "");
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "65534 65534");
    struct stat st {};
    ASSERT_EQ(::stat((made / "file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(::geteuid(), 0u) << "the caller keeps its own rights";

    // Work that fails hands nothing back.
    EXPECT_FALSE(platform.runWithUserRights([]() -> std::string { throw std::runtime_error("failed"); }));
}

} // namespace
