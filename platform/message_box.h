// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's two message boxes: a message with an OK button, and a Yes/No question. Both are
// modal and captioned with the product name unless a caption is given.

#include <QString>
#include <functional>

class QWidget;

void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption = QString());
// The answer Enter gives before the user has moved the focus.
enum class DefaultAnswer { kYes, kNo };
// True when the user answers Yes. A question whose parent ends it with done() (its reason to ask
// is gone) returns false. A box runs through RunModal, so a test can also answer the real box.
bool AskYesNo(QWidget* parent, const QString& text, const QString& caption = QString(),
              DefaultAnswer defaultAnswer = DefaultAnswer::kYes);

// Tests answer the boxes instead of the user: while a hook is set, no box is shown and the
// hook's answer (true for Yes, ignored for a message) is taken.
struct MessageBoxRequest {
    bool isQuestion = false;
    QString caption;
    QString text;
    bool defaultYes = true;  // a question: Enter answers Yes
};
using MessageBoxHook = std::function<bool(const MessageBoxRequest& request)>;
// Returns the hook it replaces; an empty hook shows the boxes again.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
