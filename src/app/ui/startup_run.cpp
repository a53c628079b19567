// Start-up: the folders, the worker and the profile before the window is shown, then at its first show the
// server checks, the self-update, the manager's own copy, the promotion, the global settings, the home picture
// and the first-start notice.
#include "app/ui/startup_run.h"

#include "app/entry_decision.h"
#include "app/own_copy.h"
#include "app/post_install.h"
#include "app/program_companions.h"
#include "app/startup_rules.h"
#include "core/file_ops.h"
#include "core/ignored_failure.h"
#include "core/server_requests.h"
#include "core/settings_keys.h"
#include "core/text_file.h"
#include "core/text_util.h"
#include "core/ui/busy_cursor.h"
#include "core/ui/shown_text.h"
#include "dialogs/prompt_kind.h"
#include "download/install_batch.h"
#include "platform/atomic_file.h"
#include "platform/leftover_files.h"
#include "platform/user_folders.h"
#include "platform/utf8_path.h"

#include <QLocale>
#include <filesystem>

namespace k4m {

namespace fs = std::filesystem;

namespace {

bool exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(pathFromUtf8(path), ec);
}

} // namespace

void StartupRun::create() {
    m_session.ownPath = m_session.platform.ownExecutablePath();

    // 1. A program inside a Zip archive cannot find its own files.
    if (startedFromZipArchive(m_session.ownPath)) {
        m_window.prompt(
            PromptAcknowledge, QStringLiteral("Error"),
            QStringLiteral("The manager cannot be run from a ZIP archive. Please extract to a folder of your "
                           "choice and then run the manager from there."),
            QStringLiteral("OK"), QString());
        m_window.endProgram();
        return;
    }

    // 2. Initial state.
    m_window.markStarted();
    m_window.showCustomer(QString());
    m_window.clearStatus();
    m_session.Status.overrideText.clear();
    m_session.Folders = resolveFolderSet(m_session.platform, m_session.ownPath);
    m_session.Server = loadServerConfig(joinPath(m_session.Folders.managerFolder, "server.ini"));
    // What start-up finds wrong before the log exists (nonsense configuration, unreadable settings).
    std::vector<std::string> problems = m_session.Server.problems;

    // 3. Quick connectivity test.
    ignoringFailure("the connectivity test", [&] {
        if (!m_session.platform.hasNetworkConnection()) {
            m_session.Folders.dataFolder = m_session.Folders.managerFolder;
            if (exists(m_session.Folders.offlineFolder())) {
                m_session.OfflineMode = true;
            } else {
                m_window.prompt(PromptAcknowledge, QStringLiteral("ERROR"),
                                QStringLiteral("No Internet connection detected!"), QStringLiteral("OK"), QString());
                m_window.endProgram();
            }
        }
    });
    if (m_window.programEnded()) return;

    // 4. The download worker lives until the window closes.
    HttpSettings http;
    http.caFile = m_session.Server.caFile;
    http.connectTimeoutSeconds = m_session.Server.connectTimeoutSeconds;
    http.stallTimeoutSeconds = m_session.Server.stallTimeoutSeconds;
    m_session.httpSettings = http;
    m_session.Shared.decimalSeparator = QLocale::system().decimalPoint().toStdString();
    m_session.Worker = std::make_unique<TcvDLThread>(m_session.Shared, &m_session.log, http);
    m_session.Worker->setBatchRunner(runInstallBatch);
    m_session.Worker->Start();

    // 5. Probe a well-known site: without an answer there is no Internet for this manager.
    const ProbeResult answer =
        m_session.wait([&](const auto& pump) { return probe(*m_session.Worker, m_session.Server.probe, pump); });
    if (answer.status != 200) {
        m_session.Folders.dataFolder = m_session.Folders.managerFolder;
        if (!exists(m_session.Folders.offlineFolder())) {
            m_window.prompt(PromptAcknowledge, QStringLiteral("ERROR"),
                            QString::fromStdString(probeFailureText(answer.error)), QStringLiteral("OK"), QString());
            m_window.endProgram();
            return;
        }
        m_session.OfflineMode = true;
    }
    m_session.Shared.offlineMode = m_session.OfflineMode;

    // 6. Offline: the key comes with the offline package.
    if (m_session.OfflineMode) {
        ignoringFailure("reading the offline key", [&] {
            m_window.setKeyText(QString::fromStdString(trim(
                LoadString(pathFromUtf8(joinPath(joinPath(m_session.Folders.dataFolder, "Offline"), "key.dat"))))));
        });
        m_window.disableKey();
    }

    // 7.-8. The product folder must stay writable for the plug-in, whoever runs the host.
    m_session.platform.createFolderOpenToEveryone(m_session.Folders.productFolder);

    // 9. Whether an installation is present.
    // A link planted in its place counts as there too: it is reported as unreadable, never replaced.
    m_session.IniExisted = exists(m_session.Folders.pluginSettingsPath()) ||
                           isSymlink(pathFromUtf8(m_session.Folders.pluginSettingsPath()));
    m_session.NewInstallation = !m_session.IniExisted;

    // 10. Installer folder and log.
    createUserFolders(m_session.Folders.installerFolder);
    m_session.log.open(pathFromUtf8(m_session.Folders.logPath()));
    if (!m_session.log.isOpen())
        reportIgnoredFailure("opening the log", "cannot create a file of its own at " + m_session.Folders.logPath());
    m_session.GUIScale = 5;

    // 11. The plug-in's display settings.
    if (m_session.IniExisted) {
        IniFile plugin(pathFromUtf8(m_session.Folders.pluginSettingsPath()));
        try {
            plugin.load();
        } catch (const std::exception& e) {
            // Read again (and refused again) by every later writer of this run: it is never overwritten.
            problems.push_back("Plug-in settings could not be read, left unchanged: " + std::string(e.what()));
        }
        {
            const char* g = plugin::kGeneral;
            m_session.Plugin.DPIXOverride =
                plugin.readInteger(g, plugin::DPIXOverride.name, m_session.Plugin.DPIXOverride);
            m_session.Plugin.UseDPIX = plugin.readBool(g, plugin::UseDPIX.name, m_session.Plugin.UseDPIX);
            m_session.Plugin.GFX_DXS = plugin.readBool(g, plugin::GFX_DXS.name, m_session.Plugin.GFX_DXS);
            m_session.Plugin.GFX_DX9 = plugin.readBool(g, plugin::GFX_DX9.name, m_session.Plugin.GFX_DX9);
            m_session.Plugin.GFX_D2D = plugin.readBool(g, plugin::GFX_D2D.name, m_session.Plugin.GFX_D2D);
            m_session.Plugin.SOT = plugin.readBool(g, plugin::ForceMenuSOT.name, m_session.Plugin.SOT);
            m_session.Plugin.APSMode = plugin.readBool(g, plugin::APSMode.name, m_session.Plugin.APSMode);
            m_session.Plugin.PriorityMode =
                plugin.readInteger(g, plugin::PriorityMode.name, m_session.Plugin.PriorityMode);
            m_session.GUIScale = plugin.readInteger(g, plugin::GUIScale.name, m_session.GUIScale);
            m_session.Plugin.ForceMenuMode =
                plugin.readInteger(g, plugin::ForceMenuMode.name, m_session.Plugin.ForceMenuMode);
        }
    }

    // 12.
    m_session.writeLog(kBanner);
    m_session.writeLog(m_session.OfflineMode ? "Install Mode: Offline" : "Install Mode: Online");
    m_session.writeLog("Manager location: " + m_session.ownPath);
    m_session.writeLog("Verifying directories.");
    for (const std::string& problem : problems)
        m_session.writeLog(problem);

    // 13.
    m_session.writeLog("KD3 folder: " + m_session.Folders.previousGenerationFolder);
    m_session.writeLog(exists(m_session.Folders.proToolsFolder)
                           ? "Pro Tools plugin folder: " + m_session.Folders.proToolsFolder
                           : std::string("Pro Tools plugin folder: N/A"));

    // 14. The host program the plug-in last ran in, to be ended before an installation. Its log may lie in
    // either spelling of its folder; the first one that names a host counts.
    m_session.LastHost = "xxx";
    for (const std::string& pluginLog : m_session.Folders.pluginLogPaths()) {
        try {
            if (exists(pluginLog)) m_session.LastHost = lastHostFromPluginLog(readTextFile(pathFromUtf8(pluginLog)));
        } catch (const std::exception&) {
            m_session.LastHost = "xxx"; // an unreadable plug-in log names no host
        }
        if (m_session.LastHost != "xxx") break;
    }

    // 15. The previous generation's sound data.
    if (exists(m_session.Folders.previousSettingsPath())) {
        ignoringFailure("reading the previous generation's settings", [&] {
            IniFile previousSettings(pathFromUtf8(m_session.Folders.previousSettingsPath()));
            previousSettings.load();
            m_session.KD3DataFolder = read(previousSettings, previous::DataPath);
        });
        m_session.writeLog("KD3 Data Folder: " + m_session.KD3DataFolder);
    } else {
        m_session.writeLog("KD3 settings not found [" + m_session.Folders.previousSettingsPath() + "]");
    }

    // 16. The manager profile, open until the window closes.
    // It holds the customer key: readable by the user alone.
    m_session.Profile = std::make_unique<IniFile>(m_session.Folders.profilePath(), true, kPrivateFileMode);
    // Whatever lies under the profile's name but cannot be read (no rights, a link, far too large) counts as
    // there: it is never replaced by a new profile.
    bool present = false;
    std::string unreadable;
    try {
        present = !m_session.Folders.profilePath().empty() && m_session.Profile->load();
    } catch (const std::exception& e) {
        present = true;
        unreadable = e.what();
    }
    if (present) {
        m_session.writeLog("Loading profile");
        // The run goes on with the defaults in memory; the file is never written by this run.
        if (!unreadable.empty()) m_session.writeLog("Profile could not be read, left unchanged: " + unreadable);
        const std::string cid = read(*m_session.Profile, profile::CID);
        m_session.LastMID = read(*m_session.Profile, profile::LastMID);
        m_session.Choices.CreateOffline = read(*m_session.Profile, profile::CreateOffline);
        m_window.showOfflineLabel(m_session.Choices.CreateOffline);
        if (!m_session.OfflineMode) m_window.setKeyText(QString::fromStdString(cid));
    } else {
        m_session.writeLog("Creating profile");
    }
    m_session.Shared.profile = m_session.Profile.get();
    m_session.Shared.createOffline = m_session.Choices.CreateOffline;

    // 17. Folder choices.
    m_session.writeLog("Checking system data");
    try {
        m_session.writeLog("Retrieving folder selections");
        applyProfileFolders(m_session.Folders, *m_session.Profile, m_session.OfflineMode);
    } catch (const std::exception& e) {
        m_session.writeLog(std::string("Error obtaining folder selections: ") + e.what());
    }
    // With the folders chosen: what a crashed run left behind in them goes.
    removeLeftovers();

    // 18. Format choices: only 1 means install.
    m_session.Choices.InstallVST64 = read(*m_session.Profile, profile::InstallVST64) == FormatInstall;
    m_session.Choices.InstallVST32 = read(*m_session.Profile, profile::InstallVST32) == FormatInstall;
    m_session.Choices.InstallAAX = read(*m_session.Profile, profile::InstallAAX) == FormatInstall;
    m_session.Choices.InstallAIOnly = read(*m_session.Profile, profile::InstallAIOnly);
    m_session.Choices.UseKD3 = read(*m_session.Profile, profile::UseKD3);
    m_session.Choices.InstallBetas = read(*m_session.Profile, profile::InstallBetas);

    // 19. What the server says; asked in offline mode too, where the answers are errors nobody reads.
    m_session.writeLog("Checking official manager version number");
    m_session.CurVersion = m_session.fetch(server::kVersionPath);
    m_session.writeLog("Checking information server status");
    m_session.ServerStatus = m_session.fetch(server::kStatusPath);

    // 20.-22.
    m_window.phaseFacts().installationPresent = !m_session.NewInstallation;
    m_window.applyPhase();
    if (exists(m_session.Folders.installerFile("homescreen.jpg")))
        m_window.showHomePicture(QString::fromStdString(m_session.Folders.installerFile("homescreen.jpg")));
    m_session.writeLog("Initialization complete");
    m_session.writeLog("");
}

