#pragma once

// The preview area of the main window (control 1139). Between playbacks its owner paints the
// still frame into it; it paints nothing of its own, so with no still frame the window's
// background and the large Add button show.

#include <QWidget>
#include <functional>

class QPainter;

class PreviewSurface : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewSurface(QWidget* parent = nullptr);

    // Called by every paint of the surface with its whole rectangle.
    using StillFramePainter = std::function<void(QPainter& painter, const QRect& target)>;
    void SetStillFramePainter(StillFramePainter painter);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    StillFramePainter stillFramePainter;
};
