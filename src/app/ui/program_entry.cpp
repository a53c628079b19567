#include "app/ui/program_entry.h"

#include "app/command_modes.h"
#include "app/entry_decision.h"
#include "app/ui/tformd.h"
#include "app/ui/update_swap_mode.h"
#include "core/folder_set.h"
#include "core/ui/window_frame.h"

#include <QApplication>
#include <QPointer>
#include <string>
#include <vector>

namespace k4m {

namespace {

constexpr const char* kInstanceLockName = "KANDORO_MAN_X4";

int runWindowed(int argc, char** argv, Platform& platform, const std::vector<std::string>& arguments) {
    // The lock lives as long as the process. A second windowed instance writes nothing and asks the server
    // nothing: it asks the running window to come forward and ends.
    const std::string lockFallback = installerFolderOf(platform.commonAppDataFolder());
    const auto lock = platform.acquireInstanceLock(kInstanceLockName, lockFallback);
    if (!lock) {
        platform.askRunningInstanceToComeForward(kInstanceLockName, lockFallback);
        return 0;
    }

    QApplication app(argc, argv);
    // No focus rectangles on any control.
    app.setStyleSheet(QStringLiteral("*:focus { outline: none; }"));
    // Listening from before the window is made: its start-up may wait for the network or show a prompt of its
    // own, and a later start then brings that prompt forward. The window counts once it exists.
    QPointer<TformD> made;
    const auto listener = platform.listenForComeForward(kInstanceLockName, lockFallback, [&app, &made] {
        QMetaObject::invokeMethod(
            &app, [&made] { bringForward(made.data()); }, Qt::QueuedConnection);
    });
    TformD window(platform, arguments);
    if (window.startupAborted()) return 0;
    made = &window;
    QObject::connect(&window, &TformD::programEnding, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    return app.exec();
}

} // namespace

int runProgram(int argc, char** argv, Platform& platform) {
    // Software rendering in every mode: some audio workstations' graphics drivers misbehave with the manager.
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);

    const std::string ownPath = platform.ownExecutablePath();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    switch (decideEntryMode(ownPath, arguments)) {
    case EntryMode::UpdateSwap: {
        QApplication app(argc, argv);
        return runUpdateSwapMode(platform, ownPath);
    }
    case EntryMode::Copy:
        // The command modes need no display: they never create a QApplication.
        return runCopyMode(platform, arguments);
    case EntryMode::Delete:
        return runDeleteMode(platform, arguments);
    case EntryMode::EndAtOnce:
        return 0;
    case EntryMode::Windowed:
        return runWindowed(argc, argv, platform, arguments);
    }
    return 0;
}

} // namespace k4m
