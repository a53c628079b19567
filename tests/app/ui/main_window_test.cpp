// The main window's start-up, first show, self-update and closing, on real widgets against the local
// HTTPS server, with every prompt answered by the test.
#include "core/settings_keys.h"
#include "main_window_fixture.h"
#include "zip_builder.h"

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLocale>
#include <QProgressBar>
#include <sstream>

namespace fs = std::filesystem;
using namespace k4m::test;
namespace server = k4m::server;

namespace {

// Checks that each top-row button has its designed geometry, caption and tooltip, and that the
// window's other controls start as designed. The notice is accepted first because a start without
// an installation shows it.
TEST_F(MainWindowTest, ControlsAsDesigned) {
    const auto notice = acceptNotice();
    auto& w = start();
    EXPECT_EQ(w.windowTitle(), "Kandoro Manager");
    EXPECT_EQ(w.size(), QSize(800, 600));
    // Each row holds the widget fetched by the helper together with its object name. Looking the
    // name up again below shows that the two agree, so a renamed or duplicated object name fails
    // here.
    struct Control {
        QWidget* widget;
        const char* name;
        QRect geometry;
        const char* text;
        const char* hint;
    };
    const Control controls[] = {
        {button(w, "bConnect"), "bConnect", {8, 42, 80, 22}, "Connect", "Log into the Corvane server"},
        {button(w, "bInstall"), "bInstall", {96, 42, 121, 22}, "Start Installation", "Starts the installation process"},
        {button(w, "bCancel"), "bCancel", {224, 42, 80, 22}, "Cancel", "Cancel running installation process"},
        {button(w, "bUninstall"), "bUninstall", {312, 42, 80, 22}, "Uninstall", "Uninstall Kandoro from your computer"},
        {button(w, "bOptions"),
         "bOptions",
         {400, 42, 105, 22},
         "Install Options",
         "Installation settings for your computer"},
        {button(w, "btechSupport"),
         "btechSupport",
         {552, 42, 120, 22},
         "Email Tech Support",
         "Click to send an email requesting technical support."},
        {button(w, "bKDOptions"),
         "bKDOptions",
         {680, 42, 113, 22},
         "Troubleshooting",
         "Various options for troubleshooting problems running Kandoro"},
    };
    // SCOPED_TRACE puts the control's name on every failure reported inside the loop, so a wrong
    // rectangle can be traced to its button.
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w.findChild<QPushButton*>(c.name), c.widget);
        EXPECT_EQ(c.widget->geometry(), c.geometry);
        EXPECT_EQ(static_cast<QPushButton*>(c.widget)->text(), c.text);
        EXPECT_EQ(c.widget->toolTip(), c.hint);
    }
    // Before Connect the Install and Cancel buttons are disabled. The glow effects follow the same
    // rule: the one on Install is off and the one on Connect is on.
    EXPECT_FALSE(button(w, "bInstall")->isEnabled());
    EXPECT_FALSE(button(w, "bCancel")->isEnabled());
    EXPECT_FALSE(glow(w, "shadowInstall")->isEnabled());
    EXPECT_TRUE(glow(w, "shadowConnect")->isEnabled());
    EXPECT_EQ(lineEdit(w, "ekey")->geometry(), QRect(96, 69, 409, 24));
    EXPECT_EQ(label(w, "lStatus")->geometry(), QRect(8, 112, 785, 29));
    EXPECT_EQ(label(w, "lStatus")->text(), "");
    EXPECT_EQ(label(w, "lCustomer")->text(), "");
    EXPECT_FALSE(label(w, "lOffline")->isVisible());
    EXPECT_FALSE(progressBar(w, "pbar")->isVisible());
    EXPECT_FALSE(button(w, "bSkipAll")->isVisible());
    EXPECT_EQ(timer(w, "Timer1")->interval(), 200);
    EXPECT_EQ(label(w, "imgHome")->pixmap().size(), QSize(1600, 844));
    EXPECT_EQ(label(w, "Label3")->text(), "Version 1.2.6 Corvane [https://site.example]");
    // A screenshot of the started window, for a person to look at.
    w.grab().save(QString::fromLatin1(K4M_SCREENSHOT_DIR "/main_window.png"));
}

