// SPDX-License-Identifier: GPL-3.0-or-later
// Texts can be read: the links on the main window's top bar in each of their states, the
// donation reminder's appeal and the progress dialog's lines reach a contrast of 4.5:1 against
// what they are drawn on, and the reminder has the program's dark colours like every dialog.

#include <QLabel>
#include <QtTest>
#include <cmath>

#include "controls/control_constants.h"
#include "controls/link_label.h"
#include "dialog_test_support.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/donation_reminder.h"
#include "ui/dialogs/job_progress_dialog.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"

namespace {

constexpr double kLeastContrast = 4.5;

double Channel(double value) {
    value /= 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
    return 0.2126 * Channel(colour.red()) + 0.7152 * Channel(colour.green()) +
           0.0722 * Channel(colour.blue());
}

// The contrast ratio of two colours as the web's accessibility guidelines define it.
double Contrast(const QColor& a, const QColor& b) {
    const double lighter = std::max(Luminance(a), Luminance(b));
    const double darker = std::min(Luminance(a), Luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

}  // namespace

class TestContrast : public QObject {
    Q_OBJECT

  private slots:
    void theFormulaMatchesKnownPairs() {
        QVERIFY(std::abs(Contrast(Qt::black, Qt::white) - 21.0) < 0.01);
        QVERIFY(std::abs(Contrast(Qt::white, Qt::white) - 1.0) < 0.01);
    }

    void topBarLinksCanBeReadInEveryState() {
        ScopedProgramFiles files;
        MainWindow window;
        window.show();
        for (const int id : {kIdDonateLink, kIdHowToLink}) {
            auto* link = Control<LinkLabel>(&window, id);
            const QColor background = link->palette().color(link->backgroundRole());
            QCOMPARE(background, QColor::fromRgb(kLabelTopBarRgb));
            for (const uint32_t rgb :
                 {kTopBarLinkRgb, kTopBarLinkVisitedRgb, kTopBarLinkHoverRgb}) {
                QVERIFY2(Contrast(QColor::fromRgb(rgb), background) >= kLeastContrast,
                         qPrintable(QColor::fromRgb(rgb).name()));
            }
            QCOMPARE(link->CurrentTextColour(), QColor::fromRgb(kTopBarLinkRgb));
        }
    }

    void theReminderHasTheProgramsColoursAndARedAppeal() {
        ScopedProgramFiles files;
        DonationReminder reminder;
        reminder.show();
        const QColor background = reminder.palette().color(QPalette::Window);
        QCOMPARE(background, ColourFromColorref(kDialogBackColorref));
        QVERIFY(reminder.autoFillBackground());
        auto* appeal = Control<QLabel>(&reminder, kIdDonateAppeal);
        const QColor appealColour = appeal->palette().color(QPalette::WindowText);
        QVERIFY(appealColour.red() == 255 && appealColour.green() < 160);
        QVERIFY(Contrast(appealColour, background) >= kLeastContrast);
    }

    void progressLinesCanBeRead() {
        ScopedProgramFiles files;
        JobProgressDialog dialog;
        dialog.show();
        for (const int id : {kIdProgressCurrentLine, kIdProgressOverallLine}) {
            auto* line = Control<QLabel>(&dialog, id);
            QVERIFY(Contrast(line->palette().color(QPalette::WindowText),
                             line->palette().color(QPalette::Window)) >= kLeastContrast);
        }
    }
};

QTEST_MAIN(TestContrast)
#include "test_contrast.moc"
