#pragma once

#include "app/ui/manager_session.h"
#include "app/ui/window_port.h"

namespace k4m {

// Uninstall: asks first, then removes the user's data the manager put there, the start-menu entry and the
// manager's copy, starts the elevated delete mode for the plug-ins and the product folder, and closes the
// window without saving profile or log.
class UninstallRun {
public:
    UninstallRun(ManagerSession& session, WindowPort& window) : m_session(session), m_window(window) {}
    void run();

private:
    ManagerSession& m_session;
    WindowPort& m_window;
};

} // namespace k4m
