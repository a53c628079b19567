#pragma once

#include "app/installation_start.h"
#include "app/ui/connect_run.h"
#include "app/ui/manager_session.h"
#include "app/ui/window_port.h"

#include <string>

namespace k4m {

// The installation run: Start Installation's checks (data folder, host programs, licence), the plug-in's
// settings file and the batch handed to the worker; the timer's tick that shows the run on the rows, the
// progress bar and the status line; the end of the run and the tasks after it (shortcut, AAX bundles, elevated
// plug-in copy, error report, runtime).
class InstallationRun {
public:
    InstallationRun(ManagerSession& session, WindowPort& window, ConnectRun& connect)
        : m_session(session), m_window(window), m_connect(connect) {}

    // Start Installation. A close asked for during a wait closes the window.
    void start();
    // Cancel: the batch stops after the package in progress.
    void cancel();
    // The timer's part during a run: rows, progress bar and status line; the end of a run that finished.
    // Throws nothing: a step that fails is named in the status line.
    void tick();
    // The host programs were ended (or found closed) once in this run of the manager: not asked about again.
    bool hostsClosed() const { return m_hostsClosed; }

    // The start-menu entry, made again (it starts the manager's copy, or the offline package's program).
    void CreateMenu();
    void RemoveMenu();
    // Sets the status override text and shows it at once (the timer may not tick while a task waits).
    void setStatusOverride(const std::string& text);

private:
    // Hands the worker what a run needs (folders, format switches, offline modes, profile).
    void prepareInstallationRun();
    // Asks about the host programs and ends them; false when the user stopped the installation instead.
    bool endHostPrograms();
    void waitKeepingPainted(int milliseconds);
    bool licenceAgreed();
    void writePluginSettingsFile();
    // `rowInProgress` names the row being refreshed, for an error that stops it.
    void refreshRows(int& rowInProgress);
    void finishRun();
    void runAaxTasks();
    void PostInstall();

    ManagerSession& m_session;
    WindowPort& m_window;
    ConnectRun& m_connect;
    HostsWarning m_hostsWarning;
    bool m_hostsClosed = false; // the host programs were ended (or found closed) once in this run of the manager
    bool m_inTimer = false;
};

} // namespace k4m
