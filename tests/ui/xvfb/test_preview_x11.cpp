// SPDX-License-Identifier: GPL-3.0-or-later
// The preview of the main window in a real X server: a loaded file plays inside the window, the
// screen shows its picture letterboxed in the preview, the end of the media returns the window
// to its stopped state, and the still frame shows again where the player drew.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "player/player.h"
#include "tests/support/media_fixtures.h"
#include "tests/ui/window_test_support.h"
#include "ui/main/main_constants.h"
#include "ui/main/preview_surface.h"
#include "ui/session/cut_session.h"
#include "ui/session/preview_controller.h"

using namespace window_test;

namespace {

constexpr int kWaitMs = 20000;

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

// What the screen shows over the preview.
QImage GrabPreview(const QWidget* preview) {
    const QRect area(preview->mapToGlobal(QPoint(0, 0)), preview->size());
    return preview->screen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The picture (4:3) fills the preview's height, centred, with black bars left and right.
QString CheckLetterboxed(const QImage& shown, QColor expected) {
    const int width = shown.width();
    const int height = shown.height();
    const int left = (width - height * 4 / 3) / 2;
    const QColor centre = shown.pixelColor(width / 2, height * 3 / 4);
    if (ColourDistance(centre, expected) >= 40) {
        return QStringLiteral("centre %1, expected %2").arg(centre.name(), expected.name());
    }
    for (const int x : {left / 2, width - 1 - left / 2}) {
        const QColor bar = shown.pixelColor(x, height / 2);
        if (ColourDistance(bar, Qt::black) >= 16) {
            return QStringLiteral("bar at x=%1 is %2").arg(x).arg(bar.name());
        }
    }
    const QColor inside = shown.pixelColor(left + 6, height * 3 / 4);
    if (ColourDistance(inside, expected) >= 40) {
        return QStringLiteral("picture's left edge %1").arg(inside.name());
    }
    return {};
}

// With TRIMBLY_REVIEW_DIR set, the whole window as the screen shows it is kept for a look by eye.
void SaveForReview(const QWidget* window, const char* name) {
    const QString folder = qEnvironmentVariable("TRIMBLY_REVIEW_DIR");
    if (folder.isEmpty()) {
        return;
    }
    const QRect area = window->geometry();
    window->screen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(folder + QLatin1Char('/') + QLatin1String(name));
}

}  // namespace

class PreviewX11Test : public QObject {
    Q_OBJECT

  private slots:
    void playsTheLoadedFileInsideTheWindow();
};

void PreviewX11Test::playsTheLoadedFileInsideTheWindow() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    FixtureSpec spec;
    spec.name = "preview-x11";  // 320x240, a colour per second
    spec.durationSec = 3.0;
    const QString path = QString::fromStdString(MakeFixture(spec));

    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(fixture.exposed);
    DropFile(window, path);
    QTRY_COMPARE_WITH_TIMEOUT(window->Cut().Path(), path, kWaitMs);
    SaveForReview(window, "preview_loaded.png");
    auto* preview = FindControl<PreviewSurface>(window, kIdPreview);

    // The still frame of the first second.
    QString problem;
    QTRY_VERIFY_WITH_TIMEOUT(
        (problem = CheckLetterboxed(GrabPreview(preview), ColourOfYuv(FixtureColourForSecond(0))))
            .isEmpty(),
        kWaitMs);

    ClickControl(window, kIdPlayPause);
    QVERIFY(preview->PlaybackWindow() != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window->Cut().PositionMs() > 1250, kWaitMs);
    const QImage playing = GrabPreview(preview);
    SaveForReview(window, "preview_playing.png");
    const double grabbedAtMs = window->Cut().PositionMs();
    QVERIFY2(grabbedAtMs < 1900, qPrintable(QString::number(grabbedAtMs)));
    QCOMPARE(window->Preview().PlayerForTests().Diagnostics().windowMade.load(), 1);
    problem = CheckLetterboxed(playing, ColourOfYuv(FixtureColourForSecond(1)));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The end of the media: the window stops by itself, and the still frame shows again.
    QTRY_COMPARE_WITH_TIMEOUT(window->Preview().State(), PlaybackState::kReady, kWaitMs);
    QVERIFY(preview->PlaybackWindow() == nullptr);
    QVERIFY(window->Preview().PlayerForTests().Diagnostics().framesPresented.load() > 40);
    QTRY_VERIFY_WITH_TIMEOUT(
        (problem = CheckLetterboxed(GrabPreview(preview), ColourOfYuv(FixtureColourForSecond(0))))
            .isEmpty(),
        kWaitMs);
}

QTEST_MAIN(PreviewX11Test)
#include "test_preview_x11.moc"
