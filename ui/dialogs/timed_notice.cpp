// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/timed_notice.h"

#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/dialog_timer.h"

namespace {

constexpr int kTextX = 7;
constexpr int kTextY = 35;
constexpr int kTextWidth = 303;
constexpr int kTextHeight = 18;
// A long message may take the whole window but its margins.
constexpr int kRoomMarginDu = 7;

}  // namespace

TimedNotice::TimedNotice(QWidget* parent)
    : SkinnedDialog(parent, nullptr, DialogFont::ShellDlg8, kMessageDialogWidthDu,
                    kMessageDialogHeightDu) {
    text = Place(new QLabel(this), kIdMessageText, kTextX, kTextY, kTextWidth, kTextHeight);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    closeTimer = new DialogTimer(this);
    connect(closeTimer, &DialogTimer::Timeout, this, [this] {
        closeTimer->Stop();
        accept();
    });
}

void TimedNotice::InitDialog() {
    // A message too long for its line may use the window's height, centred on the line.
    SetFittedText(text, message, text->width(),
                  height() - 2 * TemplateRect(0, 0, 0, kRoomMarginDu).height());
    if (text->height() > TemplatePlace(text).height()) {
        QRect place = text->geometry();
        place.moveCenter(QPoint(place.center().x(), height() / 2));
        text->setGeometry(place);
    }
    closeTimer->Start(kMessageShowMs);
}

void TimedNotice::done(int result) {
    closeTimer->Stop();
    SkinnedDialog::done(result);
}
