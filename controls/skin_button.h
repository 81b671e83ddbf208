// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QBasicTimer>
#include <QPixmap>
#include <QRect>

// The skinned push button of every window: it draws itself entirely from artwork by resource
// number, one picture for the normal state, one while the mouse rests over it, and one while it
// is pressed. A disabled button shows its normal picture; no focus rectangle is drawn.
class SkinButton : public QAbstractButton {
    Q_OBJECT

  public:
    explicit SkinButton(QWidget* parent = nullptr);

    // Replaces the four pictures. Callers pass the hover picture again as the spare one (which
    // no state draws) and the normal picture as the pressed one. Repaints the button.
    void SetBitmaps(int hoverId, int normalId, int pressedId, int spareId);

    // Plates that carry no text (Convert, Merge, Start, Stop) get the button's text drawn over
    // them, centred in `area` (the whole button when `area` is empty), in white.
    void SetTextDrawing(bool on, QRect area = QRect());

    bool IsHovering() const { return hovering; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void TrackMouse();

    QPixmap normalBitmap;
    QPixmap hoverBitmap;
    QPixmap pressedBitmap;
    QPixmap spareBitmap;
    bool hovering = false;
    // A hover notification has been asked for and the mouse has not left since.
    bool tracking = false;
    QBasicTimer hoverTimer;
    bool drawsText = false;
    QRect textArea;
};
