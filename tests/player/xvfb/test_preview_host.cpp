// SPDX-License-Identifier: GPL-3.0-or-later
// The player drawing into a Qt native widget, as the main window's preview does: a 3 s file
// plays to its end without hanging, its picture is on the screen letterboxed in the widget, and a
// second playback on the same widget works too. Runs under Xvfb (run_under_xvfb.sh).

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "player/player.h"
#include "tests/support/media_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

// A native child window that Qt never paints: the player's SDL renderer owns its pixels.
class PreviewHost : public QWidget {
  public:
    explicit PreviewHost(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QPaintEngine* paintEngine() const override { return nullptr; }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {}
};

// BT.601 limited range, as the fixture writes its flat colours.
QColor ColourOfYuv(FixtureColour c) {
    const double y = 1.164 * (c.y - 16);
    const auto clamp = [](double v) {
        return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
    };
    return QColor(clamp(y + 1.596 * (c.v - 128)),
                  clamp(y - 0.813 * (c.v - 128) - 0.391 * (c.u - 128)),
                  clamp(y + 2.018 * (c.u - 128)));
}

int ColourDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

class TestPreviewHost : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void playsTwiceInTheSameWidget();
};

void TestPreviewHost::initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("needs an X server (run under xvfb-run)");
    }
}

void TestPreviewHost::playsTwiceInTheSameWidget() {
    FixtureSpec spec;
    spec.name = "player-xvfb";  // 320x240: a 4:3 picture
    const std::string path = MakeFixture(spec);

    QWidget window;
    window.resize(520, 310);
    PreviewHost preview(&window);
    preview.setGeometry(20, 20, 480, 270);  // 16:9: black bars left and right
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // One Player for both rounds, as the window keeps one.
    struct Ends : PlaybackListener {
        void PositionChanged(uint64_t, double) override {}
        void MediaEnded(uint64_t) override { ended.fetch_add(1); }
        void PlaybackClosed(uint64_t playback, int32_t) override { closed.store(playback); }
        std::atomic<int> ended{0};
        std::atomic<uint64_t> closed{0};
    } ends;
    Player player(&ends);
    for (int round = 0; round < 2; ++round) {
        PlaybackRequest request;
        request.path = path;
        request.nativeWindow = static_cast<uintptr_t>(preview.winId());
        const uint64_t playback = player.Start(request);

        // The event loop keeps running, as in the main window; grab in the second second.
        QImage grabbed;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(12);
        while (ends.closed.load() != playback && Clock::now() < deadline) {
            QTest::qWait(20);
            const double position = player.PositionMs();
            if (grabbed.isNull() && position > 1300 && position < 1700) {
                grabbed = preview.screen()->grabWindow(preview.winId()).toImage();
            }
        }
        const bool ended = ends.closed.load() == playback;
        if (!ended) {
            player.Stop();
        }
        const int32_t result = player.Wait();
        QVERIFY2(ended, "the playback did not end");
        QCOMPARE(result, 0);
        QCOMPARE(ends.ended.load(), round + 1);
        QVERIFY(std::abs(player.PositionMs() - 3000) < 300);
        QCOMPARE(player.Diagnostics().windowMade.load(), 1);
        QVERIFY(player.Diagnostics().framesPresented.load() > 50);

        QVERIFY2(!grabbed.isNull(), "no screen grab during the second second");
        QCOMPARE(grabbed.width(), 480);
        const QColor centre = grabbed.pixelColor(240, 150);
        const QColor expected = ColourOfYuv(FixtureColourForSecond(1));
        QVERIFY2(ColourDistance(centre, expected) < 40,
                 qPrintable(QString("round %1: centre %2, expected %3")
                                .arg(round)
                                .arg(centre.name(), expected.name())));
        // 4:3 in 16:9: the picture is 360 wide, with 60 px bars at each side.
        for (const int x : {10, 470}) {
            const QColor bar = grabbed.pixelColor(x, 150);
            QVERIFY2(ColourDistance(bar, Qt::black) < 16,
                     qPrintable(
                         QString("round %1: bar at x=%2 is %3").arg(round).arg(x).arg(bar.name())));
        }
        QVERIFY(ColourDistance(grabbed.pixelColor(90, 150), expected) < 40);
    }
}

}  // namespace

QTEST_MAIN(TestPreviewHost)
#include "test_preview_host.moc"