// With no profile present, start-up creates one, shows the welcome notice and logs its steps in a
// fixed order.
TEST_F(MainWindowTest, FirstStartCreatesTheProfileAndShowsTheInstallNotice) {
    const auto notice = acceptNotice();
    auto& w = start();
    ASSERT_TRUE(notice->seen);
    EXPECT_EQ(notice->title, "Acknowledge");
    EXPECT_EQ(notice->header, "INFORMATION");
    EXPECT_EQ(notice->text, "Welcome to Kandoro 4");
    EXPECT_TRUE(w.session().NewInstallation);
    EXPECT_FALSE(button(w, "bUninstall")->isEnabled());
    const auto lines = w.session().log.lines();
    ASSERT_GE(lines.size(), 4u);
    // The header line is 32 characters long. With CRLF added that makes the 34 characters compared
    // against the start of log.txt below.
    EXPECT_EQ(lines[0], "[CORVANE-K4M 1.2.6] [20190929-1]");
    EXPECT_EQ(lines[1], "Install Mode: Online");
    EXPECT_EQ(lines[2], "Manager location: " + platform.ownPath);
    EXPECT_TRUE(logHas("Creating profile"));
    EXPECT_TRUE(logHas("State: New Installation"));
    EXPECT_TRUE(logHas("Initialization complete"));
    EXPECT_TRUE(logHas("GUI Init Completed"));
    // A new installation does not fetch server messages. Compare the test below, where an existing
    // profile does.
    EXPECT_FALSE(requested(server::kMessagesPath));
    // The log file holds the same lines, and the profile was written.
    EXPECT_EQ(readFile(installer() / "log.txt").substr(0, 34), "[CORVANE-K4M 1.2.6] [20190929-1]\r\n");
    // The profile written at first start records the running version, 1.2.6, which is the same
    // version shown in the log header.
    k4m::IniFile profile(installer() / "installer.ini");
    ASSERT_TRUE(profile.load());
    EXPECT_EQ(profile.readString("General", "Version", ""), "1.2.6");
    EXPECT_TRUE(fs::exists(product()));
    EXPECT_EQ(label(w, "Label6")->text(),
              "Copy && paste your customer key from your delivery email into the box above and click [Connect]...");
}

// A profile already on disk is loaded, and its values reach the key field, the folders and the
// choices.
TEST_F(MainWindowTest, InstallationPresentLoadsProfileAndFetchesMessages) {
    installationPresent();
    writeFile(installer() / "installer.ini",
              "[General]\r\nCID=ABCD-1234\r\nCreateOffline=1\r\nPlugin64Folder=" + (root.path() / "vst64/").string() +
                  "\r\nInstallVST64=2\r\nInstallVST32=1\r\n");
    auto& w = start();
    EXPECT_FALSE(w.session().NewInstallation);
    EXPECT_TRUE(button(w, "bUninstall")->isEnabled());
    EXPECT_TRUE(logHas("Loading profile"));
    EXPECT_TRUE(logHas("State: Installation Present"));
    EXPECT_TRUE(requested(server::kMessagesPath));
    EXPECT_FALSE(requested(server::kInstallInfoPath));
    EXPECT_EQ(lineEdit(w, "ekey")->text(), "ABCD-1234");
    EXPECT_TRUE(label(w, "lOffline")->isVisible());
    // The profile stores the folder with a trailing slash, and the session holds it without one.
    EXPECT_EQ(w.session().Folders.vst64Folder, (root.path() / "vst64").string());
    // InstallVST64=2 reads as false while InstallVST32=1 reads as true, so only 1 counts as set
    // here.
    EXPECT_FALSE(w.session().Choices.InstallVST64);
    EXPECT_TRUE(w.session().Choices.InstallVST32);
    // The profile written here has no GUIScale key, yet the session still holds 7.
    EXPECT_EQ(w.session().GUIScale, 7);
}

