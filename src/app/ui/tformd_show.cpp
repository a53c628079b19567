// The first show of the main window: server status, self-update, self-copy, promotion, global settings,
// home picture, first-start notice.
#include "app/entry_decision.h"
#include "app/own_copy.h"
#include "app/post_install.h"
#include "app/program_companions.h"
#include "app/startup_rules.h"
#include "app/ui/tformd.h"
#include "core/file_ops.h"
#include "core/ignored_failure.h"
#include "core/server_requests.h"
#include "core/settings_keys.h"
#include "core/text_util.h"
#include "core/ui/busy_cursor.h"
#include "core/ui/shown_text.h"
#include "platform/utf8_path.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

namespace k4m {

namespace fs = std::filesystem;

void TformD::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    // Let the window appear before the handler talks to the server.
    QTimer::singleShot(0, this, &TformD::FormShow);
}

void TformD::FormShow() {
    try {
        // An error ends the server checks; the window is made ready all the same.
        ignoringFailure("the start-up server checks", [&] { startUpServerChecks(); });
    } catch (const CloseRequested&) {
        closeAfterCancelledWait();
        return;
    }
    if (m_programEnded) return;
    m_ui.Timer1->start();
    if (m_ui.ekey->text().isEmpty()) m_ui.Label6->setText(QString::fromStdString(hintText(false, true)));
    if (startedEmbedded(m_arguments)) bConnectClick();
}

void TformD::startUpServerChecks() {
    writeLog("Creating GUI");
    setShownText(m_ui.Label3, QString::fromStdString(footerText(Server.website)));

    if (OfflineMode) {
        Choices.CreateOffline = false;
        Shared.createOffline = false;
        writeLog("GUI Init Completed");
        return;
    }

    writeLog("Status sync: " + ServerStatus);
    if (ServerStatus != "OK") {
        setPhase(WindowPhase::ServerDown);
        ModalPrompt(PromptAcknowledge, QStringLiteral("SERVER STATUS"), QString::fromStdString(ServerStatus),
                    QStringLiteral("OK"), QString());
        endProgram();
        return;
    }

    bool programGoesOn = true;
    ignoringFailure("the manager version check", [&] { programGoesOn = offerUpdate(); });
    if (!programGoesOn) return; // the program ends

    keepManagerCopy();

    write(*Profile, profile::Version, kManagerVersion);

    const std::string promotion = fetch(server::kPromotionPath);
    if (showsPromotion(promotion)) {
        setShownText(m_ui.Label9, QString::fromStdString(promotion));
        m_ui.Label9->show();
    } else {
        m_ui.Label9->hide();
    }

    try {
        writeLog("Retrieving global settings");
        KMIni = IniFile::fromText(fetch(server::kGlobalSettingsPath));
    } catch (const std::exception&) {
        writeLog("Could not retrieve manager profile");
        KMIni = IniFile();
    }

    ignoringFailure("updating the home screen", [&] {
        const int ours = read(*Profile, profile::HomeScreen);
        const int theirs = KMIni.readInteger("General", "HomeScreen", 0);
        if (ours < theirs) {
            writeLog("Updating home screen");
            const std::string url = server::staticUrl(Server.base, server::kHomeScreenPath);
            const std::string picture = Folders.installerFile("homescreen.jpg");
            if (waitForWorker([&](const auto& pump) { return saveFile(*Worker, url, picture, pump); })) {
                write(*Profile, profile::HomeScreen, theirs);
                Profile->save();
                loadHomePicture(picture);
            }
        }
    });

    writeLog(NewInstallation ? "State: New Installation" : "State: Installation Present");
    if (NewInstallation) {
        const std::string notice = fetch(server::kInstallInfoPath);
        ModalPrompt(PromptAcknowledge, QStringLiteral("INFORMATION"), QString::fromStdString(notice),
                    QStringLiteral("OK"), QString());
    } else {
        fetch(server::kMessagesPath); // read, not used
    }
    writeLog("GUI Init Completed");
}

void TformD::keepManagerCopy() {
    // The copy the start-menu entry starts, in a folder only the user and the administrators may change (never
    // the data folder, which is open to every account). A run that builds an offline package makes none: its
    // program goes into the package instead.
    if (!Choices.CreateOffline)
        ignoringFailure("keeping the manager's copy", [&] { keepOwnCopy(m_platform, m_ownPath); });
    // An entry of an older version starts the copy in the data folder, which any account may replace; older
    // Windows versions named it "... .lnk.lnk". Whatever lies in the manager's entry folder is made anew, so it
    // starts the private copy or, without one, this program, also when no copy could be made just now.
    ignoringFailure("pointing the start-menu entry at the manager's copy", [&] {
        std::error_code ec;
        if (Folders.startMenuFolder.empty() ||
            !std::filesystem::exists(pathFromUtf8(menuFolder(Folders.startMenuFolder)), ec))
            return;
        createMenu(m_platform, Folders.startMenuFolder,
                   shortcutTarget(m_platform, m_ownPath, Folders.dataFolder, OfflineMode));
    });
}

bool TformD::offerUpdate() {
    writeLog("Manager version check");
    if (!isNewerVersion(CurVersion)) return true;

    const int answer =
        ModalPrompt(PromptConfirmation, QStringLiteral("Update"),
                    QString::fromStdString("A new version of the manager is available (" + CurVersion + ")"),
                    QStringLiteral("Yes, auto-update now"), QStringLiteral("No, close the manager instead"));
    if (answer != AnswerFirstButton) {
        endProgram();
        return false;
    }
    Status.overrideText = "Downloading update...";
    const std::string updateFolder = Folders.updateFolder();
    const std::string url = server::staticUrl(Server.base, server::kManagerArchivePath);
    const bool extracted = [&] {
        const BusyCursorGuard busy;
        return waitForWorker([&](const auto& pump) {
            return extractArchiveEntry(*Worker, url, updateFolder, "Kandoro4Manager.exe", pump);
        });
    }();
    if (!extracted) {
        ModalPrompt(PromptAcknowledge, QStringLiteral("Error"),
                    QStringLiteral("The manager could not auto-update. Make sure to run the manager from a folder that "
                                   "you have write access to."),
                    QStringLiteral("OK"), QString());
        endProgram();
        return false;
    }
    // The fresh download replaces an update copy of the same name: one left by an earlier run may be broken,
    // and starting it again and again would keep the manager from ever updating.
    const std::string fresh = joinPath(updateFolder, "Kandoro4Manager.exe");
    const std::string copy = joinPath(updateFolder, updateCopyName(CurVersion));
    std::error_code ec;
    fs::rename(pathFromUtf8(fresh), pathFromUtf8(copy), ec);
    if (!ec) {
        // The update copy starts from the update folder: what this program loads goes there too.
        try {
            copyProgramCompanions(pathFromUtf8(m_ownPath), pathFromUtf8(updateFolder));
        } catch (const std::filesystem::filesystem_error& e) {
            ec = e.code();
        }
    }
    if (ec || m_platform.launch(copy, std::nullopt, 0) < 0) {
        // Without a running update this manager stays: it tells the user and goes on starting.
        ModalPrompt(PromptAcknowledge, QStringLiteral("Error"),
                    QStringLiteral("The updated manager could not be started. This version of the manager stays "
                                   "open; please try the update again later."),
                    QStringLiteral("OK"), QString());
        Status.overrideText.clear();
        return true;
    }
    endProgram();
    return false;
}

} // namespace k4m
