// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The join settings dialog: method 1 (direct join, for inputs of one kind) or method 2 (indirect
// join, re-encoded with the lists and a channel count), the output folder and the file name.
// Its interface is COutputSettingsDlg's; the file name opens with the language's name for a
// joined video, and Start refuses an empty one before writing anything. Start fills
// `joinChoice`. Enter where no button has the focus does nothing; the Start button shows its
// text as a tooltip.

#include "ui/dialogs/output_settings_dlg.h"

class CSettings : public COutputSettingsDlg {
    Q_OBJECT

  public:
    explicit CSettings(QWidget* parent = nullptr);

  protected:
    void FillExtraLists() override;
    void SetExtraListsEnabled(bool enabled) override;
    int ChannelPosition() const override;
    QString OpeningFileName() const override;
    bool PreStartCheck() override;
    void InitDialog() override;

  private:
    QComboBox* channelList = nullptr;
    QComboBox* unusedList1 = nullptr;
    QComboBox* unusedList2 = nullptr;
};
