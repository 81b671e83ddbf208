// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// SeekSlider: a horizontal slider drawn from pictures, with a start and an end marker whose
// stretch is drawn from the active channel picture. It reports a drag with sliderMoving and a
// release or a key move with sliderMoved (control id, position), both delivered later, like
// posted messages; SetPosition never reports.
//
// Key states for pictures and tests, all reachable from code: load the pictures
// (LoadChannelBitmaps, LoadThumbBitmaps), then SetRange, SetPosition, SetStartMarker,
// SetEndMarker and SetMarkerMode (none, start, end); EnableSlider(false) shows the plain
// channel without a thumb; SetDraggingForDisplay(true) shows the thumb as while dragged;
// a focused slider with SetFocusRectDrawing(true) shows the focus rectangle.

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdint>

#include "controls/control_constants.h"
#include "controls/slider_geometry.h"

// A picture with every pixel of the key colour made transparent, so drawing it leaves the
// target unchanged there. kKeyColourFromPixel takes the colour of the pixel at (keyX, keyY).
QPixmap ApplyKeyColour(const QPixmap& picture, uint32_t keyRgb, int keyX, int keyY);

class SeekSlider : public QWidget {
    Q_OBJECT

  public:
    explicit SeekSlider(QWidget* parent = nullptr);

    // The control's identifier, also its objectName.
    void SetControlId(int id);
    int ControlId() const;

    void SetRange(int rangeMin, int rangeMax, bool redraw = false);
    int RangeMin() const { return rangeMin; }
    int RangeMax() const { return rangeMax; }
    void SetPosition(int value);
    int GetPosition() const { return position; }
    void SetStartMarker(int value);
    void SetEndMarker(int value);
    int StartMarker() const { return startMarker; }
    int EndMarker() const { return endMarker; }
    void SetMarkerMode(int mode);
    int MarkerMode() const { return markerMode; }
    // Returns the previous step.
    int SetPageStep(int value);
    void SetMargins(int left, int top, int right, int bottom);
    void SetFocusRectDrawing(bool flag, bool redraw = false);
    // The slider's own switch, apart from the widget's enabled state: while off, mouse and keys
    // are ignored and the channel is drawn plain without a thumb.
    void EnableSlider(bool flag);
    bool IsSliderEnabled() const { return sliderEnabled; }

    // Pictures by resource number. Id 0 unloads the pair; a picture that cannot be loaded
    // leaves the pair unloaded and returns false. keyColour is 0x00RRGGBB or
    // kKeyColourFromPixel. Loading the channel resizes the control to the channel's size.
    bool LoadChannelBitmaps(int channelId, int activeId, bool transparent, uint32_t keyColour,
                            int keyX, int keyY);
    bool LoadThumbBitmaps(int thumbId, int activeId, bool transparent, uint32_t keyColour, int keyX,
                          int keyY);

    bool IsDragging() const { return dragging; }
    int DragOffset() const { return dragOffset; }
    // Shows the thumb as while dragged, for pictures of that state; no capture, no reports.
    void SetDraggingForDisplay(bool flag);

    SliderGeometry Geometry() const;

  signals:
    void sliderMoving(int controlId, int position);
    void sliderMoved(int controlId, int position);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void DragTo(int pointerX);
    void PostMoving();
    void PostMoved();
    void ClearChannel();
    void ClearThumb();

    int rangeMin = kSliderDefaultRangeMin;
    int rangeMax = kSliderDefaultRangeMax;
    int position = 0;
    int pageStep = kSliderDefaultPageStep;
    int startMarker = 0;
    int endMarker = 0;
    int markerMode = kSliderMarkerNone;

    int channelWidth = 0;  // of the channel picture; the control's size stands in without one
    int channelHeight = 0;
    int thumbWidth = 0;
    int thumbHeight = 0;
    int marginLeft = 0;
    int marginTop = 0;
    int marginRight = 0;
    int marginBottom = 0;

    bool channelLoaded = false;
    bool thumbLoaded = false;
    bool hasActiveChannel = false;
    bool hasActiveThumb = false;
    bool channelTransparent = false;
    bool thumbTransparent = false;
    bool dragging = false;
    int dragOffset = 0;
    bool hasFocusFlag = false;  // hasFocus() is the widget's own
    bool drawFocusRect = true;
    bool focusRectShown = false;
    bool sliderEnabled = true;

    // Transparent pictures carry their key colour as transparency (the mask).
    QPixmap channelBitmap;
    QPixmap activeChannelBitmap;
    QPixmap thumbBitmap;
    QPixmap activeThumbBitmap;
};
