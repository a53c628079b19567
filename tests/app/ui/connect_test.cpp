// Connect on the main window against the local HTTPS vendor: the login, the mirror check, the offline
// variants, the product rows with their action lists, and the all-rows buttons; every prompt is answered by
// the test.
#include "core/settings_keys.h"
#include "core/ui/shown_text.h"
#include "demo_content.h"
#include "dialogs/tlocations.h"
#include "main_window_fixture.h"
#include "vendor_content.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QVariant>
#include <fstream>
#include <httplib.h>
#include <thread>

namespace fs = std::filesystem;
using namespace k4m::test;
namespace server = k4m::server;

namespace {

// The key every profile in these tests holds, unless a test writes another.
constexpr const char* kKey = "KEY-4242";

// Each test starts from a vendor whose answers are files in a folder: writing a file changes an
// answer and removing one makes it fail. The profile lists the packages already installed, so
// Connect has a row of each kind to show.
class ConnectTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        content = root.path() / "vendor";
        useVendorFolder(content);
        // Location 2 names the test server's /pkg/ folder, and the manifests' Location=2|name
        // entries point into it.
        vendorFile("kd4_main/COM3/default", "[Priority]\r\nMode=0\r\n[Locations]\r\n2=" + server.base() + "/pkg/\r\n");
        vendorFile("kd4_main/COM10/default", kCatalog);
        // Sizes are in kB, so CORESOUNDS adds 2048 and LATIN 300 to the download summed in the
        // tests.
        vendorFile("kd4_main/COM11/M-CORE", "[General]\r\nVersion=4.1.0\r\n"
                                            "[CORE]\r\nVersion=7\r\nSize=1024\r\nLocation=2|core\r\n"
                                            "[CORESOUNDS]\r\nVersion=3\r\nSize=2048\r\nLocation=2|sounds\r\n");
        vendorFile("kd4_main/COM11/M-KITS", "[General]\r\n[FUNK]\r\nVersion=2\r\nSize=512\r\nLocation=2|funk\r\n");
        vendorFile("kd4_main/COM11/M-LATIN", "[General]\r\n[LATIN]\r\nVersion=5\r\nSize=300\r\nLocation=2|latin\r\n");
        vendorFile(std::string(server::kManagerFilesDir) + "/daw.txt", "reaper\r\nbitwig\r\n");
        // CORE is current, CORESOUNDS is one version behind, FUNK is current, LATIN was never installed.
        profile("InstallAIOnly=0\r\nCID=" + std::string(kKey), "CORE=7\r\nCORESOUNDS=2\r\nFUNK=2\r\n");
        installationPresent();
    }

    // Rows follow this order: 0 KD4; 1 HIDDEN, which Environment=2 leaves without a panel; 2 KITS;
    // 3 LATIN; 4 SOON, which has no manifest and so gets no action list. KITS's New line gives its
    // row the lNew label.
    static constexpr const char* kCatalog = "[KD4]\r\nName=Kandoro 4 Core\r\nStatus=OK\r\nManifest=M-CORE\r\n"
                                            "[HIDDEN]\r\nName=Hidden\r\nEnvironment=2\r\n"
                                            "[KITS]\r\nName=Funk Kits\r\nStatus=OK\r\nManifest=M-KITS\r\nNew=200\r\n"
                                            "[LATIN]\r\nName=Latin Percussion\r\nStatus=OK\r\nManifest=M-LATIN\r\n"
                                            "[SOON]\r\nName=Brush Kits\r\n";

    void vendorFile(const std::string& path, const std::string& text) { writeFile(content / path, text); }
    // Options that make an offline package in `data`; the folder it goes to.
    fs::path makingAnOfflinePackage(const std::string& packages = "") {
        const fs::path data = root.path() / "data";
        // InstallAIOnly=0 is written as in SetUp; TheFirstConnectAsksForTheOptions writes a
        // profile without it and gets the options dialog before the login.
        profile("InstallAIOnly=0\r\nCreateOffline=1\r\nDataFolder=" + data.string() + "\r\nCID=" + kKey, packages);
        return data / "Offline";
    }
    // The same, and the manifest of KITS cannot be saved: a folder of its name stands there.
    void makingAnOfflinePackageThatFailsAtKits() { fs::create_directories(makingAnOfflinePackage() / "M-KITS.dat"); }
    // The profile is rewritten whole, so each call replaces what SetUp wrote, key included.
    void profile(const std::string& general, const std::string& packages = "") {
        writeFile(installer() / "installer.ini", "[General]\r\n" + general + "\r\n[Packages]\r\n" + packages);
    }
    // Loaded anew from disk, so a check sees what the window saved, not what the test wrote.
    k4m::IniFile savedProfile() const {
        k4m::IniFile ini((installer() / "installer.ini").string());
        ini.load();
        return ini;
    }

    // Clicks Connect and waits until the handler is back.
    void connect(k4m::TformD& w) {
        QTest::mouseClick(button(w, "bConnect"), Qt::LeftButton);
        // Clicking only starts Connect and the run goes on in the event loop, so the test waits up
        // to 20 s for it to finish.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.connectRun().connecting(); }, 20000));
    }

    // A row without an action list gives an empty list.
    static QStringList items(const k4m::TcvProduct& row) {
        QStringList list;
        for (int i = 0; row.lSelect && i < row.lSelect->count(); ++i)
            list << row.lSelect->itemText(i);
        return list;
    }
    static int colour(const k4m::TcvProduct& row) { return row.Panel->property("rowColour").toInt(); }
    // For an item the list does not hold, findText gives -1, which leaves the list with no item
    // chosen.
    static void choose(const k4m::TcvProduct& row, const QString& item) {
        row.lSelect->setCurrentIndex(row.lSelect->findText(item));
    }
    // The "&" after the number keeps "1" from also counting the requests for 10 and 11.
    int scriptRequests(const std::string& command) const {
        const auto all = server.requests();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& r) {
            return r.find("kd4_main.php?COM=" + command + "&") != std::string::npos;
        }));
    }

    fs::path content;
};

