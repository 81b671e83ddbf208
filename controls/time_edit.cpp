// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/time_edit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/num_lock.h"
#include "controls/spin_arrows.h"

std::vector<TimeTextPiece> LayoutTimeText(const TimeDigits& digits, const QFontMetrics& metrics,
                                          int clientHeight) {
    // Each character becomes one piece, laid out left to right from kTimeFirstDigitX, as wide as
    // its advance and vertically centred. A client 30 high with a font 16 high puts top at 7.
    // Separators get digit -1, and the digits are numbered in order from 0.
    std::vector<TimeTextPiece> pieces;
    const QString text = digits.Text();
    const int height = metrics.height();
    const int top = (clientHeight - height) / 2;
    int x = kTimeFirstDigitX;
    int digit = 0;
    for (const QChar character : text) {
        const bool isDigit = character.isDigit();
        const QString piece(character);
        const int width = metrics.horizontalAdvance(piece);
        pieces.push_back({piece, isDigit ? digit : -1, QRect(x, top, width, height)});
        if (isDigit) {
            ++digit;
        }
        x += width;
    }
    return pieces;
}

TimeEdit::TimeEdit(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The spin is a child widget; resizeEvent sets its geometry again.
    spin = new SpinArrows(this);
    spin->SetControlId(kTimeSpinId);
    spin->setGeometry(0, 0, kTimeSpinCreateWidth, kTimeSpinCreateHeight);
    spin->SetNotifyTarget(this);
    // The upper arrow reports -1 and adds one.
    connect(spin, &SpinArrows::deltaPos, this, [this](int, int step) {
        // A click on an arrow takes the focus, and Step(-step) turns the upper half's -1 into +1
        // for the selected digit.
        setFocus(Qt::OtherFocusReason);
        Step(-step);
    });
}

void TimeEdit::SetControlId(int id) {
    setObjectName(QString::number(id));
}

int TimeEdit::ControlId() const {
    return objectName().toInt();
}

void TimeEdit::SetColours(QColor text, QColor background, QColor spinColour) {
    textColour = text;
    backgroundColour = background;
    // The arrows take the text colour, the fill takes the background, and spinColour frames the
    // halves.
    spin->SetColours(text, background, spinColour);
    update();
}

void TimeEdit::SetUpperLimit(int hours, int minutes, int seconds, int milliseconds) {
    if (digits.SetUpperLimit(hours, minutes, seconds, milliseconds)) {
        // Only a clamp that rewrote the digits repaints here.
        RedrawDigits();
    }
}

void TimeEdit::SetLowerLimit(int hours, int minutes, int seconds, int milliseconds) {
    if (digits.SetLowerLimit(hours, minutes, seconds, milliseconds)) {
        RedrawDigits();
    }
}

void TimeEdit::SetPart(int part, int value) {
    // The owner repaints after setting the parts; only a clamp repaints here.
    if (digits.SetPart(part, value)) {
        RedrawDigits();
    }
}

void TimeEdit::SetDigitFont(const QFont& font) {
    digitFont = font;
    update();
}

void TimeEdit::SetSelectedDigit(int digit) {
    // A digit out of range clears the selection to -1.
    selectedDigit = digit >= 0 && digit < kTimeDigitCount ? digit : -1;
    update();
}

QFontMetrics TimeEdit::DigitMetrics() const {
    // Layout, hit tests and painting all use these metrics, so a click lands on the rectangle that
    // was drawn.
    return QFontMetrics(digitFont ? *digitFont : font());
}

QRect TimeEdit::DigitRect(int digit) const {
    // The text is laid out again on each call; -1 or an unknown digit gives an empty rectangle.
    for (const TimeTextPiece& piece : LayoutTimeText(digits, DigitMetrics(), height())) {
        if (piece.digit == digit) {
            return piece.rect;
        }
    }
    return {};
}

// After a clamp: everything but the spin.
void TimeEdit::RedrawDigits() {
    // The kTimeSpinRedrawMargin columns at the right are left out, so the spin is not repainted.
    update(0, 0, width() - kTimeSpinRedrawMargin, height());
}

void TimeEdit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColour);
    painter.setFont(digitFont ? *digitFont : font());
    // While disabled, the selected digit is drawn without the highlight.
    const bool highlight = isEnabled();
    for (const TimeTextPiece& piece : LayoutTimeText(digits, DigitMetrics(), height())) {
        if (highlight && piece.digit >= 0 && piece.digit == selectedDigit) {
            painter.fillRect(piece.rect, ColourFromColorref(kTimeHighlightColorref));
            painter.setPen(Qt::white);
        } else {
            // Each piece fills its own rectangle, so the highlight covers exactly the selected
            // digit and nothing else.
            painter.fillRect(piece.rect, backgroundColour);
            painter.setPen(textColour);
        }
        painter.drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         piece.text);
    }
}

