// The main window: its construction, the handlers that hand the work to the run controllers, and the window
// as the controllers see it.
#include "app/ui/tformd.h"

#include "app/entry_decision.h"
#include "app/startup_rules.h"
#include "core/ignored_failure.h"
#include "core/settings_keys.h"
#include "core/text_util.h"
#include "core/ui/shown_text.h"
#include "dialogs/prompt_kind.h"
#include "dialogs/tmodalform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace k4m {

// The members are built in the order the class declares them, which puts m_session before every
// controller and m_connect and m_installation before the controllers that take them; the options
// controller gets the Connect and Install handlers as callbacks so it can start either run through
// the window.
TformD::TformD(Platform& platform, std::vector<std::string> arguments, QWidget* parent)
    : QWidget(parent), m_session(platform, std::move(arguments)), m_startup(m_session, *this),
      m_connect(m_session, *this), m_installation(m_session, *this, m_connect),
      m_options(
          m_session, *this, m_connect, m_installation, [this] { bConnectClick(); }, [this] { bInstallClick(); }),
      m_uninstall(m_session, *this) {
    // Start-up reaches the controls through the window port, so they must exist before the
    // creation handler runs; until createControls every pointer in m_ui is null.
    createControls();
    centreOnScreen();
    FormCreate();
}

TformD::~TformD() = default;

int TformD::ModalPrompt(int id, const QString& title, const QString& prompt, const QString& b1, const QString& b2) {
    // The qualified name picks the free function; unqualified, the call would resolve to this
    // member and recurse.
    return k4m::ModalPrompt(this, id, title, prompt, b1, b2);
}

void TformD::SetStatus(const QString& text) {
    // A server's name in the text may be megabytes long; laid out whole, it would slow every repaint.
    setShownText(m_ui.lStatus, text);
    // Unlike showStatus, this also records the text, which the Connect error prompt appends after
    // " @ ".
    m_session.Status.lastStatus = text.toStdString();
}

// The handlers.

void TformD::FormCreate() {
    // Start-up may call endProgram here, which sets m_programEnded so that startupAborted tells
    // the owner not to show the window.
    m_startup.create();
}

void TformD::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The server checks and the embedded Connect run once per window, not again each time the
    // window is shown after being hidden or minimised.
    if (m_shown) return;
    m_shown = true;
    // Let the window appear before the handler talks to the server.
    QTimer::singleShot(0, this, &TformD::FormShow);
}

// A close during a server request arrives as CloseRequested; the window then closes as that close
// asked.
void TformD::FormShow() {
    try {
        // An error ends the server checks; the window is made ready all the same.
        ignoringFailure("the start-up server checks", [&] { m_startup.serverChecks(); });
    } catch (const CloseRequested&) {
        closeAfterCancelledWait();
        return;
    }
    // After an update was started or declined, the timer stays off and no Connect starts.
    if (m_programEnded) return;
    m_ui.Timer1->start();
    // The hint for an empty key is the online one here, since the timer's first tick has not yet
    // run.
    if (m_ui.ekey->text().isEmpty()) m_ui.Label6->setText(QString::fromStdString(hintText(false, true)));
    // An embedded start connects at once, as a click would, including the options dialog on a
    // first Connect.
    if (startedEmbedded(m_session.arguments)) bConnectClick();
}

void TformD::Timer1Timer() {
    // A failure in the label refresh logs it and, through the return, skips this tick's
    // installation step too.
    try {
        // 1.-4.
        m_ui.bInstall->setText(m_session.Choices.CreateOffline ? QStringLiteral("Start Packaging")
                                                               : QStringLiteral("Start Installation"));
        m_ui.bConnect->setText(m_session.OfflineMode ? QStringLiteral("Load Install") : QStringLiteral("Connect"));
        m_ui.Label6->setText(QString::fromStdString(hintText(m_session.OfflineMode, m_ui.ekey->text().isEmpty())));
        // Whether the key is masked depends only on its length, checked again on every tick.
        m_ui.ekey->setEchoMode(masksKey(static_cast<size_t>(m_ui.ekey->text().size())) ? QLineEdit::Password
                                                                                       : QLineEdit::Normal);
        if (m_ui.Label6->isVisible()) {
            // The hint blinks between black and red.
            const bool black = m_ui.Label6->property("hintColour").toString() != QStringLiteral("red");
            m_ui.Label6->setProperty("hintColour", black ? QStringLiteral("red") : QStringLiteral("black"));
            m_ui.Label6->setStyleSheet(black ? QStringLiteral("color: #FF0000;") : QStringLiteral("color: #000000;"));
        }
    } catch (const std::exception&) {
        m_session.writeLog("Timer Error!");
        return;
    }
    // 5.-10.
    m_installation.tick();
}

