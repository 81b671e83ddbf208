// SPDX-License-Identifier: GPL-3.0-or-later
// The cut settings dialog driven as a user would: its controls and texts, the method guard, the
// lists, Browse, Start's checks and what a confirmed Start leaves behind.

#include <unistd.h>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>
#include <limits>

#include "dialog_test_support.h"
#include "platform/desktop_services.h"
#include "platform/dialog_units.h"
#include "ui/dialogs/cut_settings_dialog.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/donation_reminder.h"
#include "ui/dialogs/output_choice.h"

namespace {

// Converts a rectangle in dialog units of the ShellDlg 8 font to pixels, so the expected
// geometries below can be written in the template's own units, for example Du(21, 32, 12, 26) for
// the direct radio.
QRect Du(int x, int y, int w, int h) {
    return DialogRectToPixels(DialogFont::ShellDlg8, x, y, w, h);
}

// The literals are decoded as UTF-8, so texts such as "Methode wählen:" compare equal to what the
// dialog shows.
QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

// A folder no one, not even root, can create a file in.
constexpr char kUnwritableFolder[] = "/proc";

}  // namespace

// Every test builds its own dialog over one shared parent window inside a temporary home, drives
// it with mouse and key events, and then checks the dialog's result, the global cutChoice and the
// settings written through ScopedProgramFiles.
class TestCutSettingsDialog : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    // Shown once in initTestCase at a fixed geometry; each dialog is expected to open centred over
    // its frame.
    QWidget parent;

    // A dialog over the parent with a writable output folder remembered from an earlier use.
    struct Fixture {
        // Holds the settings the dialog reads; Set writes a section and key, and Setting reads one
        // back. The close test expects "<missing>" for a key that was never stored.
        ScopedProgramFiles files;
        // A writable temporary folder stored as the remembered output folder, so Start's folder
        // checks pass unless a test replaces it.
        QTemporaryDir output;
        // Catches the message boxes the dialog raises; tests read their texts through Texts() or
        // their number through shown.
        ScopedMessageBoxes boxes;
        std::unique_ptr<CutSettingsDialog> dialog;

        // The settings and the public fields are all set before show(), because the tests that
        // change a setting later have to hide and show the dialog before it takes effect.
        // TIMES/time starts at 5, which lets the tests see whether a Start was counted.
        // requiredBytes of 1000 keeps the free-space check passing. With allowed false the direct
        // method is offered greyed out.
        explicit Fixture(QWidget* parent, bool allowed = true) {
            files.Set("PATH", "name", output.path());
            files.Set("TIMES", "time", QStringLiteral("5"));
            files.Set("Zanzhu", "bzanzhu", QStringLiteral("1"));
            dialog = std::make_unique<CutSettingsDialog>(parent);
            dialog->directAllowed = allowed;
            dialog->requiredBytes = 1000;
            dialog->fileName = QStringLiteral("holiday");
            dialog->show();
        }
        QLineEdit* Edit(int id) { return Control<QLineEdit>(dialog.get(), id); }
        QComboBox* List(int id) { return Control<QComboBox>(dialog.get(), id); }
        // Only clicks Start; whatever the click causes is checked afterwards through the dialog's
        // result, cutChoice, the message boxes and the stored settings.
        void Start() {
            QTest::mouseClick(Control(dialog.get(), kIdCutStartButton), Qt::LeftButton);
        }
    };

  private slots:
    // HOME and XDG_CONFIG_HOME are redirected before any dialog exists, and Videos is created
    // inside the temporary home. That is why the first-use test can expect exactly home/Videos as
    // UserVideosFolder().
    void initTestCase() {
        // The user's videos folder of the first use lies in a home of the test's own.
        QVERIFY(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        QDir(home.path()).mkpath(QStringLiteral("Videos"));
        parent.setGeometry(100, 100, 900, 700);
        parent.show();
    }

    // The dialog size is compared in pixels, while the control rectangles are compared through Du.
    // The format list is checked only at its top-left corner.
    void opensWithTheTemplatesControlsTextsAndDefaults() {
        Fixture f(&parent);
        CutSettingsDialog& dialog = *f.dialog;
        QCOMPARE(dialog.size(), QSize(486, 527));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(Control(&dialog, kIdCutDirectRadio)->geometry(), Du(21, 32, 12, 26));
        QCOMPARE(Control(&dialog, kIdFormatList)->geometry().topLeft(),
                 Du(48, 98, 253, 14).topLeft());
        QCOMPARE(Control(&dialog, kIdFolderEdit)->geometry(), Du(25, 252, 266, 14));
        QCOMPARE(Control(&dialog, kIdCutStartButton)->geometry(), Du(270, 302, 50, 18));
        QCOMPARE(Control(&dialog, kIdCloseButton)->geometry(), Du(297, 1, 32, 15));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Trimbly"));
        QCOMPARE(Control<QLabel>(&dialog, kIdCutMethodHeading)->text(),
                 QStringLiteral("Choose a method:"));
        QCOMPARE(Control<QAbstractButton>(&dialog, kIdCutStartButton)->text(),
                 QStringLiteral("Start"));
        // A fresh setting.ini: keep-source entries, "32 kbps", "22050 Hz".
        QCOMPARE(f.List(kIdCutQualityList)->currentText(), QStringLiteral("Same as source"));
        // The quality list holds 19 entries; with the direct method checked it starts disabled.
        QCOMPARE(f.List(kIdCutQualityList)->count(), 19);
        QCOMPARE(f.List(kIdCutSizeList)->currentText(), QStringLiteral("Same as source"));
        QCOMPARE(f.List(kIdFrameRateList)->currentText(), QStringLiteral("Same as source"));
        QCOMPARE(f.List(kIdCutAudioQualityList)->currentText(), QStringLiteral("32 kbps"));
        QCOMPARE(f.List(kIdCutSampleRateList)->currentText(), QStringLiteral("22050 Hz"));
        QCOMPARE(f.List(kIdFormatList)->currentText(),
                 QStringLiteral("MP4 - (H264 AAC) AVC(*.mp4)"));
        QCOMPARE(f.Edit(kIdFileNameEdit)->text(), QStringLiteral("holiday"));
        QVERIFY(f.Edit(kIdFolderEdit)->isReadOnly());
        QVERIFY(Control<QRadioButton>(&dialog, kIdCutDirectRadio)->isChecked());
        QVERIFY(!f.List(kIdCutQualityList)->isEnabled());
        // Centred over the window it belongs to.
        QCOMPARE(dialog.frameGeometry().center(), parent.frameGeometry().center());
        QVERIFY(dialog.isModal());
    }

    // The language file is switched while the dialog is hidden, so the German texts show that
    // labels and list entries are loaded again on each show, not only in the constructor.
    void textsFollowTheLanguageSelectedWhenItOpens() {
        Fixture f(&parent);
        f.dialog->hide();
        f.files.Set("LANGUAGE", "file", QStringLiteral("german.ini"));
        f.dialog->show();
        QCOMPARE(Control<QLabel>(f.dialog.get(), kIdCutMethodHeading)->text(),
                 Utf8("Methode wählen:"));
        QCOMPARE(f.List(kIdCutQualityList)->itemText(0), QStringLiteral("Wie Quelle"));
    }

    // The method labels act like their radios: the direct label turns every list off, and the
    // indirect label turns all six lists back on.
    void methodRadiosAndTextsSwitchTheLists() {
        Fixture f(&parent);
        QTest::mouseClick(Control(f.dialog.get(), kIdMethodIndirectRadio), Qt::LeftButton);
        QVERIFY(Control<QRadioButton>(f.dialog.get(), kIdMethodIndirectRadio)->isChecked());
        for (int id : {kIdFormatList, kIdCutQualityList, kIdCutSizeList, kIdFrameRateList,
                       kIdCutAudioQualityList, kIdCutSampleRateList}) {
            QVERIFY(f.List(id)->isEnabled());
        }
        QTest::mouseClick(Control(f.dialog.get(), kIdCutDirectLabel), Qt::LeftButton);
        QVERIFY(Control<QRadioButton>(f.dialog.get(), kIdCutDirectRadio)->isChecked());
        QVERIFY(!f.List(kIdCutSampleRateList)->isEnabled());
        QTest::mouseClick(Control(f.dialog.get(), kIdCutIndirectLabel), Qt::LeftButton);
        QVERIFY(Control<QRadioButton>(f.dialog.get(), kIdMethodIndirectRadio)->isChecked());
        QVERIFY(f.List(kIdCutSampleRateList)->isEnabled());
    }

    // With the direct method not allowed, the dialog opens on indirect with the lists on. The
    // direct label is drawn in grey (150, 150, 150), and a click on it checks nothing. A Start
    // then yields Method::kReencode.
    void withoutDirectMethodTheGuardHolds() {
        Fixture f(&parent, false);
        auto* direct = Control<QRadioButton>(f.dialog.get(), kIdCutDirectRadio);
        auto* label = Control<QLabel>(f.dialog.get(), kIdCutDirectLabel);
        QVERIFY(!direct->isEnabled());
        QVERIFY(Control<QRadioButton>(f.dialog.get(), kIdMethodIndirectRadio)->isChecked());
        QVERIFY(f.List(kIdCutQualityList)->isEnabled());
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(150, 150, 150));
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(!direct->isChecked());
        QVERIFY(f.List(kIdCutQualityList)->isEnabled());
        f.Start();
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(cutChoice.method, Method::kReencode);
    }

    // The exact cut is a third choice under the two methods: it keeps the lists off, it is what
    // the next dialog opens on until another method is confirmed, and it is offered only where
    // method 1 is.
    void exactCutIsAThirdChoiceRememberedLikeTheOthers() {
        Fixture f(&parent);
        CutSettingsDialog& dialog = *f.dialog;
        auto* exact = Control<QRadioButton>(&dialog, kIdCutExactRadio);
        auto* direct = Control<QRadioButton>(&dialog, kIdCutDirectRadio);
        auto* label = Control<QLabel>(&dialog, kIdCutExactLabel);
        QCOMPARE(label->text(), QStringLiteral("Exact cut: starts at the exact frame; re-encodes "
                                               "only the first moments and copies the rest"));
        // Under the two methods.
        QVERIFY(exact->geometry().top() >
                Control(&dialog, kIdMethodIndirectRadio)->geometry().center().y());
        QVERIFY(!exact->isChecked());
        QVERIFY(direct->isChecked());
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(exact->isChecked());
        QVERIFY(!direct->isChecked());
        QVERIFY(!f.List(kIdCutQualityList)->isEnabled());
        QTest::mouseClick(Control(&dialog, kIdMethodIndirectRadio), Qt::LeftButton);
        QVERIFY(f.List(kIdCutQualityList)->isEnabled());
        QTest::mouseClick(exact, Qt::LeftButton);
        QVERIFY(exact->isChecked());
        f.Start();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(cutChoice.method, Method::kExact);
        QVERIFY(cutChoice.method != Method::kStreamCopy);

        // After a confirmed Start, showing the dialog again opens on the exact cut with the lists
        // still off.
        dialog.show();
        QVERIFY(exact->isChecked());
        QVERIFY(!f.List(kIdCutQualityList)->isEnabled());
        dialog.hide();
        // Once the direct method is disallowed, the exact cut is disabled and unchecked, indirect
        // is checked instead, and its label does nothing. The dialog is hidden first because the
        // new value is only read on show.
        dialog.directAllowed = false;
        dialog.show();
        QVERIFY(!exact->isEnabled());
        QVERIFY(!exact->isChecked());
        QVERIFY(Control<QRadioButton>(&dialog, kIdMethodIndirectRadio)->isChecked());
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(!exact->isChecked());
        dialog.hide();
        // Allowing the direct method again brings back the exact cut. This is because the last
        // confirmed method is still the exact one: the hide in between was not a Start.
        dialog.directAllowed = true;
        dialog.show();
        QVERIFY(exact->isChecked());
        QTest::mouseClick(direct, Qt::LeftButton);
        // Confirming the direct method replaces the remembered exact cut, so the next show opens
        // on direct.
        f.Start();
        QVERIFY(cutChoice.method != Method::kExact);
        QCOMPARE(cutChoice.method, Method::kStreamCopy);
        dialog.show();
        QVERIFY(direct->isChecked());
        QVERIFY(!exact->isChecked());
    }

    // Each case is one Start check: a folder that does not exist, one that cannot be written, and
    // a space need that no disk meets. In each case only its message appears and the dialog stays
    // open, unaccepted.
    void startFailuresShowTheirMessageAndLeaveTheDialogOpen() {
        struct Case {
            QString folder;  // empty: the fixture's writable folder
            quint64 required;
            QString message;
        };
        const QString missingText =
            QStringLiteral("The output folder does not exist. Please choose another folder.");
        const Case cases[] = {
            {QStringLiteral("/no/such/folder"), 1000, missingText},
            {QString::fromLatin1(kUnwritableFolder), 1000, Utf8(kCreateFileFailureText)},
            {QString(), std::numeric_limits<quint64>::max(), Utf8(kNotEnoughSpaceText)},
        };
        for (const Case& c : cases) {
            // cutChoice is global and survives earlier tests, so it is reset here; otherwise the
            // empty-codec check could not tell whether this round filled it in.
            cutChoice = OutputChoice();
            Fixture f(&parent);
            // An empty folder keeps the fixture's writable folder. A replacement needs a hide and
            // show before the dialog reads it.
            if (!c.folder.isEmpty()) {
                f.files.Set("PATH", "name", c.folder);
                f.dialog->hide();
                f.dialog->show();
            }
            f.dialog->requiredBytes = c.required;
            // The size position is chosen before Start, so the CUT/size check below shows that
            // list positions are stored even when Start then fails.
            f.List(kIdCutSizeList)->setCurrentIndex(3);
            f.Start();
            QCOMPARE(f.boxes.Texts(), QStringList{c.message});
            QVERIFY(f.dialog->isVisible());
            QVERIFY(f.dialog->result() != QDialog::Accepted);
            // The positions are remembered already; the choice and the count are not touched.
            QCOMPARE(f.files.Setting("CUT", "size"), QStringLiteral("3"));
            QCOMPARE(f.files.Setting("TIMES", "time"), QStringLiteral("5"));
            QVERIFY(cutChoice.videoCodecName.isEmpty());
            // The write check creates a file of this name in the output folder; none may remain
            // after it.
            QVERIFY(!QFile::exists(QDir(f.output.path()).filePath(kProbeFileName)));
        }
    }

    // An indirect Start turns the list texts into numbers: "1280*720" becomes the width and
    // height, "128 kbps" becomes 128000, and "48000 Hz" becomes 48000. The frame rate stays as
    // text. Quality position 0 gives the H.264 codec with a video bit rate of 0. TIMES/time goes
    // from 5 to 6, and CUT/framerate stores the list position 4 of "14.985 fps".
    void confirmedStartFillsTheChoiceAndRemembers() {
        Fixture f(&parent);
        QTest::mouseClick(Control(f.dialog.get(), kIdMethodIndirectRadio), Qt::LeftButton);
        f.List(kIdCutQualityList)->setCurrentIndex(0);
        f.List(kIdCutSizeList)->setCurrentText(QStringLiteral("1280*720"));
        f.List(kIdFrameRateList)->setCurrentText(QStringLiteral("14.985 fps"));
        f.List(kIdCutAudioQualityList)->setCurrentText(QStringLiteral("128 kbps"));
        f.List(kIdCutSampleRateList)->setCurrentText(QStringLiteral("48000 Hz"));
        f.Start();
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
        QVERIFY(f.boxes.shown.isEmpty());
        QCOMPARE(cutChoice.method, Method::kReencode);
        QCOMPARE(cutChoice.videoCodecName, QStringLiteral("H.264"));
        QCOMPARE(cutChoice.videoBitRate, 0);
        QCOMPARE(cutChoice.width, 1280);
        QCOMPARE(cutChoice.height, 720);
        QCOMPARE(cutChoice.frameRateText, QStringLiteral("14.985 fps"));
        QCOMPARE(cutChoice.audioBitRate, 128000);
        QCOMPARE(cutChoice.sampleRate, 48000);
        QCOMPARE(cutChoice.channels, 2);
        QCOMPARE(f.dialog->extension, QStringLiteral(".mp4"));
        QCOMPARE(f.dialog->fileName, QStringLiteral("holiday"));
        QCOMPARE(f.dialog->outputFolder, f.output.path());
        QCOMPARE(f.files.Setting("TIMES", "time"), QStringLiteral("6"));
        QCOMPARE(f.files.Setting("PATH", "name"), f.output.path());
        QCOMPARE(f.files.Setting("CUT", "framerate"), QStringLiteral("4"));
        QVERIFY(!QFile::exists(QDir(f.output.path()).filePath(kProbeFileName)));
    }

    void fileNameLosesTheForbiddenCharacters() {
        Fixture f(&parent);
        QString typed = QStringLiteral("a/b\\c:d*e?f<g>h|i@j\"k.mp4");
        typed.append(QChar(u'\0'));
        f.Edit(kIdFileNameEdit)->setText(typed);
        f.Start();
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(f.dialog->fileName, QStringLiteral("abcdefghij\"k.mp4"));
        QCOMPARE(cutChoice.method, Method::kStreamCopy);

        // A name made only of removed characters ends up empty, yet Start still accepts.
        Fixture only(&parent);
        only.Edit(kIdFileNameEdit)->setText(QStringLiteral("/:?"));
        only.Start();
        QCOMPARE(only.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(only.dialog->fileName, QString());
    }

    // A stored quality position of 99 lies beyond its list, so the list opens on entry 0 and Start
    // stores "0". Sample rate position 2 is in range, shows "44100 Hz" and is stored again
    // unchanged.
    void aStoredPositionBeyondItsListOpensTheFirstEntry() {
        Fixture f(&parent);
        f.dialog->hide();
        f.files.Set("CUT", "quality", QStringLiteral("99"));
        f.files.Set("CUT", "samplerate", QStringLiteral("2"));
        f.dialog->show();
        QCOMPARE(f.List(kIdCutQualityList)->currentIndex(), 0);
        QCOMPARE(f.List(kIdCutSampleRateList)->currentText(), QStringLiteral("44100 Hz"));
        f.Start();
        QCOMPARE(f.files.Setting("CUT", "quality"), QStringLiteral("0"));
        QCOMPARE(f.files.Setting("CUT", "samplerate"), QStringLiteral("2"));
    }

    // Uses fresh settings with no fixture, so nothing is remembered. The modal handler answers
    // each dialog as it opens. The donation reminder gets its Try again button pressed. Any other
    // modal dialog is this settings dialog: the handler notes its folder edit, which proves it was
    // shown, and presses Start.
    void firstUseShowsTheVideosFolderAndTheReminder() {
        ScopedProgramFiles files;
        QWidget* shownFolder = nullptr;
        int reminders = 0;
        QString tryAgainText;
        ScopedModalAnswers answers([&](QDialog& shown) {
            if (auto* reminder = qobject_cast<DonationReminder*>(&shown)) {
                ++reminders;
                auto* tryAgain = Control<QAbstractButton>(reminder, kIdDonateTryAgain);
                tryAgainText = tryAgain->text();
                QTest::mouseClick(tryAgain, Qt::LeftButton);
                return reminder->result();
            }
            shownFolder = Control(&shown, kIdFolderEdit);
            QTest::mouseClick(Control(&shown, kIdCutStartButton), Qt::LeftButton);
            return shown.result();
        });
        CutSettingsDialog dialog(&parent);
        dialog.fileName = QStringLiteral("clip");
        QCOMPARE(RunModal(dialog), int(QDialog::Accepted));
        QVERIFY(shownFolder != nullptr);
        QCOMPARE(dialog.outputFolder, UserVideosFolder());
        QCOMPARE(dialog.outputFolder, QDir(home.path()).filePath(QStringLiteral("Videos")));
        QCOMPARE(reminders, 1);
        // The button text carries a line break between "3" and "time left".
        QCOMPARE(tryAgainText, QStringLiteral("Try again(3\n time left)"));
        // After this first accepted Start the use count reads 2, and the videos folder has become
        // the remembered folder.
        QCOMPARE(files.Setting("TIMES", "time"), QStringLiteral("2"));
        QCOMPARE(files.Setting("PATH", "name"), UserVideosFolder());
    }

    // The folder chooser answers in order. The missing path raises the invalid-folder message and
    // the chooser is asked again. The writable folder is then taken at once, into both the edit
    // and PATH/name, without waiting for Start, and no probe file is left behind.
    void browseTakesAnExistingWritableFolderAtOnce() {
        Fixture f(&parent);
        QTemporaryDir other;
        ScopedFolderAnswers chooser({QStringLiteral("/no/such/place"), other.path()});
        QTest::mouseClick(Control(f.dialog.get(), kIdCutBrowseButton), Qt::LeftButton);
        QCOMPARE(chooser.requests.size(), 2);
        QVERIFY(chooser.requests.first().chooseFolder);
        QCOMPARE(chooser.requests.first().caption, QStringLiteral("Please select output folder:"));
        QCOMPARE(f.boxes.Texts(), QStringList{Utf8(kInvalidFolderText)});
        QCOMPARE(f.Edit(kIdFolderEdit)->text(), other.path());
        QCOMPARE(f.files.Setting("PATH", "name"), other.path());
        QVERIFY(!QFile::exists(QDir(other.path()).filePath(kProbeFileName)));

        // Cancel changes nothing.
        ScopedFolderAnswers cancel({QString()});
        QTest::mouseClick(Control(f.dialog.get(), kIdCutBrowseButton), Qt::LeftButton);
        QCOMPARE(f.Edit(kIdFolderEdit)->text(), other.path());
    }

    // /proc exists but cannot take a new file, so Browse shows the no-write-right message and
    // neither the edit nor the stored folder changes.
    void browseToAFolderThatCannotBeWrittenChangesNothing() {
        Fixture f(&parent);
        ScopedFolderAnswers chooser({QString::fromLatin1(kUnwritableFolder)});
        QTest::mouseClick(Control(f.dialog.get(), kIdCutBrowseButton), Qt::LeftButton);
        QCOMPARE(f.boxes.Texts(), QStringList{Utf8(kNoWriteRightText)});
        QCOMPARE(f.Edit(kIdFolderEdit)->text(), f.output.path());
        QCOMPARE(f.files.Setting("PATH", "name"), f.output.path());
    }

    void browseToAReadOnlyFolderChangesNothing() {
        // Root can write to a folder whatever its permission bits say, so this check has no
        // meaning there.
        if (geteuid() == 0) {
            QSKIP("root writes into read-only folders; run as a user to check permissions");
        }
        Fixture f(&parent);
        QTemporaryDir readOnly;
        // Owner read and execute only, so the folder can be listed but not written.
        QFile::setPermissions(readOnly.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        ScopedFolderAnswers chooser({readOnly.path()});
        QTest::mouseClick(Control(f.dialog.get(), kIdCutBrowseButton), Qt::LeftButton);
        // Write permission is given back before the comparisons. A failing QCOMPARE returns at
        // once, and without this the temporary folder could not be removed.
        QFile::setPermissions(readOnly.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
        QCOMPARE(f.boxes.Texts(), QStringList{Utf8(kNoWriteRightText)});
        QCOMPARE(f.Edit(kIdFolderEdit)->text(), f.output.path());
    }

    // A file that already bears the probe's name keeps its contents "mine" after an accepted
    // Start.
    void aFileOfTheProbesNameIsLeftInPlace() {
        Fixture f(&parent);
        QFile own(QDir(f.output.path()).filePath(kProbeFileName));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("mine");
        own.close();
        f.Start();
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
        QVERIFY(own.open(QIODevice::ReadOnly));
        QCOMPARE(own.readAll(), QByteArray("mine"));
    }

    // Return in the file name edit runs the same checks as Start: with a missing folder it raises
    // one message and the dialog stays open. Escape then rejects without filling cutChoice. The
    // keypad Enter on a valid fixture accepts.
    void enterRunsStartsChecksAndEscapeCancels() {
        Fixture f(&parent);
        f.dialog->hide();
        f.files.Set("PATH", "name", QStringLiteral("/no/such/folder"));
        f.dialog->show();
        cutChoice = OutputChoice();
        QTest::keyClick(f.Edit(kIdFileNameEdit), Qt::Key_Return);
        QCOMPARE(f.boxes.shown.size(), 1);
        QVERIFY(f.dialog->isVisible());
        QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
        QVERIFY(cutChoice.videoCodecName.isEmpty());

        Fixture ok(&parent);
        QTest::keyClick(ok.Edit(kIdFileNameEdit), Qt::Key_Enter);
        QCOMPARE(ok.dialog->result(), int(QDialog::Accepted));
    }

    // Indirect is clicked first so that the lists are enabled and can take focus. Object names
    // hold the numeric ids. Starting on the indirect radio, eleven Tabs run through the lists, the
    // folder controls and Start, and come back to the indirect radio.
    void theKeyboardReachesEveryControlInTemplateOrder() {
        Fixture f(&parent);
        QTest::mouseClick(Control(f.dialog.get(), kIdMethodIndirectRadio), Qt::LeftButton);
        f.dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.dialog.get()));
        Control(f.dialog.get(), kIdMethodIndirectRadio)->setFocus();
        const int order[] = {kIdFormatList,     kIdCutQualityList,      kIdCutSizeList,
                             kIdFrameRateList,  kIdCutAudioQualityList, kIdCutSampleRateList,
                             kIdFolderEdit,     kIdCutBrowseButton,     kIdFileNameEdit,
                             kIdCutStartButton, kIdMethodIndirectRadio};
        for (int id : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QString::number(id));
        }
        // Space on the focused Start button presses it.
        Control(f.dialog.get(), kIdCutStartButton)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
    }

    // The dialog is frameless. A press on a spot with no control, followed by a move of (40, 25),
    // shifts the dialog by exactly that offset. The events are sent straight to the dialog.
    void aPressOnAFreeSpotDragsTheWindow() {
        Fixture f(&parent);
        QWidget* dialog = f.dialog.get();
        const QPoint before = dialog->pos();
        const QPoint spot(5, 300);
        const auto send = [dialog](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
            QMouseEvent event(type, local, dialog->mapToGlobal(local), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(dialog, &event);
        };
        send(QEvent::MouseButtonPress, spot, Qt::LeftButton);
        send(QEvent::MouseMove, spot + QPoint(40, 25), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, spot + QPoint(40, 25), Qt::NoButton);
        QCOMPARE(dialog->pos(), before + QPoint(40, 25));
    }

    // The close button rejects and hides the dialog. Unlike a failed Start, it stores no list
    // position, so CUT/quality is still missing.
    void closeButtonCancels() {
        Fixture f(&parent);
        QTest::mouseClick(Control(f.dialog.get(), kIdCloseButton), Qt::LeftButton, {},
                          QPoint(10, 10));
        QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.files.Setting("CUT", "quality"), QStringLiteral("<missing>"));
    }
};

// QTEST_MAIN creates the application and runs every private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestCutSettingsDialog)
#include "test_cut_settings_dialog.moc"
