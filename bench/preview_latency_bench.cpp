// SPDX-License-Identifier: GPL-3.0-or-later
// Latency of the main window's preview, inside one process under a real X server: from the drop
// of a file to its still frame painted, and from Play to the player's first picture on the
// screen. Prints one line per run and the medians. Usage: trimbly-bench-preview FILE [RUNS]

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/program_folder.h"
#include "engine/media_file.h"
#include "player/player.h"
#include "tests/ui/drop_events.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/main/preview_surface.h"
#include "ui/session/cut_session.h"
#include "ui/session/preview_controller.h"

namespace {

constexpr int kDefaultRuns = 10;
constexpr int kGiveUpMs = 10000;
constexpr int kSettleMs = 400;  // lets a stopped playback close before the next run

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// Turns the event loop until the condition holds; false after kGiveUpMs.
template <typename Condition>
bool WaitFor(Condition condition) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > kGiveUpMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: trimbly-bench-preview FILE [RUNS]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRuns;
    QTemporaryDir folder;
    SetProgramFolders({folder.filePath(QStringLiteral("setting.ini")),
                       folder.filePath(QStringLiteral("languages")),
                       folder.filePath(QStringLiteral("image.jpg"))});

    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "preview: the window was not shown\n");
        return 1;
    }
    auto* preview = window.findChild<PreviewSurface*>(QString::number(kIdPreview));
    const bool pictures = QGuiApplication::platformName() == QLatin1String("xcb");

    std::vector<double> stillMs;
    std::vector<double> playMs;
    std::vector<double> probeMs;
    std::vector<double> grabMs;
    // Run 0 warms the caches and is not counted.
    for (int run = 0; run <= runs; ++run) {
        // The engine's share of a drop, timed apart: the probe and the still frame.
        QElapsedTimer clock;
        clock.start();
        ProbeFile(path.toStdString());
        const double probe = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        StillFrameRequest request;
        request.path = path.toStdString();
        request.maxWidth = preview->width();
        request.maxHeight = preview->height();
        GrabStillFrame(request);
        const double grab = static_cast<double>(clock.nsecsElapsed()) / 1e6;

        const int paintedBefore = preview->StillFramesPainted();
        clock.restart();
        window_test::DropFile(&window, path);
        if (!WaitFor([&] { return preview->StillFramesPainted() > paintedBefore; })) {
            std::fprintf(stderr, "preview: the still frame was never painted\n");
            return 1;
        }
        const double still = static_cast<double>(clock.nsecsElapsed()) / 1e6;

        // The player's counters of the previous playback are reset when the new one opens.
        const PlayerDiagnostics& diagnostics = window.Preview().PlayerForTests().Diagnostics();
        bool reset = diagnostics.framesPresented.load() == 0;
        double windowAtMs = -1;
        clock.restart();
        QTest::mouseClick(window.Control(kIdPlayPause), Qt::LeftButton);
        const bool shown = WaitFor([&] {
            const int64_t frames = diagnostics.framesPresented.load();
            reset = reset || frames == 0;
            if (reset && windowAtMs < 0 && diagnostics.windowMade.load() == 1) {
                windowAtMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            }
            return pictures ? reset && frames >= 1 : window.Cut().PositionMs() > 0;
        });
        const double play = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        QTest::mouseClick(window.Control(kIdStop), Qt::LeftButton);
        QTest::qWait(kSettleMs);
        if (!shown) {
            std::fprintf(stderr, "preview: no picture after Play\n");
            return 1;
        }
        if (run > 0) {
            stillMs.push_back(still);
            playMs.push_back(play);
            probeMs.push_back(probe);
            grabMs.push_back(grab);
            std::printf(
                "run %d: drop to still frame %.1f ms, Play to first %s %.1f ms (window "
                "made at %.1f ms)\n",
                run, still, pictures ? "picture" : "position", play, windowAtMs);
        }
    }
    std::printf("median drop to still frame: %.1f ms\n", Median(stillMs));
    std::printf("median of its parts: probe %.1f ms, still frame %.1f ms\n", Median(probeMs),
                Median(grabMs));
    std::printf("median Play to first %s: %.1f ms\n", pictures ? "picture" : "position",
                Median(playMs));
    QTest::mouseClick(window.Control(kIdClose), Qt::LeftButton);
    return 0;
}
