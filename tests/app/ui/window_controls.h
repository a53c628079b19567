#pragma once

// The main window's controls, found as a user's tools find them: by their object names.
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <string>

namespace k4m::test {

// The window's child of type T named `name`; throws when there is none, so a renamed control fails the test
// that looks for it.
template <typename T> T* control(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("the window has no control named ") + name);
    return found;
}

inline QPushButton* button(const QObject& window, const char* name) {
    return control<QPushButton>(window, name);
}
inline QLabel* label(const QObject& window, const char* name) {
    return control<QLabel>(window, name);
}
inline QLineEdit* lineEdit(const QObject& window, const char* name) {
    return control<QLineEdit>(window, name);
}
inline QProgressBar* progressBar(const QObject& window, const char* name) {
    return control<QProgressBar>(window, name);
}
inline QTimer* timer(const QObject& window, const char* name) {
    return control<QTimer>(window, name);
}
inline QGraphicsDropShadowEffect* glow(const QObject& window, const char* name) {
    return control<QGraphicsDropShadowEffect>(window, name);
}

} // namespace k4m::test