void StartupRun::removeLeftovers() {
    // Temporary files a crashed run left behind (a half-downloaded update archive or package, a profile or an
    // entry being written). This run holds the single-instance lock, so the partial downloads in these folders
    // are no other run's.
    const std::string cacheFolder =
        m_session.Folders.dataFolder.empty() ? std::string() : m_session.Folders.dataFolder + "/cache";
    for (const std::string& folder : {m_session.Folders.installerFolder, m_session.Folders.productFolder,
                                      m_session.Folders.updateFolder(), m_session.Folders.dataFolder, cacheFolder}) {
        if (!folder.empty()) removeLeftoverTemporaries(pathFromUtf8(folder), true);
    }
    // The other folders an installation writes into, and the one of the manager's own copy (a copy the start
    // was killed making): only files of the manager's own temporary naming whose writer is gone, never a
    // partial download, since other programs keep files there.
    for (const std::string& folder :
         {m_session.Folders.vst64Folder, m_session.Folders.vst32Folder, m_session.Folders.proToolsFolder,
          m_session.KD3DataFolder, m_session.platform.privateProgramFolder()}) {
        if (!folder.empty()) removeLeftoverTemporaries(pathFromUtf8(folder), false);
    }
}

void StartupRun::serverChecks() {
    m_session.writeLog("Creating GUI");
    m_window.showFooter(QString::fromStdString(footerText(m_session.Server.website)));

    if (m_session.OfflineMode) {
        m_session.Choices.CreateOffline = false;
        m_session.Shared.createOffline = false;
        m_session.writeLog("GUI Init Completed");
        return;
    }

    m_session.writeLog("Status sync: " + m_session.ServerStatus);
    if (m_session.ServerStatus != "OK") {
        m_window.setPhase(WindowPhase::ServerDown);
        m_window.prompt(PromptAcknowledge, QStringLiteral("SERVER STATUS"),
                        QString::fromStdString(m_session.ServerStatus), QStringLiteral("OK"), QString());
        m_window.endProgram();
        return;
    }

    bool programGoesOn = true;
    ignoringFailure("the manager version check", [&] { programGoesOn = offerUpdate(); });
    if (!programGoesOn) return; // the program ends

    keepManagerCopy(m_session);

    write(*m_session.Profile, profile::Version, kManagerVersion);

    const std::string promotion = m_session.fetch(server::kPromotionPath);
    m_window.showPromotion(showsPromotion(promotion) ? QString::fromStdString(promotion) : QString());

    try {
        m_session.writeLog("Retrieving global settings");
        m_session.KMIni = IniFile::fromText(m_session.fetch(server::kGlobalSettingsPath));
    } catch (const std::exception&) {
        m_session.writeLog("Could not retrieve manager profile");
        m_session.KMIni = IniFile();
    }

    ignoringFailure("updating the home screen", [&] {
        const int ours = read(*m_session.Profile, profile::HomeScreen);
        const int theirs = m_session.KMIni.readInteger("General", "HomeScreen", 0);
        if (ours < theirs) {
            m_session.writeLog("Updating home screen");
            const std::string url = server::staticUrl(m_session.Server.base, server::kHomeScreenPath);
            const std::string picture = m_session.Folders.installerFile("homescreen.jpg");
            if (m_session.wait([&](const auto& pump) { return saveFile(*m_session.Worker, url, picture, pump); })) {
                write(*m_session.Profile, profile::HomeScreen, theirs);
                m_session.Profile->save();
                m_window.showHomePicture(QString::fromStdString(picture));
            }
        }
    });

    m_session.writeLog(m_session.NewInstallation ? "State: New Installation" : "State: Installation Present");
    if (m_session.NewInstallation) {
        const std::string notice = m_session.fetch(server::kInstallInfoPath);
        m_window.prompt(PromptAcknowledge, QStringLiteral("INFORMATION"), QString::fromStdString(notice),
                        QStringLiteral("OK"), QString());
    } else {
        m_session.fetch(server::kMessagesPath); // read, not used
    }
    m_session.writeLog("GUI Init Completed");
}