void TformD::bConnectClick() {
    // The signal goes out even when the options dialog below is then cancelled and no Connect
    // runs.
    emit connectStarted();
    // 1. The installation options are chosen before the first Connect.
    if (read(*m_session.Profile, profile::InstallAIOnlySaved) == -1) {
        bOptionsClick(false);
        if (!m_options.accepted()) return;
    }
    m_connect.run();
}

void TformD::bInstallClick() {
    m_installation.start();
}

void TformD::bCancelClick() {
    m_installation.cancel();
}

void TformD::bUninstallClick() {
    m_uninstall.run();
}

void TformD::bOptionsClick(bool fromButton) {
    m_options.open(fromButton);
}

void TformD::bKDOptionsClick() {
    m_options.openTroubleshooting();
}

void TformD::btechSupportClick() {
    m_options.openSupport();
}

void TformD::ekeyChange() {
    const QString text = m_ui.ekey->text();
    const QString trimmed = QString::fromStdString(trim(text.toStdString()));
    // The text is set only when trimming changed it, so a second call with the trimmed text
    // changes nothing.
    if (trimmed != text) m_ui.ekey->setText(trimmed);
}

void TformD::cbChange(QComboBox* sender) {
    m_connect.cbChange(sender);
}

void TformD::bReinstallAllClick() {
    m_connect.selectInAllRows(AllRowsButton::ReinstallAll);
}

void TformD::bRepairAllClick() {
    m_connect.selectInAllRows(AllRowsButton::RepairAll);
}

void TformD::bSkipAllClick() {
    m_connect.selectInAllRows(AllRowsButton::SkipAll);
}

// Closing.

