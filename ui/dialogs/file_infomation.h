// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The cut settings dialog: method 1 (direct cut, stream copy) or method 2 (indirect cut,
// re-encoded with the lists), the output folder and the file name. Its interface is
// COutputSettingsDlg's; the caller also sets `fileName` to the proposed name (the input's name
// without folder and extension). Start fills `cutChoice`. Enter where no button has the focus
// runs Start with all its checks.

#include "ui/dialogs/output_settings_dlg.h"

class CFileInfomation : public COutputSettingsDlg {
    Q_OBJECT

  public:
    explicit CFileInfomation(QWidget* parent = nullptr);

  protected:
    void OnEnterKey() override { OnStart(); }
};