TEST_F(ConnectTest, LogsInBuildsTheListAndSumsUpTheDownload) {
    auto& w = start();
    // Leading and trailing spaces are dropped as the text is set, before Connect reads it.
    lineEdit(w, "ekey")->setText(QStringLiteral("  %1 ").arg(kKey));
    EXPECT_EQ(lineEdit(w, "ekey")->text(), kKey); // trimmed at once
    connect(w);

    EXPECT_EQ(label(w, "lCustomer")->text(), "Logged in as Ann Drummer (ann@example.com)");
    EXPECT_EQ(w.connectRun().outcome().EID, std::string("Qm8W") + kKey);
    EXPECT_EQ(read(savedProfile(), k4m::profile::CID), kKey);
    EXPECT_EQ(w.session().HostList, (std::vector<std::string>{"reaper", "bitwig"}));
    // Server Map has one digit per download mirror; 111 means all three answered.
    EXPECT_TRUE(logHas("Server Map: 111"));
    EXPECT_TRUE(logHas("Server Mode: 0"));
    EXPECT_TRUE(logHas("Scanning LATIN..."));
    EXPECT_TRUE(logHas("Connection tasks completed."));
    EXPECT_FALSE(label(w, "imgHome")->isVisible());
    EXPECT_FALSE(label(w, "Label6")->isVisible());

    // Up-to-date check: CORESOUNDS (2048 kB) and LATIN (300 kB) need work.
    EXPECT_EQ(w.connectRun().outcome().InstallSize, 2348);
    EXPECT_EQ(label(w, "lStatus")->text(),
              "New files available (2.29MB). Click [Start Install] to proceed with download and "
              "installation.");
    EXPECT_EQ(w.session().Worker->lastAction(), label(w, "lStatus")->text().toStdString());

    const auto& rows = w.connectRun().rows();
    EXPECT_EQ(items(rows[0]), (QStringList{"UPDATE", "SKIP"}));
    EXPECT_EQ(rows[0].Status, 2);
    EXPECT_EQ(rows[1].Panel, nullptr); // Environment 2
    EXPECT_EQ(items(rows[2]), (QStringList{"UP-TO-DATE", "REPAIR", "RE-INSTALL"}));
    EXPECT_EQ(colour(rows[2]), 1);
    EXPECT_EQ(items(rows[3]), (QStringList{"INSTALL", "SKIP"}));
    EXPECT_EQ(rows[4].lSelect, nullptr);
    EXPECT_EQ(rows[4].Status, 0);
    // Rows go down in steps of 30 from 168, counting only rows with a panel. SOON is the fourth
    // shown, so its y is 168 + 3 * 30 = 258.
    EXPECT_EQ(rows[4].Panel->geometry(), QRect(10, 258, 290, 25));
    EXPECT_EQ(rows[2].Panel->findChild<QLabel*>("lNew")->pos(), QPoint(200, 4));

    // After a successful Connect, the Connect button and its glow are off and Start Install is on.
    EXPECT_FALSE(button(w, "bConnect")->isEnabled());
    EXPECT_FALSE(glow(w, "shadowConnect")->isEnabled());
    for (QPushButton* b : {button(w, "bSkipAll"), button(w, "bRepairAll"), button(w, "bReinstallAll")})
        EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
    EXPECT_TRUE(button(w, "bInstall")->isEnabled());
    EXPECT_TRUE(glow(w, "shadowInstall")->isEnabled());
    EXPECT_EQ(w.connectRun().actualInstallSize(), 2348);
    EXPECT_FALSE(w.connectRun().connecting());
    w.grab().save(QString::fromLatin1(K4M_SCREENSHOT_DIR "/product_list.png"));
}

