// The tasks after every installation run: the start-menu shortcut and the plug-in's runtime.
#include "app/own_copy.h"
#include "app/post_install.h"
#include "app/ui/tformd.h"
#include "core/text_util.h"
#include "core/ui/busy_cursor.h"
#include "core/ui/shown_text.h"
#include "platform/utf8_path.h"

#include <QLabel>
#include <QMessageBox>
#include <filesystem>

namespace k4m {

// An empty text clears the stored override but leaves the label showing whatever it had until the
// next status write.
void TformD::setStatusOverride(const std::string& text) {
    Status.overrideText = text;
    if (!text.empty()) setShownText(m_ui.lStatus, QString::fromStdString(text));
}

void TformD::RemoveMenu() {
    removeMenu(Folders.startMenuFolder);
}

// A failure inside createMenu is shown in a message box here and does not reach the callers' catch
// blocks.
void TformD::CreateMenu() {
    // The copy the shortcut starts may have gone since the window opened.
    if (!OfflineMode && !runsAsOwnCopy(m_platform, m_ownPath)) {
        // With the error code, a path that cannot be checked counts as missing, so the copy is
        // kept again.
        std::error_code ec;
        if (!std::filesystem::exists(pathFromUtf8(ownCopyPath(m_platform)), ec)) keepManagerCopy();
    }
    try {
        createMenu(m_platform, Folders.startMenuFolder,
                   shortcutTarget(m_platform, m_ownPath, Folders.dataFolder, OfflineMode));
    } catch (const std::exception& e) {
        QMessageBox box(QMessageBox::NoIcon, windowTitle(), boundedText(QString::fromStdString(e.what())),
                        QMessageBox::Ok, this);
        box.exec();
    }
}

// Skipped when building an offline package, in offline mode, or when the runtime check is switched
// off; only the last case is logged.
void TformD::PostInstall() {
    if (Choices.CreateOffline || OfflineMode || !Redistributable.active) {
        if (!Redistributable.active) writeLog("VC Redistributable check inactive");
        return;
    }
    // 1.-3.
    const RuntimeCheck check = checkRuntime(m_platform, Redistributable, Server.base);
    for (const std::string& line : check.logLines)
        writeLog(line);
    // 4.
    if (check.downloadUrl.empty()) {
        // An empty download address is how checkRuntime reports that no newer runtime is needed.
        writeLog("VC Redistributable up-to-date");
        return;
    }
    // 5.
    writeLog("Installing VC Redistributable");
    ModalPrompt(PromptAcknowledge, QStringLiteral("Runtime Install"),
                QStringLiteral("The installer will now download and install a required Microsoft package (Visual C++ "
                               "2015 Redistributable)"),
                QStringLiteral("OK"), QString());
    // 6.
    const std::string installer = Folders.installerFile("redist.exe");
    // The immediately run lambda limits the busy cursor to the download, so the normal cursor is
    // back before the installer starts.
    const bool saved = [&] {
        const BusyCursorGuard busy;
        setStatusOverride("Downloading redist");
        return waitForWorker([&](const auto& pump) { return saveFile(*Worker, check.downloadUrl, installer, pump); });
    }();
    // 7.
    if (!saved) return;
    // A failed download leaves the status on "Downloading redist".
    setStatusOverride("Installing MS VC++ redistributable...");
    m_platform.launch(installer, Redistributable.parameters, 0);
    setStatusOverride("Installation completed.");
}

} // namespace k4m
