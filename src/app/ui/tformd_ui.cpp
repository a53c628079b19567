// The main window's controls, with the places, texts, hints and colours of its design.
#include "app/ui/home_picture.h"
#include "app/ui/tformd.h"
#include "core/ui/shown_text.h"

#include <QFile>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cmath>

// The style sheet lives in a resource of this static library; it must be registered by name.
static void registerResources() {
    Q_INIT_RESOURCE(resources);
}

// The window is laid out for Tahoma. Linux desktops rarely have it; Wine's metric-compatible Tahoma is
// used when it is installed, otherwise Qt falls back to a font of its choice.
static void provideTahoma() {
    // The lambda runs once per process because it initialises a function-local static, so calling
    // createControls again adds no font files twice; the bool exists only to carry that one-time
    // run.
    static const bool done = [] {
        // A Tahoma the system already has wins, and the Wine files are then not loaded.
        if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) return true;
        // The regular and the bold file are tried one by one; a file that is absent makes
        // addApplicationFont return -1, which is ignored, so the loop never fails.
        for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        return true;
    }();
    (void)done;
}

namespace k4m {

namespace {

// The size is in pixels, not points, so the text keeps the pixel places of the design; it is
// rounded to the nearest whole pixel, e.g. 11.9 becomes 12 and 14 stays 14.
QFont tahoma(double pixels) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(static_cast<int>(std::lround(pixels)));
    return font;
}

// Sets the object name and hands back the same typed pointer, so a widget can be made and named in
// one expression, as in named(new QLabel(this), "imgHome").
template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Labels show plain text: several show texts of a server, a file or the user.
QLabel* label(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* l = named(new QLabel(parent), name);
    // The plain-text format is set before the first text, so no text a label ever holds is read as
    // markup.
    showPlainText(l);
    l->setText(text);
    l->setGeometry(geometry);
    return l;
}

// An empty hint leaves the button without a tooltip, as for the three "All" buttons.
QPushButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint, QRect geometry) {
    auto* b = named(new QPushButton(text, parent), name);
    b->setGeometry(geometry);
    b->setToolTip(hint);
    return b;
}

// A zero offset centres the shadow under the widget, so it shows as a halo of blur radius 14 on
// all sides; the effect is parented to the target and replaces any effect the target had, since a
// widget holds one graphics effect.
QGraphicsDropShadowEffect* glow(QWidget* target, const char* name, QColor colour) {
    auto* effect = new QGraphicsDropShadowEffect(target);
    effect->setObjectName(QString::fromLatin1(name));
    effect->setColor(colour);
    effect->setOffset(0, 0);
    effect->setBlurRadius(14);
    target->setGraphicsEffect(effect);
    return effect;
}

// A QLabel has no clicked signal; the filter sees the label's events, and eventFilter turns a
// left-button release into the link's click handler.
void makeLink(QLabel* link, QObject* filter) {
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(filter);
}

} // namespace