TEST_F(ConnectTest, ActionListsWriteTheirSlotsAndTheAllRowsButtons) {
    auto& w = start();
    connect(w);
    const auto& rows = w.connectRun().rows();
    // Downloads holds one slot per package, in manifest order, not one per row.
    auto& table = w.session().Worker->Downloads;
    // Slots: 0 CORE, 1 CORESOUNDS (row 0), 2 FUNK (row 2), 3 LATIN (row 3).
    ASSERT_EQ(table[2].dName, "FUNK");

    // REPAIR on the up-to-date FUNK row gives its slot work, adding its 512 kB.
    choose(rows[2], "REPAIR");
    EXPECT_EQ(colour(rows[2]), 2);
    EXPECT_EQ(table[2].iState, 0);
    EXPECT_FALSE(table[2].NoCache);
    EXPECT_EQ(w.connectRun().actualInstallSize(), 2348 + 512);

    choose(rows[0], "UPDATE"); // already: nothing changes
    choose(rows[0], "SKIP");
    EXPECT_EQ(colour(rows[0]), 1);
    EXPECT_EQ(table[1].iState, 1);
    EXPECT_EQ(table[1].dState, k4m::StateSkipped);

    // Re-install All: RE-INSTALL where offered, else UPDATE, else INSTALL.
    QTest::mouseClick(button(w, "bReinstallAll"), Qt::LeftButton);
    EXPECT_EQ(rows[0].lSelect->currentText(), "UPDATE");
    EXPECT_EQ(rows[2].lSelect->currentText(), "RE-INSTALL");
    EXPECT_TRUE(table[2].NoCache);
    EXPECT_EQ(rows[3].lSelect->currentText(), "INSTALL");
    // UPDATE after another choice on the update row gives back what Connect found.
    choose(rows[0], "SKIP");
    choose(rows[0], "UPDATE");
    // CORE's slot goes back to 1 and CORESOUNDS's to 0 with NoCache: the values Connect gave them.
    EXPECT_EQ(table[0].iState, 1);
    EXPECT_FALSE(table[0].NoCache);
    EXPECT_EQ(table[1].iState, 0);
    EXPECT_TRUE(table[1].NoCache);

    // Repair All: an update row has no REPAIR and takes UPDATE.
    QTest::mouseClick(button(w, "bRepairAll"), Qt::LeftButton);
    EXPECT_EQ(rows[0].lSelect->currentText(), "UPDATE");
    EXPECT_EQ(rows[2].lSelect->currentText(), "REPAIR");
    EXPECT_FALSE(table[2].NoCache);

    // Skip All: SKIP where offered, UP-TO-DATE on the up-to-date row; then there is nothing to do.
    QTest::mouseClick(button(w, "bSkipAll"), Qt::LeftButton);
    EXPECT_EQ(rows[0].lSelect->currentText(), "SKIP");
    EXPECT_EQ(rows[2].lSelect->currentText(), "UP-TO-DATE");
    EXPECT_EQ(rows[3].lSelect->currentText(), "SKIP");
    EXPECT_FALSE(button(w, "bInstall")->isEnabled());
    EXPECT_FALSE(glow(w, "shadowInstall")->isEnabled());
    // With every row on SKIP or UP-TO-DATE the sum is 0, and Start Install and its glow go off.
    EXPECT_EQ(w.connectRun().actualInstallSize(), 0);
}

