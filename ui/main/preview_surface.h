// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The preview area of the main window (control 1139). Between playbacks it shows the still
// frame on black, drawn by its owner; with no still frame it is transparent, so the window's
// background and the large Add button show. During a playback a native child window covers it
// and the player draws into that window; Qt never paints there.

#include <QWidget>
#include <cstdint>
#include <functional>

class QPainter;

class PreviewSurface : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewSurface(QWidget* parent = nullptr);

    // Draws the still frame into the rectangle given; the surface fills it black first.
    using StillFramePainter = std::function<void(QPainter& painter, const QRect& target)>;
    void SetStillFramePainter(StillFramePainter painter);
    // Whether a still frame is to be shown; without one nothing is painted.
    void SetShowsStillFrame(bool on);
    bool ShowsStillFrame() const { return showsStillFrame; }

    // Shows the player's window over the surface and returns the X11 window the player may
    // draw into; 0 where the windows are not X11 ones (offscreen, Wayland), and the player then
    // runs without a picture.
    uintptr_t BeginPlayback();
    // Hides the player's window again; the still frame shows.
    void EndPlayback();
    // The player's window while a playback shows it; null otherwise.
    QWidget* PlaybackWindow() const;
    // Paints that showed the still frame so far (benchmarks and tests wait on it).
    int StillFramesPainted() const { return stillFramesPainted; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    StillFramePainter stillFramePainter;
    bool showsStillFrame = false;
    int stillFramesPainted = 0;
    QWidget* videoHost = nullptr;  // made at the first playback
};
