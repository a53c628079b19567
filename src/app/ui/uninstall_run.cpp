// Uninstall: the user's own data goes here, the plug-ins and the product folder through the program's delete
// mode, then the program closes.
#include "app/ui/uninstall_run.h"

#include "app/own_copy.h"
#include "app/post_install.h"
#include "app/uninstall.h"
#include "core/ignored_failure.h"
#include "dialogs/prompt_kind.h"
#include "download/install_record.h"

namespace k4m {

void UninstallRun::run() {
    // 1.
    const int answer =
        m_window.prompt(PromptConfirmation, QStringLiteral("WARNING"),
                        QStringLiteral("This will remove all Kandoro 4 files from your computer. You should "
                                       "do this only if you are sure you DO NOT want to use Kandoro on this "
                                       "computer anymore.\r\n\r\nAre you sure you want to continue?"),
                        QStringLiteral("YES"), QStringLiteral("NO"));
    if (answer != AnswerFirstButton) return;
    // 2. From here on the window closes without asking and saves neither profile nor log.
    m_session.UninstallerRan = true;
    m_session.Shared.stopFlag = true;
    if (m_session.Worker) m_session.Worker->wake();
    m_session.log.close();
    m_session.Shared.profile = nullptr;
    m_session.Profile.reset();
    // 3.
    ignoringFailure("removing the start-menu entry", [&] { removeMenu(m_session.Folders.startMenuFolder); });
    // 4.-5. Only what the manager put there: the files the installation record names, the cached packages and
    // the offline package's files.
    removeUserData({m_session.Folders.dataFolder, m_session.Folders.commonAppDataFolder,
                    m_session.Folders.installerFile(kInstallRecordName), m_session.OfflineMode});
    // The manager's copy, unless it is the program running now: the delete mode below starts from it.
    if (!runsAsOwnCopy(m_session.platform, m_session.ownPath))
        ignoringFailure("removing the manager's copy", [&] { removeOwnCopy(m_session.platform); });
    // 6. Not waited for: a refused elevation leaves the binaries and the product folder, and the uninstall still
    // ends as below.
    m_session.platform.launch(m_session.ownPath, std::string("DLT ALL"), LaunchRunAs);
    // 7.-8.
    m_window.prompt(PromptAcknowledge, QStringLiteral("Uninstalled"),
                    QStringLiteral("Kandoro has been uninstalled. This application will now close."),
                    QStringLiteral("OK"), QString());
    m_window.closeWindow();
}

} // namespace k4m
