// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/cut_settings_dialog.h"

#include "ui/dialogs/dialog_constants.h"

namespace {

// The cut dialog's values for the shared settings template, filled in field order: its control
// ids, three layout numbers in dialog units, then four language keys. The order must match
// OutputSettingsTemplate's fields.
constexpr OutputSettingsTemplate kCutTemplate{
    ChoiceDialog::kCut,
    kIdCutMethodHeading,
    kIdCutDirectRadio,
    kIdCutDirectLabel,
    kIdCutIndirectLabel,
    kIdCutFormatLabel,
    kIdCutQualityLabel,
    kIdCutQualityList,
    kIdCutSizeLabel,
    kIdCutSizeList,
    kIdCutFrameRateLabel,
    kIdCutAudioQualityLabel,
    kIdCutAudioQualityList,
    kIdCutSampleRateLabel,
    kIdCutSampleRateList,
    kIdCutNote,
    kIdCutFolderLabel,
    kIdCutBrowseButton,
    kIdCutFileNameLabel,
    kIdCutStartButton,
    12,   // radio width
    33,   // method texts' left
    282,  // direct method text's width
    "zjjq",
    "jjjq",
    "zyzjjq",
    "ksjq1",
};

}  // namespace

// Layout, texts and checks all come from OutputSettingsDialog, driven by kCutTemplate.
CutSettingsDialog::CutSettingsDialog(QWidget* parent)
    : OutputSettingsDialog(parent, kCutTemplate) {}
