// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/trimbly_app.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "platform/orderly_exit.h"
#include "platform/termination_signals.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/main/x_display.h"

namespace {

constexpr int kExitNoDisplay = 2;

bool IsWaylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qgetenv("XDG_SESSION_TYPE") == "wayland";
}

}  // namespace

QString TrimblyApp::VersionText() {
    return QStringLiteral("trimbly ") + QStringLiteral(TRIMBLY_VERSION_TEXT);
}

bool TrimblyApp::DisplayAvailable(QString* problem) {
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() && IsWaylandSession()) {
        // The preview wraps an X11 window: run on XWayland.
        qputenv("QT_QPA_PLATFORM", "xcb");
        platform = "xcb";
    }
    // Any platform other than X11 (offscreen, a Wayland chosen by the user) is Qt's to open.
    if (!platform.isEmpty() && !platform.startsWith("xcb")) {
        return true;
    }
    if (!CanOpenXDisplay()) {
        *problem = QString::fromLatin1(kNoDisplayText);
        return false;
    }
    return true;
}

int TrimblyApp::InitInstance(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--version") {
            std::printf("%s\n%s", VersionText().toUtf8().constData(), TRIMBLY_LICENSE_NOTICE);
            return 0;
        }
    }
    QString problem;
    if (!DisplayAvailable(&problem)) {
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
        return kExitNoDisplay;
    }

    QApplication application(argc, argv);
    // What Qt left of the command line: the files to open.
    const QStringList paths = QApplication::arguments().mid(1);
    MainWindow window;
    // SIGTERM, SIGHUP and SIGINT end the window as its close button does.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &window,
                     &MainWindow::CloseProgram);
    // A display that goes away ends the process from inside Qt: the job and the playback still
    // end in order first.
    SetOrderlyExitAction([&window] { window.StopEverythingNow(); });
    window.show();
    if (!paths.isEmpty()) {
        QTimer::singleShot(0, &window,
                           [&window, paths] { window.OpenFilesFromCommandLine(paths); });
    }
    window.exec();
    SetOrderlyExitAction({});
    return 0;
}
