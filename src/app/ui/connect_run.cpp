// Connect and the product rows: the sequence through the worker, the rows and their action lists, and the
// all-rows buttons.
#include "app/ui/connect_run.h"

#include "catalog/connect_requests.h"
#include "core/server_requests.h"
#include "core/settings_keys.h"
#include "core/text_util.h"
#include "core/ui/shown_text.h"
#include "dialogs/prompt_kind.h"
#include "platform/utf8_path.h"

#include <QComboBox>
#include <QLabel>
#include <QVariant>

namespace k4m {

// The window's side of the Connect sequence.
class ConnectRun::Host : public ConnectHost {
public:
    explicit Host(ConnectRun& run) : m_run(run), m_requests(*run.m_session.Worker, run.m_session.httpSettings) {
        m_run.m_session.wait.setCancelOtherWaits([this] { m_requests.cancel(); });
    }
    ~Host() override { m_run.m_session.wait.setCancelOtherWaits(nullptr); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    std::string fetchText(const std::string& url) override {
        return m_run.m_session.wait([&](const auto& pump) { return m_requests.fetch(url, pump); });
    }
    void expect(const std::vector<std::string>& urls) override { m_requests.expect(urls); }
    void setStatus(const std::string& text) override { m_run.m_window.setStatus(QString::fromStdString(text)); }
    void log(const std::string& line) override { m_run.m_session.writeLog(line); }
    void showCustomer(const std::string& text) override { m_run.m_window.showCustomer(QString::fromStdString(text)); }
    void mirrorsUnreachable() override {
        m_run.m_window.prompt(
            PromptAcknowledge, QStringLiteral("ERROR"),
            QStringLiteral("The manager cannot connect to the download servers. Please disable any firewall "
                           "other than the Windows Defender firewall and try again."),
            QStringLiteral("OK"), QString());
        m_run.m_window.endProgram();
    }
    void buildRow(const RowSpec& row) override { m_run.buildRow(row); }
    void scanCompleted() override { m_run.showListButtons(); }

private:
    ConnectRun& m_run;
    ConnectRequests m_requests;
};

void ConnectRun::run() {
    ManagerSession& s = m_session;
    // 2.
    m_window.showListArea();
    // 3.
    if (m_connecting) return;

    try {
        // 4.
        s.Worker->initSlots();
        showChosenWork(); // nothing, now that the slots are reset
        s.Shared.finishedBytes = 0;
        s.Worker->http().setFollowRedirects(true);
        // 5.
        const std::string key = trim(m_window.keyText().toStdString());
        if (key.empty()) {
            m_window.prompt(PromptAcknowledge, QStringLiteral("Customer Key"),
                            QStringLiteral("Please copy and paste your customer key from your delivery email into "
                                           "the customer key box"),
                            QStringLiteral("OK"), QString());
            return;
        }
        // 6.-7.
        m_connecting = true;
        m_cursor.emplace();
        // The rows of an earlier attempt that failed go: their slots were just reset.
        removeProductRows();
        m_outcome.EID = server::customerEid(key);
        write(*s.Profile, profile::CID, key); // the profile writes through to disk

        ConnectInput input;
        input.key = key;
        input.serverBase = s.Server.base;
        input.mirrorDropbox = s.Server.mirrorDropbox;
        input.mirrorGoogleDrive = s.Server.mirrorGoogleDrive;
        input.mirrorMediaFire = s.Server.mirrorMediaFire;
        input.offlineMode = s.OfflineMode;
        input.options = s.Choices;
        input.profile = s.Profile.get();
        input.globalSettings = &s.KMIni; // empty when the start-up checks fetched none
        input.packageFolderToWrite = pathFromUtf8(s.Folders.dataFolder) / "Offline";
        input.packageFolderToRead = pathFromUtf8(s.Folders.offlineFolder());
        input.serverMode = s.ServerMode;
        input.decimalSeparator = s.Shared.decimalSeparator;

        Host host(*this);
        const ConnectResult result = runConnect(input, s.Worker->Downloads, host);
        if (result.end == ConnectResult::End::ProgramEnds) return;
        if (result.end == ConnectResult::End::Completed) {
            m_outcome.UserName = result.userName;
            m_outcome.UserEmail = result.userEmail;
            m_outcome.AllProducts = result.allProducts;
            m_outcome.LocationStatus = {result.mirrors.mediaFire, result.mirrors.dropbox, result.mirrors.googleDrive};
            s.ServerMode = result.serverMode;
            s.HostList = result.hostList;
            m_outcome.InstallSize = result.installSize;
            m_outcome.Redistributable = result.redistributable;
            s.Worker->setLastAction(result.summary);
        }
    } catch (const CloseRequested&) {
        endConnect();
        m_window.closeAfterCancelledWait();
        return;
    } catch (const std::exception& e) {
        m_window.prompt(PromptAcknowledge, QStringLiteral("CNC ERROR"),
                        QString::fromStdString(std::string(e.what()) + " @ " + s.Status.lastStatus),
                        QStringLiteral("OK"), QString());
    }
    endConnect();
}

void ConnectRun::endConnect() {
    if (!m_connecting) return;
    m_connecting = false;
    m_cursor.reset();
}

void ConnectRun::showListButtons() {
    // While packaging, "OFFLINE MODE" stands where the all-rows buttons would.
    m_window.phaseFacts().allRowsButtons = !m_session.Choices.CreateOffline;
    m_window.phaseFacts().reinstallAll = !m_session.OfflineMode;
    m_window.setPhase(WindowPhase::ListShown);
    if (m_session.Choices.CreateOffline) m_window.showOfflineLabel(true);
}

void ConnectRun::buildRow(const RowSpec& spec) {
    if (spec.index < 0 || spec.index >= kMaxProductRows) return;
    TcvProduct& row = m_rows[static_cast<size_t>(spec.index)];
    row = buildProductRow(m_window.rowArea(), spec.product, spec.index, {spec.position.first, spec.position.second},
                          spec.actions);
    if (row.lSelect == nullptr) return;
    QComboBox* list = row.lSelect;
    QObject::connect(list, &QComboBox::currentIndexChanged, list, [this, list] { cbChange(list); });
    list->setCurrentIndex(0);
}

void ConnectRun::removeProductRows() {
    for (TcvProduct& row : m_rows) {
        delete row.Panel; // owns the row's other controls
        row = TcvProduct{};
    }
}

void ConnectRun::cbChange(QComboBox* sender) {
    const int index = sender->property("tag").toInt();
    if (index < 0 || index >= kMaxProductRows) return;
    TcvDLThread& worker = *m_session.Worker;
    // The slots belong to the worker while it runs a batch.
    if (const int command = worker.command(); command == CmdInstallBatch || command == CmdBatchFinished) return;
    const int colour = applyAction(sender->currentText().toStdString(), index, worker.Downloads);
    ColorRect(m_rows[static_cast<size_t>(index)].Panel, colour);
    showChosenWork();
    // The summary Connect gave goes stale with every change the user makes afterwards. While Connect builds
    // the rows, the line names the product being prepared and Connect writes the summary itself at the end.
    if (m_connecting) return;
    const std::string summary = chosenWorkSummary(worker.Downloads, m_session.Shared.decimalSeparator);
    // The timer shows the worker's last action when no run is on: both say the same.
    worker.setLastAction(summary);
    m_window.showStatus(QString::fromStdString(summary));
}

void ConnectRun::showChosenWork() {
    m_actualInstallSize = k4m::actualInstallSize(m_session.Worker->Downloads);
    m_window.phaseFacts().workChosen = anyWork(m_session.Worker->Downloads);
    m_window.applyPhase();
}

void ConnectRun::selectInAllRows(AllRowsButton button) {
    for (TcvProduct& row : m_rows) {
        if (row.Panel == nullptr || row.lSelect == nullptr) continue;
        std::vector<std::string> items;
        items.reserve(static_cast<size_t>(row.lSelect->count()));
        for (int i = 0; i < row.lSelect->count(); ++i)
            items.push_back(row.lSelect->itemText(i).toStdString());
        if (const auto choice = allRowsChoice(button, items))
            row.lSelect->setCurrentIndex(row.lSelect->findText(QString::fromStdString(*choice)));
    }
}

void ConnectRun::logOut() {
    m_window.hideProgress();
    m_session.Worker->returnToIdle();
    removeProductRows();
    // The all-rows buttons have no rows left to act on until the next Connect shows them again.
    m_window.phaseFacts().workChosen = false;
    m_window.setPhase(WindowPhase::Idle);
    m_window.clearStatus();
    m_window.showCustomer(QStringLiteral("Logged out"));
    m_session.Status.lastStatus.clear();
    endConnect();
    m_session.Worker->setLastAction("");
}

} // namespace k4m
