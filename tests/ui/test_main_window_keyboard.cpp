// SPDX-License-Identifier: GPL-3.0-or-later
// The main window without a mouse: Ctrl+O in both modes and where its chooser starts, Tab through
// every control in reading order with a focus that can be seen, the language list that changes
// only when opened, and a time control that passes on the keys it does not use whatever the Num
// Lock state.

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>

#include "app/settings_file.h"
#include "controls/num_lock.h"
#include "platform/desktop_services.h"
#include "tests/ui/cut_test_support.h"
#include "ui/main/main_constants.h"
#include "ui/session/cut_session.h"
#include "ui/session/join_list_model.h"

using namespace cut_test;

namespace {

QString SmallFixture() {
    FixtureSpec spec = CutFixture("keyboard-small", 12.0);
    spec.width = 64;
    spec.height = 48;
    return QString::fromStdString(MakeFixture(spec));
}

// Presses Tab on whatever has the focus and returns the id of what has it then.
int TabOnce() {
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused, Qt::Key_Tab);
    focused = QApplication::focusWidget();
    return focused != nullptr ? focused->objectName().toInt() : -1;
}

bool ActivateWindow(QWidget* window) {
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

}  // namespace

class MainWindowKeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    void ctrlOOpensFilesInBothModesFromTheLastFolder();
    void tabReachesEveryControlInReadingOrder();
    void focusIsSeenOnButtonsLinksAndTheSlider();
    void theLanguageListChangesOnlyWhenOpened();
    void aTimeControlPassesOnItsOtherKeysWhateverNumLock();
};

// The chooser starts in the videos folder, then in the folder files were last opened from.
void MainWindowKeyboardTest::ctrlOOpensFilesInBothModesFromTheLastFolder() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(ActivateWindow(window));
    const QString file = SmallFixture();
    ChooserAnswers chooser({file});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(chooser.seen.size(), size_t(1));
    QVERIFY(!chooser.seen[0].chooseFolder);
    QCOMPARE(chooser.seen[0].startFolder, UserVideosFolder());
    QTRY_COMPARE(window->Cut().Path(), file);
    QVERIFY(WaitUntilIdle(*window));

    ClickControl(window, kIdJoinMode);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(chooser.seen.size(), size_t(2));
    QCOMPARE(chooser.seen[1].startFolder, QFileInfo(file).absolutePath());
    QTRY_COMPARE(window->JoinList().Count(), 1);
    QVERIFY(WaitUntilIdle(*window));
    // The next start remembers it too.
    QCOMPARE(fixture.programFolder.Setting(QString::fromLatin1(settings::kPathSection),
                                           QString::fromLatin1(settings::kPathOpenedKey)),
             QFileInfo(file).absolutePath());
}

// Tab goes round every shown control of each mode in the order the window is read, and comes
// back to where it started.
void MainWindowKeyboardTest::tabReachesEveryControlInReadingOrder() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, SmallFixture()));
    QVERIFY(ActivateWindow(window));
    struct Mode {
        int button;
        QList<int> order;  // from the mode button on
    };
    const Mode modes[] = {
        {kIdCutMode,
         {kIdJoinMode, kIdDonateLink, kIdHowToLink, kIdLanguageList, kIdMinimise, kIdClose,
          kIdOpenFile, kIdPlayPause, kIdStop, kIdSeekSlider, kIdStartTime, kIdEndTime,
          kIdStartPoint, kIdEndPoint, kIdConvert, kIdCutMode}},
        {kIdJoinMode,
         {kIdDonateLink, kIdHowToLink, kIdLanguageList, kIdMinimise, kIdClose, kIdFileList,
          kIdAddFiles, kIdRemoveFile, kIdRemoveAll, kIdMoveUp, kIdMoveDown, kIdMerge, kIdCutMode,
          kIdJoinMode}},
    };
    for (const Mode& mode : modes) {
        ClickControl(window, mode.button);
        FindControl(window, mode.button)->setFocus(Qt::TabFocusReason);
        QList<int> reached;
        for (qsizetype step = 0; step < mode.order.size(); ++step) {
            reached << TabOnce();
        }
        QCOMPARE(reached, mode.order);
    }
}

