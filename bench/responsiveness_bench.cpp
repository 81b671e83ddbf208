// SPDX-License-Identifier: GPL-3.0-or-later
// How responsive the main window stays while it reads files: a 10 ms timer ticks on the
// user-interface thread while the window loads a file, makes still frames on ten slider releases
// and runs the Merge check over two files. With the engine's slow reader switched on
// (TRIMBLY_TEST_READ_DELAY_MS, a slow network share), every one of those reads waits; none of
// those waits may reach the timer. Prints the longest gap between two ticks and how long the
// work took. Usage: trimbly-bench-responsiveness FILE
//
// Everything is driven through real mouse events and drops on the real window, with the modal
// seam answering the join settings dialog.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/program_folder.h"
#include "controls/seek_slider.h"
#include "controls/slider_geometry.h"
#include "engine/test_switches.h"
#include "platform/modal_runner.h"
#include "tests/ui/drop_events.h"
#include "ui/dialogs/join_settings_dialog.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/session/cut_session.h"
#include "ui/session/join_list_model.h"

namespace {

constexpr int kTickMs = 10;
constexpr int kSliderReleases = 10;
constexpr int kPermilleOfRelease = 90;  // releases at 90, 180, ... 900 thousandths
constexpr int kGiveUpMs = 120000;

// The longest time between two ticks of a timer on this thread.
class TickWatch {
  public:
    TickWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longestNs_ = std::max(longestNs_, now - lastNs_);
            lastNs_ = now;
        });
        timer_.setTimerType(Qt::PreciseTimer);
        clock_.start();
        lastNs_ = clock_.nsecsElapsed();
        timer_.start(kTickMs);
    }
    double LongestGapMs() const { return static_cast<double>(longestNs_) / 1e6; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
};

// Turns the event loop until the condition holds; false after kGiveUpMs.
template <typename Condition>
bool WaitFor(Condition condition) {
    return QTest::qWaitFor(condition, kGiveUpMs);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: trimbly-bench-responsiveness FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir folder;
    SetProgramFolders({folder.filePath(QStringLiteral("setting.ini")),
                       folder.filePath(QStringLiteral("languages")),
                       folder.filePath(QStringLiteral("image.jpg"))});
    int settingsShown = 0;
    SetModalHook([&settingsShown](QDialog& dialog) {
        settingsShown += qobject_cast<JoinSettingsDialog*>(&dialog) != nullptr ? 1 : 0;
        return int(QDialog::Rejected);
    });

    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "responsiveness: the window was not shown\n");
        return 1;
    }
    auto* slider = window.findChild<SeekSlider*>(QString::number(kIdSeekSlider));
    const auto idle = [&window] { return !window.Busy(); };

    TickWatch ticks;
    QElapsedTimer work;
    work.start();
    window_test::DropFile(&window, path);
    if (!WaitFor([&] { return window.Cut().HasFile(); }) || !WaitFor(idle)) {
        std::fprintf(stderr, "responsiveness: the file was not loaded\n");
        return 1;
    }
    const double loadMs = static_cast<double>(work.nsecsElapsed()) / 1e6;

    // Ten releases along the slider, each waited for until its still frame is shown.
    const SliderGeometry geometry = slider->Geometry();
    for (int release = 1; release <= kSliderReleases; ++release) {
        const int value = release * kPermilleOfRelease;
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                          QPoint(ValueToPixel(geometry, value), slider->height() / 2));
        if (!WaitFor([&] { return window.Cut().PositionMs() > 0; }) || !WaitFor(idle)) {
            std::fprintf(stderr, "responsiveness: a still frame did not come\n");
            return 1;
        }
    }
    const double stillFramesMs = static_cast<double>(work.nsecsElapsed()) / 1e6 - loadMs;

    // The Merge check over the file twice.
    QTest::mouseClick(window.Control(kIdJoinMode), Qt::LeftButton);
    window_test::DropFiles(&window, {path, path});
    if (!WaitFor([&] { return window.JoinList().Count() == 2; }) || !WaitFor(idle)) {
        std::fprintf(stderr, "responsiveness: the join list was not filled\n");
        return 1;
    }
    const double beforeMergeMs = static_cast<double>(work.nsecsElapsed()) / 1e6;
    QTest::mouseClick(window.Control(kIdMerge), Qt::LeftButton);
    if (!WaitFor([&] { return settingsShown == 1; })) {
        std::fprintf(stderr, "responsiveness: the Merge check did not end\n");
        return 1;
    }
    const double mergeMs = static_cast<double>(work.nsecsElapsed()) / 1e6 - beforeMergeMs;
    const double totalMs = static_cast<double>(work.nsecsElapsed()) / 1e6;

    std::printf("read delay: %d ms per read\n", TestReadDelayMs());
    std::printf("load %.0f ms, ten still frames %.0f ms, merge check %.0f ms, all %.0f ms\n",
                loadMs, stillFramesMs, mergeMs, totalMs);
    std::printf("longest gap between two ticks of a %d ms timer: %.1f ms\n", kTickMs,
                ticks.LongestGapMs());
    window.close();
    return 0;
}
