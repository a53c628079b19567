#pragma once

#include "app/ui/connect_run.h"
#include "app/ui/installation_run.h"
#include "app/ui/manager_session.h"
#include "app/ui/options_run.h"
#include "app/ui/startup_run.h"
#include "app/ui/uninstall_run.h"
#include "app/ui/window_port.h"
#include "app/window_phase.h"
#include "platform/platform.h"

#include <QWidget>
#include <string>
#include <vector>

class QComboBox;
class QGraphicsDropShadowEffect;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace k4m {

// The main window: a thin view. It holds the controls (private; each carries its design name as its object
// name, which is how the tests and the checks from outside find it) and the handlers with their design names,
// which hand the work to the run controllers: start-up and self-update, Connect and the product rows, the
// installation run, and the options. The controllers reach the window through its WindowPort; one phase and
// its table decide which header buttons are on.
class TformD : public QWidget, private WindowPort {
    Q_OBJECT
public:
    // Runs the creation handler. `arguments` are the command-line arguments without the program name.
    TformD(Platform& platform, std::vector<std::string> arguments, QWidget* parent = nullptr);
    ~TformD() override;

    // The creation handler ended the program (a prompt was answered); the window is not to be shown.
    bool startupAborted() const { return m_programEnded; }
    // Start-up or a handler asked the program to end.
    bool programEnded() const override { return m_programEnded; }

    int ModalPrompt(int id, const QString& title, const QString& prompt, const QString& b1, const QString& b2);
    // The status line setter of Connect: sets lStatus and remembers the text as LastStatus.
    void SetStatus(const QString& text);

    // Handlers.
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void Timer1Timer();
    void bConnectClick();
    void bInstallClick();
    void bCancelClick();
    void bUninstallClick();
    void bOptionsClick(bool fromButton);
    void bKDOptionsClick();
    void btechSupportClick();
    void ekeyChange();
    void cbChange(QComboBox* sender);
    void bReinstallAllClick();
    void bRepairAllClick();
    void bSkipAllClick();
    void Label7Click();
    void Label8Click();
    void Label9Click();

    // What the window's runs share, and the controllers, for the tests that drive the whole window.
    ManagerSession& session() { return m_session; }
    const ManagerSession& session() const { return m_session; }
    ConnectRun& connectRun() { return m_connect; }
    InstallationRun& installationRun() { return m_installation; }
    OptionsRun& optionsRun() { return m_options; }

signals:
    // Connect has started (by a click or by EMBED).
    void connectStarted();
    // Start-up or a handler decided that the program ends now.
    void programEnding();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void centreOnScreen();
    void applyLook();

    // The window as the controllers see it.
    QWidget* dialogOwner() override { return this; }
    int prompt(int kind, const QString& title, const QString& text, const QString& first,
               const QString& second) override;
    void endProgram() override;
    bool closed() const override { return m_closed; }
    void closeAfterCancelledWait() override;
    void closeWindow() override { close(); }
    void setPhase(WindowPhase phase) override;
    PhaseFacts& phaseFacts() override { return m_facts; }
    void applyPhase() override;
    bool installOffered() const override;
    void setStatus(const QString& text) override { SetStatus(text); }
    void showStatus(const QString& text) override;
    QString shownStatus() const override;
    void clearStatus() override;
    void showLastAction(const QString& text) override;
    void showCustomer(const QString& text) override;
    void startProgress() override;
    void setProgress(int position) override;
    void hideProgress() override;
    QString keyText() const override;
    void setKeyText(const QString& text) override;
    void disableKey() override;
    void markStarted() override;
    void showListArea() override;
    void showOfflineLabel(bool shown) override;
    void showHomePicture(const QString& file) override;
    void showFooter(const QString& text) override;
    void showPromotion(const QString& text) override;
    QWidget* rowArea() override { return this; }

    struct Controls {
        QWidget* Rectangle1 = nullptr;
        QLabel* Label1 = nullptr;
        QLabel* Label5 = nullptr;
        QLabel* Label7 = nullptr;
        QLabel* Label8 = nullptr;
        QPushButton* bConnect = nullptr;
        QPushButton* bInstall = nullptr;
        QPushButton* bCancel = nullptr;
        QPushButton* bUninstall = nullptr;
        QPushButton* bOptions = nullptr;
        QPushButton* btechSupport = nullptr;
        QPushButton* bKDOptions = nullptr;
        QLabel* Label4 = nullptr;
        QLineEdit* ekey = nullptr;
        QLabel* lOffline = nullptr;
        QPushButton* bRepairAll = nullptr;
        QPushButton* bReinstallAll = nullptr;
        QPushButton* bSkipAll = nullptr;
        QLabel* lCustomer = nullptr;
        QLabel* lStatus = nullptr;
        QLabel* Label6 = nullptr;
        QLabel* Label2 = nullptr; // hidden: the worker's last action
        QProgressBar* pbar = nullptr;
        QLabel* imgHome = nullptr;
        QLabel* Label9 = nullptr;
        QWidget* Rectangle2 = nullptr;
        QLabel* Label3 = nullptr;
        QTimer* Timer1 = nullptr;
        QGraphicsDropShadowEffect* shadowConnect = nullptr;
        QGraphicsDropShadowEffect* shadowInstall = nullptr;
    };
    Controls m_ui;
    ManagerSession m_session;
    StartupRun m_startup;
    ConnectRun m_connect;
    InstallationRun m_installation;
    OptionsRun m_options;
    UninstallRun m_uninstall;
    bool m_shown = false;
    bool m_programEnded = false;
    bool m_closed = false;
    WindowPhase m_phase = WindowPhase::Idle;
    PhaseFacts m_facts;
};

} // namespace k4m