// A status answer other than OK is shown to the user and ends start-up. The manager version check
// and the promotion request come after the status sync, so neither of them happens.
TEST_F(MainWindowTest, ServerStatusOtherThanOkEndsStartUp) {
    serve(server::kStatusPath, "Down for maintenance until 18:00");
    const auto prompt = clickOnNextModal("OK");
    auto& w = start();
    ASSERT_TRUE(prompt->seen);
    EXPECT_EQ(prompt->header, "SERVER STATUS");
    EXPECT_EQ(prompt->text, "Down for maintenance until 18:00");
    EXPECT_TRUE(w.programEnded());
    EXPECT_FALSE(button(w, "bConnect")->isEnabled());
    EXPECT_TRUE(logHas("Status sync: Down for maintenance until 18:00"));
    EXPECT_FALSE(logHas("Manager version check"));
    EXPECT_FALSE(requested(server::kPromotionPath));
}

// The server offers 1.2.10 to a manager that reports 1.2.6. An offer only appears if the
// comparison is numeric per part (10 > 6), because as plain strings "1.2.10" sorts before "1.2.6".
class UpdateTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        serve(server::kVersionPath, "1.2.10");
        // The new program notes that it was started, and how.
        updateProgram = "#!/bin/sh\necho \"$0\" > \"" + (root.path() / "started.txt").string() + "\"\n";
        // The archive holds a single entry under the manager's program name, and the server
        // answers the archive path with this file.
        makeZip(root.path() / "update.zip", {{"Kandoro4Manager.exe", updateProgram}});
        server.on(server::kManagerArchivePath, k4m::sim::answer::file((root.path() / "update.zip").string()));
    }
    // The file must also be non-empty. The shell redirect creates the file before echo writes to
    // it, so a bare existence check could see an empty file.
    bool started() const {
        return fs::exists(root.path() / "started.txt") && fs::file_size(root.path() / "started.txt") > 0;
    }
    std::string updateProgram;
};

// Accepting the offer downloads the archive, unpacks it under a versioned name, starts the result
// and ends the running program.
TEST_F(UpdateTest, AcceptedUpdateIsFetchedRenamedStartedAndTheProgramEnds) {
    const auto offer = clickOnNextModal("Yes, auto-update now");
    auto& w = start();
    ASSERT_TRUE(offer->seen);
    EXPECT_EQ(offer->title, "Confirmation");
    EXPECT_EQ(offer->header, "Update");
    EXPECT_EQ(offer->text, "A new version of the manager is available (1.2.10)");
    EXPECT_TRUE(offer->buttons.contains("No, close the manager instead"));
    EXPECT_TRUE(w.programEnded());
    // The copy's name carries the offered version with its dots removed: 1.2.10 becomes
    // km4u_1210.exe.
    const fs::path copy = managerFolder / "Update" / "km4u_1210.exe";
    EXPECT_EQ(readFile(copy), updateProgram);
    // Mode 0755 lets the copy be run. Without the execute bits the start below could not happen.
    EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0755));
    ASSERT_TRUE(waitUntil([&] { return started(); }));
    // The script echoes $0, so this line proves the copy was started from the Update folder path
    // and not from somewhere else.
    EXPECT_EQ(readFile(root.path() / "started.txt"), copy.string() + "\n");
    EXPECT_EQ(w.session().Status.overrideText, "Downloading update...");
    // The program ends after starting the update, so start-up never reaches the promotion request.
    EXPECT_FALSE(requested(server::kPromotionPath));
}

// Declining the offer ends the program without touching anything on disk.
TEST_F(UpdateTest, DeclinedUpdateEndsTheProgram) {
    const auto offer = clickOnNextModal("No, close the manager instead");
    auto& w = start();
    ASSERT_TRUE(offer->seen);
    EXPECT_TRUE(w.programEnded());
    // The Update folder is never created, which shows that nothing is prepared before the user
    // agrees.
    EXPECT_FALSE(fs::exists(managerFolder / "Update"));
    EXPECT_FALSE(requested(server::kManagerArchivePath));
}

// The 404 on the archive path replaces the working archive set up in SetUp.
TEST_F(UpdateTest, AFailedUpdateDownloadIsReportedAndEndsTheProgram) {
    server.on(server::kManagerArchivePath, k4m::sim::answer::body("gone", 404));
    std::shared_ptr<ModalSeen> error;
    // The error prompt only appears after the offer has been answered, so the handler for it is
    // registered from inside the offer's handler.
    const auto offer = answerNextModal([&](QWidget* d) {
        clickButton(d, "Yes, auto-update now");
        error = clickOnNextModal("OK");
    });
    auto& w = start();
    ASSERT_TRUE(error && error->seen);
    EXPECT_EQ(error->title, "Acknowledge");
    EXPECT_EQ(error->header, "Error");
    EXPECT_EQ(error->text, "The manager could not auto-update. Make sure to run the manager from a folder that you "
                           "have write access to.");
    EXPECT_TRUE(w.programEnded());
    EXPECT_FALSE(started());
}