// Once Connect is done, the status line's summary follows every change of the chosen work, and the timer's
// ticks keep it.
TEST_F(ConnectTest, TheSummaryFollowsTheChosenWork) {
    auto& w = start();
    connect(w);
    const auto& rows = w.connectRun().rows();
    const auto available = [](const char* megabytes) {
        return QStringLiteral("New files available (%1MB). Click [Start Install] to proceed with download and "
                              "installation.")
            .arg(QString::fromLatin1(megabytes));
    };
    const auto expectSummary = [&](const QString& summary) {
        EXPECT_EQ(label(w, "lStatus")->text().toStdString(), summary.toStdString());
        // 450 ms lets the timer tick several times. The text must be unchanged afterwards, so a
        // tick never puts an older text back.
        QTest::qWait(450);
        EXPECT_EQ(label(w, "lStatus")->text().toStdString(), summary.toStdString());
        EXPECT_EQ(w.session().Worker->lastAction(), summary.toStdString());
    };
    ASSERT_EQ(label(w, "lStatus")->text(), available("2.29"));

    choose(rows[2], "REPAIR"); // and FUNK's 512 kB
    // 2348 + 512 = 2860 kB, and 2860 / 1024 gives 2.79 MB.
    expectSummary(available("2.79"));
    QTest::mouseClick(button(w, "bSkipAll"), Qt::LeftButton);
    ASSERT_FALSE(button(w, "bInstall")->isEnabled());
    expectSummary(QStringLiteral("Your installation is up-to-date."));
    choose(rows[3], "INSTALL"); // LATIN's 300 kB
    // Only LATIN's 300 kB is left, and 300 / 1024 gives 0.29 MB.
    expectSummary(available("0.29"));
    EXPECT_EQ(w.session().Status.lastStatus, available("2.29").toStdString()); // what Connect showed last
}

TEST_F(ConnectTest, FourteenRowsFillTwoColumns) {
    std::string catalog;
    // Catalog entries without a manifest, so no row has work.
    for (int i = 0; i < 14; ++i)
        catalog += "[P" + std::to_string(i) + "]\r\nName=Product " + std::to_string(i) + "\r\n";
    vendorFile("kd4_main/COM10/default", catalog);
    auto& w = start();
    connect(w);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(w.connectRun().rows()[i].Panel->pos(), QPoint(10, 168 + 30 * i)) << i;
    EXPECT_EQ(w.connectRun().rows()[12].Panel->pos(), QPoint(350, 198));
    EXPECT_EQ(w.connectRun().rows()[13].Panel->pos(), QPoint(350, 228));
    EXPECT_EQ(label(w, "lStatus")->text(), "Your installation is up-to-date.");
    EXPECT_FALSE(button(w, "bInstall")->isEnabled());
}

TEST_F(ConnectTest, ARefusedLoginShowsTheAnswerAndConnectStaysAvailable) {
    // Any login answer the program does not take as a login is shown as it came, and the catalog
    // is never asked for.
    for (const char* answer : {"ok[N=x][E=y]", "This key has expired."}) {
        SCOPED_TRACE(answer);
        vendorFile("kd4_main/COM1/default", answer);
        auto& w = start();
        connect(w);
        EXPECT_EQ(label(w, "lCustomer")->text(), answer);
        EXPECT_EQ(label(w, "lStatus")->text(), "");
        EXPECT_TRUE(button(w, "bConnect")->isEnabled());
        EXPECT_EQ(scriptRequests("10"), 0);
        // Closing the window lets the next case start a fresh one.
        window.reset();
    }
}