void TformD::closeEvent(QCloseEvent* event) {
    // A close while the window waits for a request cancels the request; the waiting run then ends and closes the
    // window as a close at that moment would have.
    if (m_session.wait.waiting()) {
        // Ignoring the event keeps the window open; the waiting run later closes it through
        // closeAfterCancelledWait.
        m_session.wait.askToClose();
        event->ignore();
        return;
    }
    // After endProgram m_closed is already set, so neither the question nor FormClose runs a
    // second time.
    if (!m_closed && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    // A closed window finishes no run and shows no prompt any more.
    m_ui.Timer1->stop();
    event->accept();
}

bool TformD::FormCloseQuery() {
    bool canClose = true;
    // Once the uninstaller ran, the close is allowed without asking or touching the worker.
    if (m_session.UninstallerRan) return canClose;
    TcvDLThread* worker = m_session.Worker.get();
    if (worker != nullptr && worker->command() == CmdInstallBatch) {
        // A prompt that cannot be shown leaves the close allowed.
        ignoringFailure("asking before closing during an installation", [&] {
            canClose =
                ModalPrompt(PromptConfirmation, QStringLiteral("Cancel Installation"),
                            QStringLiteral("Installations are still in progress. Are you sure you want to exit?"),
                            QStringLiteral("YES"), QStringLiteral("NO")) == AnswerFirstButton;
        });
    }
    // Any allowed close asks the worker to cancel, whatever its command.
    if (canClose && worker != nullptr) worker->requestCancel();
    return canClose;
}

void TformD::FormClose() {
    ManagerSession& s = m_session;
    // The global settings are released on every close, before the uninstaller check.
    ignoringFailure("releasing the global settings", [&] { s.KMIni = IniFile(); });
    if (!s.UninstallerRan) {
        ignoringFailure("stopping the download worker", [&] {
            // The flag is set before the wake so that a sleeping worker sees it when it wakes.
            s.Shared.stopFlag = true;
            if (s.Worker) s.Worker->wake();
        });
        s.log.close();
        // A profile that could not be read at start is never written (the profile object refuses).
        ignoringFailure("saving the manager profile", [&] {
            // An empty profile path means there is no file to save to.
            if (s.Profile && !s.Profile->path().empty()) s.Profile->save();
        });
    }
    s.HostList.clear();
}

// The window as the controllers see it.

int TformD::prompt(int kind, const QString& title, const QString& text, const QString& first, const QString& second) {
    return ModalPrompt(kind, title, text, first, second);
}

void TformD::endProgram() {
    m_programEnded = true;
    // Setting m_closed makes a later closeEvent skip the question and FormClose; the window is
    // only hidden, and the owner learns of the end through programEnding.
    m_closed = true;
    FormClose();
    hide();
    emit programEnding();
}

void TformD::closeAfterCancelledWait() {
    // The recorded close is taken first, so closeEvent no longer sees a waiting request and goes
    // its usual way.
    m_session.wait.closeTaken();
    close();
}

void TformD::setPhase(WindowPhase phase) {
    m_phase = phase;
    applyPhase();
}

void TformD::applyPhase() {
    // Controllers change m_facts through phaseFacts and then call this; the glow shadows follow
    // their buttons' state.
    const HeaderButtons on = headerButtonsFor(m_phase, m_facts);
    m_ui.bConnect->setEnabled(on.connect);
    m_ui.shadowConnect->setEnabled(on.connectGlow);
    m_ui.bInstall->setEnabled(on.install);
    m_ui.shadowInstall->setEnabled(on.installGlow);
    m_ui.bCancel->setEnabled(on.cancel);
    m_ui.bUninstall->setEnabled(on.uninstall);
    m_ui.bOptions->setEnabled(on.options);
    m_ui.bSkipAll->setVisible(on.skipAll);
    m_ui.bRepairAll->setVisible(on.repairAll);
    m_ui.bReinstallAll->setVisible(on.reinstallAll);
}

bool TformD::installOffered() const {
    // This reflects the last phase applied, not the session's state.
    return m_ui.bInstall->isEnabled();
}

void TformD::showStatus(const QString& text) {
    // Shown only; SetStatus is the setter that also records the text.
    setShownText(m_ui.lStatus, text);
}

QString TformD::shownStatus() const {
    return m_ui.lStatus->text();
}

void TformD::clearStatus() {
    m_ui.lStatus->clear();
}

void TformD::showLastAction(const QString& text) {
    setShownText(m_ui.Label2, text);
}

void TformD::showCustomer(const QString& text) {
    setShownText(m_ui.lCustomer, text);
}

void TformD::startProgress() {
    m_ui.pbar->setValue(0);
    m_ui.pbar->show();
    // Raised so the bar is drawn above the controls it overlaps.
    m_ui.pbar->raise();
}

void TformD::setProgress(int position) {
    m_ui.pbar->setValue(position);
}

void TformD::hideProgress() {
    m_ui.pbar->hide();
}

QString TformD::keyText() const {
    return m_ui.ekey->text();
}

void TformD::setKeyText(const QString& text) {
    m_ui.ekey->setText(text);
}

void TformD::disableKey() {
    m_ui.ekey->setEnabled(false);
}

void TformD::markStarted() {
    setProperty("started", true);
    // A stylesheet rule that selects on a dynamic property is only applied again after the widget
    // is unpolished and polished.
    style()->unpolish(this);
    style()->polish(this);
}

void TformD::showListArea() {
    m_ui.imgHome->hide();
    m_ui.Label6->hide();
    setProperty("connected", true);
    style()->unpolish(this);
    style()->polish(this);
}

void TformD::showOfflineLabel(bool shown) {
    m_ui.lOffline->setVisible(shown);
}

void TformD::showHomePicture(const QString& file) {
    QPixmap picture;
    // A file that is no picture leaves the one shown.
    if (picture.load(file)) m_ui.imgHome->setPixmap(picture);
}

void TformD::showFooter(const QString& text) {
    setShownText(m_ui.Label3, text);
}

void TformD::showPromotion(const QString& text) {
    setShownText(m_ui.Label9, text);
    // An empty promotion hides the label instead of leaving a blank one.
    m_ui.Label9->setVisible(!text.isEmpty());
}

void TformD::centreOnScreen() {
    // The screen may be null, leaving the position unchanged; for example, an available area of
    // 1920x1040 at the origin has centre (959,519), and an 800x600 window has centre (399,299), so
    // the window moves to (560,220).
    if (const QScreen* shown = screen()) move(shown->availableGeometry().center() - rect().center());
}

} // namespace k4m