// A program path with a segment ending in .zip marks a start from inside an archive. This is
// refused before the log file is opened and before any request is sent.
TEST_F(MainWindowTest, StartFromAZipArchiveIsRefusedBeforeAnyLog) {
    useProgramPath(root.path() / "Temp1_manager.zip" / "Kandoro4Manager.exe");
    const auto prompt = clickOnNextModal("OK");
    auto& w = start();
    ASSERT_TRUE(prompt->seen);
    EXPECT_EQ(prompt->header, "Error");
    EXPECT_EQ(prompt->text, "The manager cannot be run from a ZIP archive. Please extract to a folder of your choice "
                            "and then run the manager from there.");
    EXPECT_TRUE(w.startupAborted());
    EXPECT_FALSE(fs::exists(installer() / "log.txt"));
    EXPECT_TRUE(server.requests().empty());
}

// With no connection and no Offline folder next to the manager, start-up aborts after the error
// prompt.
TEST_F(MainWindowTest, NoConnectionWithoutOfflineFolderEnds) {
    platform.connected = false;
    const auto prompt = clickOnNextModal("OK");
    auto& w = start();
    ASSERT_TRUE(prompt->seen);
    EXPECT_EQ(prompt->header, "ERROR");
    EXPECT_EQ(prompt->text, "No Internet connection detected!");
    EXPECT_TRUE(w.startupAborted());
}

// Offline mode is entered through key.dat. The key in key.dat takes precedence over the CID stored
// in the profile, and no server path is asked for.
TEST_F(MainWindowTest, OfflineModeTakesTheKeyFromTheOfflinePackageAndAsksTheServerNothing) {
    platform.connected = false;
    // The surrounding spaces and the CRLF are trimmed, so the field shows "OFFLINE-KEY-1".
    writeFile(managerFolder / "Offline" / "key.dat", "  OFFLINE-KEY-1\r\n");
    writeFile(installer() / "installer.ini", "[General]\r\nCID=STORED-KEY\r\nCreateOffline=1\r\n");
    auto& w = start();
    EXPECT_FALSE(w.startupAborted());
    EXPECT_TRUE(w.session().OfflineMode);
    EXPECT_EQ(lineEdit(w, "ekey")->text(), "OFFLINE-KEY-1");
    EXPECT_FALSE(lineEdit(w, "ekey")->isEnabled());
    EXPECT_EQ(w.session().log.lines().at(1), "Install Mode: Offline");
    // In offline mode the data folder is the manager's own folder, whatever the profile says.
    EXPECT_EQ(w.session().Folders.dataFolder, managerFolder.string());
    // The profile says CreateOffline=1, but in offline mode that choice is cleared.
    EXPECT_FALSE(w.session().Choices.CreateOffline);
    EXPECT_FALSE(logHas("Status sync: OK"));
    for (const char* path : {server::kPromotionPath, server::kGlobalSettingsPath, server::kHomeScreenPath,
                             server::kInstallInfoPath, server::kMessagesPath, server::kManagerArchivePath})
        EXPECT_FALSE(requested(path)) << path;
    // Both texts come with the timer's next tick, which a loaded machine may deliver late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return button(w, "bConnect")->text() == "Load Install"; }, 2000))
        << button(w, "bConnect")->text().toStdString();
    EXPECT_EQ(label(w, "Label6")->text(), "Click LOAD INSTALL to begin...");
}

// One probe failure case: the HTTP status the probe answers with, and the exact prompt text
// expected for it.
struct ProbeCase {
    const char* name;
    int status;
    const char* expectedText;
};

class ProbeFailure : public MainWindowTest, public testing::WithParamInterface<ProbeCase> {};