TEST_F(ConnectTest, ALoginThatFailsInTransportShowsTheError) {
    // Every script call fails with 503, so the login shows the transport error.
    server.on("/kd4_main.php", k4m::sim::answer::body("gone", 503));
    auto& w = start();
    connect(w);
    EXPECT_EQ(label(w, "lCustomer")->text(), "ERROR: HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(button(w, "bConnect")->isEnabled());
}

TEST_F(ConnectTest, NoMirrorAnsweringEndsTheProgram) {
    for (const char* mirror : {"dropbox", "googledrive", "mediafire"})
        vendorFile(std::string("mirrors/") + mirror + "/server_status.txt", "Maintenance");
    auto& w = start();
    // The prompt is modal and blocks the click, so its answer is armed before clicking, and the
    // click returns only once the prompt is closed.
    const auto prompt = clickOnNextModal("OK");
    QTest::mouseClick(button(w, "bConnect"), Qt::LeftButton);
    ASSERT_TRUE(prompt->seen);
    EXPECT_EQ(prompt->header, "ERROR");
    EXPECT_EQ(prompt->text, "The manager cannot connect to the download servers. Please disable any firewall other "
                            "than the Windows Defender firewall and try again.");
    EXPECT_TRUE(w.programEnded());
    // None of the three mirrors answered, so Connect stops before asking the server for its mode.
    EXPECT_TRUE(logHas("Server Map: 000"));
    EXPECT_EQ(scriptRequests("3"), 0);
}

TEST_F(ConnectTest, OneMirrorDownIsLoggedAndConnectGoesOn) {
    vendorFile("mirrors/mediafire/server_status.txt", "Down");
    vendorFile("mirrors/googledrive/server_status.txt", "Down");
    auto& w = start();
    connect(w);
    // Only the middle mirror answered, and LocationStatus holds the same three answers in the
    // digits' order.
    EXPECT_TRUE(logHas("Server Map: 010"));
    EXPECT_EQ(w.connectRun().outcome().LocationStatus, (std::array<bool, 3>{false, true, false}));
    EXPECT_NE(w.connectRun().rows()[0].Panel, nullptr);
}

TEST_F(ConnectTest, AFailingCatalogLeavesNoRows) {
    // With no catalog answer Connect still ends normally, showing the up-to-date text with no rows
    // and no work.
    fs::remove(content / "kd4_main/COM10/default");
    auto& w = start();
    connect(w);
    EXPECT_EQ(label(w, "lStatus")->text(), "Your installation is up-to-date.");
    for (const auto& row : w.connectRun().rows())
        EXPECT_EQ(row.Panel, nullptr);
    EXPECT_FALSE(button(w, "bInstall")->isEnabled());
}

TEST_F(ConnectTest, AnEmptyKeyAsksForItAndChangesNothingElse) {
    auto& w = start();
    lineEdit(w, "ekey")->clear();
    const auto prompt = clickOnNextModal("OK");
    QTest::mouseClick(button(w, "bConnect"), Qt::LeftButton);
    ASSERT_TRUE(prompt->seen);
    EXPECT_EQ(prompt->header, "Customer Key");
    EXPECT_EQ(prompt->text,
              "Please copy and paste your customer key from your delivery email into the customer key box");
    EXPECT_FALSE(label(w, "imgHome")->isVisible());
    // The key already saved stays, though the box was empty.
    EXPECT_EQ(read(savedProfile(), k4m::profile::CID), kKey);
    EXPECT_FALSE(w.connectRun().connecting());
    EXPECT_EQ(scriptRequests("1"), 0);
}

// While the error prompt is open, the status line shows the step the prompt names; once it is closed, the
// line shows the worker's last action again, which no Connect step touched.
TEST_F(ConnectTest, AnErrorWhileScanningNamesTheStep) {
    // The folder in place of M-KITS.dat makes saving KITS's manifest fail during the scan.
    makingAnOfflinePackageThatFailsAtKits();
    auto& w = start();
    QString statusUnderPrompt;
    const auto prompt = answerNextModal([&](QWidget* d) {
        QTest::qWait(450); // a few of the timer's ticks
        statusUnderPrompt = label(w, "lStatus")->text();
        clickButton(d, "OK");
    });
    connect(w);
    ASSERT_TRUE(prompt->seen);
    EXPECT_EQ(prompt->header, "CNC ERROR");
    EXPECT_TRUE(prompt->text.endsWith(" @ Scanning product KITS")) << prompt->text.toStdString();
    EXPECT_EQ(statusUnderPrompt, "Scanning product KITS");
    EXPECT_FALSE(w.connectRun().connecting());
    EXPECT_TRUE(button(w, "bConnect")->isEnabled());
    EXPECT_NE(w.connectRun().rows()[0].Panel, nullptr); // rows built before the error stay
    // Once the prompt is closed, the line falls back to the worker's last action, which is empty
    // here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label(w, "lStatus")->text().isEmpty(); }, 2000))
        << label(w, "lStatus")->text().toStdString();
    EXPECT_EQ(w.session().Worker->lastAction(), "");
}

TEST_F(ConnectTest, AConnectAfterAFailedOneOffersNoInstallationOfTheRowsItRemoved) {
    // The first attempt fails after building the KD4 row, whose update enables Start Installation.
    makingAnOfflinePackageThatFailsAtKits();
    auto& w = start();
    auto prompt = clickOnNextModal("OK");
    connect(w);
    ASSERT_EQ(prompt->header, "CNC ERROR");
    // Start Install is on even though Connect failed.
    ASSERT_TRUE(button(w, "bInstall")->isEnabled());

    // The second one is refused at the login: its slots were reset and the rows are gone, so nothing is
    // there to install.
    vendorFile("kd4_main/COM1/default", "Unknown customer key");
    connect(w);
    EXPECT_EQ(label(w, "lCustomer")->text(), "Unknown customer key");
    // A new Connect clears the rows and slots before logging in, so a refused login leaves nothing
    // to install.
    EXPECT_EQ(w.connectRun().rows()[0].Panel, nullptr);
    EXPECT_FALSE(button(w, "bInstall")->isEnabled());
    EXPECT_FALSE(glow(w, "shadowInstall")->isEnabled());
    EXPECT_EQ(w.connectRun().actualInstallSize(), 0);
}

TEST_F(ConnectTest, AProductIdOfAMegabyteLeavesAShortStatusLineAfterAnError) {
    // The scan fails on the product whose id is a megabyte long; its status text stays on screen.
    const std::string id(1024 * 1024, 'x');
    vendorFile("kd4_main/COM10/default", "[" + id + "]\r\nStatus=OK\r\nManifest=M-KITS\r\n");
    makingAnOfflinePackageThatFailsAtKits();
    auto& w = start();
    QString statusUnderPrompt;
    const auto prompt = answerNextModal([&](QWidget* d) {
        QTest::qWait(450); // the timer's ticks leave the status line to the prompt
        statusUnderPrompt = label(w, "lStatus")->text();
        clickButton(d, "OK");
    });
    connect(w);
    ASSERT_EQ(prompt->header, "CNC ERROR");
    // The shown text is cut to kMaxShownText, while lastStatus keeps the whole text.
    EXPECT_LE(statusUnderPrompt.size(), k4m::kMaxShownText);
    EXPECT_TRUE(statusUnderPrompt.startsWith("Scanning product xxx"));
    EXPECT_EQ(w.session().Status.lastStatus, "Scanning product " + id);
}

TEST_F(ConnectTest, MakingAnOfflinePackageSavesKeyCatalogAndManifests) {
    // FUNK=2 is KITS's current version, so its row is up to date.
    const fs::path offline = makingAnOfflinePackage("FUNK=2\r\n");
    auto& w = start();
    connect(w);
    // key.dat holds the key followed by CRLF.
    EXPECT_EQ(readFile(offline / "key.dat"), std::string(kKey) + "\r\n");
    EXPECT_NE(readFile(offline / "catalog.dat").find("[LATIN]"), std::string::npos);
    for (const char* mid : {"M-CORE", "M-KITS", "M-LATIN"})
        EXPECT_TRUE(fs::exists(offline / (std::string(mid) + ".dat"))) << mid;
    EXPECT_TRUE(label(w, "lOffline")->isVisible());
    EXPECT_FALSE(button(w, "bSkipAll")->isVisible());
    // While an offline package is being made, an up-to-date row offers nothing else and the
    // all-rows buttons are hidden.
    EXPECT_EQ(items(w.connectRun().rows()[2]), QStringList{"UP-TO-DATE"});
}

TEST_F(ConnectTest, OfflineModeAsksTheServerNothing) {
    // With no connection, the window starts in offline mode and reads the package from the
    // manager's Offline folder instead of the server.
    platform.connected = false;
    const fs::path offline = managerFolder / "Offline";
    writeFile(offline / "key.dat", std::string(kKey) + "\r\n");
    writeFile(offline / "catalog.dat", kCatalog);
    // Only KITS's manifest is in the package.
    writeFile(offline / "M-KITS.dat", readFile(content / "kd4_main/COM11/M-KITS"));
    auto& w = start();
    ASSERT_TRUE(w.session().OfflineMode);
    const size_t before = server.requests().size();
    connect(w);
    // Not one request reaches the server during Connect.
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_EQ(label(w, "lCustomer")->text(), "Offline installation mode active");
    EXPECT_TRUE(logHas("Server Mode: 1"));
    EXPECT_TRUE(w.session().HostList.empty());
    // Offline, the up-to-date row offers REPAIR but no RE-INSTALL, and Re-install All is hidden.
    EXPECT_EQ(items(w.connectRun().rows()[2]), (QStringList{"UP-TO-DATE", "REPAIR"}));
    EXPECT_EQ(items(w.connectRun().rows()[0]), (QStringList{"INSTALL", "SKIP"})); // its manifest is not in the package
    // A row without packages changes no slot and stays grey, whatever is chosen.
    choose(w.connectRun().rows()[0], "SKIP");
    EXPECT_EQ(colour(w.connectRun().rows()[0]), 0);
    EXPECT_TRUE(button(w, "bSkipAll")->isVisible());
    EXPECT_FALSE(button(w, "bReinstallAll")->isVisible());
}

// Return in the key box clicks Connect, and only while Connect may be clicked.
TEST_F(ConnectTest, ReturnInTheKeyBoxClicksConnectWhenItIsOn) {
    for (const bool connectOn : {true, false}) {
        SCOPED_TRACE(connectOn ? "Connect on" : "Connect off");
        auto& w = start();
        const int before = scriptRequests("1");
        button(w, "bConnect")->setEnabled(connectOn);
        lineEdit(w, "ekey")->setFocus();
        QTest::keyClick(lineEdit(w, "ekey"), Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.connectRun().connecting(); }, 20000));
        // Counted from before, because the requests of earlier cases stay in the server's list;
        // with Connect off, no row is built either.
        EXPECT_EQ(scriptRequests("1") - before, connectOn ? 1 : 0);
        EXPECT_EQ(w.connectRun().rows()[0].Panel != nullptr, connectOn);
        window.reset();
    }
}

