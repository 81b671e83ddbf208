// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/skinned_dialog.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWindow>
#include <algorithm>

#include "controls/control_constants.h"
#include "platform/bitmap_resource.h"
#include "ui/dialogs/dialog_constants.h"

namespace {

// The smallest font a fitted text may get, in pixels.
constexpr int kMinimumFittedPixelSize = 8;
// The dotted focus frame is drawn this many pixels inside the button's edge on every side.
constexpr int kFocusFrameInset = 2;
constexpr int kPlainEdgeLighter = 160;  // percent
// Where a placed widget's template rectangle is kept, so a text can be fitted anew.
constexpr char kTemplatePlaceProperty[] = "templatePlace";

// Both the main Return key and the keypad Enter count, so buttons and dialogs treat them alike.
bool IsEnterKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Measures in a box as wide as the room and practically unbounded in height, so wrapped text
// reports its full height; it fits only if both sizes are within the room. For example, two
// wrapped 15-pixel lines in a 100x20 room need 30 pixels of height, so this returns false.
bool TextFits(const QFont& font, const QString& text, QSize room, bool wrap) {
    const QFontMetrics metrics(font);
    const int flags = wrap ? Qt::TextWordWrap : 0;
    const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, text);
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// The largest font of the widget's family, at most its current size, that fits.
QFont FittedFont(QFont font, const QString& text, QSize room, bool wrap) {
    // A font set in points reports a pixel size of -1, so the real size is taken from QFontInfo
    // and set as pixels; the loop below can then step in whole pixels.
    int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    font.setPixelSize(pixels);
    // Shrinks one pixel at a time and stops at the minimum even if the text still does not fit
    // there.
    while (pixels > kMinimumFittedPixelSize && !TextFits(font, text, room, wrap)) {
        font.setPixelSize(--pixels);
    }
    return font;
}

}  // namespace

// A left press is accepted here, so it never reaches SkinnedDialog::mousePressEvent and starts no
// window drag; other buttons get QLabel's handling.
void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit Clicked();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

DialogButton::DialogButton(QWidget* parent) : SkinButton(parent) {
    // Tab and clicks can give the button focus, which Enter and the focus frame depend on.
    setFocusPolicy(Qt::StrongFocus);
}

void DialogButton::keyPressEvent(QKeyEvent* event) {
    // Auto-repeats are ignored, so holding Enter clicks only once.
    if (IsEnterKey(event) && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    SkinButton::keyPressEvent(event);
}

void DialogButton::paintEvent(QPaintEvent* event) {
    SkinButton::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    QPainter painter(this);
    QPen pen(ColourFromColorref(kDialogTextColorref));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    // A one-pixel pen draws one pixel past the rectangle's right and bottom, hence the extra -1:
    // on an 80x24 button the frame runs from x 2 to 77 and y 2 to 21, two pixels in from each
    // edge.
    painter.drawRect(rect().adjusted(kFocusFrameInset, kFocusFrameInset, -kFocusFrameInset - 1,
                                     -kFocusFrameInset - 1));
}

SkinnedDialog::SkinnedDialog(QWidget* parent, const char* skinName, DialogFont font, int widthDu,
                             int heightDu)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), templateFont(font) {
    // With no skin name, `skin` stays null and paintEvent fills the plain background colour.
    if (skinName != nullptr) {
        skin = LoadSkinPicture(QString::fromLatin1(skinName));
    }
    setFixedSize(DialogSizeToPixels(font, widthDu, heightDu));
    setFont(DialogTemplateFont(font));
    setWindowModality(Qt::WindowModal);

    // White text on the dark skin; fields and lists on the dialog's background colour.
    const QColor back = ColourFromColorref(kDialogBackColorref);
    const QColor text = ColourFromColorref(kDialogTextColorref);
    const QColor unavailable = ColourFromColorref(kUnavailableTextColorref);
    QPalette colours = palette();
    // Active and Inactive get the same colours, so the dialog looks the same without focus;
    // Disabled gets darker fields and the unavailable text colour below.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Window, back);
        colours.setColor(group, QPalette::WindowText, text);
        colours.setColor(group, QPalette::Base, back);
        colours.setColor(group, QPalette::AlternateBase, back.lighter(115));
        colours.setColor(group, QPalette::Text, text);
        colours.setColor(group, QPalette::Button, back);
        colours.setColor(group, QPalette::ButtonText, text);
        colours.setColor(group, QPalette::PlaceholderText, unavailable);
    }
    colours.setColor(QPalette::Disabled, QPalette::Window, back);
    colours.setColor(QPalette::Disabled, QPalette::Base, back.darker(115));
    colours.setColor(QPalette::Disabled, QPalette::Button, back.darker(115));
    colours.setColor(QPalette::Disabled, QPalette::WindowText, unavailable);
    colours.setColor(QPalette::Disabled, QPalette::Text, unavailable);
    colours.setColor(QPalette::Disabled, QPalette::ButtonText, unavailable);
    setPalette(colours);
}

QRect SkinnedDialog::TemplateRect(int x, int y, int width, int height) const {
    return DialogRectToPixels(templateFont, x, y, width, height);
}

