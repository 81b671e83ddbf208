#pragma once

// The preview area of the main window (control 1139). Between playbacks it shows the still
// frame on black, drawn by its owner; with no still frame it is transparent, so the window's
// background and the large Add button show.

#include <QWidget>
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

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    StillFramePainter stillFramePainter;
    bool showsStillFrame = false;
};
