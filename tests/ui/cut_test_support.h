// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the cut and job tests share: a file loaded for cutting, the seek slider clicked at a
// value, the time controls and labels read back, the brightness of the still frame the preview
// shows, and waiting for the window's background work (probes, still frames) to come back.

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include "app/time_text.h"
#include "controls/seek_slider.h"
#include "controls/slider_geometry.h"
#include "controls/time_edit.h"
#include "tests/support/media_fixtures.h"
#include "tests/ui/window_test_support.h"
#include "ui/main/main_constants.h"
#include "ui/main/preview_surface.h"
#include "ui/session/cut_session.h"

namespace cut_test {

using namespace window_test;

// A file with a fixed picture size, a key frame every second and a colour per second.
inline FixtureSpec CutFixture(const std::string& name, double durationSec) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = durationSec;
    spec.width = 160;
    spec.height = 120;
    spec.frameRateNum = 25;
    spec.bFrames = false;
    spec.audioSampleRate = 44100;
    spec.audioChannels = 2;
    return spec;
}

// How long a probe or a still frame of the small fixtures may take on a busy machine.
constexpr int kBackgroundWaitMs = 30000;

// Waits until nothing the window started in the background (probes, still frames, the merge
// check) is still to come back.
inline bool WaitUntilIdle(const MainWindow& window) {
    return QTest::qWaitFor([&window] { return !window.Busy(); }, kBackgroundWaitMs);
}

// Loads the file for cutting as the user does: dropped on the window in cut mode. True once the
// cut session holds it and its still frame is shown.
inline bool LoadForCut(MainWindow& window, const QString& path) {
    DropFile(&window, path);
    return QTest::qWaitFor([&window, &path] { return window.Cut().Path() == path; },
                           kBackgroundWaitMs) &&
           WaitUntilIdle(window);
}

inline SeekSlider* Slider(const QWidget* window) {
    return FindControl<SeekSlider>(window, kIdSeekSlider);
}

inline QString LabelText(const QWidget* window, int id) {
    return FindControl<QLabel>(window, id)->text();
}

inline QString EditText(const QWidget* window, int id) {
    return FindControl<QLineEdit>(window, id)->text();
}

inline QString TimeControlText(const QWidget* window, int id) {
    return FindControl<TimeEdit>(window, id)->Digits().Text();
}

// Clicks the slider where its value is `value`, or as near as a pixel can; the value reached.
inline int ClickSliderAt(SeekSlider* slider, int value) {
    const SliderGeometry geometry = slider->Geometry();
    int bestX = ValueToPixel(geometry, value);
    for (int x = 0; x < slider->width(); ++x) {
        if (PixelToValue(geometry, x) == value) {
            bestX = x;
            break;
        }
    }
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(bestX, slider->height() / 2));
    // The slider's notification arrives later, as a posted message does (two hops); the still
    // frame it asks for comes back after that.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    WaitUntilIdle(*static_cast<MainWindow*>(slider->window()));
    return slider->GetPosition();
}

// The luma of the centre of what the preview shows, in full range; -1 when it shows no still
// frame.
inline int StillFrameCentreLuma(const QWidget* window) {
    auto* preview = FindControl<PreviewSurface>(window, kIdPreview);
    if (preview == nullptr || !preview->ShowsStillFrame()) {
        return -1;
    }
    const QImage image = preview->grab().toImage();
    const QRgb pixel = image.pixel(image.width() / 2, image.height() / 2);
    return static_cast<int>(0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel));
}

// The fixture's background of a second, as a full-range JPEG shows its brightness.
inline int FixtureLumaOfSecond(int second) {
    return (FixtureColourForSecond(second).y - 16) * 255 / 219;
}

}  // namespace cut_test
