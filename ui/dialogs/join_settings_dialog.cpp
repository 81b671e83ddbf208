// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/join_settings_dialog.h"

#include <QComboBox>
#include <QLineEdit>

#include "app/language_texts.h"
#include "platform/message_box.h"
#include "ui/dialogs/dialog_constants.h"

namespace {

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

QString Text(const char* section, const char* key) {
    return ReadLanguageText(QString::fromLatin1(section), QString::fromLatin1(key));
}

}  // namespace

JoinSettingsDialog::JoinSettingsDialog(QWidget* parent)
    : OutputSettingsDialog(parent, kJoinTemplate) {
    // Hidden lists of the template: the channel count, and two that stay empty.
    channelList = Place(new QComboBox(this), kIdJoinChannelList, 160, 307, 38, kDropDownHeightDu);
    unusedList1 = Place(new QComboBox(this), kIdJoinUnusedList1, 48, 98, 0, kDropDownHeightDu);
    unusedList2 = Place(new QComboBox(this), kIdJoinUnusedList2, 121, 306, 0, kDropDownHeightDu);
    for (QComboBox* list : {channelList, unusedList1, unusedList2}) {
        list->hide();
    }
}

void JoinSettingsDialog::InitDialog() {
    OutputSettingsDialog::InitDialog();
    startButton->setToolTip(startButton->text());
}

void JoinSettingsDialog::FillExtraLists() {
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
    return channelList->currentIndex();
}

QString JoinSettingsDialog::OpeningFileName() const {
    return Text(kInterfaceSection, "hbhwj");
}

bool JoinSettingsDialog::PreStartCheck() {
    if (fileNameEdit->text().isEmpty()) {
        ShowMessageBox(this, Text(kMessageSection, "xsrwjm"));
        return false;
    }
    return true;
}