void SkinnedDialog::PlaceWidget(QWidget* widget, int id, int x, int y, int width, int height) {
    // The id becomes the object name, so a control can be found by its id as a string.
    widget->setObjectName(QString::number(id));
    widget->setGeometry(TemplateRect(x, y, width, height));
    // The pixel rectangle is kept so SetFittedText can go back to it before fitting again.
    widget->setProperty(kTemplatePlaceProperty, widget->geometry());
}

QRect SkinnedDialog::TemplatePlace(const QWidget* widget) {
    return widget->property(kTemplatePlaceProperty).toRect();
}

void SkinnedDialog::SetFittedText(QLabel* label, const QString& text, int roomWidth,
                                  int roomHeight) {
    // Going back to the template place and the dialog font first means a text shown again, perhaps
    // in another language, is fitted from the original size and not from the last grown or shrunk
    // one.
    label->setGeometry(TemplatePlace(label));
    label->setFont(font());
    label->setText(text);
    FitLabelText(label, roomWidth, roomHeight);
}

void SkinnedDialog::showEvent(QShowEvent* event) {
    // Only shows started by the program rerun InitDialog and the centring; spontaneous ones from
    // the window system leave texts and position as they are.
    if (!event->spontaneous()) {
        InitDialog();
        CentreOverOwner(this);
    }
    QDialog::showEvent(event);
}

void SkinnedDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (skin.isNull()) {
        // Without a skin a thin lighter edge keeps the window apart from the one behind.
        const QColor back = ColourFromColorref(kDialogBackColorref);
        painter.fillRect(rect(), back);
        painter.setPen(back.lighter(kPlainEdgeLighter));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), skin);
}

void SkinnedDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    // The window system moves the window where it can; elsewhere the dialog follows the mouse.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    dragging = true;
    // The offset between the cursor and the window's corner is kept so the window does not jump to
    // the cursor.
    dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void SkinnedDialog::mouseMoveEvent(QMouseEvent* event) {
    // Checking the held button as well stops a drag whose release was never seen.
    if (dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void SkinnedDialog::mouseReleaseEvent(QMouseEvent* event) {
    dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void SkinnedDialog::keyPressEvent(QKeyEvent* event) {
    // Accepting Enter here keeps QDialog from pressing a default button; only OnEnterKey decides
    // what happens.
    if (IsEnterKey(event)) {
        // Buttons take Enter themselves; anywhere else it never confirms the dialog unchecked.
        event->accept();
        if (!event->isAutoRepeat()) {
            OnEnterKey();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void CentreOverOwner(QWidget* window) {
    // The owner is the parent's top-level window; a window with no parent is not moved.
    QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (owner == nullptr) {
        return;
    }
    QRect place(QPoint(), window->size());
    place.moveCenter(owner->frameGeometry().center());
    if (const QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        // The max keeps the clamp's upper bound from falling below its lower one when the window
        // is wider than the area. For example, a 2000-pixel window in an area from 0 to 1919 gives
        // 1919 - 2000 + 1 = -80, so it is pinned at the left edge, 0.
        place.moveLeft(std::clamp(place.left(), area.left(),
                                  std::max(area.left(), area.right() - place.width() + 1)));
        place.moveTop(std::clamp(place.top(), area.top(),
                                 std::max(area.top(), area.bottom() - place.height() + 1)));
    }
    window->move(place.topLeft());
}

void FitLabelText(QLabel* label, int roomWidth, int roomHeight) {
    const QString text = label->text();
    QRect place = label->geometry();
    const bool wrap = label->wordWrap();
    // Empty text or text that already fits leaves the label untouched.
    if (text.isEmpty() || TextFits(label->font(), text, place.size(), wrap)) {
        return;
    }
    // Grow first: a wider place for one line, a taller one for wrapped text.
    const QFontMetrics metrics(label->font());
    const int flags = wrap ? Qt::TextWordWrap : 0;
    const int wantedWidth =
        metrics.boundingRect(QRect(0, 0, roomWidth, 1 << 20), flags, text).width();
    // The width becomes the needed width plus one, never less than now and never more than the
    // room (or the current width if that is larger). With a width of 100 and room of 200, a need
    // of 140 gives 141 and a need of 250 gives 200.
    place.setWidth(std::clamp(wantedWidth + 1, place.width(), std::max(place.width(), roomWidth)));
    const int wantedHeight =
        metrics.boundingRect(QRect(0, 0, place.width(), 1 << 20), flags, text).height();
    place.setHeight(std::clamp(wantedHeight, place.height(), std::max(place.height(), roomHeight)));
    label->setGeometry(place);
    // The font shrinks only when the grown place is still too small.
    label->setFont(FittedFont(label->font(), text, place.size(), wrap));
}

void FitButtonText(QAbstractButton* button, int margin) {
    // The room is the button less the margin on each side, and the text is measured as one line;
    // an 80x24 button with a margin of 3 leaves 74x18.
    const QSize room = button->size() - QSize(2 * margin, 2 * margin);
    button->setFont(FittedFont(button->font(), button->text(), room, false));
}
