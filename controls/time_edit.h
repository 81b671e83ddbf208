// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TimeEdit: an editable time, HH:MM:SS.mmm, as nine digits with an up-down spin at its right
// edge. A digit is selected by a click or the Left and Right keys; Up and Down (and the spin)
// step it, wrapping within the digit; typing a digit writes it and moves the selection right.
// The value stays within the limits. Each change by the user is reported with timeChanged
// (control id, whole seconds), delivered later like a posted message. While Num Lock is off,
// every other key is swallowed (Tab, Enter and Escape included).
//
// Key states for pictures and tests: SetPart on parts 0, 2, 4 and 6 for the value,
// SetColours, SetSelectedDigit(0 to 8, or -1 for none), and setEnabled(false), which shows no
// highlight.

#include <QFont>
#include <QWidget>
#include <optional>
#include <vector>

#include "controls/time_digits.h"

class SpinArrows;

// One drawn piece of the time text: a digit (0 to 8) or a separator (-1).
struct TimeTextPiece {
    QString text;
    int digit;
    QRect rect;
};

// The pieces from x = 5 on, each as wide as its text, centred vertically in the height.
std::vector<TimeTextPiece> LayoutTimeText(const TimeDigits& digits, const QFontMetrics& metrics,
                                          int clientHeight);

class TimeEdit : public QWidget {
    Q_OBJECT

  public:
    explicit TimeEdit(QWidget* parent = nullptr);

    void SetControlId(int id);
    int ControlId() const;

    // Text and background of the digits; the spin gets the text colour for its arrows, the
    // background for its fill and the third colour for its frames.
    void SetColours(QColor text, QColor background, QColor spin);
    void SetUpperLimit(int hours, int minutes, int seconds, int milliseconds);
    void SetLowerLimit(int hours, int minutes, int seconds, int milliseconds);
    int GetPart(int part) const { return digits.GetPart(part); }
    void SetPart(int part, int value);
    void SetDigitFont(const QFont& font);

    int SelectedDigit() const { return selectedDigit; }
    int LastSelectedDigit() const { return lastSelectedDigit; }
    void SetSelectedDigit(int digit);
    const TimeDigits& Digits() const { return digits; }
    // Where digit i is drawn, for hit testing.
    QRect DigitRect(int digit) const;
    SpinArrows* Spin() const { return spin; }

    // The rectangle in parent coordinates the control keeps to when it is resized; the owner
    // writes it after creating the control. Unused while empty.
    int homeX = 0;
    int homeY = 0;
    int homeWidth = 0;
    int homeHeight = 0;

  signals:
    void timeChanged(int controlId, int seconds);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // True when the key was handled here and goes no further.
    bool PreTranslateKey(const QKeyEvent& key);
    void Step(int delta);
    void Type(int typed);
    void RedrawDigits();
    void PostChanged();
    QFontMetrics DigitMetrics() const;

    TimeDigits digits;
    QColor textColour = ColourFromColorref(kTimeDefaultTextColorref);
    QColor backgroundColour = ColourFromColorref(kTimeDefaultBackColorref);
    int selectedDigit = -1;
    int lastSelectedDigit = 0;
    std::optional<QFont> digitFont;
    SpinArrows* spin = nullptr;
};
