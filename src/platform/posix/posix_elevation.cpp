// The superuser's run that pkexec starts for a user: who that user is, where the superuser may write for them,
// and doing the rest with that user's own rights.
#include "platform/posix/posix_platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace k4m::posix {

namespace {

// Exit codes of the child that works with the user's rights; anything but 0 hands nothing back.
constexpr int kRightsNotTaken = 120;
constexpr int kWorkFailed = 121;

// A user number written in decimal and nothing else; -1 for anything else.
long long parseUserNumber(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    long long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return -1;
        value = value * 10 + (*c - '0');
        if (value > static_cast<long long>(UINT_MAX) - 1) return -1; // (uid_t)-1 means "no user"
    }
    return value;
}

// The user's primary group and every group the system lists for them, looked up before the fork.
struct UserGroups {
    gid_t primary = 0;
    std::vector<gid_t> all;
};

std::optional<UserGroups> groupsOf(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr) return std::nullopt; // a number the system knows no user for: nobody to act as
    UserGroups groups;
    groups.primary = entry.pw_gid;
    int count = 32;
    groups.all.resize(static_cast<size_t>(count));
    while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.all.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.all.size())) count = static_cast<int>(groups.all.size()) * 2;
        groups.all.resize(static_cast<size_t>(count));
    }
    groups.all.resize(static_cast<size_t>(count));
    return groups;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Gives up the superuser's rights for the rest of this process's life: as the superuser, setuid sets the real,
// effective and saved user numbers at once, so nothing can take the rights back; checked all the same.
bool becomeUser(uid_t uid, const UserGroups& groups) {
    if (::setgroups(groups.all.size(), groups.all.data()) != 0) return false;
    if (::setgid(groups.primary) != 0 || ::setuid(uid) != 0) return false;
    if (::setuid(0) == 0 || ::seteuid(0) == 0) return false;
    uid_t r = 0, e = 0, s = 0;
    gid_t gr = 0, ge = 0, gs = 0;
    return ::getresuid(&r, &e, &s) == 0 && r == uid && e == uid && s == uid && ::getresgid(&gr, &ge, &gs) == 0 &&
           gr == groups.primary && ge == groups.primary && gs == groups.primary;
}

} // namespace

std::optional<InvokingUser> PosixPlatform::invokingUser() const {
    if (::geteuid() != 0) return std::nullopt;
    const char* named = std::getenv("PKEXEC_UID");
    // Without the variable (or with the superuser's own number) the superuser runs the program for itself.
    if (named == nullptr) return std::nullopt;
    const long long uid = parseUserNumber(named);
    if (uid == 0) return std::nullopt;
    // A value that names no number still marks a run for somebody: it acts for nobody rather than for itself.
    return InvokingUser{uid};
}

std::vector<std::string> PosixPlatform::pluginRoots() const {
    return {"/usr/lib/vst",         "/usr/local/lib/vst", "/usr/lib/lxvst",
            "/usr/local/lib/lxvst", "/usr/lib/vst3",      "/usr/local/lib/vst3"};
}

std::optional<std::string> PosixPlatform::runWithUserRights(const std::function<std::string()>& work) {
    const std::optional<InvokingUser> user = invokingUser();
    if (!user || user->uid < 0) return std::nullopt;
    const auto uid = static_cast<uid_t>(user->uid);
    const std::optional<UserGroups> groups = groupsOf(uid);
    if (!groups) return std::nullopt;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        // The child leaves with _exit: the parent's buffers and handlers are the parent's to run.
        ::close(fds[0]);
        if (!becomeUser(uid, *groups)) ::_exit(kRightsNotTaken);
        std::string result;
        try {
            result = work();
        } catch (...) {
            ::_exit(kWorkFailed);
        }
        ::_exit(writeAll(fds[1], result) ? 0 : kWorkFailed);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

} // namespace k4m::posix
