// The troubleshooting options on the main window: the dialog shows the window's values, OK writes them into
// the plug-in's settings file (never creating it) and keeps them, Cancel changes nothing.
#include "dialogs/tkdoptions.h"
#include "main_window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

namespace fs = std::filesystem;
using namespace k4m::test;
using k4m::TKDOptions;

namespace {

// Each test drives the dialog through its own button and compares kandoro4.ini byte for byte,
// including line order and CRLF endings.
class TroubleshootingTest : public MainWindowTest {
protected:
    // Opens the dialog from its button and hands it to `answer` once shown.
    void openDialog(k4m::TformD& w, std::function<void(TKDOptions&)> answer) {
        const auto seen = answerNextModalWhere([](QWidget* d) { return qobject_cast<TKDOptions*>(d) != nullptr; },
                                               [answer](QWidget* d) { answer(*static_cast<TKDOptions*>(d)); });
        QTest::mouseClick(button(w, "bKDOptions"), Qt::LeftButton);
        ASSERT_TRUE(seen->seen);
        EXPECT_EQ(seen->title, "Troubleshooting Options");
    }
    static void click(QWidget* widget) {
        // The click lands 5 pixels from the left edge at half the height, where a check box's
        // indicator sits, rather than at the widget's centre.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, widget->height() / 2));
    }
    std::string settings() const { return readFile(product() / "kandoro4.ini"); }
    void TearDown() override { stopAllModalWatchers(); }
};

TEST_F(TroubleshootingTest, OkWritesEachOptionAndReopeningShowsTheLastChoice) {
    // GUIScale is a key the dialog does not own; both later results keep it first and unchanged.
    writeFile(product() / "kandoro4.ini", "[General]\r\nGUIScale=7\r\nGFX_D2D=0\r\nDPIXOverride=120\r\nUseDPIX=0\r\n");
    auto& w = start();
    EXPECT_FALSE(w.session().Plugin.GFX_D2D);
    openDialog(w, [&](TKDOptions& d) {
        EXPECT_EQ(d.size(), QSize(624, 321));
        // The box is unchecked because the file has GFX_D2D=0.
        EXPECT_FALSE(d.cbxUIDX->isChecked()); // from the file
        EXPECT_EQ(d.sbDPI->value(), 120);
        EXPECT_TRUE(d.cbxPM->isChecked());
        EXPECT_EQ(d.cbxMenu->currentText(), "Automatic");
        d.grab().save(QStringLiteral(K4M_SCREENSHOT_DIR "/troubleshooting_dialog.png"));
        click(d.cbxUIDX); // 2D acceleration on again
        click(d.cbxDSD);
        click(d.cbxPM);         // priority off
        // The file's DPIXOverride and UseDPIX are dropped on OK (see the result below), while the
        // session still keeps 144.
        d.sbDPI->setValue(144); // without "Override DPI" the file gets no DPI keys
        // Menu index i is written as ForceMenuMode=i-1: index 2 gives 1 ("Standard"), and index 0
        // gives -1 ("Automatic").
        d.cbxMenu->setCurrentIndex(2);
        click(d.Button2);
    });
    // GFX_D2D disappears from the file when 2D acceleration is turned back on; only the off state
    // is written, as 0 in the second result.
    EXPECT_EQ(settings(), "[General]\r\nGUIScale=7\r\nGFX_DXS=1\r\nAPSMode=0\r\nPriorityMode=0\r\n"
                          "ForceMenuMode=1\r\n");
    EXPECT_TRUE(w.session().Plugin.GFX_D2D);
    EXPECT_EQ(w.session().Plugin.PriorityMode, 0);
    EXPECT_EQ(w.session().Plugin.DPIXOverride, 144);
    EXPECT_EQ(w.session().Plugin.ForceMenuMode, 1);

    openDialog(w, [&](TKDOptions& d) {
        EXPECT_EQ(d.cbxMenu->currentText(), "Standard");
        EXPECT_TRUE(d.cbxDSD->isChecked());
        EXPECT_EQ(d.sbDPI->value(), 144);
        click(d.cbxUIDX); // off: written as 0
        click(d.cbxDPIX);
        d.cbxMenu->setCurrentIndex(0);
        click(d.Button2);
    });
    // Keys that were absent are appended after the existing ones in the order shown, with
    // GFX_D2D=0 last.
    EXPECT_EQ(settings(), "[General]\r\nGUIScale=7\r\nGFX_DXS=1\r\nAPSMode=0\r\nPriorityMode=0\r\n"
                          "ForceMenuMode=-1\r\nDPIXOverride=144\r\nUseDPIX=1\r\nGFX_D2D=0\r\n");
}

TEST_F(TroubleshootingTest, CancelChangesNothing) {
    writeFile(product() / "kandoro4.ini", "[General]\r\nGUIScale=7\r\n");
    auto& w = start();
    openDialog(w, [&](TKDOptions& d) {
        click(d.cbxAPS);
        click(d.cbxSOT);
        click(d.Button3);
    });
    EXPECT_EQ(settings(), "[General]\r\nGUIScale=7\r\n");
    // Cancel leaves the in-memory values as well as the file unchanged.
    EXPECT_FALSE(w.session().Plugin.APSMode);
    EXPECT_FALSE(w.session().Plugin.SOT);
}

TEST_F(TroubleshootingTest, WithoutASettingsFileOkOnlyKeepsTheValues) {
    // This is armed before start() so that a notice raised during startup is answered instead of
    // blocking.
    const auto notice = acceptNotice();
    auto& w = start();
    openDialog(w, [&](TKDOptions& d) {
        click(d.cbxAPS);
        click(d.Button2);
    });
    // OK updates only the session; it never creates the settings file.
    EXPECT_FALSE(fs::exists(product() / "kandoro4.ini"));
    EXPECT_TRUE(w.session().Plugin.APSMode);
}

} // namespace
