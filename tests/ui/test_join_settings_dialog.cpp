// SPDX-License-Identifier: GPL-3.0-or-later
// The join settings dialog: its defaults, the empty-name check, the channel list, Enter, the
// tooltip of Start, and the remembered tick for one chapter per file.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

#include "dialog_test_support.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/join_settings_dialog.h"
#include "ui/dialogs/output_choice.h"

// Tests the join settings dialog on its own. Each test builds a Fixture that writes program
// settings (an output folder, a run counter of 2 and one more key), opens a dialog over a shown
// parent window and collects the texts of any message boxes. Tests change lists, the name field,
// the tick box or the method controls, press Start, Enter or Escape, and then read the result
// code, the global joinChoice, the dialog's file name and extension, and the settings written
// back. A refused Start leaves the dialog open with one message. After an empty name no JOIN
// format setting exists, while after the free-space refusal it has already been written.
class TestJoinSettingsDialog : public QObject {
    Q_OBJECT

    QWidget parent;

    // Members are built in declaration order, so the settings scope and the temporary output
    // folder exist before the dialog. They are destroyed in reverse, so the dialog goes first.
    struct Fixture {
        ScopedProgramFiles files;
        QTemporaryDir output;
        ScopedMessageBoxes boxes;
        std::unique_ptr<JoinSettingsDialog> dialog;

        // The settings are written before the dialog is constructed. With allowed false, direct
        // join is turned off, and requiredBytes of 2000 is the figure the free-space check starts
        // from.
        explicit Fixture(QWidget* parent, bool allowed = true) {
            files.Set("PATH", "name", output.path());
            files.Set("TIMES", "time", QStringLiteral("2"));
            files.Set("Zanzhu", "bzanzhu", QStringLiteral("1"));
            dialog = std::make_unique<JoinSettingsDialog>(parent);
            dialog->directAllowed = allowed;
            dialog->requiredBytes = 2000;
            dialog->show();
        }
        QComboBox* List(int id) { return Control<QComboBox>(dialog.get(), id); }
        QLineEdit* Name() { return Control<QLineEdit>(dialog.get(), kIdFileNameEdit); }
        // Start clicks the real button, so the dialog's own checks run before any result is set.
        void Start() {
            QTest::mouseClick(Control(dialog.get(), kIdJoinStartButton), Qt::LeftButton);
        }
    };

  private slots:
    // The parent is placed and shown once, before any test, so every dialog opens over a visible
    // window.
    void initTestCase() {
        parent.setGeometry(50, 50, 800, 600);
        parent.show();
    }

    void opensWithItsDefaultsAndTexts() {
        Fixture f(&parent);
        QCOMPARE(f.List(kIdJoinQualityList)->currentText(), QStringLiteral("Default"));
        QCOMPARE(f.List(kIdJoinQualityList)->count(), 23);
        QCOMPARE(f.List(kIdJoinSizeList)->currentText(), QStringLiteral("Default"));
        QCOMPARE(f.List(kIdFrameRateList)->currentText(), QStringLiteral("10.0 fps"));
        QCOMPARE(f.List(kIdJoinAudioQualityList)->currentText(), QStringLiteral("64 kbps"));
        QCOMPARE(f.List(kIdJoinSampleRateList)->currentText(), QStringLiteral("44100 Hz"));
        auto* channels = f.List(kIdJoinChannelList);
        QVERIFY(channels != nullptr && channels->isHidden());
        QCOMPARE(channels->currentText(), QStringLiteral("2 Channel Stereo"));
        QVERIFY(f.List(kIdJoinUnusedList1)->isHidden());
        QCOMPARE(f.List(kIdJoinUnusedList2)->count(), 0);
        QCOMPARE(f.Name()->text(), QStringLiteral("Joined video"));
        auto* start = Control<QAbstractButton>(f.dialog.get(), kIdJoinStartButton);
        QCOMPARE(start->text(), QStringLiteral("Start"));
        QCOMPARE(start->toolTip(), QStringLiteral("Start"));
        QCOMPARE(Control<QLabel>(f.dialog.get(), kIdJoinDirectLabel)->text(),
                 QStringLiteral("Direct join: fast and lossless; the videos must share format, "
                                "picture size and codecs."));
        // Direct: every list is off, the hidden ones too.
        QVERIFY(!f.List(kIdJoinSampleRateList)->isEnabled());
        QVERIFY(!channels->isEnabled());
        // Clicking the indirect text, rather than its radio, must enable the lists, including the
        // hidden channel list.
        QTest::mouseClick(Control(f.dialog.get(), kIdJoinIndirectLabel), Qt::LeftButton);
        QVERIFY(channels->isEnabled());
        QVERIFY(f.List(kIdJoinSampleRateList)->isEnabled());
    }

    void defaultsGiveTheJoinChoice() {
        Fixture f(&parent);
        // Choosing Indirect makes the accepted choice a re-encode, with the codec, size and rate
        // values taken from the lists' defaults.
        QTest::mouseClick(Control(f.dialog.get(), kIdMethodIndirectRadio), Qt::LeftButton);
        f.Start();
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(joinChoice.method, Method::kReencode);
        QCOMPARE(joinChoice.videoCodecName, QStringLiteral("H.264"));
        QCOMPARE(joinChoice.audioCodecName, QStringLiteral("AAC"));
        QCOMPARE(joinChoice.videoBitRate, -1000);
        QCOMPARE(joinChoice.width, -1);
        QCOMPARE(joinChoice.height, -1);
        QCOMPARE(joinChoice.frameRateText, QStringLiteral("10.0 fps"));
        QCOMPARE(joinChoice.audioBitRate, 64000);
        QCOMPARE(joinChoice.sampleRate, 44100);
        QCOMPARE(joinChoice.channels, 2);
        QCOMPARE(f.dialog->fileName, QStringLiteral("Joined video"));
        QCOMPARE(f.dialog->extension, QStringLiteral(".mp4"));
        // An accepted Start raises the TIMES counter from the fixture's 2 to 3.
        QCOMPARE(f.files.Setting("TIMES", "time"), QStringLiteral("3"));
        QCOMPARE(f.files.Setting("JOIN", "framerate"), QStringLiteral("0"));
    }

