// Host programs on Linux: the user's own processes found through /proc, asked to quit with SIGTERM and ended
// with SIGKILL, each signal sent only to the very process that was found.
#include "platform/posix/posix_platform.h"
#include "platform/process_match.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace k4m::posix {

namespace {

bool isNumber(const std::string& s) {
    return !s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == std::string::npos;
}

std::filesystem::path procEntry(long long pid) {
    return std::filesystem::path("/proc") / std::to_string(pid);
}

// The program file of a process; the kernel's short name when the link is unreadable (a program that made
// itself undumpable).
std::string imageOf(const std::filesystem::path& entry) {
    std::error_code ec;
    std::string image = std::filesystem::read_symlink(entry / "exe", ec).string();
    if (!ec && !image.empty()) {
        const std::string deleted = " (deleted)";
        if (image.size() > deleted.size() && image.compare(image.size() - deleted.size(), deleted.size(), deleted) == 0)
            image.resize(image.size() - deleted.size());
        return image;
    }
    std::ifstream comm(entry / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string fileNameOf(const std::string& image) {
    const auto cut = image.rfind('/');
    return cut == std::string::npos ? image : image.substr(cut + 1);
}

// What the kernel's stat line tells about a process.
struct ProcessStat {
    bool readable = false;
    bool kernelThread = false;
    bool ended = false;                // a zombie: it has exited, only its parent has not collected it yet
    unsigned long long startTicks = 0; // clock ticks after boot at which it started
};

ProcessStat statOf(const std::filesystem::path& entry) {
    std::ifstream statFile(entry / "stat");
    std::string line;
    std::getline(statFile, line);
    ProcessStat stat;
    // The short name in parentheses may hold blanks and parentheses itself: the fields follow the last ")".
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return stat;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    constexpr unsigned long long kKernelThreadFlag = 0x00200000; // PF_KTHREAD
    for (int i = 3; i <= 22 && (fields >> field); ++i) {
        if (i == 3) stat.ended = field == "Z" || field == "X" || field == "x";
        if (!isNumber(field)) continue;
        if (i == 9) stat.kernelThread = (std::stoull(field) & kKernelThreadFlag) != 0;
        if (i == 22) {
            stat.startTicks = std::stoull(field);
            stat.readable = true;
        }
    }
    return stat;
}

// Whether the process runs for `uid` alone: its real, effective and saved user are all that user. A program
// started by another user, or one that took another user's rights (set-user-ID), is not the user's to end.
bool runsOnlyAs(const std::filesystem::path& entry, uid_t uid) {
    std::ifstream status(entry / "status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream ids(line.substr(4));
        unsigned long long real = 0, effective = 0, saved = 0;
        if (!(ids >> real >> effective >> saved)) return false;
        return real == uid && effective == uid && saved == uid;
    }
    return false;
}

// The process with this number as one of the user's programs, when it is one: alive, no kernel thread, not
// this process, not the system's first process, and run by the manager's real user (the windowed manager is
// never elevated; run as root it still leaves every other user's programs alone).
std::optional<RunningProcess> userProgram(long long pid) {
    if (pid <= 1 || pid == ::getpid()) return std::nullopt;
    const std::filesystem::path entry = procEntry(pid);
    const ProcessStat stat = statOf(entry);
    if (!stat.readable || stat.kernelThread || stat.ended) return std::nullopt;
    if (!runsOnlyAs(entry, ::getuid())) return std::nullopt;
    const std::string image = imageOf(entry);
    if (image.empty()) return std::nullopt;
    // The start is read again: a process that ended and whose number was taken meanwhile is no match.
    if (statOf(entry).startTicks != stat.startTicks) return std::nullopt;
    return RunningProcess{pid, stat.startTicks, fileNameOf(image)};
}

// A handle on one process that stays with it: a signal through it can never reach a process that got its
// number later. -1 with errno ESRCH when there is no such process, another errno where the kernel offers no
// such handle.
int openProcessHandle(long long pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool signalThroughHandle(int handle, int signal) {
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0) == 0;
#else
    (void)handle;
    (void)signal;
    return false;
#endif
}

// Sends `signal` to that very program: the handle is taken first, then the process behind the number is
// checked to be the one found (same start, same user, still alive), so a number passed to another process in
// between never receives it.
bool signalProgram(const RunningProcess& program, int signal) {
    const int handle = openProcessHandle(program.pid);
    if (handle < 0 && errno == ESRCH) return false; // gone
    // Without a handle (an old kernel, a sandbox refusing the call) the check comes right before the signal.
    bool sent = false;
    if (userProgram(program.pid) == program)
        sent = handle >= 0 ? signalThroughHandle(handle, signal) : ::kill(static_cast<pid_t>(program.pid), signal) == 0;
    if (handle >= 0) ::close(handle);
    return sent;
}

} // namespace

std::vector<RunningProcess> PosixPlatform::runningProcesses(const std::string& name, bool prefix) const {
    std::vector<RunningProcess> running;
    if (programNameKey(name).empty()) return running;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pidText = entry.path().filename().string();
        if (!isNumber(pidText)) continue;
        // The name is looked at first: most processes are no match, and their details need not be read.
        if (!processImageMatches(imageOf(entry.path()), name, prefix)) continue;
        const std::optional<RunningProcess> program = userProgram(std::stoll(pidText));
        if (program && processImageMatches(program->name, name, prefix)) running.push_back(*program);
    }
    return running;
}

bool PosixPlatform::stillRunning(const RunningProcess& program) const {
    return userProgram(program.pid) == program;
}

bool PosixPlatform::askToQuit(const RunningProcess& program) {
    return signalProgram(program, SIGTERM);
}

bool PosixPlatform::endByForce(const RunningProcess& program) {
    return signalProgram(program, SIGKILL);
}

} // namespace k4m::posix
