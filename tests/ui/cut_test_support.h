// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the cut and job tests share: a file loaded for cutting, the seek slider clicked at a
// value, the time controls and labels read back, the still frame's brightness.

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include "app/program_folder.h"
#include "controls/bitmap_slider.h"
#include "controls/slider_geometry.h"
#include "controls/time_text.h"
#include "controls/time_wnd.h"
#include "tests/support/media_fixtures.h"
#include "tests/ui/window_test_support.h"
#include "ui/main/main_constants.h"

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

// Loads the file for cutting as the user does: dropped on the window in cut mode.
inline bool LoadForCut(CQuillonDlg& window, const QString& path) {
    window.DropFilesCommand({path});
    return window.cutFilePath == path;
}

inline QString LabelText(const QWidget* window, int id) {
    return FindControl<QLabel>(window, id)->text();
}

inline QString EditText(const QWidget* window, int id) {
    return FindControl<QLineEdit>(window, id)->text();
}

inline QString TimeControlText(const QWidget* window, int id) {
    return FindControl<CTimeWnd>(window, id)->Digits().Text();
}

// Clicks the slider where its value is `value`, or as near as a pixel can; the value reached.
inline int ClickSliderAt(CBitmapSlider* slider, int value) {
    const SliderGeometry geometry = slider->Geometry();
    int bestX = ValueToPixel(geometry, value);
    for (int x = 0; x < slider->width(); ++x) {
        if (PixelToValue(geometry, x) == value) {
            bestX = x;
            break;
        }
    }
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(bestX, slider->height() / 2));
    // The slider's notification arrives later, as a posted message does (two hops).
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return slider->GetPosition();
}

// The luma of the still frame's centre, in full range; -1 when there is no picture.
inline int StillFrameCentreLuma() {
    const QImage image(ProgramFilePath(ProgramFile::StillImage));
    if (image.isNull()) {
        return -1;
    }
    const QRgb pixel = image.pixel(image.width() / 2, image.height() / 2);
    return static_cast<int>(0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel));
}

// The fixture's background of a second, as a full-range JPEG shows its brightness.
inline int FixtureLumaOfSecond(int second) {
    return (FixtureColourForSecond(second).y - 16) * 255 / 219;
}

}  // namespace cut_test
