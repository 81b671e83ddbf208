// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/donation_reminder.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/settings_file.h"
#include "controls/control_constants.h"
#include "platform/desktop_services.h"
#include "platform/dialog_units.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/dialog_timer.h"
#include "ui/dialogs/skinned_dialog.h"

namespace {

constexpr DialogFont kFont = DialogFont::ShellDlg8;
constexpr char kHttpsScheme[] = "https";
// The appeal takes this font unless it must shrink to fit its place.
constexpr char kAppealFontFamily[] = "Microsoft Sans Serif";

// Our own words: the program is free and asks for a voluntary donation.
constexpr char kAppealText[] =
    "Dear user,\n\n"
    "Trimbly has been free for years, with no advertising and nothing bundled with it. Keeping "
    "it that way still costs money: the web site and the download servers, new versions, and "
    "the fixes for the problems you report.\n\n"
    "If Trimbly saves you time, please consider a voluntary donation of any amount. Press the "
    "Donate button to open our donation page; it takes a minute.\n\n"
    "Once you have donated, press the button on the right as soon as it becomes available, and "
    "this window will not be shown again.\n\n"
    "Thank you!";

// All reminders share one opener. It starts empty, so OnDonate falls back to OpenWebPage until a
// test sets one.
DonationReminder::WebPageOpener& ActiveOpener() {
    static DonationReminder::WebPageOpener opener;
    return opener;
}

QString Setting(const char* text) {
    return QString::fromLatin1(text);
}

// The control id becomes the object name as a decimal string. The rectangle is in dialog units of
// kFont, converted to pixels.
QPushButton* MakeButton(QWidget* parent, int id, int x, int y, int width, int height) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::number(id));
    button->setGeometry(DialogRectToPixels(kFont, x, y, width, height));
    return button;
}

}  // namespace

