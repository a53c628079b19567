// Connect: the key box, the handler with its error guard, and the window's side of the sequence (requests
// through the worker, status line, log, customer line, product rows).
#include "app/ui/tformd.h"

#include "catalog/connect_requests.h"
#include "catalog/connect_sequence.h"
#include "core/server_requests.h"
#include "core/settings_keys.h"
#include "core/text_util.h"
#include "core/ui/busy_cursor.h"
#include "core/ui/shown_text.h"
#include "platform/utf8_path.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>

namespace k4m {

// The window's side of the Connect sequence.
class TformD::ConnectHostImpl : public ConnectHost {
public:
    // While this object exists, a close during a wait also cancels its pending requests; the
    // destructor removes that callback so a later close never calls into a destroyed host.
    explicit ConnectHostImpl(TformD& window) : w(window), m_requests(*window.Worker, window.m_httpSettings) {
        w.m_cancelOtherWaits = [this] { m_requests.cancel(); };
    }
    ~ConnectHostImpl() override { w.m_cancelOtherWaits = nullptr; }
    // Copies are barred because the registered callback captures this object's address.
    ConnectHostImpl(const ConnectHostImpl&) = delete;
    ConnectHostImpl& operator=(const ConnectHostImpl&) = delete;

    std::string fetchText(const std::string& url) override {
        // Blocks in the window's wait loop until the worker answers; a close during the wait
        // throws CloseRequested out of this call.
        return w.waitForWorker([&](const auto& pump) { return m_requests.fetch(url, pump); });
    }
    void expect(const std::vector<std::string>& urls) override { m_requests.expect(urls); }
    void setStatus(const std::string& text) override { w.SetStatus(QString::fromStdString(text)); }
    void log(const std::string& line) override { w.writeLog(line); }
    void showCustomer(const std::string& text) override {
        setShownText(w.m_ui.lCustomer, QString::fromStdString(text));
    }
    void mirrorsUnreachable() override {
        w.ModalPrompt(PromptAcknowledge, QStringLiteral("ERROR"),
                      QStringLiteral("The manager cannot connect to the download servers. Please disable any firewall "
                                     "other than the Windows Defender firewall and try again."),
                      QStringLiteral("OK"), QString());
        // Acknowledging the prompt ends the program, since no download server is reachable.
        w.endProgram();
    }
    void buildRow(const RowSpec& row) override { w.buildRow(row); }
    // Rows have been built by now; the list buttons appear only after the whole scan.
    void scanCompleted() override { w.showListButtons(); }

private:
    TformD& w;
    ConnectRequests m_requests;
};

void TformD::ekeyChange() {
    const QString text = m_ui.ekey->text();
    const QString trimmed = QString::fromStdString(trim(text.toStdString()));
    if (trimmed != text) m_ui.ekey->setText(trimmed);
}

void TformD::bConnectClick() {
    emit connectStarted();
    // 1. The installation options are chosen before the first Connect.
    if (read(*Profile, profile::InstallAIOnlySaved) == -1) {
        bOptionsClick(false);
        if (!OptionsAccepted) return;
    }
    // 2.
    m_ui.imgHome->hide();
    m_ui.Label6->hide();
    setProperty("connected", true);
    style()->unpolish(this);
    style()->polish(this);
    // 3.
    if (Connecting) return;

    try {
        // 4.
        Worker->initSlots();
        showChosenWork(); // nothing, now that the slots are reset
        Shared.finishedBytes = 0;
        Worker->http().setFollowRedirects(true);
        // 5.
        const std::string key = trim(m_ui.ekey->text().toStdString());
        // Connecting is not yet set here, so returning past endConnect leaves nothing to undo.
        if (key.empty()) {
            ModalPrompt(PromptAcknowledge, QStringLiteral("Customer Key"),
                        QStringLiteral("Please copy and paste your customer key from your delivery email into the "
                                       "customer key box"),
                        QStringLiteral("OK"), QString());
            return;
        }
        // 6.-7.
        Connecting = true;
        m_connectCursor.emplace();
        // The rows of an earlier attempt that failed go: their slots were just reset.
        removeProductRows();
        EID = server::customerEid(key);
        write(*Profile, profile::CID, key); // the profile writes through to disk

        ConnectInput input;
        input.key = key;
        input.serverBase = Server.base;
        input.mirrorDropbox = Server.mirrorDropbox;
        input.mirrorGoogleDrive = Server.mirrorGoogleDrive;
        input.mirrorMediaFire = Server.mirrorMediaFire;
        input.offlineMode = OfflineMode;
        input.options = Choices;
        input.profile = Profile.get();
        input.globalSettings = &KMIni; // empty when the start-up checks fetched none
        input.packageFolderToWrite = pathFromUtf8(Folders.dataFolder) / "Offline";
        input.packageFolderToRead = pathFromUtf8(Folders.offlineFolder());
        input.serverMode = ServerMode;
        // Taken from the system locale, so the sequence formats numbers the way the user's system
        // does.
        input.decimalSeparator = QLocale::system().decimalPoint().toStdString();

        // The host lives only for the runConnect call, so close-time cancelling of its requests is
        // registered just for that span.
        ConnectHostImpl host(*this);
        const ConnectResult result = runConnect(input, Worker->Downloads, host);
        if (result.end == ConnectResult::End::ProgramEnds) return;
        // Only a completed run replaces the session's results; any other end keeps the values of
        // the previous Connect.
        if (result.end == ConnectResult::End::Completed) {
            UserName = result.userName;
            UserEmail = result.userEmail;
            AllProducts = result.allProducts;
            LocationStatus = {result.mirrors.mediaFire, result.mirrors.dropbox, result.mirrors.googleDrive};
            ServerMode = result.serverMode;
            HostList = result.hostList;
            InstallSize = result.installSize;
            Redistributable = result.redistributable;
            Worker->setLastAction(result.summary);
        }
    } catch (const CloseRequested&) {
        // The busy state is released before the window closes.
        endConnect();
        closeAfterCancelledWait();
        return;
    } catch (const std::exception& e) {
        // The text names the last status, for example "bad reply @ Loading products".
        ModalPrompt(PromptAcknowledge, QStringLiteral("CNC ERROR"),
                    QString::fromStdString(std::string(e.what()) + " @ " + Status.lastStatus), QStringLiteral("OK"),
                    QString());
    }
    endConnect();
}

void TformD::endConnect() {
    // Repeated calls do nothing, so every exit path can call this.
    if (!Connecting) return;
    Connecting = false;
    m_connectCursor.reset();
}

void TformD::showListButtons() {
    // While packaging, "OFFLINE MODE" stands where the all-rows buttons would.
    m_facts.allRowsButtons = !Choices.CreateOffline;
    // Offline there is no reinstall-all button; setPhase then applies both facts.
    m_facts.reinstallAll = !OfflineMode;
    setPhase(WindowPhase::ListShown);
    if (Choices.CreateOffline) m_ui.lOffline->show();
}

} // namespace k4m
