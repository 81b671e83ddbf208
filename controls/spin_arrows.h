// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// SpinArrows: a self-drawn up-down button pair in the skin's colours. Releasing the button
// over the upper half reports a step of -1, over the lower half +1 (the half it was pressed on
// does not matter), as deltaPos(control id, step), sent at once; only while a notify target is
// set. An arrow sits one pixel lower while the pointer is over its half, two while pressed.
//
// Key states for pictures and tests: SetColours, and SetStates(upState, downState) with
// kSpinIdle, kSpinHover or kSpinPressed for each half.

#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "controls/control_constants.h"

inline constexpr int kSpinIdle = 0;
inline constexpr int kSpinHover = 1;
inline constexpr int kSpinPressed = 2;

// The two halves of a spin of the given size; the middle row of an odd height belongs to
// neither.
struct SpinHalves {
    QRect upRect;
    QRect downRect;
};
SpinHalves LayoutSpinHalves(QSize size);

class SpinArrows : public QWidget {
    Q_OBJECT

  public:
    explicit SpinArrows(QWidget* parent = nullptr);

    void SetControlId(int id);
    int ControlId() const;

    // Returns the previous target.
    QObject* SetNotifyTarget(QObject* target);
    void SetColours(QColor arrow, QColor fill, QColor frame);
    QColor ArrowColour() const { return arrowColour; }
    QColor BackColour() const { return backColour; }
    QColor BorderColour() const { return borderColour; }

    int UpState() const { return upState; }
    int DownState() const { return downState; }
    bool IsCaptured() const { return captured; }
    void SetStates(int up, int down);

  signals:
    // The up-down change notification: the step is -1 for the upper half, +1 for the lower.
    void deltaPos(int controlId, int step);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void PointerAt(QPoint point);
    void RedrawNow();

    QPointer<QObject> notifyTarget;
    QColor arrowColour = Qt::black;
    QColor backColour = ColourFromColorref(kSpinDefaultBackColorref);
    QColor borderColour = Qt::black;
    QRect upRect;
    QRect downRect;
    int upState = kSpinIdle;
    int downState = kSpinIdle;
    // While the pointer is over a half; leaving the control ends it.
    bool captured = false;
};
