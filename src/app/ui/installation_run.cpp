// The installation run: the checks before it, the host programs, the licence, the plug-in's settings file and
// the batch handed to the worker; the timer's tick that follows it (rows, progress bar, status line); the end
// of the run (shortcut, AAX bundles, elevated plug-in copy, error report) and the tasks after it.
#include "app/ui/installation_run.h"

#include "app/host_programs.h"
#include "app/installation_driver.h"
#include "app/own_copy.h"
#include "app/post_install.h"
#include "app/startup_rules.h"
#include "app/ui/startup_run.h"
#include "core/ignored_failure.h"
#include "core/install_options.h"
#include "core/server_requests.h"
#include "core/settings_keys.h"
#include "core/text_util.h"
#include "core/ui/busy_cursor.h"
#include "core/ui/shown_text.h"
#include "dialogs/prompt_kind.h"
#include "dialogs/tlicenseform.h"
#include "download/install_targets.h"
#include "platform/user_folders.h"
#include "platform/utf8_path.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>

namespace k4m {

namespace fs = std::filesystem;

namespace {

// The step a tick is in, named in the status line when it fails.
struct StepLabel {
    const char* text = "Status Check";
    int slot = -1;
    std::string toString() const { return slot < 0 ? std::string(text) : text + std::to_string(slot); }
};

} // namespace

void InstallationRun::prepareInstallationRun() {
    m_session.Shared.installTargets = installTargetsOf(m_session.Folders, m_session.Choices, m_session.KD3DataFolder);
    m_session.Shared.offlineMode = m_session.OfflineMode;
    m_session.Shared.createOffline = m_session.Choices.CreateOffline;
    m_session.Shared.profile = m_session.Profile.get();
}

void InstallationRun::start() {
    // A click that arrives while a run is under way (a second click queued before the button was disabled)
    // starts nothing.
    if (!m_session.Worker || m_session.Worker->command() != CmdIdle || m_connect.connecting()) return;
    try {
        // 1.
        m_session.Shared.elevationNeeded = false;
        m_session.Shared.pluginArchiveStored = false;
        m_session.Shared.appArchiveStored = false;
        // 2.-3. A data folder that is unknown, or named relative to wherever the program happens to run, is no
        // folder to write anything to.
        const bool known =
            !m_session.Folders.dataFolder.empty() && pathFromUtf8(m_session.Folders.dataFolder).is_absolute();
        std::error_code ec;
        if (known && !fs::exists(pathFromUtf8(m_session.Folders.dataFolder), ec))
            m_session.platform.createFolderOpenToEveryone(m_session.Folders.dataFolder);
        const std::string cacheFolder = joinPath(m_session.Folders.dataFolder, "cache");
        if (known) createUserFolders(cacheFolder);
        // The offline package folder, under the same name Connect writes it (case matters here).
        if (known && m_session.Choices.CreateOffline) {
            createUserFolders(joinPath(m_session.Folders.dataFolder, "Offline"));
            // The package is started on the other computer from the program at its top.
            ignoringFailure("putting the manager into the offline package",
                            [&] { putProgramIntoOfflinePackage(m_session.ownPath, m_session.Folders.dataFolder); });
        }
        // 4.
        if (!known || !dataFolderWritable(cacheFolder)) {
            m_window.prompt(
                PromptAcknowledge, QStringLiteral("Folder Error"),
                QStringLiteral("There is a problem accessing your chosen data folder. Please change/verify the "
                               "folder under \"Install Options\""),
                QStringLiteral("OK"), QString());
            return;
        }
        // 5.-7. The user may stop here: nothing has started yet.
        if (!endHostPrograms()) return;
        waitKeepingPainted(1000);
        // 8.-9.
        if (!licenceAgreed()) return;
        // 10. and the options' part of 13.
        m_window.setPhase(WindowPhase::Installing);
        // 11.
        if (!m_session.Choices.CreateOffline) writePluginSettingsFile();
        // 12.
        prepareInstallationRun();
        m_session.Worker->clearCancel();
        m_session.Worker->post(CmdInstallBatch);
        // The rows show their state at once: an action combo left open until the first tick would change the
        // slots the worker is processing.
        int row = 0;
        refreshRows(row);
        // 13.
        m_window.startProgress();
        m_session.Shared.currentBytes = 0;
    } catch (const CloseRequested&) {
        m_window.closeAfterCancelledWait();
    }
}

void InstallationRun::cancel() {
    if (m_session.Worker) m_session.Worker->requestCancel();
}

bool InstallationRun::endHostPrograms() {
    const std::vector<ProcessToEnd> names = processesToEnd(m_session.LastHost, m_session.HostList);
    std::vector<RunningProcess> running = matchingProcesses(m_session.platform, names);
    // Nothing is ended without a warning that named it: on a new installation, or after the question was
    // answered once, it is asked again only for a program that started since. One started while the question
    // was open is asked about before it is ended.
    bool answered = false;
    while (m_hostsWarning.mustAsk(m_session.NewInstallation, m_hostsClosed || answered, running)) {
        if (running.empty())
            m_window.prompt(PromptAcknowledge, QStringLiteral("Close DAWs"), QString::fromUtf8(kCloseHostsText),
                            QStringLiteral("OK"), QString());
        else if (m_window.prompt(PromptConfirmation, QStringLiteral("Close DAWs"),
                                 QString::fromStdString(closeHostsQuestion(running)), QStringLiteral("OK"),
                                 QStringLiteral("Cancel Installation")) != AnswerFirstButton)
            return false;
        m_hostsWarning.answered(running);
        answered = true;
        running = matchingProcesses(m_session.platform, names);
    }
    m_hostsClosed = true;
    std::vector<EndedHostProgram> ended;
    // A failure to end a program is ignored; the window keeps painting while the programs close.
    ignoringFailure("ending the host programs", [&] {
        ended = k4m::endHostPrograms(m_session.platform, running, kHostQuitGrace, [&](std::chrono::milliseconds step) {
            waitKeepingPainted(static_cast<int>(step.count()));
        });
    });
    for (const EndedHostProgram& e : ended)
        if (const std::string line = hostProgramLogLine(e); !line.empty()) m_session.writeLog(line);
    return true;
}

void InstallationRun::waitKeepingPainted(int milliseconds) {
    m_session.wait([&](const auto&) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
        return 0;
    });
}