TEST_F(ConnectTest, ASecondConnectWhileOneRunsDoesNothing) {
    // The login answer takes a while; meanwhile Connect is asked for again.
    // The handler may still run while the fixture goes: it holds its own copies.
    server.on("/kd4_main.php", [vendor = k4m::sim::contentFolder(content.string(), server.base())](
                                   const httplib::Request& request, httplib::Response& response) {
        // Only the login is slowed, by 600 ms, so the second click at 200 ms falls inside a
        // running Connect.
        if (request.get_param_value("COM") == "1") std::this_thread::sleep_for(std::chrono::milliseconds(600));
        vendor(request, response);
    });
    auto& w = start();
    bool again = false;
    QTimer::singleShot(200, &w, [&] {
        // Records that the run was still going when the second click came.
        again = w.connectRun().connecting();
        w.bConnectClick();
    });
    connect(w);
    EXPECT_TRUE(again);
    // The second click sent no second login.
    EXPECT_EQ(scriptRequests("1"), 1);
    EXPECT_NE(w.connectRun().rows()[0].Panel, nullptr);
}

TEST_F(ConnectTest, TheFirstConnectAsksForTheOptionsAndStopsWhenTheyAreCancelled) {
    // Unlike SetUp's profile, this one has no InstallAIOnly line, and Connect asks for the options
    // first.
    profile("CID=" + std::string(kKey), "FUNK=2\r\n");
    auto& w = start();
    const auto isOptions = [](QWidget* d) { return qobject_cast<k4m::TLocations*>(d) != nullptr; };
    auto cancelled = answerNextModalWhere(
        isOptions, [](QWidget* d) { QTest::mouseClick(static_cast<k4m::TLocations*>(d)->Button3, Qt::LeftButton); });
    connect(w);
    ASSERT_TRUE(cancelled->seen);
    EXPECT_EQ(scriptRequests("1"), 0);
    EXPECT_TRUE(label(w, "imgHome")->isVisible()); // Connect went no further than the dialog
    EXPECT_TRUE(button(w, "bConnect")->isEnabled());

    // Accepted, Connect goes on with the options just chosen: no 64-bit plug-in, so CORE is not offered.
    const std::string data = (root.path() / "K4 Data").string();
    auto accepted = answerNextModalWhere(isOptions, [&](QWidget* d) {
        auto& dialog = *static_cast<k4m::TLocations*>(d);
        dialog.eData->setText(QString::fromStdString(data));
        dialog.cbxVST64->setChecked(false);
        dialog.cbxVST32->setChecked(true);
        dialog.eVST32->setText(QString::fromStdString((root.path() / "vst32").string()));
        // Button2 accepts the options set above.
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    });
    // CORE now needs the 64-bit plug-in, which the accepted options leave off.
    vendorFile("kd4_main/COM11/M-CORE", "[General]\r\nVersion=4.1.0\r\n"
                                        "[CORE]\r\nVersion=7\r\nSize=1024\r\nVST64=1\r\nLocation=2|core\r\n"
                                        "[CORESOUNDS]\r\nVersion=3\r\nSize=2048\r\nLocation=2|sounds\r\n");
    connect(w);
    ASSERT_TRUE(accepted->seen);
    EXPECT_EQ(read(savedProfile(), k4m::profile::InstallAIOnlySaved), 0);
    EXPECT_NE(w.connectRun().rows()[0].Panel, nullptr);
    // CORE gets no slot, so the first slot is CORESOUNDS.
    EXPECT_EQ(w.session().Worker->Downloads[0].dName, "CORESOUNDS");
}

