// Uninstall: the user's own data goes here, the plug-ins and the product folder through the program's delete
// mode, then the program closes.
#include "app/own_copy.h"
#include "app/ui/tformd.h"
#include "app/uninstall.h"
#include "core/ignored_failure.h"
#include "download/install_record.h"

namespace k4m {

void TformD::bUninstallClick() {
    // 1.
    const int answer = ModalPrompt(PromptConfirmation, QStringLiteral("WARNING"),
                                   QStringLiteral("This will remove all Kandoro 4 files from your computer. You should "
                                                  "do this only if you are sure you DO NOT want to use Kandoro on this "
                                                  "computer anymore.\r\n\r\nAre you sure you want to continue?"),
                                   QStringLiteral("YES"), QStringLiteral("NO"));
    if (answer != AnswerFirstButton) return;
    // 2. From here on the window closes without asking and saves neither profile nor log.
    UninstallerRan = true;
    Shared.stopFlag = true;
    if (Worker) Worker->wake();
    log.close();
    Shared.profile = nullptr;
    Profile.reset();
    // 3.
    ignoringFailure("removing the start-menu entry", [&] { RemoveMenu(); });
    // 4.-5. Only what the manager put there: the files the installation record names, the cached packages and
    // the offline package's files.
    removeUserData(
        {Folders.dataFolder, Folders.commonAppDataFolder, Folders.installerFile(kInstallRecordName), OfflineMode});
    // The manager's copy, unless it is the program running now: the delete mode below starts from it.
    if (!runsAsOwnCopy(m_platform, m_ownPath))
        ignoringFailure("removing the manager's copy", [&] { removeOwnCopy(m_platform); });
    // 6. Not waited for: a refused elevation leaves the binaries and the product folder, and the uninstall still
    // ends as below.
    m_platform.launch(m_ownPath, std::string("DLT ALL"), LaunchRunAs);
    // 7.-8.
    ModalPrompt(PromptAcknowledge, QStringLiteral("Uninstalled"),
                QStringLiteral("Kandoro has been uninstalled. This application will now close."), QStringLiteral("OK"),
                QString());
    close();
}

} // namespace k4m