void keepManagerCopy(ManagerSession& session) {
    // The copy the start-menu entry starts, in a folder only the user and the administrators may change (never
    // the data folder, which is open to every account). A run that builds an offline package makes none: its
    // program goes into the package instead.
    if (!session.Choices.CreateOffline)
        ignoringFailure("keeping the manager's copy", [&] { keepOwnCopy(session.platform, session.ownPath); });
    // An entry of an older version starts the copy in the data folder, which any account may replace; older
    // Windows versions named it "... .lnk.lnk". Whatever lies in the manager's entry folder is made anew, so it
    // starts the private copy or, without one, this program, also when no copy could be made just now.
    ignoringFailure("pointing the start-menu entry at the manager's copy", [&] {
        std::error_code ec;
        if (session.Folders.startMenuFolder.empty() ||
            !std::filesystem::exists(pathFromUtf8(menuFolder(session.Folders.startMenuFolder)), ec))
            return;
        createMenu(session.platform, session.Folders.startMenuFolder,
                   shortcutTarget(session.platform, session.ownPath, session.Folders.dataFolder, session.OfflineMode));
    });
}

bool StartupRun::offerUpdate() {
    m_session.writeLog("Manager version check");
    if (!isNewerVersion(m_session.CurVersion)) return true;

    const int answer = m_window.prompt(
        PromptConfirmation, QStringLiteral("Update"),
        QString::fromStdString("A new version of the manager is available (" + m_session.CurVersion + ")"),
        QStringLiteral("Yes, auto-update now"), QStringLiteral("No, close the manager instead"));
    if (answer != AnswerFirstButton) {
        m_window.endProgram();
        return false;
    }
    m_session.Status.overrideText = "Downloading update...";
    const std::string updateFolder = m_session.Folders.updateFolder();
    const std::string url = server::staticUrl(m_session.Server.base, server::kManagerArchivePath);
    const bool extracted = [&] {
        const BusyCursorGuard busy;
        return m_session.wait([&](const auto& pump) {
            return extractArchiveEntry(*m_session.Worker, url, updateFolder, "Kandoro4Manager.exe", pump);
        });
    }();
    if (!extracted) {
        m_window.prompt(
            PromptAcknowledge, QStringLiteral("Error"),
            QStringLiteral("The manager could not auto-update. Make sure to run the manager from a folder that "
                           "you have write access to."),
            QStringLiteral("OK"), QString());
        m_window.endProgram();
        return false;
    }
    // The fresh download replaces an update copy of the same name: one left by an earlier run may be broken,
    // and starting it again and again would keep the manager from ever updating.
    const std::string fresh = joinPath(updateFolder, "Kandoro4Manager.exe");
    const std::string copy = joinPath(updateFolder, updateCopyName(m_session.CurVersion));
    std::error_code ec;
    fs::rename(pathFromUtf8(fresh), pathFromUtf8(copy), ec);
    if (!ec) {
        // The update copy starts from the update folder: what this program loads goes there too.
        try {
            copyProgramCompanions(pathFromUtf8(m_session.ownPath), pathFromUtf8(updateFolder));
        } catch (const std::filesystem::filesystem_error& e) {
            ec = e.code();
        }
    }
    if (ec || m_session.platform.launch(copy, std::nullopt, 0) < 0) {
        // Without a running update this manager stays: it tells the user and goes on starting.
        m_window.prompt(PromptAcknowledge, QStringLiteral("Error"),
                        QStringLiteral("The updated manager could not be started. This version of the manager stays "
                                       "open; please try the update again later."),
                        QStringLiteral("OK"), QString());
        m_session.Status.overrideText.clear();
        return true;
    }
    m_window.endProgram();
    return false;
}

} // namespace k4m
