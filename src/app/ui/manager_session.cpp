#include "app/ui/manager_session.h"

#include "core/server_requests.h"

namespace k4m {

void ManagerSession::writeLog(const std::string& line) {
    try {
        log.write(line);
    } catch (const LogError&) {
        // A log that could not be created loses its lines; the run goes on.
    }
}

std::string ManagerSession::fetch(const std::string& path) {
    const std::string url = server::staticUrl(Server.base, path);
    return wait([&](const auto& pump) { return fetchText(*Worker, url, pump); });
}

} // namespace k4m