// A focused control looks different from the same control without the focus.
void MainWindowKeyboardTest::focusIsSeenOnButtonsLinksAndTheSlider() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, SmallFixture()));
    QVERIFY(ActivateWindow(window));
    for (const int id : {kIdConvert, kIdStartPoint, kIdHowToLink, kIdDonateLink, kIdSeekSlider}) {
        QWidget* control = FindControl(window, id);
        FindControl(window, kIdLanguageList)->setFocus(Qt::TabFocusReason);
        const QImage without = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        QVERIFY(control->hasFocus());
        const QImage with = control->grab().toImage();
        QVERIFY2(with != without, qPrintable(control->objectName()));
    }
}

// Keys on the closed list change nothing; the opened list takes the choice.
void MainWindowKeyboardTest::theLanguageListChangesOnlyWhenOpened() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(ActivateWindow(window));
    auto* list = FindControl<QComboBox>(window, kIdLanguageList);
    list->setFocus(Qt::TabFocusReason);
    const int before = list->currentIndex();
    const QString written =
        fixture.programFolder.Setting(QStringLiteral("LANGUAGE"), QStringLiteral("file"));
    for (const Qt::Key key :
         {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_R}) {
        QTest::keyClick(list, key);
        QCOMPARE(list->currentIndex(), before);
    }
    QVERIFY(!list->view()->isVisible());
    QCOMPARE(fixture.programFolder.Setting(QStringLiteral("LANGUAGE"), QStringLiteral("file")),
             written);

    // Opened with Space, moved in the open list, taken with Enter.
    QTest::keyClick(list, Qt::Key_Space);
    QTRY_VERIFY(list->view()->isVisible());
    QTest::keyClick(list->view(), Qt::Key_Down);
    QTest::keyClick(list->view(), Qt::Key_Return);
    QTRY_VERIFY(!list->view()->isVisible());
    QCOMPARE(list->currentIndex(), before + 1);
    QCOMPARE(fixture.programFolder.Setting(QStringLiteral("LANGUAGE"), QStringLiteral("file")),
             QStringLiteral("spanish.ini"));
}

// With Num Lock off as with it on, I and O set the points and Tab moves on from a time control.
void MainWindowKeyboardTest::aTimeControlPassesOnItsOtherKeysWhateverNumLock() {
    for (const bool numLock : {false, true}) {
        SetNumLockStateForTesting(numLock);
        MainWindowFixture fixture;
        MainWindow* window = fixture.window.get();
        QVERIFY(LoadForCut(*window, SmallFixture()));
        QVERIFY(ActivateWindow(window));
        FindControl(window, kIdSeekSlider)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTRY_COMPARE(window->Cut().PositionMs(), 5000);
        QWidget* startTime = FindControl(window, kIdStartTime);
        startTime->setFocus(Qt::TabFocusReason);
        QTest::keyClick(startTime, Qt::Key_I);
        QTRY_COMPARE(window->Cut().StartMs(), 5000);
        QTest::keyClick(startTime, Qt::Key_Tab);
        QWidget* endTime = FindControl(window, kIdEndTime);
        QCOMPARE(QApplication::focusWidget(), endTime);

        FindControl(window, kIdSeekSlider)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTRY_COMPARE(window->Cut().PositionMs(), 10000);
        endTime->setFocus(Qt::TabFocusReason);
        QTest::keyClick(endTime, Qt::Key_O);
        QTRY_COMPARE(window->Cut().EndMs(), 10000);
        QVERIFY(endTime->hasFocus());
    }
    SetNumLockStateForTesting(std::nullopt);
}

QTEST_MAIN(MainWindowKeyboardTest)
#include "test_main_window_keyboard.moc"
