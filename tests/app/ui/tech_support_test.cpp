// The technical support dialog on the main window: the archive made on every opening, the mail link, the path
// for attaching by hand, and a mail button that works when no archive could be made.
#include "dialogs/ttechsupport.h"
#include "main_window_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <zip.h>

namespace fs = std::filesystem;
using namespace k4m::test;
using k4m::TTechSupport;

namespace {

// Each test gets a server.ini with a support address, an installation, and a recording opener at
// the front of PATH, so the mail button's link can be checked both as the platform layer records
// it and as the opener receives it.
class TechSupportTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        std::ofstream(managerFolder / "server.ini", std::ios::app) << "Support=help@vendor.example\r\n";
        installationPresent();
        // The desktop's opener is a stand-in that records what it was asked to open.
        platform.passShellOpens = true;
        // The script appends its first argument and a newline to `opened`, which is why the file's
        // contents must equal the recorded link plus "\n".
        writeFile(root.path() / "bin/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
        // Without the execute bits the shell cannot run the script, and no link would reach
        // `opened`.
        fs::permissions(root.path() / "bin/xdg-open", fs::perms(0755));
    }
    void TearDown() override { stopAllModalWatchers(); }

    fs::path opened = root.path() / "opened.txt";
    // The fixture's bin folder is put before the inherited PATH, so this xdg-open is found before
    // any system one.
    ScopedEnv path{"PATH", (root.path() / "bin").string() + ":" + std::getenv("PATH")};

    // Opens the dialog, lets `look` see it, then clicks Done.
    void openDialog(k4m::TformD& w, std::function<void(TTechSupport&)> look) {
        // The watcher is armed before the click because the dialog is modal: the click does not
        // return until Done closes it, and the predicate skips any other modal window.
        const auto seen = answerNextModalWhere([](QWidget* d) { return qobject_cast<TTechSupport*>(d) != nullptr; },
                                               [look](QWidget* d) {
                                                   auto& dialog = *static_cast<TTechSupport*>(d);
                                                   look(dialog);
                                                   QTest::mouseClick(dialog.Button2, Qt::LeftButton);
                                               });
        QTest::mouseClick(button(w, "btechSupport"), Qt::LeftButton);
        ASSERT_TRUE(seen->seen);
        EXPECT_EQ(seen->title, "Request Technical Support");
    }
    // Returns "<no archive>" when the zip cannot be opened and "<no log>" when it has no log.txt
    // entry; otherwise it returns the entry's bytes.
    static std::string logEntryOf(const std::string& archive) {
        int error = 0;
        zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
        if (z == nullptr) return "<no archive>";
        zip_stat_t st;
        std::string text = "<no log>";
        if (zip_stat(z, "log.txt", 0, &st) == 0) {
            // The string is sized to the entry first so that zip_fread can write the whole entry
            // into its buffer.
            text.assign(st.size, '\0');
            zip_file_t* f = zip_fopen(z, "log.txt", 0);
            zip_fread(f, text.data(), st.size);
            zip_fclose(f);
        }
        zip_close(z);
        return text;
    }
};

TEST_F(TechSupportTest, EachOpeningMakesTheArchiveAnewAndTheMailButtonOpensThePreparedMail) {
    auto& w = start();
    std::string first;
    openDialog(w, [&](TTechSupport& d) {
        EXPECT_EQ(d.size(), QSize(441, 245));
        EXPECT_EQ(d.LogZip, (installer() / "support.zip").string());
        EXPECT_EQ(d.Label2->text().toStdString(), "Alternatively, you can also attach this file manually:\r\n" +
                                                      (installer() / "support.zip").string());
        d.grab().save(QStringLiteral(K4M_SCREENSHOT_DIR "/tech_support_dialog.png"));
        // The log is read while the first dialog is still open, before the second opening rebuilds
        // the archive at the same path.
        first = logEntryOf(d.LogZip);
        QTest::mouseClick(d.Button1, Qt::LeftButton);
    });
    EXPECT_NE(first.find("Initialization complete\r\n"), std::string::npos);
    ASSERT_EQ(platform.opened.size(), 1u);
    // An rfind with position 0 succeeds only at index 0, so this is a prefix check.
    EXPECT_EQ(platform.opened[0].rfind("mailto:help@vendor.example?Subject=[TECH SUPPORT NEEDED]", 0), 0u);
    EXPECT_TRUE(platform.launched.empty());
    // The opener runs on its own, so the test polls until its output appears.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(opened) && fs::file_size(opened) > 0; }));
    EXPECT_EQ(readFile(opened), platform.opened[0] + "\n");

    // This line exists only after the first archive was made, so finding it in the second proves
    // the archive was remade; the size check alone would not.
    w.session().log.write("a line written after the first opening");
    openDialog(w, [&](TTechSupport& d) {
        const std::string second = logEntryOf(d.LogZip);
        EXPECT_GT(second.size(), first.size());
        EXPECT_NE(second.find("a line written after the first opening\r\n"), std::string::npos);
    });
}

TEST_F(TechSupportTest, WithoutAnArchiveTheMailButtonStillWorks) {
    // A folder with content stands at the archive's path, so no archive can be written there and
    // LogZip stays empty.
    fs::create_directories(installer() / "support.zip/in-the-way");
    auto& w = start();
    openDialog(w, [&](TTechSupport& d) {
        EXPECT_EQ(d.LogZip, "");
        QTest::mouseClick(d.Button1, Qt::LeftButton);
    });
    EXPECT_EQ(platform.opened.size(), 1u);
}

// No program takes the mail link: the user is told where to write and which file to attach, and the dialog
// stays open for the drag.
TEST_F(TechSupportTest, WhenNoMailProgramOpensTheLinkTheMessageNamesTheAddressAndTheArchive) {
    // The exit code of 3 makes the opener fail after it has still recorded the link.
    writeFile(root.path() / "bin/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\nexit 3\n");
    auto& w = start();
    std::shared_ptr<ModalSeen> message;
    bool stillOpen = false;
    openDialog(w, [&](TTechSupport& d) {
        // The predicate excludes the dialog itself, so the next modal window caught is the message
        // raised by the failed mail opening.
        message = answerNextModalWhere([&](QWidget* m) { return m != &d; }, [](QWidget* m) { clickButton(m, "OK"); });
        QTest::mouseClick(d.Button1, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return message->seen; }, 10000));
        // This is read before openDialog clicks Done, showing that the message did not close the
        // dialog.
        stillOpen = d.isVisible();
    });
    ASSERT_TRUE(message->seen);
    EXPECT_EQ(message->title, "Request Technical Support");
    EXPECT_NE(message->text.indexOf("help@vendor.example"), -1) << message->text.toStdString();
    EXPECT_NE(message->text.indexOf(QString::fromStdString((installer() / "support.zip").string())), -1)
        << message->text.toStdString();
    EXPECT_EQ(message->buttons, QStringList{"OK"});
    EXPECT_TRUE(stillOpen);
    // The opener really was asked, with the prepared mail.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(opened) && fs::file_size(opened) > 0; }));
    EXPECT_EQ(readFile(opened).rfind("mailto:help@vendor.example?Subject=[TECH SUPPORT NEEDED]", 0), 0u);
}

} // namespace
