/*
 * The support-request dialog: showing it writes the archive path into a selectable label and
 * builds the log archive through the supplied callback, keeping the returned path in LogZip.
 * Button1 opens the prepared mail link through the platform and falls back to a message naming the
 * address and the archive. A press on the framed panel reaches the event filter installed in the
 * constructor, which starts a drag carrying LogZip as a file URL. A drag before FormShow, or after
 * a failed build, therefore carries no file.
 */
#include "dialogs/ttechsupport.h"

#include "dialogs/dialog_controls.h"

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

namespace k4m {

namespace {

constexpr const char* kStyle = R"(
#TechSupport { background: #708090; }
#RoundRect1 { background: #FFF8DC; border: 1px solid #8C8C8C; border-radius: 8px; }
#Label1 { font-family: Tahoma; font-size: 12px; color: #202020; background: transparent; }
#Label2 { font-family: Tahoma; font-size: 11px; color: #FFF8DC; background: transparent; }
#Rectangle2 { border-top: 1px solid #5A6672;
              background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E2E2E2, stop:1 #B5B5B5); }
)";

} // namespace

// Only stores the callback and texts; the archive is not built until FormShow runs.
TTechSupport::TTechSupport(Platform& platform, std::function<std::string()> buildZip, std::string archivePath,
                           std::string supportAddress, std::string mailLink, QWidget* owner)
    : SettingsDialog(owner), m_platform(platform), m_buildZip(std::move(buildZip)),
      m_archivePath(std::move(archivePath)), m_supportAddress(std::move(supportAddress)),
      m_mailLink(std::move(mailLink)) {
    using namespace controls;
    setObjectName(QStringLiteral("TechSupport"));
    setWindowTitle(QStringLiteral("Request Technical Support"));
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QString::fromLatin1(kStyle));

    Button1 = button(this, "Button1", QStringLiteral("Create Email For Corvane Technical Support"), {56, 16, 329, 41});
    RoundRect1 = panel(this, "RoundRect1", {16, 64, 409, 73});
    RoundRect1->setCursor(Qt::DragCopyCursor);
    // Without this filter a press on the panel would never reach eventFilter, and no drag would
    // start.
    RoundRect1->installEventFilter(this);
    Label1 = label(RoundRect1, "Label1",
                   QStringLiteral("Drag from here to the e-mail to attach the log files. No personal information is "
                                  "being transmitted."),
                   {8, 0, 393, 73}, true);
    Label1->setAlignment(Qt::AlignCenter);
    // Presses on the text start the drag as well.
    Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays empty until FormShow fills it with the path. It is selectable so the path can be
    // copied.
    Label2 = label(this, "Label2", QString(), {20, 152, 401, 46}, true);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Rectangle2 = panel(this, "Rectangle2", {0, kHeight - 40, kWidth, 40});
    // x = 441 - 96 = 345, so the 80-pixel button ends 16 pixels from the right edge.
    Button2 = button(Rectangle2, "Button2", QStringLiteral("Done"), {kWidth - 96, 8, 80, 24});

    connect(Button1, &QPushButton::clicked, this, &TTechSupport::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
}

void TTechSupport::FormShow() {
    // 1. Where the archive really lies on this computer, not where it lies on a typical one.
    Label2->setText(QStringLiteral("Alternatively, you can also attach this file manually:\r\n") +
                    QString::fromStdString(m_archivePath));
    // 2.
    try {
        // An empty callback leaves LogZip empty just as a failed build does. The drag uses this
        // returned path, while Label2 shows m_archivePath. Only std::exception is caught here.
        LogZip = m_buildZip ? m_buildZip() : std::string();
    } catch (const std::exception&) {
        LogZip.clear();
    }
}

void TTechSupport::Button1Click() {
    // An empty link means there is no support address, so the button does nothing and shows no
    // message.
    if (m_mailLink.empty()) return;
    // The desktop's opener hands the link to the default mail program and says when there is none.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = m_platform.shellOpen(m_mailLink);
    // The cursor is restored before any message appears, so the wait cursor never stays over the
    // message box.
    QApplication::restoreOverrideCursor();
    if (opened) return;
    // Then the user writes the mail by hand: where to, and what to attach.
    QMessageBox box(QMessageBox::NoIcon, windowTitle(),
                    QStringLiteral("No e-mail program could be opened for the support e-mail.\r\n\r\n"
                                   "Please write to %1 and attach this file:\r\n%2")
                        .arg(QString::fromStdString(m_supportAddress), QString::fromStdString(m_archivePath)),
                    QMessageBox::Ok, this);
    // Lets the user copy the address and the path out of the message.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void TTechSupport::RoundRect1MouseDown() {
    // Handed to the drag through setMimeData, which takes ownership of it.
    auto* data = new QMimeData;
    // Without an archive the list is empty: a drop then attaches nothing.
    QList<QUrl> files;
    if (!LogZip.empty()) files << QUrl::fromLocalFile(QString::fromStdString(LogZip));
    data->setUrls(files);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Blocks until the drop ends. Copy and link are offered, and copy is the default.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

bool TTechSupport::eventFilter(QObject* watched, QEvent* event) {
    // Only presses on the panel are taken, and returning true keeps them from going further. Every
    // other event goes on to QDialog's filter.
    if (watched == RoundRect1 && event->type() == QEvent::MouseButtonPress) {
        RoundRect1MouseDown();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace k4m