DonationReminder::DonationReminder(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setFixedSize(DialogSizeToPixels(kFont, kDonateDialogWidthDu, kDonateDialogHeightDu));
    setFont(DialogTemplateFont(kFont));
    setWindowModality(Qt::WindowModal);

    appeal = new QLabel(this);
    appeal->setObjectName(QString::number(kIdDonateAppeal));
    appeal->setGeometry(DialogRectToPixels(kFont, 7, 7, 334, 157));
    appeal->setWordWrap(true);
    appeal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Only WindowText changes, so the appeal keeps the rest of its palette and just takes
    // kDonateAppealColorref as its text colour.
    QPalette red = appeal->palette();
    red.setColor(QPalette::WindowText, ColourFromColorref(kDonateAppealColorref));
    appeal->setPalette(red);

    tryAgainButton = MakeButton(this, kIdDonateTryAgain, 7, 174, 72, 17);
    donateButton = MakeButton(this, kIdDonateDonate, 135, 174, 31, 17);
    confirmButton = MakeButton(this, kIdDonateConfirm, 216, 174, 125, 17);
    donateButton->setText(QString::fromLatin1(kDonateButtonText));
    confirmButton->setDefault(true);
    setTabOrder(tryAgainButton, donateButton);
    setTabOrder(donateButton, confirmButton);

    countdown = new DialogTimer(this);
    connect(countdown, &DialogTimer::Timeout, this, &DonationReminder::OnTick);
    // Try again ends the dialog through the done override, which also stops the countdown.
    connect(tryAgainButton, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(donateButton, &QPushButton::clicked, this, &DonationReminder::OnDonate);
    connect(confirmButton, &QPushButton::clicked, this, &DonationReminder::OnConfirm);
}

QString DonationReminder::DonationPageAddress() {
    const QString stored = ReadSettingText(Setting(settings::kDonationSection),
                                           Setting(settings::kDonationPageKey), QString());
    const QUrl url(stored.trimmed(), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String(kHttpsScheme) && !url.host().isEmpty()) {
        return url.toString();
    }
    return Setting(settings::kDonationPageDefault);
}

DonationReminder::WebPageOpener DonationReminder::SetWebPageOpener(WebPageOpener opener) {
    // std::exchange hands back the previous opener so a test can put it back. An empty opener
    // makes OnDonate use OpenWebPage again.
    return std::exchange(ActiveOpener(), std::move(opener));
}

void DonationReminder::showEvent(QShowEvent* event) {
    // Only shows the program asks for restart the countdown and rebuild the texts. Spontaneous
    // shows from the window system leave a running countdown as it is.
    if (!event->spontaneous()) {
        setWindowTitle(QString::fromUtf8(kDonateTitle));
        secondsLeft = kDonateCountdownSeconds;
        countdown->Start(kDonateTickMs);

        const int uses =
            ReadSettingInt(Setting(settings::kTimesSection), Setting(settings::kTimesKey),
                           settings::kTimesDefaultAtStart);
        // Once no close-now use is left the button shows 0 rather than a negative count.
        const int left = std::max(0, kDonateFreeCloses - uses);
        tryAgainButton->setText(QString::fromLatin1(kDonateTryAgainPrefix) + QString::number(left) +
                                QString::fromLatin1(kDonateTryAgainSuffix));
        // Try again stays usable while the stored use count is at most kDonateLastFreeUse.
        tryAgainButton->setEnabled(uses <= kDonateLastFreeUse);
        confirmButton->setText(QString::fromLatin1(kDonateConfirmText));
        // The confirmation button stays disabled until OnTick counts secondsLeft down to zero.
        confirmButton->setEnabled(false);

        // The font and geometry are set again on each show, so fitting starts from the template
        // size and not from an earlier fit.
        QFont appealFont(QString::fromLatin1(kAppealFontFamily));
        appealFont.setPointSize(kDonateAppealPointSize);
        appeal->setFont(appealFont);
        appeal->setGeometry(DialogRectToPixels(kFont, 7, 7, 334, 157));
        appeal->setText(QString::fromLatin1(kAppealText));
        FitLabelText(appeal, appeal->width(), appeal->height());
        for (QPushButton* button : {tryAgainButton, donateButton, confirmButton}) {
            FitButtonText(button, 2);
        }
        (tryAgainButton->isEnabled() ? tryAgainButton : donateButton)->setFocus();
        CentreOverOwner(this);
    }
    QDialog::showEvent(event);
}

void DonationReminder::OnTick() {
    // Each tick lowers the count and shows it. After kDonateCountdownSeconds ticks the count
    // reaches 0, the timer stops and the button is enabled.
    --secondsLeft;
    confirmButton->setText(QString::fromLatin1(kDonateConfirmCountPrefix) +
                           QString::number(secondsLeft) +
                           QString::fromLatin1(kDonateConfirmCountSuffix));
    if (secondsLeft <= 0) {
        countdown->Stop();
        confirmButton->setEnabled(true);
    }
}

void DonationReminder::OnDonate() {
    // The address is read on each press, so a setting changed while the dialog is open takes
    // effect.
    const QString address = DonationPageAddress();
    if (ActiveOpener()) {
        ActiveOpener()(address);
    } else {
        OpenWebPage(address);
    }
}

void DonationReminder::OnConfirm() {
    // Both settings are written before the dialog ends. The result, Rejected, is the same as Try
    // again, so only these settings tell the two apart.
    WriteSettingInt(Setting(settings::kTimesSection), Setting(settings::kTimesKey), 1);
    WriteSettingInt(Setting(settings::kDonationSection), Setting(settings::kDonationKey), 1);
    done(QDialog::Rejected);
}

void DonationReminder::done(int result) {
    // Every way out goes through done, so the countdown never ticks on a closed reminder.
    countdown->Stop();
    QDialog::done(result);
}

void DonationReminder::keyPressEvent(QKeyEvent* event) {
    // Escape stands for the Donate button, as the dialog's cancel command always did.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        OnDonate();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DonationReminder::closeEvent(QCloseEvent* event) {
    // No close box: the window system's close request does not end the reminder.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