void TimeEdit::mousePressEvent(QMouseEvent* event) {
    // Accepted for every button, so the press does not travel on to the parent.
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint point = event->position().toPoint();
    for (const TimeTextPiece& piece : LayoutTimeText(digits, DigitMetrics(), height())) {
        if (piece.digit >= 0 && piece.rect.contains(point)) {
            selectedDigit = piece.digit;
            update();
            break;
        }
    }
    // The focus is taken even when the click misses every digit; the selection then stays as it
    // was.
    setFocus(Qt::MouseFocusReason);
}

bool TimeEdit::event(QEvent* event) {
    // Keys are looked at before the window's own handling (and before Tab moves the focus or
    // a shortcut fires), as a pre-translation would.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int code = key->key();
        // Arrows and digit keys are claimed so no shortcut takes them; while Num Lock is off,
        // every key is claimed.
        const bool ours = code == Qt::Key_Up || code == Qt::Key_Down || code == Qt::Key_Left ||
                          code == Qt::Key_Right || (code >= Qt::Key_0 && code <= Qt::Key_9);
        if (ours || !IsNumLockOn()) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        // When PreTranslateKey returns true the key ends here; otherwise QWidget::event passes it
        // on to keyPressEvent.
        if (PreTranslateKey(*static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TimeEdit::PreTranslateKey(const QKeyEvent& key) {
    const int code = key.key();
    switch (code) {
        case Qt::Key_Up:
            Step(+1);
            break;
        case Qt::Key_Down:
            Step(-1);
            break;
        case Qt::Key_Left:
            // With nine places, Left from 0 wraps to 8; from -1 it gives 7, while Right from -1
            // gives 0.
            selectedDigit = (selectedDigit + kTimeDigitCount - 1) % kTimeDigitCount;
            break;
        case Qt::Key_Right:
            selectedDigit = (selectedDigit + 1) % kTimeDigitCount;
            break;
        default:
            if (code >= Qt::Key_0 && code <= Qt::Key_9) {
                Type(code - Qt::Key_0);
                break;
            }
            // Any other key: let through only while Num Lock is on.
            return !IsNumLockOn();
    }
    update();
    return true;
}

void TimeEdit::keyPressEvent(QKeyEvent* event) {
    if (selectedDigit == -1) {
        // A key that arrives with nothing selected brings back the place kept at focus-out.
        selectedDigit = lastSelectedDigit;
        update();
    }
    QWidget::keyPressEvent(event);
}

void TimeEdit::Step(int delta) {
    // Even with both selections at -1, digits.Step ignores the place, yet a change is still
    // posted.
    if (selectedDigit == -1) {
        selectedDigit = lastSelectedDigit;
    }
    digits.Step(selectedDigit, delta);
    update();
    PostChanged();
}

void TimeEdit::Type(int typed) {
    if (selectedDigit == -1) {
        // Typing with nothing selected changes nothing and posts nothing.
        return;
    }
    digits.Type(selectedDigit, typed);
    PostChanged();
    // After the last digit nothing stays selected.
    selectedDigit = selectedDigit + 1 < kTimeDigitCount ? selectedDigit + 1 : -1;
    update();
}

void TimeEdit::PostChanged() {
    QMetaObject::invokeMethod(
        this,
        [this, id = ControlId(), seconds = static_cast<int>(digits.Value())] {
            emit timeChanged(id, seconds);
        },
        Qt::QueuedConnection);
}

void TimeEdit::focusOutEvent(QFocusEvent* event) {
    // Kept for the next key; with nothing selected the earlier choice stays.
    if (selectedDigit != -1) {
        lastSelectedDigit = selectedDigit;
    }
    selectedDigit = -1;
    update();
    QWidget::focusOutEvent(event);
}

void TimeEdit::resizeEvent(QResizeEvent*) {
    spin->setGeometry(width() - kTimeSpinInset, 1, kTimeSpinWidth, height() - 2);
    const QRect home(homeX, homeY, homeWidth, homeHeight);
    // A non-empty home rectangle pins the control: any other geometry is set back. That
    // setGeometry raises another resize, which finds the geometry equal to home and stops there.
    if (!home.isEmpty() && geometry() != home) {
        setGeometry(home);
    }
    update();
}

void TimeEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // The highlight depends on the enabled state, so a change of that state repaints the
        // control.
        update();
    }
    QWidget::changeEvent(event);
}