bool InstallationRun::licenceAgreed() {
    if (read(*m_session.Profile, profile::LicenseAgreed)) return true;
    const std::string answer = m_session.fetch(server::kLicensePath);
    TLicenseForm licence(m_window.dialogOwner());
    if (licenceReplacesBuiltIn(answer)) licence.replaceText(QString::fromStdString(answer));
    // Only an answer agrees: a window that went away without one (its loop ended from outside) is no consent.
    if (licence.exec() != 1) return false;
    write(*m_session.Profile, profile::LicenseAgreed, true);
    return true;
}

void InstallationRun::writePluginSettingsFile() {
    IniFile settings(pathFromUtf8(m_session.Folders.pluginSettingsPath()));
    try {
        settings.load();
        writePluginSettings(
            settings, soundFolderFor(m_session.Choices.UseKD3, m_session.KD3DataFolder, m_session.Folders.dataFolder),
            m_session.Plugin);
        settings.save();
    } catch (const std::exception& e) {
        // The packages install all the same; the plug-in keeps the settings it had.
        m_session.writeLog(std::string("Plug-in settings not saved: ") + e.what());
    }
    if (m_session.Folders.productFolder.empty()) return;
    createUserFolders(joinPath(m_session.Folders.productFolder, "data/3dkit/materials/cache"));
    createUserFolders(m_session.Folders.pluginLogFolder());
}

