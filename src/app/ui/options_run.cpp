// The options dialogs and what an accepted change of the installation options sets off: the binaries of
// switched-off formats removed, the data folder copied to its new place, the customer logged out, and Connect
// and the installation run again (or the plug-ins copied into their folders once more).
#include "app/ui/options_run.h"

#include "app/support_package.h"
#include "core/settings_keys.h"
#include "dialogs/prompt_kind.h"
#include "dialogs/tkdoptions.h"
#include "dialogs/tlocations.h"
#include "dialogs/ttechsupport.h"
#include "platform/folder_copy.h"
#include "platform/utf8_path.h"

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

namespace k4m {

void OptionsRun::open(bool fromButton) {
    ManagerSession& s = m_session;
    if (!s.Profile) return;
    // Until options were saved once, the button only points to Connect, which opens them first.
    const std::string dataFolder = s.Profile->readString(profile::kGeneral, profile::DataFolder, kMissing);
    if (dataFolder == kMissing && fromButton) {
        m_window.prompt(PromptAcknowledge, QStringLiteral("SPECIFY OPTIONS"),
                        QStringLiteral("Please click [Connect] to select the installation options"),
                        QStringLiteral("OK"), QString());
        return;
    }

    TLocations dialog(
        TLocationsContext{
            .platform = s.platform,
            .profile = *s.Profile,
            .folders = s.Folders,
            .current = {s.Folders.dataFolder, s.Folders.vst64Folder, s.Folders.vst32Folder, s.Choices, s.GUIScale},
            .kd3DataFolder = s.KD3DataFolder,
            .offlineMode = s.OfflineMode,
            .reinstallNeeded = m_reinstallNeeded,
            .hideBulkButtons =
                [this] {
                    m_window.phaseFacts().allRowsButtons = false;
                    m_window.applyPhase();
                },
            .changeModeActions = [this](const OptionsChange& change, TLocations& d) { changeModeActions(change, d); },
        },
        m_window.dialogOwner());
    dialog.ChangeMode = fromButton;
    const int result = dialog.exec();
    // OK records the offline choice before its checks, so it may have changed even when the dialog was cancelled.
    s.Shared.createOffline = s.Choices.CreateOffline;
    m_accepted = result == QDialog::Accepted;
    // A close asked for while the data folder was copied is carried out now that the copy is over.
    if (s.wait.closePending()) {
        m_window.closeAfterCancelledWait();
        return;
    }
    if (fromButton && m_accepted) applyChangedOptions();
}

void OptionsRun::openTroubleshooting() {
    PluginOptions values = m_session.Plugin;
    TKDOptions dialog(values, m_session.Folders.pluginSettingsPath(), m_window.dialogOwner());
    // OK keeps the values in memory even when no settings file exists yet; Cancel changes nothing.
    if (dialog.exec() == QDialog::Accepted) m_session.Plugin = values;
}

void OptionsRun::openSupport() {
    const ManagerSession& s = m_session;
    TTechSupport dialog(
        s.platform, [&s] { return buildSupportZip(s.Folders.profilePath(), s.log.lines(), s.Folders.productFolder); },
        supportZipPath(s.Folders.profilePath()), s.Server.support, supportMailLink(s.Server.support),
        m_window.dialogOwner());
    dialog.exec();
}

void OptionsRun::changeModeActions(const OptionsChange& change, TLocations& dialog) {
    const FolderSet& folders = m_session.Folders;
    // 1. Not waited for: a refused elevation leaves the binaries where they are and the choices saved.
    const std::string markers =
        removalMarkers(change.entries, change.oldVST64, change.oldVST32, folders.proToolsFolder);
    if (!markers.empty()) m_session.platform.launch(m_session.ownPath, "DLT " + markers, LaunchRunAs);
    // 2. The folders are the ones just saved.
    m_reinstallNeeded = k4m::reinstallNeeded(change.entries, folders.vst64Folder, folders.vst32Folder,
                                             folders.proToolsFolder, change.oldAIOnly);
    // 3.
    if (change.dataChanged) copyDataFolder(change.oldData, dialog);
}

void OptionsRun::copyDataFolder(const std::string& oldDataFolder, TLocations& dialog) {
    const std::string& dataFolder = m_session.Folders.dataFolder;
    // A folder without its root would be looked for wherever the program happens to run.
    const bool sourceKnown = pathFromUtf8(oldDataFolder).is_absolute() && pathFromUtf8(dataFolder).is_absolute();
    FolderCopyResult result;
    if (sourceKnown) {
        // A large library takes minutes: the copy runs beside the window, which keeps painting and shows how far
        // it is, and takes no input meanwhile. A close of the main window waits for the copy's end.
        FolderCopyProgress progress;
        std::atomic<bool> done{false};
        std::thread copier([&] {
            result = copyFolderContents(pathFromUtf8(oldDataFolder), pathFromUtf8(dataFolder), progress);
            done = true;
        });
        const auto show = [&] {
            const QString text = QString::fromStdString(
                dataCopyStatusText(progress.filesDone, progress.filesTotal, progress.bytesDone, progress.bytesTotal));
            m_window.showStatus(text);
            dialog.showProgress(text);
        };
        m_session.wait.setWaiting(true);
        dialog.setBusy(true);
        {
            UserInputBlocker noInput;
            QEventLoop loop;
            QTimer tick;
            tick.setInterval(100);
            QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
                show();
                if (done) loop.quit();
            });
            tick.start();
            show();
            loop.exec();
        }
        copier.join();
        dialog.setBusy(false);
        m_session.wait.setWaiting(false);
    }
    // Two names of one folder: nothing moved, so the shortcut and the message stay as they are.
    if (result.outcome == FolderCopyOutcome::SameFolder) return;
    // The shortcut is made again; in offline mode it starts the program of the package, the data folder.
    try {
        m_installation.RemoveMenu();
        m_installation.CreateMenu();
    } catch (const std::exception&) {
        m_session.writeLog("WARNING: Could not create start menu");
    }
    if (result.outcome == FolderCopyOutcome::Copied)
        dialog.showNotice(QString::fromStdString(dataCopiedMessage(oldDataFolder)));
}

void OptionsRun::applyChangedOptions() {
    // 1.
    m_connect.logOut();
    // 2.
    if (m_reinstallNeeded) {
        m_connectAgain();
        if (!m_window.closed() && m_window.installOffered()) m_installAgain();
        return;
    }
    // 3. Nothing to download: the plug-ins go into their (possibly new) folders once more. The result is not used.
    m_installation.setStatusOverride("Elevated privilege plugin installation...");
    m_session.platform.launch(m_session.ownPath, std::string("CPY ALL"), LaunchRunAs | LaunchReturnExitStatus);
    m_installation.setStatusOverride("");
}

} // namespace k4m
