// A later start asks the running window to come forward through a Unix socket beside the instance lock.
#include "platform/posix/lock_folder.h"
#include "platform/posix/posix_platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace k4m::posix {

namespace {

constexpr char kRequest[] = "come forward\n";
constexpr int kAnswerWaitMs = 1000;

std::string socketPath(const std::string& name, const std::string& fallbackFolder) {
    const std::string folder = lockFolder(fallbackFolder);
    if (folder.empty()) return {};
    const std::string path = folder + "/" + name + ".socket";
    // A socket's address has room for about a hundred bytes; a longer path cannot be used at all.
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Only a socket this user owns is ever used or removed; anything else at that name is someone else's business.
bool isOwnSocket(const struct stat& st) {
    return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

bool waitFor(int fd, short events, int milliseconds) {
    pollfd one{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&one, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (one.revents & events) != 0;
}

class SocketListener : public ComeForwardListener {
public:
    // `wake`: a pipe whose writing end stops the thread.
    SocketListener(int listening, const int (&wake)[2], std::string path, struct stat bound,
                   std::function<void()> asked)
        : m_listening(listening), m_wake{wake[0], wake[1]}, m_path(std::move(path)), m_bound(bound),
          m_asked(std::move(asked)) {
        m_thread = std::thread([this] { serve(); });
    }
    ~SocketListener() override {
        (void)!::write(m_wake[1], "x", 1);
        m_thread.join();
        // Removed only while it is still the socket this listener made.
        struct stat now {};
        if (::lstat(m_path.c_str(), &now) == 0 && now.st_ino == m_bound.st_ino && now.st_dev == m_bound.st_dev)
            ::unlink(m_path.c_str());
        ::close(m_listening);
        for (int fd : m_wake)
            ::close(fd);
    }
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{m_listening, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (fds[1].revents & POLLIN) != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            const int peer = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            if (fromThisUser(peer) && readsRequest(peer)) m_asked();
            ::close(peer);
        }
    }

    static bool fromThisUser(int peer) {
        ucred credentials{};
        socklen_t size = sizeof(credentials);
        return ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::geteuid();
    }

    // A peer that sends nothing, or something else, is dropped after a second: it never holds the listener.
    static bool readsRequest(int peer) {
        char text[sizeof(kRequest)] = {};
        size_t got = 0;
        while (got < sizeof(kRequest) - 1 && waitFor(peer, POLLIN, kAnswerWaitMs)) {
            const ssize_t n = ::recv(peer, text + got, sizeof(kRequest) - 1 - got, MSG_DONTWAIT);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return got == sizeof(kRequest) - 1 && std::memcmp(text, kRequest, got) == 0;
    }

    int m_listening;
    int m_wake[2];
    std::string m_path;
    struct stat m_bound;
    std::function<void()> m_asked;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<ComeForwardListener> PosixPlatform::listenForComeForward(const std::string& name,
                                                                         const std::string& fallbackFolder,
                                                                         std::function<void()> asked) {
    const std::string path = socketPath(name, fallbackFolder);
    if (path.empty()) return nullptr;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        // The lock is held, so a socket of ours there is a leftover of a run that ended without tidying up.
        if (!isOwnSocket(st)) return nullptr;
        ::unlink(path.c_str());
    }
    // Without a way to stop its thread a listener would keep the run from ever ending: then none at all.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    // For this user only: the folder is private already, the socket's own mode says so as well (set after the
    // bind rather than through the umask, which other threads' files would share meanwhile).
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0 || ::lstat(path.c_str(), &st) != 0) {
        if (fd >= 0) ::close(fd);
        for (int end : wake)
            ::close(end);
        return nullptr;
    }
    return std::make_unique<SocketListener>(fd, wake, path, st, std::move(asked));
}

bool PosixPlatform::askRunningInstanceToComeForward(const std::string& name, const std::string& fallbackFolder) {
    const std::string path = socketPath(name, fallbackFolder);
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !isOwnSocket(st)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const sockaddr_un address = addressOf(path);
    bool sent = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
        (errno == EAGAIN && waitFor(fd, POLLOUT, kAnswerWaitMs))) {
        int error = 0;
        socklen_t size = sizeof(error);
        sent = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 &&
               ::send(fd, kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(kRequest) - 1);
    }
    ::close(fd);
    return sent;
}

} // namespace k4m::posix