// Without an Offline folder, a failed probe shows the probe's status line followed by the fixed
// explanation, and then start-up aborts.
TEST_P(ProbeFailure, WithoutOfflineFolderTheProbesErrorIsShownAndTheProgramEnds) {
    server.on("/probe", k4m::sim::answer::body("", GetParam().status));
    const auto prompt = clickOnNextModal("OK");
    auto& w = start();
    ASSERT_TRUE(prompt->seen);
    EXPECT_EQ(prompt->title, "Acknowledge");
    EXPECT_EQ(prompt->header, "ERROR");
    EXPECT_EQ(prompt->text, GetParam().expectedText);
    EXPECT_TRUE(w.startupAborted());
}

// For 204 the status line is empty, so the expected text begins with the bare ". " of the fixed
// suffix.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ProbeFailure,
    testing::Values(
        ProbeCase{"ServerError", 503,
                  "HTTP/1.1 503 Service Unavailable. This tool requires you to be connected to the Internet "
                  "unless you have prepared an offline installation package."},
        ProbeCase{"NoErrorMessage", 204,
                  ". This tool requires you to be connected to the Internet unless you have prepared an "
                  "offline installation package."}),
    [](const auto& info) { return std::string(info.param.name); });

// With an Offline folder present, the same 503 switches the manager to offline mode instead of
// aborting.
TEST_F(MainWindowTest, ProbeFailureWithOfflineFolderSwitchesToOfflineMode) {
    server.on("/probe", k4m::sim::answer::body("", 503));
    fs::create_directories(managerFolder / "Offline");
    auto& w = start();
    EXPECT_TRUE(w.session().OfflineMode);
    EXPECT_EQ(w.session().log.lines().at(1), "Install Mode: Offline");
}

// The plug-in has written its log folder as "Logs" and as "logs"; on a file system that tells case apart
// either one is found.
class LastHost : public MainWindowTest, public testing::WithParamInterface<const char*> {};

TEST_P(LastHost, ComesFromThePluginsLogInEitherSpellingOfItsFolder) {
    installationPresent();
    // The log names two hosts. The expected value is the file name of the first Host Path line,
    // Host64.exe, without its folder, even though Other.exe comes later.
    writeFile(product() / GetParam() / "Kandoro Plugin Log.txt",
              "Plugin start\r\nHost Path: ::C:\\Program Files\\Host\\Host64.exe\r\nHost Path: ::Other.exe\r\n");
    EXPECT_EQ(start().session().LastHost, "Host64.exe");
}

INSTANTIATE_TEST_SUITE_P(Folder, LastHost, testing::Values("Logs", "logs"),
                         [](const auto& info) { return std::string(info.param); });

// When both spellings of the folder exist, the log that names a host is the one used: "Logs" has
// no Host Path line here, so "logs" supplies Bitwig.exe.
TEST_F(MainWindowTest, LastHostIsTakenFromWhicheverPluginLogNamesOne) {
    installationPresent();
    writeFile(product() / "Logs" / "Kandoro Plugin Log.txt", "Plugin start\r\n");
    writeFile(product() / "logs" / "Kandoro Plugin Log.txt", "Host Path: ::C:\\Hosts\\Bitwig.exe\r\n");
    EXPECT_EQ(start().session().LastHost, "Bitwig.exe");
}

// One promotion case: how the server is set up for the promotion path, and whether Label9 should
// end up visible.
struct PromotionCase {
    const char* name;
    std::function<void(k4m::sim::HttpsServer&)> setup;
    bool shown;
};

class Promotion : public MainWindowTest, public testing::WithParamInterface<PromotionCase> {};

TEST_P(Promotion, ShownUnlessNoneOrAnError) {
    installationPresent();
    GetParam().setup(server);
    auto& w = start();
    EXPECT_EQ(label(w, "Label9")->isVisible(), GetParam().shown);
    if (GetParam().shown) {
        // The body "Summer sale!\r\n" is shown without its trailing CRLF.
        EXPECT_EQ(label(w, "Label9")->text(), "Summer sale!");
    }
}

