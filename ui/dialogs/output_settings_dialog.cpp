// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/output_settings_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>

#include "app/language_texts.h"
#include "app/settings_file.h"
#include "controls/control_constants.h"
#include "platform/resource_ids.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/output_folder.h"

namespace {

// Runs the cut or join output settings dialog from an OutputSettingsTemplate. The constructor
// creates and wires the controls, InitDialog fills them, and OnStart turns the selection into the
// dialog's choice record. InitDialog reads directAllowed to decide which method radio is checked
// and whether the lists are enabled. OnStart works on a copy of cutChoice or joinChoice, chosen by
// Choice(), and writes it back only after the folder checks pass. A closed or failed Start
// therefore leaves the record unchanged.
constexpr DialogFont kFont = DialogFont::ShellDlg8;
// Right edge of the room a label may grow into.
constexpr int kRightMarginDu = 318;
// The size and sample-rate labels start at 191 units, so 188 keeps the left column's labels short
// of them.
constexpr int kMiddleColumnDu = 188;  // left of the right-hand column's labels
constexpr int kButtonTextMargin = 3;
// The popup of a list is as wide as its longest entry needs.
constexpr int kListPopupPadding = 32;
// The exact cut's row: under the two methods, in the room right of the format label.
constexpr int kExactRadioXDu = 150;
// Used by both the exact radio and its label. The label's height of 18 takes it from 80 down to
// 98, the format list's top.
constexpr int kExactRowYDu = 80;
constexpr int kExactRadioSizeDu = 12;
constexpr int kExactLabelXDu = 164;
constexpr int kExactLabelHeightDu = 18;  // down to the format list
constexpr char kExactTextKey[] = "jqjq";

QString Text(const char* section, const char* key) {
    return ReadLanguageText(QString::fromLatin1(section), QString::fromLatin1(key));
}

QString Jiemian(const char* key) {
    return Text(kInterfaceSection, key);
}

}  // namespace