TEST_F(ConnectTest, ASlowServersManifestsComeSideBySideAndAClosePutsAnEndToThem) {
    auto& w = start();
    // Every answer comes 120 ms late.
    server.setLatency(std::chrono::milliseconds(120));
    connect(w);
    // Three manifests one after another would add 360 ms; side by side they take one round trip.
    EXPECT_EQ(items(w.connectRun().rows()[0]), (QStringList{"UPDATE", "SKIP"}));
    EXPECT_EQ(items(w.connectRun().rows()[3]), (QStringList{"INSTALL", "SKIP"}));
    // More than one connection shows the manifests were fetched in parallel.
    EXPECT_GT(server.connectionCount(), 1u);

    // Again, and the window is closed while the manifests are on their way (each takes seconds).
    window.reset();
    // The handler may still run while the fixture goes: it holds its own copies.
    server.on("/kd4_main.php", [vendor = k4m::sim::contentFolder(content.string(), server.base())](
                                   const httplib::Request& request, httplib::Response& response) {
        // Each manifest answer takes 4 s.
        if (request.get_param_value("COM") == "11") std::this_thread::sleep_for(std::chrono::seconds(4));
        vendor(request, response);
    });
    auto& again = start();
    QTimer timer;
    // Polls every 5 ms and closes the window as soon as the scan has begun.
    QObject::connect(&timer, &QTimer::timeout, &again, [&] {
        if (label(again, "lStatus")->text().startsWith("Scanning product")) again.close();
    });
    timer.start(5);
    const auto before = std::chrono::steady_clock::now();
    QTest::mouseClick(button(again, "bConnect"), Qt::LeftButton);
    // The click returns within 3 s although one manifest takes 4, so closing ends the waiting, and
    // the rows are gone.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(again.connectRun().rows()[0].Panel, nullptr);
}

