// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The join settings dialog: the direct join (a stream copy, for inputs of one kind) or the
// indirect join (re-encoded with the lists and a channel count), the output folder and the file
// name. Its interface is OutputSettingsDialog's; the file name opens with the language's name for a
// joined video, and Start refuses an empty one before writing anything. Start fills
// `joinChoice`. Enter where no button has the focus does nothing; the Start button shows its
// text as a tooltip. A tick left of Start makes one chapter per joined file, named after the
// file, instead of the files' own chapters; it is remembered.

#include "ui/dialogs/output_settings_dialog.h"

class QCheckBox;

class JoinSettingsDialog : public OutputSettingsDialog {
    Q_OBJECT

  public:
    explicit JoinSettingsDialog(QWidget* parent = nullptr);

  protected:
    void FillExtraLists() override;
    void SetExtraListsEnabled(bool enabled) override;
    int ChannelPosition() const override;
    QString OpeningFileName() const override;
    bool PreStartCheck() override;
    void InitDialog() override;
    void TakeExtraChoices(OutputChoice& choice) override;

  private:
    QComboBox* channelList = nullptr;
    QComboBox* unusedList1 = nullptr;
    QComboBox* unusedList2 = nullptr;
    QCheckBox* chaptersPerFileBox = nullptr;
    ClickableLabel* chaptersPerFileLabel = nullptr;
};