// "None" registers no handler for the promotion path, and "Error" answers 500. In both cases the
// label stays hidden.
INSTANTIATE_TEST_SUITE_P(
    Answers, Promotion,
    testing::Values(
        PromotionCase{"None", [](auto&) {}, false},
        PromotionCase{"Text", [](auto& s) { s.on(server::kPromotionPath, k4m::sim::answer::body("Summer sale!\r\n")); },
                      true},
        PromotionCase{"Error", [](auto& s) { s.on(server::kPromotionPath, k4m::sim::answer::body("", 500)); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The home picture is fetched only when the server's HomeScreen number is larger than the one in
// the profile.
TEST_F(MainWindowTest, HomeScreenIsDownloadedOnlyWhenTheServersNumberIsLarger) {
    installationPresent();
    QImage picture(160, 84, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    picture.save(QString::fromStdString((root.path() / "km4.jpg").string()), "JPG");
    server.on(server::kHomeScreenPath, k4m::sim::answer::file((root.path() / "km4.jpg").string()));
    // Here the server says 3 and the profile says 2, so the picture is downloaded and the profile
    // is raised to 3.
    serve(server::kGlobalSettingsPath, "[General]\r\nHomeScreen=3\r\n");
    writeFile(installer() / "installer.ini", "[General]\r\nHomeScreen=2\r\n");
    auto& w = start();
    EXPECT_TRUE(logHas("Updating home screen"));
    EXPECT_TRUE(fs::exists(installer() / "homescreen.jpg"));
    EXPECT_EQ(label(w, "imgHome")->pixmap().size(), QSize(160, 84));
    k4m::IniFile profile(installer() / "installer.ini");
    profile.load();
    EXPECT_EQ(profile.readInteger("General", "HomeScreen", 0), 3);

    // The next start has the picture already: nothing is fetched, the stored picture is shown.
    window.reset();
    // Requests are counted from this point on, so that only the second start is examined. With the
    // profile now at 3 and the server at 3, nothing may be fetched.
    const size_t before = server.requests().size();
    auto& again = start();
    EXPECT_FALSE(logHas("Updating home screen"));
    EXPECT_EQ(label(again, "imgHome")->pixmap().size(), QSize(160, 84));
    const auto all = server.requests();
    // The cast gives the count the type needed to move the iterator forward.
    EXPECT_EQ(std::count(all.begin() + static_cast<long>(before), all.end(), std::string(server::kHomeScreenPath)), 0);
}

// The copy the start-menu entry starts lies where only the user may write, never in the data folder, which
// is open to every account.
TEST_F(MainWindowTest, SelfCopyGoesToThePrivateFolderUnlessRunningFromThere) {
    // The running program copies itself into the private folder returned by ownCopy(), not into
    // the data folder named by the profile.
    installationPresent();
    const fs::path data = root.path() / "Data";
    fs::create_directories(data);
    writeFile(installer() / "installer.ini", "[General]\r\nDataFolder=" + data.string() + "/\r\n");
    ::umask(0); // an open umask leaves no folder of the copy writable by others
    // With umask 0, any folder made without an explicit mode would be writable by group and
    // others, so the check below catches such a folder. The umask is set back to 022 after the
    // start.
    start();
    ::umask(022);
    EXPECT_EQ(readFile(ownCopy()), readFile(platform.ownPath));
    EXPECT_EQ(fs::status(ownCopy()).permissions(), fs::perms(0755));
    for (const fs::path& folder : {ownCopy().parent_path(), ownCopy().parent_path().parent_path()})
        EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_write | fs::perms::others_write),
                  fs::perms::none)
            << folder;
    // The data folder named in the profile receives no copy at all.
    EXPECT_FALSE(fs::exists(data / "Kandoro4Manager.exe"));

    // Started from that copy, there is nothing to copy: the file stays as it is.
    window.reset();
    // The program now runs as the copy itself. Its time stamp is set a day back, so any rewrite at
    // the next start would show up as a changed time.
    useProgramPath(ownCopy());
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(ownCopy(), stamp);
    // The copy found the same server: its server.ini came along.
    EXPECT_EQ(readFile(ownCopy().parent_path() / "server.ini"), readFile(managerFolder / "server.ini"));
    start();
    // An unchanged time stamp shows that a program started from the private copy does not copy
    // itself again.
    EXPECT_EQ(fs::last_write_time(ownCopy()), stamp);
}

// A folder of the copy that is a link leads the copy nowhere: the link's target gets nothing, and the shortcut
// made later starts the program the user ran.
TEST_F(MainWindowTest, APrivateFolderThatIsALinkGetsNoCopy) {
    installationPresent();
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(ownCopy().parent_path().parent_path());
    // The private folder of the copy is made a link that points at another folder.
    fs::create_directory_symlink(elsewhere, ownCopy().parent_path());
    start();
    // The link's target stays empty, and the link is neither replaced nor removed.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::is_symlink(ownCopy().parent_path()));
}

// An entry an older version made starts the copy in the data folder, which any account may replace: at the next
// start it starts the private copy, or the program the user ran when there is none, never that one. Older
// Windows versions named the entry "... .lnk.lnk": whatever its name, the manager's entry folder is made anew.
TEST_F(MainWindowTest, AnEntryOfAnOlderVersionNoLongerStartsTheDataFoldersCopy) {
    // Each case names the entry file the older version left behind, whether the private folder is
    // a link, whether an offline package is being made, and the program the entry must start
    // afterwards.
    struct Case {
        const char* name;
        const char* entryName;
        bool privateFolderIsALink;
        bool packaging;
        fs::path target; // what the entry starts afterwards
    };
    const fs::path ran = managerFolder / "Kandoro4Manager.exe";
    for (const Case& c : {Case{"a copy is kept", "Kandoro 4 Manager.desktop", false, false, ownCopy()},
                          Case{"the copy's folder is refused", "Kandoro 4 Manager.desktop", true, false, ran},
                          Case{"an entry of another name", "Kandoro 4 Manager.lnk.desktop", false, false, ownCopy()},
                          Case{"an offline package is being made", "Kandoro 4 Manager.desktop", false, true, ran}}) {
        SCOPED_TRACE(c.name);
        // The window and the whole data home are reset for each case, so one case's entries and
        // copy cannot affect the next.
        window.reset();
        fs::remove_all(home.dataHome());
        installationPresent();
        const fs::path data = root.path() / "Data";
        writeFile(installer() / "installer.ini", "[General]\r\nDataFolder=" + data.string() +
                                                     "/\r\nCreateOffline=" + (c.packaging ? "1" : "0") + "\r\n");
        const fs::path menu = home.dataHome() / "applications/Kandoro4";
        // The planted entry starts the copy in the data folder, which is the target the start must
        // no longer use.
        writeFile(menu / c.entryName, "[Desktop Entry]\nExec=\"" + (data / "Kandoro4Manager.exe").string() + "\"\n");
        if (c.privateFolderIsALink) {
            fs::create_directories(root.path() / "elsewhere");
            fs::create_directories(ownCopy().parent_path().parent_path());
            fs::create_directory_symlink(root.path() / "elsewhere", ownCopy().parent_path());
        }
        start();
        std::vector<std::string> execLines;
        // Exec lines are collected from every file in the entry folder. Expecting exactly one
        // means the older entry is gone, whatever its name was, and only the new entry remains.
        for (const auto& entry : fs::directory_iterator(menu)) {
            std::istringstream text(readFile(entry.path()));
            for (std::string line; std::getline(text, line);)
                if (line.rfind("Exec=", 0) == 0) execLines.push_back(line);
        }
        EXPECT_EQ(execLines, std::vector<std::string>{"Exec=\"" + c.target.string() + "\""});
    }
}

// Label9 is only visible when a promotion is served, which is why one is served before clicking
// it. The three clicks must open their pages in click order.
TEST_F(MainWindowTest, LinkLabelsOpenTheWebSitesPages) {
    installationPresent();
    serve(server::kPromotionPath, "Buy the Latin kit");
    auto& w = start();
    QTest::mouseClick(label(w, "Label7"), Qt::LeftButton);
    QTest::mouseClick(label(w, "Label8"), Qt::LeftButton);
    QTest::mouseClick(label(w, "Label9"), Qt::LeftButton);
    EXPECT_EQ(platform.opened,
              (std::vector<std::string>{"https://site.example/kandoro4_quickstart.html",
                                        "https://site.example/kandoro4_feed.html", "https://site.example/buy.html"}));
}

// A long key is masked as a password and a short one is shown in plain text, and the masking
// follows each change of the text.
TEST_F(MainWindowTest, TimerMasksLongKeysAndBlinksTheHint) {
    installationPresent();
    auto& w = start();
    // The timer sets the mask on its next tick; a loaded machine may deliver the tick late.
    const auto echoBecomes = [&](QLineEdit::EchoMode mode) {
        return QTest::qWaitFor([&] { return lineEdit(w, "ekey")->echoMode() == mode; }, 2000);
    };
    // Switching long, then short, then long again shows that the mask is lifted as well as set.
    lineEdit(w, "ekey")->setText("A-LONGER-KEY-1234");
    EXPECT_TRUE(echoBecomes(QLineEdit::Password));
    lineEdit(w, "ekey")->setText("SHORT");
    EXPECT_TRUE(echoBecomes(QLineEdit::Normal));
    lineEdit(w, "ekey")->setText("A-LONGER-KEY-1234");
    EXPECT_TRUE(echoBecomes(QLineEdit::Password));
    EXPECT_EQ(label(w, "Label6")->text(), "Click CONNECT to begin...");
    const QString first = label(w, "Label6")->styleSheet();
    // The hint changes colour with the next tick of the 200 ms timer; a loaded machine may deliver it late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label(w, "Label6")->styleSheet() != first; }, 2000));
}

// SetStatus both shows the text and stores it as the last status.
TEST_F(MainWindowTest, StatusSetterRemembersTheLastStatus) {
    installationPresent();
    auto& w = start();
    w.SetStatus(QStringLiteral("Retrieving product catalog..."));
    EXPECT_EQ(label(w, "lStatus")->text(), "Retrieving product catalog...");
    EXPECT_EQ(w.session().Status.lastStatus, "Retrieving product catalog...");
}

// Closing while a batch runs asks for confirmation. NO keeps the window open and requests no
// cancel; YES closes it and requests the cancel.
TEST_F(MainWindowTest, ClosingDuringAnInstallationAsks) {
    installationPresent();
    auto& w = start();
    // A batch that runs until the test lets it end (also when an assertion ends the test early).
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The destructor sets the flag even when an ASSERT returns early. Without it the worker's loop
    // would never end and the test's teardown could wait on it.
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = true; }
    } releaseAtEnd{release};
    // The batch polls the shared flag every 5 ms, so it stays running until the flag is set.
    w.session().Worker->setBatchRunner([release](k4m::TcvDLThread&) {
        while (!*release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    w.session().Worker->post(k4m::CmdInstallBatch);

    const auto no = clickOnNextModal("NO");
    EXPECT_FALSE(w.close());
    ASSERT_TRUE(no->seen);
    EXPECT_EQ(no->header, "Cancel Installation");
    EXPECT_EQ(no->text, "Installations are still in progress. Are you sure you want to exit?");
    EXPECT_TRUE(w.isVisible());
    // After NO, the worker was not told to cancel.
    EXPECT_FALSE(w.session().Worker->cancelRequested());

    const auto yes = clickOnNextModal("YES");
    EXPECT_TRUE(w.close());
    ASSERT_TRUE(yes->seen);
    // After YES, the cancel is requested, and closing goes on to close the log and leave the
    // profile on disk.
    EXPECT_TRUE(w.session().Worker->cancelRequested());
    // The log is closed and the profile is on disk.
    EXPECT_FALSE(w.session().log.isOpen());
    EXPECT_TRUE(fs::exists(installer() / "installer.ini"));
}

// The worker's shared state takes its decimal separator from the system locale.
TEST_F(MainWindowTest, TheWorkerRunsTheInstallationBatchWithTheUsersDecimalSeparator) {
    installationPresent();
    auto& w = start();
    EXPECT_EQ(w.session().Shared.decimalSeparator, QLocale::system().decimalPoint().toStdString());
    // Connect has not filled a slot: the batch ends at once, having emptied the errors of an earlier run.
    w.session().Worker->addError("from an earlier run");
    // The error added just before must be gone after the batch, which shows that the batch clears
    // earlier errors even when it has nothing to install.
    w.session().Worker->post(k4m::CmdInstallBatch);
    w.session().Worker->waitUntilBatchFinished();
    EXPECT_EQ(w.session().Worker->errors(), "");
}

} // namespace
