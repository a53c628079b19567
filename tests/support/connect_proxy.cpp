/*
 * A loopback HTTP CONNECT proxy for tests, on a port the kernel picks. The constructor starts an
 * acceptor thread, and each accepted client gets a thread that reads the request head, records its
 * target, connects upstream and replies 200 or 502. After a 200 it relays bytes both ways until
 * either side ends. targets() copies the recorded list under the mutex, so tests can check which
 * host:port clients asked for. The destructor sets m_stopping, which every loop notices within its
 * 100 ms poll timeout, then joins all threads.
 */
#include "connect_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace k4m::test {

namespace {

// The request head up to its blank line, read a byte at a time so nothing of the tunnel is consumed.
std::string readHead(int fd) {
    // Stops at 8192 bytes, end of stream or the receive timeout, and then returns an empty string,
    // which serve records as an empty target and answers with 502.
    std::string head;
    char c = 0;
    while (head.size() < 8192 && ::recv(fd, &c, 1, 0) == 1) {
        head += c;
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
    }
    return {};
}

// Tries the resolved addresses in order and keeps the first that connects. Returns -1 if
// resolution fails or no address connects.
int connectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

// send may write only part of the buffer, so the loop continues from where it stopped.
// MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the test
// process.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace

ConnectProxy::ConnectProxy() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is left zero, so bind takes a free port, and getsockname reads the chosen one back
    // for m_port.
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the proxy cannot listen");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    ::close(m_listener);
    // The acceptor is joined first, so m_connections no longer grows while it is walked.
    for (std::thread& t : m_connections)
        t.join();
}

std::vector<std::string> ConnectProxy::targets() const {
    const std::lock_guard lock(m_mutex);
    return m_targets;
}

void ConnectProxy::acceptLoop() {
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The timeout lets the loop recheck m_stopping. The shutdown in the destructor also wakes
        // the poll.
        if (::poll(&waiting, 1, 100) <= 0) continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        m_connections.emplace_back([this, client] { serve(client); });
    }
}

void ConnectProxy::serve(int client) {
    // A client that connects and says nothing must not hold the proxy's end.
    const timeval limit{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string head = readHead(client);
    // "CONNECT host:port HTTP/1.1"
    const size_t first = head.find(' ');
    // For "CONNECT h:443 HTTP/1.1", the text between the first and second spaces is "h:443". The
    // rfind below splits it at the last colon into host "h" and port "443".
    const size_t second = head.find(' ', first + 1);
    const std::string target =
        head.rfind("CONNECT ", 0) == 0 && second != std::string::npos ? head.substr(first + 1, second - first - 1) : "";
    const size_t colon = target.rfind(':');
    const int upstream = colon == std::string::npos ? -1 : connectTo(target.substr(0, colon), target.substr(colon + 1));
    {
        const std::lock_guard lock(m_mutex);
        // Recorded even when empty or unreachable, so tests also see requests the proxy refused.
        m_targets.push_back(target);
    }
    const std::string answer =
        upstream >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
    if (upstream >= 0 && sendAll(client, answer.data(), answer.size())) {
        pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        char buffer[16384];
        bool open = true;
        while (open && !m_stopping) {
            if (::poll(ends, 2, 100) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                // Hang-up and error also lead to recv, which then returns 0 or -1 and ends the
                // relay.
                if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t got = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
                // Data read from either end goes to the other. Any failed read or send closes the
                // tunnel in both directions.
                open = got > 0 && sendAll(ends[1 - i].fd, buffer, static_cast<size_t>(got));
            }
        }
    } else {
        sendAll(client, answer.data(), answer.size());
    }
    if (upstream >= 0) ::close(upstream);
    ::close(client);
}

} // namespace k4m::test