void InstallationRun::tick() {
    // 5. A handler that waits for a request owns the status line meanwhile.
    if (!m_session.Worker || m_inTimer || m_session.wait.waiting()) return;
    m_inTimer = true;

    StepLabel step;
    try {
        // 6. The worker is read all of it at one moment: once for the rows, once more after a run finished.
        WorkerReport worker = m_session.Worker->report();
        m_window.showLastAction(QString::fromStdString(worker.lastAction));
        // 7.
        const bool runOn = worker.command == CmdInstallBatch || worker.command == CmdBatchFinished;
        if (runOn) {
            step = {"Checking slot #", 0};
            refreshRows(step.slot);
            step = {"Status Check"};
            if (const auto position = progressPosition(m_session.Shared.finishedBytes, m_session.Shared.currentBytes,
                                                       m_connect.actualInstallSize()))
                m_window.setProgress(*position);
        }
        // 8. The batch may have finished while the rows were refreshed.
        if (m_session.Worker->command() == CmdBatchFinished) {
            step = {"Reset"};
            finishRun();
            worker = m_session.Worker->report();
        }
        // 9.
        step = {"State Check"};
        const bool promptOpen = QApplication::activeModalWidget() != nullptr;
        if (const auto shown = tickStatusText(worker, m_session.Status.overrideText, runOn, promptOpen)) {
            const QString text = QString::fromStdString(*shown);
            // Assigned only when it changes: a relayout five times a second would make the line flicker.
            if (m_window.shownStatus() != boundedText(text)) m_window.showStatus(text);
        }
    } catch (const CloseRequested&) {
        m_inTimer = false;
        m_window.closeAfterCancelledWait();
        return;
    } catch (const std::exception& e) {
        m_window.showStatus(QString::fromStdString("ERROR @" + step.toString() + ": " + e.what()));
    }
    // 10.
    m_inTimer = false;
}

void InstallationRun::refreshRows(int& rowInProgress) {
    for (int index = 0; index < kMaxProductRows; ++index) {
        rowInProgress = index;
        TcvProduct& row = m_connect.rows()[static_cast<size_t>(index)];
        if (row.Panel == nullptr || row.lSelect == nullptr) continue;
        row.lSelect->hide();
        row.lInfo->show();
        const RowStates states = rowStatesOf(m_session.Worker->Downloads, index);
        if (const auto label = rowLabel(states, m_session.Choices.CreateOffline)) {
            if (row.lInfo->text() != QString::fromStdString(*label)) {
                row.lInfo->setText(QString::fromStdString(*label));
                row.lInfo->adjustSize(); // the label was sized for its first text, "..."
            }
        }
        // Running colour, then green when done: the second colouring replaces the first.
        ColorRect(row.Panel, rowLooksDone(row.lInfo->text().toStdString()) ? ColourGreen : ColourPaleRed);
    }
}

void InstallationRun::finishRun() {
    // 1. From here on the run is over: a tick inside one of the prompts below never finishes it again.
    m_window.hideProgress();
    m_session.Worker->returnToIdle();
    m_window.showCustomer(QStringLiteral("Logged out"));
    m_window.clearStatus();
    // 2.
    try {
        CreateMenu();
    } catch (const std::exception&) {
        m_session.writeLog("WARNING: Could not create start menu");
    }
    // 3.
    try {
        runAaxTasks();
    } catch (const std::exception&) {
        m_session.writeLog("WARNING: Could not process AAX tasks");
    }
    // 4.
    if (m_session.Shared.elevationNeeded) {
        m_session.writeLog("Executing elevation for plugin copies");
        setStatusOverride("Elevated privilege plugin installation...");
        try {
            m_session.platform.launch(m_session.ownPath, std::string("CPY ALL"), LaunchRunAs);
        } catch (const std::exception&) {
            m_session.writeLog("WARNING: Could not execute elevated tasks!");
        }
        setStatusOverride("");
    } else {
        m_session.Worker->setLastAction("");
    }
    // 5.
    m_window.phaseFacts().installationPresent = true;
    m_window.phaseFacts().workChosen = false;
    m_window.setPhase(WindowPhase::Idle);
    // 6.
    const std::string errors = m_session.Worker->errors();
    if (!errors.empty())
        m_window.prompt(PromptAcknowledge, QStringLiteral("INSTALLATION ERRORS"),
                        QString::fromStdString(installationErrorsText(errors)), QStringLiteral("OK"), QString());
    // 7.
    PostInstall();
}

