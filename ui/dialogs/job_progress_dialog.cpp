// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/job_progress_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <algorithm>

#include "app/language_texts.h"
#include "app/settings_file.h"
#include "controls/control_constants.h"
#include "platform/message_box.h"
#include "platform/resource_ids.h"
#include "ui/dialogs/dialog_constants.h"

namespace {

constexpr DialogFont kFont = DialogFont::ShellDlg8;
constexpr int kButtonTextMargin = 3;
// Right edges of the room a caption or the check box text may grow into.
constexpr int kCaptionRightDu = 56;
constexpr int kCheckTextRightDu = 270;

// Reads a text of the current language from the interface section by key.
QString Jiemian(const char* key) {
    return ReadLanguageText(QString::fromLatin1(kInterfaceSection), QString::fromLatin1(key));
}

void FillBackground(QWidget* widget, uint32_t colorref) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, ColourFromColorref(colorref));
    widget->setPalette(colours);
    // Without autoFillBackground, the palette's Window colour would not be painted behind the
    // widget.
    widget->setAutoFillBackground(true);
}

}  // namespace

JobProgressDialog::JobProgressDialog(QWidget* parent)
    : SkinnedDialog(parent, kSkinProgressDialog, kFont, kProgressDialogWidthDu,
                    kProgressDialogHeightDu) {
    // Each Place gives the control its id and its template rectangle in dialog units.
    currentCaption = Place(new QLabel(this), kIdProgressCurrentCaption, 10, 22, 40, 8);
    currentLine = Place(new QLabel(this), kIdProgressCurrentLine, 57, 23, 258, 8);
    currentBar = Place(new QProgressBar(this), kIdProgressCurrentBar, 10, 37, 305, 14);
    overallCaption = Place(new QLabel(this), kIdProgressOverallCaption, 10, 57, 40, 8);
    overallLine = Place(new QLabel(this), kIdProgressOverallLine, 57, 57, 258, 8);
    overallBar = Place(new QProgressBar(this), kIdProgressOverallBar, 10, 70, 305, 14);
    openFolderCheck = Place(new QCheckBox(this), kIdProgressOpenFolderCheck, 10, 90, 13, 13);
    openFolderLabel = Place(new ClickableLabel(this), kIdProgressOpenFolderLabel, 23, 92, 90, 8);
    stopButton = Place(new DialogButton(this), kIdProgressStopButton, 277, 91, 43, 16);
    closeButton = Place(new DialogButton(this), kIdCloseButton, 296, 1, 30, 14);

    for (QProgressBar* bar : {currentBar, overallBar}) {
        // The bars use the range 0 to kProgressBarMax, and the percent setters clamp to the same
        // range.
        bar->setRange(0, kProgressBarMax);
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    for (QLabel* line : {currentLine, overallLine}) {
        FillBackground(line, kDialogBackColorref);
        // Plain text keeps a line containing markup characters from being read as rich text.
        line->setTextFormat(Qt::PlainText);
    }
    FillBackground(openFolderCheck, kProgressCheckBackColorref);

    closeButton->SetBitmaps(kBitmapCloseHover, kBitmapCloseNormal, kBitmapCloseNormal,
                            kBitmapCloseHover);
    // The close button takes no focus, so keyboard focus stays on Stop.
    closeButton->setFocusPolicy(Qt::NoFocus);
    stopButton->SetBitmaps(kBitmapProgressStopHover, kBitmapProgressStopNormal,
                           kBitmapProgressStopNormal, kBitmapProgressStopHover);
    stopButton->SetTextDrawing(true);

    connect(stopButton, &QAbstractButton::clicked, this, &JobProgressDialog::OnStop);
    // Both buttons go through the same Yes/No question before anything ends.
    connect(closeButton, &QAbstractButton::clicked, this, &JobProgressDialog::OnStop);
    // Every click on the box or its text tells the owner the new state.
    connect(openFolderCheck, &QCheckBox::clicked, this,
            &JobProgressDialog::OpenFolderWhenDoneChanged);
    connect(openFolderLabel, &ClickableLabel::Clicked, this, [this] {
        // toggle() does not emit clicked, so the new state is sent by hand to match a click on the
        // box.
        openFolderCheck->toggle();
        emit OpenFolderWhenDoneChanged(openFolderCheck->isChecked());
    });
}

void JobProgressDialog::InitDialog() {
    // Clearing ending lets a reused dialog end again. The box is checked only when DIR/open equals
    // the yes value exactly.
    ending = false;
    const QString open = ReadSettingText(QString::fromLatin1(settings::kDirSection),
                                         QString::fromLatin1(settings::kDirOpenKey),
                                         QString::fromLatin1(settings::kDirOpenDefault));
    openFolderCheck->setChecked(open == QLatin1String(settings::kDirOpenYes));

    // Each text may reach to the next control to its right and below.
    const auto fit = [this](QLabel* label, const QString& text, int rightDu, int heightDu) {
        // The room runs from the label's left edge to rightDu. The current caption, for example,
        // starts at 10 DU and gets the pixels of 56 DU minus those of 10 DU.
        const QSize reach = TemplateRect(0, 0, rightDu, heightDu).size();
        SetFittedText(label, text, reach.width() - TemplatePlace(label).left(), reach.height());
    };
    fit(currentCaption, Jiemian("dqwj"), kCaptionRightDu, 14);
    fit(overallCaption, Jiemian("zgwj"), kCaptionRightDu, 12);
    fit(openFolderLabel, Jiemian("dkml"), kCheckTextRightDu, 14);
    const QString stopText = Jiemian("tz");
    stopButton->setText(stopText);
    stopButton->setToolTip(stopText);
    // The button takes the dialog font before FitButtonText measures its text.
    stopButton->setFont(font());
    FitButtonText(stopButton, kButtonTextMargin);
    setWindowTitle(
        ReadLanguageText(QString::fromLatin1(kApplicationSection), QStringLiteral("name")));
    stopButton->setFocus();
}

void JobProgressDialog::SetCurrentLine(const QString& text) {
    currentLine->setText(text);
}

void JobProgressDialog::SetOverallLine(const QString& text) {
    overallLine->setText(text);
}

void JobProgressDialog::SetCurrentPercent(int percent) {
    // Out-of-range values are clamped, so -5 shows as 0 instead of being rejected by the bar.
    currentBar->setValue(std::clamp(percent, 0, kProgressBarMax));
}

void JobProgressDialog::SetOverallPercent(int percent) {
    overallBar->setValue(std::clamp(percent, 0, kProgressBarMax));
}

bool JobProgressDialog::OpenFolderWhenDone() const {
    return openFolderCheck->isChecked();
}

void JobProgressDialog::OnStop() {
    // Answering No leaves the job running and the dialog open.
    if (!AskYesNo(this, QString::fromUtf8(kStopQuestionText))) {
        return;
    }
    EndJob(true);
}

void JobProgressDialog::CloseRoutine() {
    EndJob(false);
}

void JobProgressDialog::EndJob(bool userStopped) {
    // Only the first end saves DIR/open, emits and accepts. Later calls, such as a close after
    // Stop, do nothing.
    if (ending) {
        return;
    }
    ending = true;
    // The box is saved as the yes or no text that InitDialog compares against.
    WriteSettingText(
        QString::fromLatin1(settings::kDirSection), QString::fromLatin1(settings::kDirOpenKey),
        QString::fromLatin1(OpenFolderWhenDone() ? settings::kDirOpenYes : settings::kDirOpenNo));
    if (userStopped) {
        emit StopConfirmed();
    }
    // The dialog ends accepted both when the user stops the job and when CloseRoutine ends it.
    accept();
}

void JobProgressDialog::keyPressEvent(QKeyEvent* event) {
    // The keyboard cannot end the dialog; Enter still presses a focused button.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

void JobProgressDialog::closeEvent(QCloseEvent* event) {
    // A close while the dialog is shown and not yet ending counts as a confirmed Stop, without the
    // question. The event is always accepted.
    if (isVisible() && !ending) {
        EndJob(true);
    }
    event->accept();
}
