#pragma once

#include "app/options_change.h"
#include "app/ui/connect_run.h"
#include "app/ui/installation_run.h"
#include "app/ui/manager_session.h"
#include "app/ui/window_port.h"

#include <functional>
#include <string>

namespace k4m {

class TLocations;

// The options: the installation options dialog (before the first Connect, or from its button in change mode)
// and what an accepted change sets off (binaries of switched-off formats removed, the data folder copied, the
// customer logged out, Connect and the installation run again or the plug-ins copied once more); the
// troubleshooting and support dialogs.
class OptionsRun {
public:
    // `connectAgain` and `installAgain` are the window's Connect and Start Installation, which a change that
    // needs a new installation runs in turn.
    OptionsRun(ManagerSession& session, WindowPort& window, ConnectRun& connect, InstallationRun& installation,
               std::function<void()> connectAgain, std::function<void()> installAgain)
        : m_session(session), m_window(window), m_connect(connect), m_installation(installation),
          m_connectAgain(std::move(connectAgain)), m_installAgain(std::move(installAgain)) {}

    // The installation options dialog; `fromButton` opens it in change mode.
    void open(bool fromButton);
    // The last options dialog ended with OK.
    bool accepted() const { return m_accepted; }
    bool reinstallNeeded() const { return m_reinstallNeeded; }

    void openTroubleshooting();
    void openSupport();

private:
    void changeModeActions(const OptionsChange& change, TLocations& dialog);
    void copyDataFolder(const std::string& oldDataFolder, TLocations& dialog);
    void applyChangedOptions();

    ManagerSession& m_session;
    WindowPort& m_window;
    ConnectRun& m_connect;
    InstallationRun& m_installation;
    std::function<void()> m_connectAgain;
    std::function<void()> m_installAgain;
    bool m_accepted = false;        // OptionsAccepted
    bool m_reinstallNeeded = false; // ReinstallNeeded
};

} // namespace k4m
