#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace k4m::test {

// A forward proxy on 127.0.0.1 that understands CONNECT only: it opens the named host and port, answers
// "200 Connection established" and then relays bytes both ways until either side closes. It records every
// CONNECT target, so a test sees which requests went through it.
class ConnectProxy {
public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return m_port; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The "host:port" of each CONNECT received, in order.
    std::vector<std::string> targets() const;

private:
    void acceptLoop();
    void serve(int client);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

} // namespace k4m::test
