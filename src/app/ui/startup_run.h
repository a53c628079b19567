#pragma once

#include "app/ui/manager_session.h"
#include "app/ui/window_port.h"

namespace k4m {

// Start-up and self-update: finds the folders, starts the worker, probes the network, opens the log and the
// profile and reads the options (before the window is shown); at the first show asks the server for its status
// and the manager's version, offers and starts the update, keeps the manager's own copy and shows the
// promotion, the home picture and the first-start notice.
class StartupRun {
public:
    StartupRun(ManagerSession& session, WindowPort& window) : m_session(session), m_window(window) {}

    // Before the window is shown. May end the program (a prompt was answered): the window then stays hidden.
    void create();
    // At the first show. Throws CloseRequested when the window was closed during a request.
    void serverChecks();

private:
    // False when the program ends (the update runs, or the user declined it).
    bool offerUpdate();
    void removeLeftovers();

    ManagerSession& m_session;
    WindowPort& m_window;
};

// Keeps the manager's copy the start-menu entry starts, and points the entry at it.
void keepManagerCopy(ManagerSession& session);

} // namespace k4m