void InstallationRun::runAaxTasks() {
    std::error_code ec;
    if (!m_session.Choices.InstallAAX || m_session.Folders.proToolsFolder.empty() ||
        !std::filesystem::is_directory(pathFromUtf8(m_session.Folders.proToolsFolder), ec))
        return;
    write(*m_session.Profile, profile::AAX, joinPath(m_session.Folders.proToolsFolder, "Kandoro4.aaxplugin"));
    write(*m_session.Profile, profile::AAX_SK7, joinPath(m_session.Folders.proToolsFolder, "soundK7.aaxplugin"));
    if (m_session.Shared.elevationNeeded) return;
    // The bundles are marked as system folders, so the host shows them as plug-ins, not as folders.
    m_session.platform.runSystemAttributeCommand("+S Kandoro4.aaxplugin", m_session.Folders.proToolsFolder);
    m_session.platform.runSystemAttributeCommand("+S soundK7.aaxplugin", m_session.Folders.proToolsFolder);
}

void InstallationRun::setStatusOverride(const std::string& text) {
    m_session.Status.overrideText = text;
    if (!text.empty()) m_window.showStatus(QString::fromStdString(text));
}

void InstallationRun::RemoveMenu() {
    removeMenu(m_session.Folders.startMenuFolder);
}

void InstallationRun::CreateMenu() {
    // The copy the shortcut starts may have gone since the window opened.
    if (!m_session.OfflineMode && !runsAsOwnCopy(m_session.platform, m_session.ownPath)) {
        std::error_code ec;
        if (!std::filesystem::exists(pathFromUtf8(ownCopyPath(m_session.platform)), ec)) keepManagerCopy(m_session);
    }
    try {
        createMenu(
            m_session.platform, m_session.Folders.startMenuFolder,
            shortcutTarget(m_session.platform, m_session.ownPath, m_session.Folders.dataFolder, m_session.OfflineMode));
    } catch (const std::exception& e) {
        QMessageBox box(QMessageBox::NoIcon, m_window.dialogOwner()->windowTitle(),
                        boundedText(QString::fromStdString(e.what())), QMessageBox::Ok, m_window.dialogOwner());
        box.exec();
    }
}

void InstallationRun::PostInstall() {
    if (m_session.Choices.CreateOffline || m_session.OfflineMode || !m_connect.outcome().Redistributable.active) {
        if (!m_connect.outcome().Redistributable.active) m_session.writeLog("VC Redistributable check inactive");
        return;
    }
    // 1.-3.
    const RuntimeCheck check =
        checkRuntime(m_session.platform, m_connect.outcome().Redistributable, m_session.Server.base);
    for (const std::string& line : check.logLines)
        m_session.writeLog(line);
    // 4.
    if (check.downloadUrl.empty()) {
        m_session.writeLog("VC Redistributable up-to-date");
        return;
    }
    // 5.
    m_session.writeLog("Installing VC Redistributable");
    m_window.prompt(
        PromptAcknowledge, QStringLiteral("Runtime Install"),
        QStringLiteral("The installer will now download and install a required Microsoft package (Visual C++ "
                       "2015 Redistributable)"),
        QStringLiteral("OK"), QString());
    // 6.
    const std::string installer = m_session.Folders.installerFile("redist.exe");
    const bool saved = [&] {
        const BusyCursorGuard busy;
        setStatusOverride("Downloading redist");
        return m_session.wait(
            [&](const auto& pump) { return saveFile(*m_session.Worker, check.downloadUrl, installer, pump); });
    }();
    // 7.
    if (!saved) return;
    setStatusOverride("Installing MS VC++ redistributable...");
    m_session.platform.launch(installer, m_connect.outcome().Redistributable.parameters, 0);
    setStatusOverride("Installation completed.");
}

} // namespace k4m