TEST_F(ConnectTest, TheDemoVendorShowsEveryKindOfRow) {
    fs::remove_all(content);
    k4m::sim::makeDemoContent(content.string());
    // The demo profile is changed to turn AI-only off and set the 64-bit format to FormatInstall.
    k4m::sim::writeDemoProfile((installer() / "installer.ini").string());
    {
        k4m::IniFile ini((installer() / "installer.ini").string());
        ini.load();
        write(ini, k4m::profile::InstallAIOnly, false);
        write(ini, k4m::profile::InstallVST64, k4m::FormatInstall);
        ini.save();
    }
    auto& w = start();
    connect(w);
    const auto& rows = w.connectRun().rows();
    EXPECT_EQ(items(rows[0]), (QStringList{"UPDATE", "SKIP"}));
    EXPECT_EQ(items(rows[1]), (QStringList{"UP-TO-DATE", "REPAIR", "RE-INSTALL"}));
    EXPECT_EQ(items(rows[2]), (QStringList{"INSTALL", "SKIP"}));
    EXPECT_NE(rows[2].Panel->findChild<QLabel*>("lNew"), nullptr);
    EXPECT_EQ(rows[4].Panel, nullptr);
    EXPECT_EQ(rows[9].lSelect, nullptr);
    // The fourteenth row sits second in the second column, as in FourteenRowsFillTwoColumns.
    EXPECT_EQ(rows[13].Panel->pos(), QPoint(350, 228));
    EXPECT_TRUE(label(w, "lStatus")->text().startsWith("New files available ("));
    w.grab().save(QString::fromLatin1(K4M_SCREENSHOT_DIR "/demo_product_list.png"));
}

TEST_F(ConnectTest, EmbedConnectsByItselfWithTheStoredKey) {
    // With EMBED, Connect starts without a click, using the key in the profile. The wait ends once
    // the first row exists and the run is over.
    auto& w = start({"EMBED"});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.connectRun().rows()[0].Panel != nullptr && !w.connectRun().connecting(); }, 20000));
    EXPECT_EQ(label(w, "lCustomer")->text(), "Logged in as Ann Drummer (ann@example.com)");
    EXPECT_EQ(scriptRequests("1"), 1);
}

} // namespace
