// The window's 200 ms timer: the start screen's texts, and during an installation the rows, the progress bar
// and the status line; at the end of a run it finishes the run.
#include "app/installation_driver.h"
#include "app/startup_rules.h"
#include "app/ui/tformd.h"
#include "core/settings_keys.h"
#include "core/ui/shown_text.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>

namespace k4m {

namespace {

// The step a tick is in, named in the status line when it fails.
struct StepLabel {
    const char* text = "Status Check";
    int slot = -1;
    std::string toString() const { return slot < 0 ? std::string(text) : text + std::to_string(slot); }
};

} // namespace

void TformD::Timer1Timer() {
    try {
        // 1.-4.
        m_ui.bInstall->setText(Choices.CreateOffline ? QStringLiteral("Start Packaging")
                                                     : QStringLiteral("Start Installation"));
        m_ui.bConnect->setText(OfflineMode ? QStringLiteral("Load Install") : QStringLiteral("Connect"));
        m_ui.Label6->setText(QString::fromStdString(hintText(OfflineMode, m_ui.ekey->text().isEmpty())));
        m_ui.ekey->setEchoMode(masksKey(static_cast<size_t>(m_ui.ekey->text().size())) ? QLineEdit::Password
                                                                                       : QLineEdit::Normal);
        if (m_ui.Label6->isVisible()) {
            // The hint blinks between black and red.
            const bool black = m_ui.Label6->property("hintColour").toString() != QStringLiteral("red");
            m_ui.Label6->setProperty("hintColour", black ? QStringLiteral("red") : QStringLiteral("black"));
            m_ui.Label6->setStyleSheet(black ? QStringLiteral("color: #FF0000;") : QStringLiteral("color: #000000;"));
        }
        // 5. A handler that waits for a request owns the status line meanwhile.
        if (!Worker || InTimer || m_waiting) return;
        InTimer = true;
    } catch (const std::exception&) {
        writeLog("Timer Error!");
        return;
    }

    StepLabel step;
    try {
        // 6. The worker is read all of it at one moment: once for the rows, once more after a run finished.
        WorkerReport worker = Worker->report();
        setShownText(m_ui.Label2, QString::fromStdString(worker.lastAction));
        // 7.
        const int command = worker.command;
        if (command == CmdInstallBatch || command == CmdBatchFinished) {
            step = {"Checking slot #", 0};
            refreshRows(step.slot);
            step = {"Status Check"};
            if (const auto position = progressPosition(Shared.finishedBytes, Shared.currentBytes, ActualInstallSize))
                m_ui.pbar->setValue(*position);
        }
        // 8. The batch may have finished while the rows were refreshed.
        if (Worker->command() == CmdBatchFinished) {
            step = {"Reset"};
            finishRun();
            worker = Worker->report();
        }
        // 9.
        step = {"State Check"};
        const bool runOn = command == CmdInstallBatch || command == CmdBatchFinished;
        const bool promptOpen = QApplication::activeModalWidget() != nullptr;
        if (const auto shown = tickStatusText(worker, Status.overrideText, runOn, promptOpen)) {
            const QString text = QString::fromStdString(*shown);
            // Assigned only when it changes: a relayout five times a second would make the line flicker.
            if (m_ui.lStatus->text() != boundedText(text)) setShownText(m_ui.lStatus, text);
        }
    } catch (const CloseRequested&) {
        InTimer = false;
        closeAfterCancelledWait();
        return;
    } catch (const std::exception& e) {
        setShownText(m_ui.lStatus, QString::fromStdString("ERROR @" + step.toString() + ": " + e.what()));
    }
    // 10.
    InTimer = false;
}

void TformD::refreshRows(int& rowInProgress) {
    for (int index = 0; index < kMaxProductRows; ++index) {
        rowInProgress = index;
        TcvProduct& row = Products[static_cast<size_t>(index)];
        if (row.Panel == nullptr || row.lSelect == nullptr) continue;
        row.lSelect->hide();
        row.lInfo->show();
        const RowStates states = rowStatesOf(Worker->Downloads, index);
        if (const auto label = rowLabel(states, Choices.CreateOffline)) {
            if (row.lInfo->text() != QString::fromStdString(*label)) {
                row.lInfo->setText(QString::fromStdString(*label));
                row.lInfo->adjustSize(); // the label was sized for its first text, "..."
            }
        }
        // Running colour, then green when done: the second colouring replaces the first.
        ColorRect(row.Panel, rowLooksDone(row.lInfo->text().toStdString()) ? ColourGreen : ColourPaleRed);
    }
}

} // namespace k4m
