// SPDX-License-Identifier: GPL-3.0-or-later
// A whole cut and a whole join in a real X server with the keyboard only: Ctrl+O, Tab to the
// controls, the cut keys, Space on the focused buttons, and the dialogs answered with Tab and
// Space; the outputs read back.

#include <QApplication>
#include <QTemporaryDir>

#include "tests/support/media_readback.h"
#include "tests/ui/cut_test_support.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/job_progress_dialog.h"
#include "ui/dialogs/timed_notice.h"
#include "ui/main/main_constants.h"
#include "ui/session/cut_session.h"
#include "ui/session/join_list_model.h"

using namespace cut_test;

namespace {

constexpr int kJobWaitMs = 120000;
constexpr int kMostTabs = 40;

// Presses a key on whatever has the keyboard focus now.
void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused != nullptr);
    QTest::keyClick(focused, static_cast<Qt::Key>(key), modifiers);
}

// Tab in the window until the control of the id has its focus; false when Tab never reaches it.
bool TabTo(QWidget* window, int id) {
    for (int tabs = 0; tabs < kMostTabs; ++tabs) {
        QWidget* focused = window->focusWidget();
        if (focused != nullptr && focused->objectName() == QString::number(id)) {
            return true;
        }
        QTest::keyClick(focused != nullptr ? focused : window, Qt::Key_Tab);
    }
    return false;
}

// The dialogs of a job, answered from the keyboard: the settings dialog's Start reached by Tab
// and pressed with Space, the progress awaited, the outcome taken with Enter.
struct KeyboardAnswers {
    int startButton = 0;
    bool startReached = false;
    QStringList outcomes;

    int Answer(QDialog& dialog) {
        if (auto* progress = qobject_cast<JobProgressDialog*>(&dialog)) {
            const bool ended =
                QTest::qWaitFor([progress] { return !progress->isVisible(); }, kJobWaitMs);
            return ended ? progress->result() : int(QDialog::Rejected);
        }
        dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&dialog)) {
            return QDialog::Rejected;
        }
        if (auto* notice = qobject_cast<TimedNotice*>(&dialog)) {
            outcomes << notice->message;
            Press(Qt::Key_Return);
            return notice->result();
        }
        startReached = TabTo(&dialog, startButton);
        if (startReached) {
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Space);
        }
        return dialog.result();
    }
};

QString MakeVideo(const std::string& name, double seconds) {
    FixtureSpec spec = CutFixture(name, seconds);
    spec.width = 64;
    spec.height = 48;
    return QString::fromStdString(MakeFixture(spec));
}

}  // namespace

class KeyboardX11Test : public QObject {
    Q_OBJECT

  private slots:
    void aWholeCutAndAWholeJoinWithTheKeyboardOnly();
};

void KeyboardX11Test::aWholeCutAndAWholeJoinWithTheKeyboardOnly() {
    QTemporaryDir output;
    MainWindowFixture fixture;
    QVERIFY(fixture.exposed);
    SetUpForJobs(fixture.programFolder, output.path());
    MainWindow* window = fixture.window.get();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    FindControl(window, kIdCutMode)->setFocus(Qt::TabFocusReason);

    // The cut: open, mark 5 s to 10 s, convert.
    const QString video = MakeVideo("keyboard-cut", 12.0);
    {
        ChooserAnswers chooser({video});
        Press(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(chooser.seen.size(), size_t(1));
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->Cut().Path(), video, kBackgroundWaitMs);
    QVERIFY(WaitUntilIdle(*window));
    QVERIFY(TabTo(window, kIdSeekSlider));
    Press(Qt::Key_Right);
    Press(Qt::Key_I);
    Press(Qt::Key_Right);
    Press(Qt::Key_O);
    QTRY_COMPARE(window->Cut().StartMs(), 5000);
    QTRY_COMPARE(window->Cut().EndMs(), 10000);
    KeyboardAnswers cut;
    cut.startButton = kIdCutStartButton;
    {
        ModalAnswers answers([&cut](QDialog& dialog) { return cut.Answer(dialog); });
        QVERIFY(TabTo(window, kIdConvert));
        Press(Qt::Key_Space);
    }
    QVERIFY(cut.startReached);
    QCOMPARE(cut.outcomes, QStringList{window->Texts().Text(kMessageSection, "jqcg")});
    QStringList written = QDir(output.path()).entryList(QDir::Files);
    QCOMPARE(written.size(), 1);
    const ReadBackMedia clip =
        ReadBackMediaFile(QDir(output.path()).filePath(written[0]).toStdString());
    QVERIFY(clip.Video() != nullptr);
    QVERIFY2(std::abs(clip.Video()->durationSec() - 5.0) < 1.1,
             qPrintable(QString::number(clip.Video()->durationSec())));
    QFile::remove(QDir(output.path()).filePath(written[0]));

    // The join: to join mode, add two videos, merge.
    QVERIFY(TabTo(window, kIdJoinMode));
    Press(Qt::Key_Space);
    const QStringList parts = {MakeVideo("keyboard-join-a", 2.0),
                               MakeVideo("keyboard-join-b", 3.0)};
    {
        ChooserAnswers chooser(parts);
        Press(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(chooser.seen.size(), size_t(1));
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->JoinList().Count(), 2, kBackgroundWaitMs);
    QVERIFY(WaitUntilIdle(*window));
    KeyboardAnswers join;
    join.startButton = kIdJoinStartButton;
    {
        ModalAnswers answers([&join](QDialog& dialog) { return join.Answer(dialog); });
        QVERIFY(TabTo(window, kIdMerge));
        Press(Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(join.outcomes.size(), 1, kJobWaitMs);
    }
    QVERIFY(join.startReached);
    QCOMPARE(join.outcomes, QStringList{window->Texts().Text(kMessageSection, "hbcg")});
    written = QDir(output.path()).entryList(QDir::Files);
    QCOMPARE(written.size(), 1);
    const ReadBackMedia joined =
        ReadBackMediaFile(QDir(output.path()).filePath(written[0]).toStdString());
    QVERIFY(joined.Video() != nullptr);
    QVERIFY2(std::abs(joined.Video()->durationSec() - 5.0) < 0.3,
             qPrintable(QString::number(joined.Video()->durationSec())));
}

QTEST_MAIN(KeyboardX11Test)
#include "test_keyboard_x11.moc"