    void theChaptersPerFileTickIsTakenAndRemembered() {
        Fixture f(&parent);
        auto* box = Control<QCheckBox>(f.dialog.get(), kIdJoinChaptersPerFileBox);
        QCOMPARE(Control<QLabel>(f.dialog.get(), kIdJoinChaptersPerFileLabel)->text(),
                 QStringLiteral("One chapter per file"));
        QVERIFY(!box->isChecked());
        // The text ticks it as the box does.
        QTest::mouseClick(Control(f.dialog.get(), kIdJoinChaptersPerFileLabel), Qt::LeftButton);
        QVERIFY(box->isChecked());
        f.Start();
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(joinChoice.chapters, JoinChapters::kOnePerPart);
        QCOMPARE(f.files.Setting("JOIN", "chaptersperfile"), QStringLiteral("1"));

        // The next join opens ticked; Space on the box unticks it, and that is remembered too.
        f.dialog = std::make_unique<JoinSettingsDialog>(&parent);
        f.dialog->show();
        box = Control<QCheckBox>(f.dialog.get(), kIdJoinChaptersPerFileBox);
        QVERIFY(box->isChecked());
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(!box->isChecked());
        f.Start();
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
        // Unticked, the choice goes back to kParts and the stored value to 0.
        QCOMPARE(joinChoice.chapters, JoinChapters::kParts);
        QCOMPARE(f.files.Setting("JOIN", "chaptersperfile"), QStringLiteral("0"));
    }

    void portraitSizeGivesItsWidthAndHeight() {
        // With direct join not allowed, the Direct radio is disabled, and the choice is a
        // re-encode even though Indirect was never clicked.
        Fixture f(&parent, false);
        QVERIFY(!Control(f.dialog.get(), kIdJoinDirectRadio)->isEnabled());
        // The size text is split at the star into width 1080 and height 1920.
        f.List(kIdJoinSizeList)->setCurrentText(QStringLiteral("1080*1920"));
        f.Start();
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(joinChoice.width, 1080);
        QCOMPARE(joinChoice.height, 1920);
        QCOMPARE(f.files.Setting("JOIN", "size"), QStringLiteral("14"));
        QCOMPARE(joinChoice.method, Method::kReencode);
    }

    void anEmptyNameIsRefusedBeforeAnythingIsWritten() {
        Fixture f(&parent);
        // The empty name is caught before any JOIN setting is written (format still reads
        // <missing>) and before the TIMES counter moves from 2.
        f.Name()->clear();
        f.Start();
        QCOMPARE(f.boxes.Texts(), QStringList{QStringLiteral("Please enter a file name.")});
        QVERIFY(f.dialog->isVisible());
        QCOMPARE(f.files.Setting("JOIN", "format"), QStringLiteral("<missing>"));
        QCOMPARE(f.files.Setting("TIMES", "time"), QStringLiteral("2"));

        // A name of removed characters only passes the check and ends empty.
        f.Name()->setText(QStringLiteral("<>|"));
        f.Start();
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(f.dialog->fileName, QString());
    }

    void freeSpaceIsCheckedAgainstAllInputs() {
        Fixture f(&parent);
        // With the largest quint64 as the required size, the check must fail. The format setting
        // reads 0 afterwards, so it is saved before the space check refuses.
        f.dialog->requiredBytes = std::numeric_limits<quint64>::max();
        f.Start();
        QCOMPARE(f.boxes.Texts(), QStringList{QString::fromUtf8(kNotEnoughSpaceText)});
        QVERIFY(f.dialog->isVisible());
        QCOMPARE(f.files.Setting("JOIN", "format"), QStringLiteral("0"));
    }

    void enterInTheNameFieldDoesNothing() {
        Fixture f(&parent);
        // Return in the name field neither accepts nor shows a message, and it writes no settings.
        QTest::keyClick(f.Name(), Qt::Key_Return);
        QVERIFY(f.dialog->isVisible());
        QVERIFY(f.boxes.shown.isEmpty());
        QCOMPARE(f.files.Setting("JOIN", "format"), QStringLiteral("<missing>"));
        // Enter on the focused Start button presses it.
        Control(f.dialog.get(), kIdJoinStartButton)->setFocus();
        QTest::keyClick(Control(f.dialog.get(), kIdJoinStartButton), Qt::Key_Return);
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
    }

    void escapeCancelsWithoutTouchingTheChoice() {
        // joinChoice is reset first, so reading MPEG4 after Escape shows that the rejected dialog
        // left the choice untouched.
        joinChoice = JoinChoiceStartValues();
        Fixture f(&parent);
        QTest::keyClick(f.Name(), Qt::Key_Escape);
        QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
        QCOMPARE(joinChoice.videoCodecName, QStringLiteral("MPEG4"));
    }
};

QTEST_MAIN(TestJoinSettingsDialog)
#include "test_join_settings_dialog.moc"
