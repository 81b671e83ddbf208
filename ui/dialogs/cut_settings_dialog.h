// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The cut settings dialog: the direct cut (a stream copy) or the indirect cut (re-encoded with
// the lists), the output folder and the file name. Its interface is
// OutputSettingsDialog's; the caller also sets `fileName` to the proposed name (the input's name
// without folder and extension). Start fills `cutChoice`. Enter where no button has the focus
// runs Start with all its checks.

#include "ui/dialogs/output_settings_dialog.h"

class CutSettingsDialog : public OutputSettingsDialog {
    Q_OBJECT

  public:
    explicit CutSettingsDialog(QWidget* parent = nullptr);

  protected:
    void OnEnterKey() override { OnStart(); }
};