// Only the cut dialog gets the exact radio and label, so every later use of them tests for null
// first.
OutputSettingsDialog::OutputSettingsDialog(QWidget* parent, const OutputSettingsTemplate& layoutIn)
    : SkinnedDialog(parent, kSkinSettingsDialog, kFont, kSettingsDialogWidthDu,
                    kSettingsDialogHeightDu),
      layout(layoutIn) {
    // Created in the template's order, which is also the Tab order.
    heading = Place(new QLabel(this), layout.headingId, 10, 24, 159, 8);
    directRadio =
        Place(new QRadioButton(this), layout.directRadioId, 21, 32, layout.radioWidthDu, 26);
    directLabel = Place(new ClickableLabel(this), layout.directLabelId, layout.methodLabelX, 40,
                        layout.directLabelWidthDu, 17);
    indirectRadio =
        Place(new QRadioButton(this), kIdMethodIndirectRadio, 21, 54, layout.radioWidthDu, 26);
    indirectLabel =
        Place(new ClickableLabel(this), layout.indirectLabelId, layout.methodLabelX, 63, 282, 17);
    if (layout.kind == ChoiceDialog::kCut) {
        exactRadio = Place(new QRadioButton(this), kIdCutExactRadio, kExactRadioXDu, kExactRowYDu,
                           kExactRadioSizeDu, kExactRadioSizeDu);
        exactLabel = Place(new ClickableLabel(this), kIdCutExactLabel, kExactLabelXDu, kExactRowYDu,
                           kRightMarginDu - kExactLabelXDu, kExactLabelHeightDu);
    }
    formatLabel = Place(new QLabel(this), layout.formatLabelId, 37, 83, 110, 8);
    formatList = MakeList(kIdFormatList, 48, 98, 253);
    qualityLabel = Place(new QLabel(this), layout.qualityLabelId, 37, 115, 106, 8);
    qualityList = MakeList(layout.qualityListId, 48, 129, 100);
    sizeLabel = Place(new QLabel(this), layout.sizeLabelId, 191, 115, 119, 8);
    sizeList = MakeList(layout.sizeListId, 202, 129, 100);
    frameRateLabel = Place(new QLabel(this), layout.frameRateLabelId, 36, 147, 111, 8);
    frameRateList = MakeList(kIdFrameRateList, 49, 162, 100);
    audioQualityLabel = Place(new QLabel(this), layout.audioQualityLabelId, 35, 180, 111, 8);
    audioQualityList = MakeList(layout.audioQualityListId, 49, 193, 100);
    sampleRateLabel = Place(new QLabel(this), layout.sampleRateLabelId, 191, 180, 104, 8);
    sampleRateList = MakeList(layout.sampleRateListId, 202, 193, 100);
    note = Place(new QLabel(this), layout.noteId, 10, 211, 309, 20);
    folderLabel = Place(new QLabel(this), layout.folderLabelId, 10, 241, 109, 8);
    folderEdit = Place(new QLineEdit(this), kIdFolderEdit, 25, 252, 266, 14);
    browseButton = Place(new DialogButton(this), layout.browseId, 292, 252, 25, 22);
    fileNameLabel = Place(new QLabel(this), layout.fileNameLabelId, 10, 269, 118, 8);
    fileNameEdit = Place(new QLineEdit(this), kIdFileNameEdit, 25, 279, 291, 14);
    startButton = Place(new DialogButton(this), layout.startId, 270, 302, 50, 18);
    closeButton = Place(new DialogButton(this), kIdCloseButton, 297, 1, 32, 15);

    // exactLabel may be null here, and the loop skips it.
    for (ClickableLabel* label : {directLabel, indirectLabel, exactLabel}) {
        if (label == nullptr) {
            continue;
        }
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette orange = note->palette();
    orange.setColor(QPalette::WindowText, ColourFromColorref(kNoteTextColorref));
    note->setPalette(orange);
    // The folder can be typed or pasted as well as browsed; Start checks it either way.

    closeButton->SetBitmaps(kBitmapCloseHover, kBitmapCloseNormal, kBitmapCloseNormal,
                            kBitmapCloseHover);
    startButton->SetBitmaps(kBitmapStartHover, kBitmapStartNormal, kBitmapStartNormal,
                            kBitmapStartHover);
    startButton->SetTextDrawing(true);
    browseButton->SetBitmaps(kBitmapBrowseHover, kBitmapBrowseNormal, kBitmapBrowseNormal,
                             kBitmapBrowseHover);
    // The close button only cancels: the keyboard reaches it with Escape.
    closeButton->setFocusPolicy(Qt::NoFocus);

    // The three radios share this parent and are auto-exclusive, so checking one unchecks the
    // others. The handlers only enable or disable the lists.
    connect(directRadio, &QRadioButton::clicked, this, [this] { ApplyMethodState(true); });
    connect(indirectRadio, &QRadioButton::clicked, this, [this] { ApplyMethodState(false); });
    // The direct label does nothing while direct is not allowed, matching its disabled radio. The
    // indirect label always selects.
    connect(directLabel, &ClickableLabel::Clicked, this, [this] {
        if (directAllowed) {
            directRadio->setChecked(true);
            ApplyMethodState(true);
        }
    });
    connect(indirectLabel, &ClickableLabel::Clicked, this, [this] {
        indirectRadio->setChecked(true);
        ApplyMethodState(false);
    });
    if (exactRadio != nullptr) {
        connect(exactRadio, &QRadioButton::clicked, this, [this] { ApplyMethodState(true); });
        connect(exactLabel, &ClickableLabel::Clicked, this, &OutputSettingsDialog::ChooseExact);
    }
    connect(browseButton, &QAbstractButton::clicked, this, &OutputSettingsDialog::OnBrowse);
    connect(startButton, &QAbstractButton::clicked, this, &OutputSettingsDialog::OnStart);
    connect(closeButton, &QAbstractButton::clicked, this, &QDialog::reject);
}

QComboBox* OutputSettingsDialog::MakeList(int id, int x, int y, int widthDu) {
    return Place(new QComboBox(this), id, x, y, widthDu, kDropDownHeightDu);
}

OutputChoice& OutputSettingsDialog::Choice() {
    return layout.kind == ChoiceDialog::kCut ? cutChoice : joinChoice;
}

// The popup's minimum width is max(list width, widest + 32): a 150-pixel list whose longest entry
// is 200 pixels opens 232 wide. The tooltip shows the text selected at fill time.
void OutputSettingsDialog::FillList(QComboBox* list, const QStringList& entries, int position) {
    list->clear();
    list->addItems(entries);
    list->setCurrentIndex(position);
    int widest = 0;
    const QFontMetrics metrics(list->font());
    for (const QString& entry : entries) {
        widest = std::max(widest, metrics.horizontalAdvance(entry));
    }
    list->view()->setMinimumWidth(std::max(list->width(), widest + kListPopupPadding));
    list->setToolTip(list->currentText());
}

void OutputSettingsDialog::SetTexts() {
    // A label may grow rightwards to `rightDu` and downwards to `heightDu` units.
    const auto fit = [this](QLabel* label, const QString& text, int rightDu, int heightDu) {
        // The reach is converted from units as a rectangle's size. Subtracting the label's left
        // edge leaves the width up to `rightDu`.
        const QSize reach = TemplateRect(0, 0, rightDu, heightDu).size();
        SetFittedText(label, text, reach.width() - TemplatePlace(label).left(), reach.height());
    };
    setWindowTitle(Text(kApplicationSection, "name"));
    // Heights reach down to the control below; a script with tall letters takes that room.
    fit(heading, Jiemian("yzfa"), kRightMarginDu, 13);
    fit(directLabel, Jiemian(layout.directTextKey), kRightMarginDu, 23);
    fit(indirectLabel, Jiemian(layout.indirectTextKey), kRightMarginDu, 20);
    if (exactLabel != nullptr) {
        fit(exactLabel, Jiemian(kExactTextKey), kRightMarginDu, kExactLabelHeightDu);
    }
    fit(formatLabel, Jiemian("spgs"), kRightMarginDu, 14);
    // Left-column labels stop at kMiddleColumnDu so they do not run under the right column's
    // labels.
    fit(qualityLabel, Jiemian("spzl"), kMiddleColumnDu, 13);
    fit(sizeLabel, Jiemian("spdx"), kRightMarginDu, 13);
    fit(frameRateLabel, Jiemian("zl"), kRightMarginDu, 14);
    fit(audioQualityLabel, Jiemian("ypzl"), kMiddleColumnDu, 12);
    fit(sampleRateLabel, Jiemian("ypcyl"), kRightMarginDu, 12);
    fit(note, Jiemian(layout.noteTextKey), kRightMarginDu, 30);
    fit(folderLabel, Jiemian("scml"), kRightMarginDu, 11);
    fit(fileNameLabel, Jiemian("wjm"), kRightMarginDu, 10);

    const QString browseText = Jiemian("ll");
    browseButton->setText(browseText);
    browseButton->setToolTip(browseText);
    startButton->setText(Jiemian(layout.startTextKey));
    // The start button takes the dialog's font before FitButtonText measures its text.
    startButton->setFont(font());
    FitButtonText(startButton, kButtonTextMargin);
}

void OutputSettingsDialog::InitDialog() {
    outputFolder = OpeningOutputFolder(useCount);
    SetTexts();

    // Starting from direct enabled and checked means the final state set below depends only on
    // directAllowed, whatever the radios held before.
    directRadio->setEnabled(true);
    directRadio->setChecked(true);
    ApplyMethodState(true);

    // Positions are read against these freshly built lists, so each one is in range for
    // setCurrentIndex.
    lists = MakeOptionLists(layout.kind, Jiemian(FirstEntryLanguageKey(layout.kind)));
    const ListPositions positions = ReadListPositions(layout.kind, lists);
    FillList(formatList, lists.formats, positions.format);
    FillList(qualityList, lists.videoQualities, positions.quality);
    FillList(sizeList, lists.sizes, positions.size);
    FillList(frameRateList, lists.frameRates, positions.frameRate);
    FillList(audioQualityList, lists.audioQualities, positions.audioQuality);
    FillList(sampleRateList, lists.sampleRates, positions.sampleRate);
    FillExtraLists();

    folderEdit->setText(outputFolder);
    folderEdit->setCursorPosition(0);
    fileNameEdit->setText(OpeningFileName());

    // When direct is not allowed, the selection moves to indirect, the direct radio is disabled
    // and the lists are enabled.
    if (directAllowed) {
        directRadio->setChecked(true);
        ApplyMethodState(true);
    } else {
        indirectRadio->setChecked(true);
        directRadio->setEnabled(false);
        ApplyMethodState(false);
    }
    // A method text that cannot be chosen is grey.
    QPalette directColours = directLabel->palette();
    directColours.setColor(
        QPalette::WindowText,
        ColourFromColorref(directAllowed ? kDialogTextColorref : kUnavailableTextColorref));
    directLabel->setPalette(directColours);
    if (exactRadio != nullptr) {
        // The exact cut copies most of the clip: it is offered where method 1 is, and the last
        // choice is remembered.
        exactRadio->setEnabled(directAllowed);
        exactLabel->setPalette(directColours);
        // The remembered exact choice is restored only when direct is allowed.
        if (directAllowed && ReadSettingInt(QString::fromLatin1(settings::kCutSection),
                                            QString::fromLatin1(settings::kExactCutKey), 0) == 1) {
            ChooseExact();
        }
    }
    (directAllowed ? (exactRadio != nullptr && exactRadio->isChecked() ? exactRadio : directRadio)
                   : indirectRadio)
        ->setFocus();
}

// Does nothing in the join dialog or while direct is not allowed, so the label cannot select a
// disabled radio.
void OutputSettingsDialog::ChooseExact() {
    if (exactRadio != nullptr && directAllowed) {
        exactRadio->setChecked(true);
        ApplyMethodState(true);
    }
}

// Direct and exact both pass true, so the lists, extra ones included, are usable only for the
// indirect method.
void OutputSettingsDialog::ApplyMethodState(bool direct) {
    for (QComboBox* list :
         {formatList, qualityList, sizeList, frameRateList, audioQualityList, sampleRateList}) {
        list->setEnabled(!direct);
    }
    SetExtraListsEnabled(!direct);
}

void OutputSettingsDialog::OnBrowse() {
    // An empty result means Browse was cancelled or failed a test that already showed its message,
    // so the field stays as typed.
    const QString chosen = BrowseForOutputFolder(this, folderEdit->text());
    if (!chosen.isEmpty()) {
        folderEdit->setText(chosen);
        folderEdit->setCursorPosition(0);
    }
}

void OutputSettingsDialog::OnStart() {
    if (!PreStartCheck()) {
        return;
    }
    // Worked on a copy: the dialog's choice changes only when Start succeeds.
    OutputChoice choice = Choice();
    // Checked in order: exact wins over direct. While direct is not allowed, the method is always
    // re-encode, whatever a radio shows.
    choice.method = !directAllowed                                     ? Method::kReencode
                    : exactRadio != nullptr && exactRadio->isChecked() ? Method::kExact
                    : directRadio->isChecked()                         ? Method::kStreamCopy
                                                                       : Method::kReencode;

    // currentIndex is -1 for an empty list. EntryAt then yields empty text, and ReadListPositions
    // clamps the value to 0 at the next open.
    ListPositions positions;
    positions.format = formatList->currentIndex();
    positions.quality = qualityList->currentIndex();
    positions.size = sizeList->currentIndex();
    positions.frameRate = frameRateList->currentIndex();
    positions.audioQuality = audioQualityList->currentIndex();
    positions.sampleRate = sampleRateList->currentIndex();
    positions.channels = ChannelPosition();
    // Positions are saved before the folder check, so they are remembered even when Start then
    // stops at a folder message.
    WriteListPositions(layout.kind, positions);
    if (exactRadio != nullptr) {
        WriteSettingInt(QString::fromLatin1(settings::kCutSection),
                        QString::fromLatin1(settings::kExactCutKey),
                        choice.method == Method::kExact ? 1 : 0);
    }
    // The extra choices go into the copy before DeriveOutputChoice fills the rest.
    TakeExtraChoices(choice);
    const QString chosenExtension = DeriveOutputChoice(layout.kind, lists, positions, choice);

    // The typed text is normalized first, and the normalized folder replaces the field only after
    // it passes every check.
    const QString folder = TypedOutputFolder(folderEdit->text());
    if (!ConfirmOutputFolder(this, folder, requiredBytes, Text(kMessageSection, "mlbcz"))) {
        folderEdit->setFocus();
        return;
    }
    folderEdit->setText(folder);
    outputFolder = folder;
    fileName = CleanOutputFileName(fileNameEdit->text());
    extension = chosenExtension;
    // May show the modal donation reminder. The choice is committed and the dialog accepted only
    // after that returns.
    CountConfirmedUse(this, folder);
    Choice() = choice;
    accept();
}
