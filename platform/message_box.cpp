// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/message_box.h"

#include <QMessageBox>
#include <utility>

#include "platform/modal_runner.h"
#include "platform/platform_constants.h"

namespace {

MessageBoxHook& ActiveHook() {
    // Made on first use. An empty function means the boxes are shown, and SetMessageBoxHook swaps
    // it, returning the old hook so a test can put it back.
    static MessageBoxHook hook;
    return hook;
}

QString CaptionOr(const QString& caption) {
    return caption.isEmpty() ? QString::fromLatin1(kProductName) : caption;
}

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    return std::exchange(ActiveHook(), std::move(hook));
}

void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption) {
    if (ActiveHook()) {
        // A message's request has isQuestion and defaultYes false, and the hook's return value is
        // dropped.
        ActiveHook()({false, CaptionOr(caption), text, false});
        return;
    }
    QMessageBox box(QMessageBox::Warning, CaptionOr(caption), text, QMessageBox::Ok, parent);
    RunModal(box);
}

bool AskYesNo(QWidget* parent, const QString& text, const QString& caption,
              DefaultAnswer defaultAnswer) {
    const bool defaultYes = defaultAnswer == DefaultAnswer::kYes;
    if (ActiveHook()) {
        return ActiveHook()({true, CaptionOr(caption), text, defaultYes});
    }
    QMessageBox box(QMessageBox::Question, CaptionOr(caption), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    // Run through RunModal rather than exec(), so a modal hook can answer the real box when no
    // message hook is set.
    RunModal(box);
    // Only a press of Yes counts: a box ended from outside has no clicked button.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}
