// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one-second message: shows one line (the outcome of a job) and closes by itself after a
// second with the accepted result; Enter closes it at once (accepted), Escape too (rejected).
//
// Caller: construct with the main window as parent, set `message` (a text the caller looked up
// in the language file), run it with RunModal. The second is counted on a DialogTimer.

#include <QString>

#include "ui/dialogs/skinned_dialog.h"

class DialogTimer;

class TimedNotice : public SkinnedDialog {
    Q_OBJECT

  public:
    explicit TimedNotice(QWidget* parent = nullptr);

    QString message;

    void done(int result) override;

  protected:
    void InitDialog() override;
    void OnEnterKey() override { accept(); }

  private:
    QLabel* text = nullptr;
    DialogTimer* closeTimer = nullptr;
};
