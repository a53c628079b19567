/*
 * Window placement and frame helpers for the Qt dialogs. askForTitleOnlyFrame is built only where
 * the XCB headers exist, and writes the Motif hints property on the native window through Qt's X11
 * connection. centreOnOwner and bringForward work only with Qt geometry and window state, so they
 * behave the same on every platform.
 */
#include "core/ui/window_frame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#if __has_include(<xcb/xcb.h>)
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#define K4M_HAVE_XCB 1
#endif

namespace k4m {

#ifdef K4M_HAVE_XCB
namespace {

// The Motif window-manager hints every X11 window manager reads.
struct MotifHints {
    uint32_t flags;
    uint32_t functions;
    uint32_t decorations;
    int32_t inputMode;
    uint32_t status;
};
constexpr uint32_t kHintFunctions = 1u << 0;
constexpr uint32_t kHintDecorations = 1u << 1;
constexpr uint32_t kFunctionMove = 1u << 2;
constexpr uint32_t kDecorationBorder = 1u << 1;
constexpr uint32_t kDecorationTitle = 1u << 3;

// only_if_exists is 0, so the server creates the atom if it is missing. A failed reply gives
// XCB_ATOM_NONE, and the reply is freed with free, as XCB requires.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace
#endif

void askForTitleOnlyFrame(QWidget* window) {
#ifdef K4M_HAVE_XCB
    // Returns without a change when the application is not on the X11 platform plugin, because
    // there is no X11 interface or connection then.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    // winId creates the native window if there is none yet, so the property has a window to land
    // on before the first show.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t atom = internAtom(connection, "_MOTIF_WM_HINTS");
    if (atom == XCB_ATOM_NONE) return;
    // The flags mark the functions and decorations fields as valid: the functions allow moving
    // only, and the decorations are border and title.
    const MotifHints hints{kHintFunctions | kHintDecorations, kFunctionMove, kDecorationBorder | kDecorationTitle, 0,
                           0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom, atom, 32, 5, &hints);
    // Sends the request now, so the hints are in place before the window is mapped.
    xcb_flush(connection);
#else
    (void)window;
#endif
}

} // namespace k4m

namespace k4m {

void centreOnOwner(QWidget* dialog) {
    if (dialog->parentWidget() == nullptr) return;
    const QWidget* owner = dialog->parentWidget()->window();
    // The frame geometry includes the window manager's frame only after the window has been shown;
    // before that the plain geometry is the better measure.
    const QRect area = owner->isVisible() ? owner->frameGeometry() : owner->geometry();
    const QSize size = dialog->isVisible() ? dialog->frameGeometry().size() : dialog->size();
    // Example: an owner area centred at (500,400) and a 200×100 dialog give a move to (400,350).
    dialog->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void bringForward(QWidget* window) {
    const auto restore = [](QWidget* w) {
        // Clears only the minimised bit, so a maximised window stays maximised.
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        w->show();
        w->raise();
        w->activateWindow();
    };
    if (window != nullptr) restore(window);
    QWidget* prompt = QApplication::activeModalWidget();
    // The prompt is restored after the window, so it ends up above it and holds the keyboard.
    if (prompt != nullptr && prompt != window) restore(prompt);
}

} // namespace k4m
