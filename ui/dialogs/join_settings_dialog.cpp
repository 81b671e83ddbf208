// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/join_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "app/language_texts.h"
#include "app/settings_file.h"
#include "platform/message_box.h"
#include "ui/dialogs/dialog_constants.h"

namespace {

// Binds the shared output-settings layout to the join dialog's control ids and language keys. The
// entries follow the order of OutputSettingsTemplate's fields.
constexpr OutputSettingsTemplate kJoinTemplate{
    ChoiceDialog::kJoin,
    kIdJoinMethodHeading,
    kIdJoinDirectRadio,
    kIdJoinDirectLabel,
    kIdJoinIndirectLabel,
    kIdJoinFormatLabel,
    kIdJoinQualityLabel,
    kIdJoinQualityList,
    kIdJoinSizeLabel,
    kIdJoinSizeList,
    kIdJoinFrameRateLabel,
    kIdJoinAudioQualityLabel,
    kIdJoinAudioQualityList,
    kIdJoinSampleRateLabel,
    kIdJoinSampleRateList,
    kIdJoinNote,
    kIdJoinFolderLabel,
    kIdJoinBrowseButton,
    kIdJoinFileNameLabel,
    kIdJoinStartButton,
    10,   // radio width
    31,   // method texts' left
    286,  // direct method text's width
    "zjhb",
    "jjhb",
    "zyzjhb",
    "kshb",
};

// The chapters tick's row: left of Start, under the file name.
constexpr int kChaptersRowYDu = 305;
constexpr int kChaptersBoxXDu = 10;
constexpr int kChaptersBoxSizeDu = 12;
constexpr int kChaptersLabelXDu = 24;
constexpr int kChaptersLabelRightDu = 266;  // Start begins at 270
constexpr int kChaptersLabelHeightDu = 14;
constexpr char kChaptersTextKey[] = "chaptersperfile";

// Reads a language text from the given section by key.
QString Text(const char* section, const char* key) {
    return ReadLanguageText(QString::fromLatin1(section), QString::fromLatin1(key));
}

}  // namespace

JoinSettingsDialog::JoinSettingsDialog(QWidget* parent)
    : OutputSettingsDialog(parent, kJoinTemplate) {
    // Hidden lists of the template: the channel count, and two that stay empty.
    channelList = Place(new QComboBox(this), kIdJoinChannelList, 160, 307, 38, kDropDownHeightDu);
    // These two lists have zero width and stay empty. They exist only to hold their template ids.
    unusedList1 = Place(new QComboBox(this), kIdJoinUnusedList1, 48, 98, 0, kDropDownHeightDu);
    unusedList2 = Place(new QComboBox(this), kIdJoinUnusedList2, 121, 306, 0, kDropDownHeightDu);
    // The lists stay hidden, but SetExtraListsEnabled still switches them on and off with the
    // others.
    for (QComboBox* list : {channelList, unusedList1, unusedList2}) {
        list->hide();
    }
    chaptersPerFileBox = Place(new QCheckBox(this), kIdJoinChaptersPerFileBox, kChaptersBoxXDu,
                               kChaptersRowYDu, kChaptersBoxSizeDu, kChaptersBoxSizeDu);
    chaptersPerFileLabel =
        Place(new ClickableLabel(this), kIdJoinChaptersPerFileLabel, kChaptersLabelXDu,
              kChaptersRowYDu, kChaptersLabelRightDu - kChaptersLabelXDu, kChaptersLabelHeightDu);
    chaptersPerFileLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A click on the text toggles the box. Its state is only read at Start, so no extra signal is
    // needed.
    connect(chaptersPerFileLabel, &ClickableLabel::Clicked, chaptersPerFileBox,
            &QAbstractButton::toggle);
    // The tick comes between the file name and Start.
    setTabOrder(fileNameEdit, chaptersPerFileBox);
    setTabOrder(chaptersPerFileBox, startButton);
}

void JoinSettingsDialog::InitDialog() {
    // The base fills the template controls first, so the tooltip copies the Start text that was
    // just set.
    OutputSettingsDialog::InitDialog();
    startButton->setToolTip(startButton->text());
    // The label may grow from its left at 24 DU to 266 DU, so it has about 242 DU of width and 14
    // DU of height.
    const QSize reach = TemplateRect(0, 0, kChaptersLabelRightDu, kChaptersLabelHeightDu).size();
    SetFittedText(chaptersPerFileLabel, Text(kInterfaceSection, kChaptersTextKey),
                  reach.width() - TemplatePlace(chaptersPerFileLabel).left(), reach.height());
    // The box is checked only for a stored value of exactly 1. A missing key reads 0, which leaves
    // it unchecked.
    chaptersPerFileBox->setChecked(
        ReadSettingInt(QString::fromLatin1(settings::kJoinSection),
                       QString::fromLatin1(settings::kChaptersPerFileKey), 0) == 1);
}

void JoinSettingsDialog::TakeExtraChoices(OutputChoice& choice) {
    // The tick is saved at Start, so the dialog opens with it the next time.
    const bool perFile = chaptersPerFileBox->isChecked();
    WriteSettingInt(QString::fromLatin1(settings::kJoinSection),
                    QString::fromLatin1(settings::kChaptersPerFileKey), perFile ? 1 : 0);
    choice.chapters = perFile ? JoinChapters::kOnePerPart : JoinChapters::kParts;
}

void JoinSettingsDialog::FillExtraLists() {
    // Clearing first keeps repeated fills from adding the channel entries twice. The selection
    // then goes to the default position.
    channelList->clear();
    channelList->addItems(lists.channels);
    channelList->setCurrentIndex(ListPositions::kDefaultChannelPosition);
}

void JoinSettingsDialog::SetExtraListsEnabled(bool enabled) {
    for (QComboBox* list : {channelList, unusedList1, unusedList2}) {
        list->setEnabled(enabled);
    }
}

int JoinSettingsDialog::ChannelPosition() const {
    // QComboBox gives -1 here when the list has no current item.
    return channelList->currentIndex();
}

QString JoinSettingsDialog::OpeningFileName() const {
    return Text(kInterfaceSection, "hbhwj");
}

bool JoinSettingsDialog::PreStartCheck() {
    // Only the file name is checked, and the message is shown before anything is written.
    if (fileNameEdit->text().isEmpty()) {
        ShowMessageBox(this, Text(kMessageSection, "xsrwjm"));
        return false;
    }
    return true;
}