// Siblings made later are drawn above those made earlier, so the picture comes first, the header
// after it and the progress bar after both, which lets the bar lie over the picture and the
// header.
void TformD::createControls() {
    provideTahoma();
    setObjectName(QStringLiteral("formD"));
    setWindowTitle(QStringLiteral("Kandoro Manager"));
    // Every control has an absolute place, so the window cannot be resized.
    setFixedSize(800, 600);

    // The picture fills the client area under the header; the header and footer lie over it.
    m_ui.imgHome = named(new QLabel(this), "imgHome");
    // The picture spans y 145 to 567, between the header (0 to 145) and the footer (570 to 600);
    // scaled contents stretch any loaded picture to that area.
    m_ui.imgHome->setGeometry(0, 145, 800, 422);
    m_ui.imgHome->setScaledContents(true);
    m_ui.imgHome->setPixmap(QPixmap::fromImage(builtInHomePicture()));
    // Label9 is a child of the picture, so its place is relative to it: y 192 in the picture is y
    // 337 in the window.
    m_ui.Label9 = label(m_ui.imgHome, "Label9", QString(), {24, 192, 753, 41});
    m_ui.Label9->setFont(tahoma(20));
    m_ui.Label9->setAlignment(Qt::AlignCenter);
    m_ui.Label9->setStyleSheet(QStringLiteral("color: #FF3B3B; background: transparent;"));
    // The promotion stays hidden until the start-up checks fetch a text worth showing.
    m_ui.Label9->hide();
    makeLink(m_ui.Label9, this);

    m_ui.Rectangle1 = named(new QWidget(this), "Rectangle1");
    m_ui.Rectangle1->setGeometry(0, 0, 800, 145);
    // A plain QWidget paints no style-sheet background without this attribute.
    m_ui.Rectangle1->setAttribute(Qt::WA_StyledBackground);

    m_ui.Label1 = label(m_ui.Rectangle1, "Label1", QStringLiteral("KANDORO 4 MANAGER"), {10, 0, 225, 33});
    m_ui.Label1->setFont(tahoma(20));
    m_ui.Label5 = label(m_ui.Rectangle1, "Label5", QString::fromLatin1("Corvane"), {616, 0, 174, 37});
    m_ui.Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_ui.Label7 = label(m_ui.Rectangle1, "Label7", QStringLiteral("Quickstart Guide"), {240, 11, 193, 17});
    m_ui.Label8 = label(m_ui.Rectangle1, "Label8", QStringLiteral("What's New?"), {408, 11, 193, 17});
    // The opacity effect takes the graphics-effect slot of each link, so these two labels cannot
    // also glow.
    for (QLabel* link : {m_ui.Label7, m_ui.Label8}) {
        auto* halfTransparent = new QGraphicsOpacityEffect(link);
        halfTransparent->setOpacity(0.5);
        link->setGraphicsEffect(halfTransparent);
        makeLink(link, this);
    }

    m_ui.bConnect = button(m_ui.Rectangle1, "bConnect", QStringLiteral("Connect"),
                           QStringLiteral("Log into the Corvane server"), {8, 42, 80, 22});
    // Only Connect and Install glow, teal and crimson.
    m_ui.shadowConnect = glow(m_ui.bConnect, "shadowConnect", QColor(0x00, 0x80, 0x80));
    m_ui.bInstall = button(m_ui.Rectangle1, "bInstall", QStringLiteral("Start Installation"),
                           QStringLiteral("Starts the installation process"), {96, 42, 121, 22});
    m_ui.shadowInstall = glow(m_ui.bInstall, "shadowInstall", QColor(0xDC, 0x14, 0x3C));
    m_ui.bCancel = button(m_ui.Rectangle1, "bCancel", QStringLiteral("Cancel"),
                          QStringLiteral("Cancel running installation process"), {224, 42, 80, 22});
    m_ui.bUninstall = button(m_ui.Rectangle1, "bUninstall", QStringLiteral("Uninstall"),
                             QStringLiteral("Uninstall Kandoro from your computer"), {312, 42, 80, 22});
    m_ui.bOptions = button(m_ui.Rectangle1, "bOptions", QStringLiteral("Install Options"),
                           QStringLiteral("Installation settings for your computer"), {400, 42, 105, 22});
    m_ui.btechSupport =
        button(m_ui.Rectangle1, "btechSupport", QStringLiteral("Email Tech Support"),
               QStringLiteral("Click to send an email requesting technical support."), {552, 42, 120, 22});
    m_ui.bKDOptions =
        button(m_ui.Rectangle1, "bKDOptions", QStringLiteral("Troubleshooting"),
               QStringLiteral("Various options for troubleshooting problems running Kandoro"), {680, 42, 113, 22});

    m_ui.Label4 = label(m_ui.Rectangle1, "Label4", QStringLiteral("Customer Key"), {10, 72, 79, 17});
    m_ui.ekey = named(new QLineEdit(m_ui.Rectangle1), "ekey");
    m_ui.ekey->setGeometry(96, 69, 409, 24);
    m_ui.ekey->setToolTip(QStringLiteral("Copy and paste your customer key from your delivery email here"));
    m_ui.lOffline = label(m_ui.Rectangle1, "lOffline", QStringLiteral("OFFLINE MODE"), {504, 72, 121, 17});
    m_ui.lOffline->setAlignment(Qt::AlignCenter);
    m_ui.lOffline->hide();
    m_ui.bRepairAll = button(m_ui.Rectangle1, "bRepairAll", QStringLiteral("Repair All"), QString(), {552, 70, 72, 22});
    m_ui.bReinstallAll =
        button(m_ui.Rectangle1, "bReinstallAll", QStringLiteral("Re-Install All"), QString(), {632, 70, 80, 22});
    m_ui.bSkipAll = button(m_ui.Rectangle1, "bSkipAll", QStringLiteral("Skip All"), QString(), {720, 70, 73, 22});

    // The hint lies along the bottom of the header, under the customer and status lines.
    m_ui.Label6 = label(m_ui.Rectangle1, "Label6", QStringLiteral("Click CONNECT to begin..."), {0, 96, 800, 49});
    // The hint is the program's own text; its "&&" needs the label's mnemonic handling to show as "&".
    m_ui.Label6->setTextFormat(Qt::AutoText);
    m_ui.Label6->setFont(tahoma(14));
    m_ui.Label6->setAlignment(Qt::AlignCenter);
    // With a buddy, "&&" in the hint shows as one ampersand.
    m_ui.Label6->setBuddy(m_ui.ekey);
    m_ui.lCustomer = label(m_ui.Rectangle1, "lCustomer", QStringLiteral("N/A"), {8, 98, 785, 17});
    m_ui.lStatus = label(m_ui.Rectangle1, "lStatus", QStringLiteral("N/A"), {8, 112, 785, 29});
    // 11.9 pixels rounds to 12 in tahoma.
    m_ui.lStatus->setFont(tahoma(11.9));
    // Without wrapping, the status stays one line in its 29-pixel height.
    m_ui.lStatus->setWordWrap(false);
    // Label2 is zero-sized and hidden; Timer1Timer writes the worker's last action into it, so the
    // text is kept without being shown.
    m_ui.Label2 = label(m_ui.Rectangle1, "Label2", QString(), {0, 0, 0, 0});
    m_ui.Label2->hide();
    // The bar reaches below the header, so it lies on the window itself, above the picture and the rows.
    m_ui.pbar = named(new QProgressBar(this), "pbar");
    // The bar spans y 134 to 154 and so crosses the header's lower edge at 145.
    m_ui.pbar->setGeometry(8, 134, 577, 20);
    m_ui.pbar->setTextVisible(false);
    m_ui.pbar->hide();

    m_ui.Rectangle2 = named(new QWidget(this), "Rectangle2");
    m_ui.Rectangle2->setGeometry(0, 570, 800, 30);
    m_ui.Rectangle2->setAttribute(Qt::WA_StyledBackground);
    m_ui.Label3 = label(m_ui.Rectangle2, "Label3", QString(), {8, 0, 784, 30});
    m_ui.Label3->setAlignment(Qt::AlignCenter);

    m_ui.Timer1 = named(new QTimer(this), "Timer1");
    // The timer is only configured here; FormShow starts it once the start-up server checks are
    // over, so no tick runs during them.
    m_ui.Timer1->setInterval(200);

    connect(m_ui.bConnect, &QPushButton::clicked, this, &TformD::bConnectClick);
    connect(m_ui.bInstall, &QPushButton::clicked, this, &TformD::bInstallClick);
    connect(m_ui.bCancel, &QPushButton::clicked, this, &TformD::bCancelClick);
    connect(m_ui.bKDOptions, &QPushButton::clicked, this, &TformD::bKDOptionsClick);
    connect(m_ui.bUninstall, &QPushButton::clicked, this, &TformD::bUninstallClick);
    connect(m_ui.btechSupport, &QPushButton::clicked, this, &TformD::btechSupportClick);
    // Clicking the button passes true; other callers of bOptionsClick may pass false.
    connect(m_ui.bOptions, &QPushButton::clicked, this, [this] { bOptionsClick(true); });
    connect(m_ui.ekey, &QLineEdit::textChanged, this, &TformD::ekeyChange);
    // Return in the key box is the Connect button's click, when the button may be clicked.
    connect(m_ui.ekey, &QLineEdit::returnPressed, this, [this] {
        if (m_ui.bConnect->isEnabled() && m_ui.bConnect->isVisible()) m_ui.bConnect->click();
    });
    connect(m_ui.bReinstallAll, &QPushButton::clicked, this, &TformD::bReinstallAllClick);
    connect(m_ui.bRepairAll, &QPushButton::clicked, this, &TformD::bRepairAllClick);
    connect(m_ui.bSkipAll, &QPushButton::clicked, this, &TformD::bSkipAllClick);
    connect(m_ui.Timer1, &QTimer::timeout, this, &TformD::Timer1Timer);
    // applyLook comes last, after every control exists and carries its object name.
    applyPhase();
    applyLook();
}

void TformD::applyLook() {
    // The resource must be registered before the ":/" path can be opened; if the file still cannot
    // be opened, the window keeps the default style and no error is shown.
    registerResources();
    QFile style(QStringLiteral(":/k4m/style.qss"));
    if (style.open(QIODevice::ReadOnly)) setStyleSheet(QString::fromUtf8(style.readAll()));
}

bool TformD::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release counts as a click, so a press that is dragged off the label still
    // fires on release over whichever link the filter was watching.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_ui.Label7)
            Label7Click();
        else if (watched == m_ui.Label8)
            Label8Click();
        else if (watched == m_ui.Label9)
            Label9Click();
    }
    // The base result is returned, so the event is never consumed and still reaches the label.
    return QWidget::eventFilter(watched, event);
}

void TformD::Label7Click() {
    // Each link joins the server's website with a fixed page; Label9, the promotion, opens the buy
    // page.
    m_session.platform.shellOpen(m_session.Server.website + "/kandoro4_quickstart.html");
}
void TformD::Label8Click() {
    m_session.platform.shellOpen(m_session.Server.website + "/kandoro4_feed.html");
}
void TformD::Label9Click() {
    m_session.platform.shellOpen(m_session.Server.website + "/buy.html");
}

} // namespace k4m
