// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the offscreen platform: its start-up state, the two modes, the keys it
// ignores or acts on, the language list, and where its background comes from.

#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>
#include <QTreeWidget>

#include "app/language_texts.h"
#include "controls/bitmap_slider.h"
#include "controls/check_list_ctrl.h"
#include "controls/time_wnd.h"
#include "platform/dialog_units.h"
#include "tests/ui/window_test_support.h"
#include "ui/main/main_constants.h"
#include "ui/main/preview_surface.h"
#include "ui/main/still_frame.h"

using namespace window_test;

namespace {

// The controls each mode shows, and those it hides.
const QList<int> kCutView = {kIdConvert,       kIdOpenFile,    kIdSeekSlider,   kIdStartPoint,
                             kIdEndPoint,      kIdAddLarge,    kIdStartCaption, kIdEndCaption,
                             kIdLengthCaption, kIdLengthLabel, kIdPreview,      kIdPlayPause,
                             kIdStartTime,     kIdEndTime,     kIdStop,         kIdPositionLabel,
                             kIdDurationLabel};
const QList<int> kJoinView = {kIdFileList,  kIdMerge,  kIdRemoveFile, kIdAddFiles,
                              kIdRemoveAll, kIdMoveUp, kIdMoveDown};
const QList<int> kBothModes = {kIdCutMode,       kIdJoinMode,     kIdDonateLink, kIdHowToLink,
                               kIdLanguageLabel, kIdLanguageList, kIdMinimise,   kIdClose};
const QList<int> kNeverShown = {kIdProductLabel, kIdStartText, kIdEndText};

QString LanguageText(const QString& folder, const char* file, const char* section,
                     const char* key) {
    return ReadProfileText(QString::fromLatin1(section), QString::fromLatin1(key), QString(),
                           folder + QStringLiteral("/languages/") + QString::fromLatin1(file));
}

void AddListRow(CCheckListCtrl* list, const QString& name) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(1, name);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void startsInCutModeWithEveryControlInPlace();
    void modeSwitchesShowAndHideTheirSets();
    void enterAndEscapeLeaveTheWindowOpen();
    void languageSelectionAppliesAtOnceAndIsWritten();
    void missingSettingsGiveEmptyListAndTexts();
    void deleteKeyInCutModeRemovesTheHiddenSelectedRow();
    void backgroundFromCurrentFolderOrBuiltIn();
    void tooltipsFollowTheLanguage();
    void closeButtonEndsTheWindow();
    void thumbnailRectKeepsTheShape_data();
    void thumbnailRectKeepsTheShape();
    void previewPaintsTheStillFrameOnBlack();
    void tooltipShowsTheTextOfTheMoment();
    void cursorsOverSliderAndTimeControls();
    void labelsFitTheirTextsInEveryLanguage_data();
    void labelsFitTheirTextsInEveryLanguage();
};

void MainWindowTest::startsInCutModeWithEveryControlInPlace() {
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    QVERIFY(fixture.exposed);
    QCOMPARE(window->size(), DialogSizeToPixels(DialogFont::ShellDlg9, 472, 362));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(window->mode, kModeCut);
    QCOMPARE(window->playbackState, QStringLiteral("READY_PLAY"));
    QVERIFY(window->directCutAllowed);
    QVERIFY(window->openFolderWhenDone);

    for (int id : kCutView + kBothModes) {
        QVERIFY2(FindControl(window, id) != nullptr, qPrintable(QString::number(id)));
        QVERIFY2(FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }
    for (int id : kJoinView + kNeverShown + QList<int>{kIdFileNameLabel}) {
        QVERIFY2(FindControl(window, id) != nullptr, qPrintable(QString::number(id)));
        QVERIFY2(!FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }
    QVERIFY(!FindControl(window, kIdSeekSlider)->isEnabled());
    QVERIFY(!FindControl(window, kIdStartTime)->isEnabled());
    QVERIFY(!FindControl(window, kIdEndTime)->isEnabled());

    // Template positions: the preview and Convert by their dialog units; the time controls
    // just after their captions, 5 px higher.
    QCOMPARE(FindControl(window, kIdPreview)->geometry(),
             DialogRectToPixels(DialogFont::ShellDlg9, 6, 38, 459, 214));
    QCOMPARE(FindControl(window, kIdConvert)->geometry(),
             DialogRectToPixels(DialogFont::ShellDlg9, 392, 335, 91, 26));
    const QRect startCaption = FindControl(window, kIdStartCaption)->geometry();
    QCOMPARE(FindControl(window, kIdStartTime)->geometry(),
             QRect(startCaption.right() + 1, startCaption.top() - 5, 125, 25));
    QCOMPARE(window->seekSlider->RangeMax(), 1000);

    // The shipped language is English: its title and labels.
    const QString folder = fixture.programFolder.Path();
    QCOMPARE(window->windowTitle(),
             LanguageText(folder, "english.ini", "APPLICATION", "name") + " " +
                 LanguageText(folder, "english.ini", "APPLICATION", "version"));
    QVERIFY(!window->windowTitle().trimmed().isEmpty());
    QCOMPARE(FindControl<QLabel>(window, kIdStartCaption)->text(),
             LanguageText(folder, "english.ini", "JIEMIAN", "ksjq"));
    QCOMPARE(FindControl<QComboBox>(window, kIdLanguageList)->currentIndex(), 0);
    QCOMPARE(window->fileList->columnCount(), 10);
    QCOMPARE(window->fileList->headerItem()->text(8), QStringLiteral("profile"));
    QCOMPARE(window->fileList->headerItem()->text(9), QStringLiteral("mp4pcm"));
    QCOMPARE(window->fileList->columnWidth(1), 287);
    QVERIFY(!window->windowIcon().isNull());
}

void MainWindowTest::modeSwitchesShowAndHideTheirSets() {
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();

    ClickControl(window, kIdJoinMode);
    QCOMPARE(window->mode, kModeJoin);
    for (int id : kJoinView + kBothModes) {
        QVERIFY2(FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }
    for (int id : kCutView + kNeverShown + QList<int>{kIdFileNameLabel}) {
        QVERIFY2(!FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }

    ClickControl(window, kIdCutMode);
    QCOMPARE(window->mode, kModeCut);
    // Back in cut mode the file name label shows too (empty while no file is loaded).
    for (int id : kCutView + kBothModes + QList<int>{kIdFileNameLabel}) {
        QVERIFY2(FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }
    for (int id : kJoinView + kNeverShown) {
        QVERIFY2(!FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }

    // With a file loaded, the large Add button stays hidden on the way back.
    window->cutFilePath = QStringLiteral("/videos/holiday.mp4");
    ClickControl(window, kIdJoinMode);
    ClickControl(window, kIdCutMode);
    QVERIFY(!FindControl(window, kIdAddLarge)->isVisible());
    QVERIFY(FindControl(window, kIdPreview)->isVisible());
}

void MainWindowTest::enterAndEscapeLeaveTheWindowOpen() {
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    QSignalSpy finished(window, &QDialog::finished);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(window, key);
        QTest::keyClick(FindControl(window, kIdLanguageList), key);
    }
    QCoreApplication::processEvents();
    QVERIFY(window->isVisible());
    QCOMPARE(finished.count(), 0);
}

void MainWindowTest::languageSelectionAppliesAtOnceAndIsWritten() {
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    const QString folder = fixture.programFolder.Path();
    auto* list = FindControl<QComboBox>(window, kIdLanguageList);
    QCOMPARE(list->count(), 14);
    QCOMPARE(list->itemText(8), QStringLiteral("Русский"));

    // Down moves the selection to the next entry, Spanish, as a user's choice.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(window->languageFileName, QStringLiteral("spanish.ini"));
    QCOMPARE(fixture.programFolder.Setting("LANGUAGE", "file"), QStringLiteral("spanish.ini"));

    const auto spanish = [&](const char* section, const char* key) {
        return LanguageText(folder, "spanish.ini", section, key);
    };
    QVERIFY(spanish("JIEMIAN", "ksjq") != LanguageText(folder, "english.ini", "JIEMIAN", "ksjq"));
    QCOMPARE(window->windowTitle(),
             spanish("APPLICATION", "name") + " " + spanish("APPLICATION", "version"));
    QCOMPARE(FindControl<QLabel>(window, kIdStartCaption)->text(), spanish("JIEMIAN", "ksjq"));
    QCOMPARE(FindControl<QLabel>(window, kIdEndCaption)->text(), spanish("JIEMIAN", "jsjq"));
    QCOMPARE(FindControl<QLabel>(window, kIdLengthCaption)->text(), spanish("JIEMIAN", "jqsj"));
    QCOMPARE(FindControl<QLabel>(window, kIdLanguageLabel)->text(), spanish("JIEMIAN", "yy"));
    QCOMPARE(FindControl<QLabel>(window, kIdHowToLink)->text(), spanish("JIEMIAN", "zysybrj"));
    QCOMPARE(FindControl<QLabel>(window, kIdDonateLink)->text(), spanish("JIEMIAN", "donation"));
    QCOMPARE(window->fileList->headerItem()->text(1), spanish("JIEMIAN", "ywj"));
    QCOMPARE(window->fileList->headerItem()->text(7), spanish("JIEMIAN", "zt"));
    QCOMPARE(window->mainTexts.Text("TISHI", "jqcg"), spanish("TISHI", "jqcg"));

    // A new window starts in the language written.
    CQuillonDlg second;
    QCOMPARE(FindControl<QComboBox>(&second, kIdLanguageList)->currentIndex(), 1);
    QCOMPARE(second.windowTitle(), window->windowTitle());
}

void MainWindowTest::missingSettingsGiveEmptyListAndTexts() {
    MainWindowFixture fixture(false);
    CQuillonDlg* window = fixture.window.get();
    auto* list = FindControl<QComboBox>(window, kIdLanguageList);
    QCOMPARE(list->count(), 14);
    for (int i = 0; i < list->count(); ++i) {
        QVERIFY(list->itemText(i).isEmpty());
    }
    QCOMPARE(list->currentIndex(), -1);
    QVERIFY(window->windowTitle().trimmed().isEmpty());
    QVERIFY(FindControl<QLabel>(window, kIdStartCaption)->text().isEmpty());
    QVERIFY(window->mainTexts.Text("HINT", "bf").isEmpty());
    QVERIFY(window->openFolderWhenDone);

    // A name that differs only in letter case selects nothing.
    fixture.programFolder.SetSetting("LANGUAGE", "file", "English.ini");
    CQuillonDlg second;
    QCOMPARE(FindControl<QComboBox>(&second, kIdLanguageList)->currentIndex(), -1);

    fixture.programFolder.SetSetting("DIR", "open", "0");
    CQuillonDlg third;
    QVERIFY(!third.openFolderWhenDone);
}

void MainWindowTest::deleteKeyInCutModeRemovesTheHiddenSelectedRow() {
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    AddListRow(window->fileList, "a.mp4");
    AddListRow(window->fileList, "b.mp4");
    AddListRow(window->fileList, "c.mp4");
    window->fileList->setCurrentItem(window->fileList->topLevelItem(1));
    QVERIFY(!window->fileList->isVisible());

    // Pressed on the window and on another control alike.
    QTest::keyClick(window, Qt::Key_Delete);
    QCOMPARE(window->fileList->topLevelItemCount(), 2);
    QCOMPARE(window->fileList->topLevelItem(1)->text(1), QStringLiteral("c.mp4"));

    window->fileList->setCurrentItem(window->fileList->topLevelItem(0));
    QTest::keyClick(FindControl(window, kIdLanguageList), Qt::Key_Delete);
    QCOMPARE(window->fileList->topLevelItemCount(), 1);
    QCOMPARE(window->fileList->topLevelItem(0)->text(1), QStringLiteral("c.mp4"));
}

void MainWindowTest::backgroundFromCurrentFolderOrBuiltIn() {
    ScopedProgramFolder programFolder;
    QTemporaryDir elsewhere;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    {
        // No ./images here: the built-in background, at the window's size.
        CQuillonDlg window;
        QVERIFY(!window.backgroundImage.isNull());
        QCOMPARE(window.backgroundImage.deviceIndependentSize().toSize(), window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.mode, kModeCut);
    }
    {
        // A user's own skin in ./images comes first.
        QDir(elsewhere.path()).mkdir("images");
        QImage skin(4, 3, QImage::Format_RGB32);
        skin.fill(Qt::red);
        QVERIFY(skin.save(elsewhere.path() + "/images/bk.png"));
        CQuillonDlg window;
        QCOMPARE(window.backgroundImage.size(), QSize(4, 3));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shown = window.grab().toImage();
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() - 2), QColor(Qt::red));
    }
    QVERIFY(QDir::setCurrent(saved));
}

void MainWindowTest::tooltipsFollowTheLanguage() {
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    const QString folder = fixture.programFolder.Path();
    QCOMPARE(window->TooltipText(kIdConvert), LanguageText(folder, "english.ini", "HINT", "ksjq"));
    QCOMPARE(window->TooltipText(kIdPlayPause), LanguageText(folder, "english.ini", "HINT", "bf"));
    window->playbackState = QStringLiteral("PAUSE");
    QCOMPARE(window->TooltipText(kIdPlayPause),
             LanguageText(folder, "english.ini", "HINT", "zanting"));
    QCOMPARE(window->TooltipText(kIdCutMode),
             LanguageText(folder, "english.ini", "JIEMIAN", "spjq"));
    QVERIFY(window->TooltipText(kIdLanguageList).isEmpty());
    window->OnLanguageSelected(5);
    QCOMPARE(window->TooltipText(kIdConvert), LanguageText(folder, "japanese.ini", "HINT", "ksjq"));
}

void MainWindowTest::closeButtonEndsTheWindow() {
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    QSignalSpy finished(window, &QDialog::finished);
    ClickControl(window, kIdClose);
    QVERIFY(!window->isVisible());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
}

void MainWindowTest::thumbnailRectKeepsTheShape_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("wider: full width, centred down")
        << QSize(200, 100) << QSize(400, 400) << QRect(0, 100, 400, 200);
    QTest::newRow("taller: full height, centred across")
        << QSize(100, 200) << QSize(400, 400) << QRect(100, 0, 200, 400);
    QTest::newRow("same shape fills it")
        << QSize(16, 9) << QSize(320, 180) << QRect(0, 0, 320, 180);
    QTest::newRow("odd sizes truncate")
        << QSize(853, 480) << QSize(803, 401) << QRect(45, 0, 712, 401);
    QTest::newRow("empty picture draws nothing") << QSize(0, 0) << QSize(803, 401) << QRect();
}

void MainWindowTest::thumbnailRectKeepsTheShape() {
    QFETCH(QSize, picture);
    QFETCH(QSize, target);
    QFETCH(QRect, expected);
    QCOMPARE(ThumbnailRect(picture, target), expected);
}

void MainWindowTest::previewPaintsTheStillFrameOnBlack() {
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    QWidget* preview = FindControl(window, kIdPreview);
    // No still frame yet: the preview is transparent over the skin, not black.
    QImage shown = window->grab(preview->geometry()).toImage();
    QVERIFY(shown.pixelColor(2, 2) != QColor(Qt::black));

    // A wide red picture: red in the middle, black bars above and below.
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = fixture.programFolder.Path() + "/image.jpg";
    QVERIFY(picture.save(file));
    window->thumbnailFile = file;
    window->preview->SetShowsStillFrame(true);
    shown = window->grab(preview->geometry()).toImage();
    // Left of the large Add button, which lies over the middle.
    const QColor middle = shown.pixelColor(shown.width() / 6, shown.height() / 2);
    QVERIFY2(middle.red() > 200 && middle.green() < 60, qPrintable(middle.name()));
    QCOMPARE(shown.pixelColor(shown.width() / 2, 2), QColor(Qt::black));
    QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() - 3), QColor(Qt::black));

    // A still frame that cannot be read leaves the preview black.
    window->thumbnailFile = fixture.programFolder.Path() + "/missing.jpg";
    preview->update();
    shown = window->grab(preview->geometry()).toImage();
    QCOMPARE(shown.pixelColor(shown.width() / 6, shown.height() / 2), QColor(Qt::black));
}

// The text is asked for when the tooltip shows, so it follows the language and the playback.
void MainWindowTest::tooltipShowsTheTextOfTheMoment() {
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    const QString folder = fixture.programFolder.Path();
    const auto showTooltip = [window](int id) {
        QWidget* control = FindControl(window, id);
        const QPoint local = control->rect().center();
        QHelpEvent help(QEvent::ToolTip, local, control->mapToGlobal(local));
        QCoreApplication::sendEvent(control, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(showTooltip(kIdStartPoint), LanguageText(folder, "english.ini", "HINT", "szksjqd"));
    QCOMPARE(showTooltip(kIdPlayPause), LanguageText(folder, "english.ini", "HINT", "bf"));
    window->playbackState = QStringLiteral("PAUSE");
    QCOMPARE(showTooltip(kIdPlayPause), LanguageText(folder, "english.ini", "HINT", "zanting"));
    window->OnLanguageSelected(3);
    QCOMPARE(showTooltip(kIdStartPoint), LanguageText(folder, "french.ini", "HINT", "szksjqd"));
    // A control without a text: no tooltip (the last one goes away).
    showTooltip(kIdLanguageList);
    QTRY_VERIFY(!QToolTip::isVisible());
}

void MainWindowTest::cursorsOverSliderAndTimeControls() {
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    QCOMPARE(FindControl(window, kIdSeekSlider)->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(FindControl(window, kIdStartTime)->cursor().shape(), Qt::IBeamCursor);
    QCOMPARE(FindControl(window, kIdEndTime)->cursor().shape(), Qt::IBeamCursor);
    QCOMPARE(FindControl(window, kIdPreview)->cursor().shape(), Qt::ArrowCursor);
}

void MainWindowTest::labelsFitTheirTextsInEveryLanguage_data() {
    QTest::addColumn<int>("position");
    for (int position = 0; position < kLanguageCount; ++position) {
        QTest::newRow(kLanguageFileNames[static_cast<size_t>(position)]) << position;
    }
}

// No word of a label, link or the language list is cut off, in any language.
void MainWindowTest::labelsFitTheirTextsInEveryLanguage() {
    QFETCH(int, position);
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    window->OnLanguageSelected(position);
    for (int id : {kIdStartCaption, kIdEndCaption, kIdLengthCaption, kIdLanguageLabel, kIdHowToLink,
                   kIdDonateLink}) {
        auto* label = FindControl<QLabel>(window, id);
        QVERIFY2(!label->text().isEmpty(), qPrintable(QString::number(id)));
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(needed <= label->contentsRect().width(),
                 qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                .arg(id)
                                .arg(label->text())
                                .arg(needed)
                                .arg(label->contentsRect().width())));
    }
    // Labels that grew stay clear of their neighbours.
    QVERIFY(FindControl(window, kIdLengthCaption)->geometry().left() >
            FindControl(window, kIdEndPoint)->geometry().right());
    QVERIFY(FindControl(window, kIdLanguageLabel)->geometry().right() <
            FindControl(window, kIdLanguageList)->geometry().left());
    QVERIFY(FindControl(window, kIdDonateLink)->geometry().right() <
            FindControl(window, kIdHowToLink)->geometry().left());

    // Every entry of the language list fits the closed list's text field.
    auto* list = FindControl<QComboBox>(window, kIdLanguageList);
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = false;
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    for (int i = 0; i < list->count(); ++i) {
        const int needed = list->fontMetrics().horizontalAdvance(list->itemText(i));
        QVERIFY2(needed <= field.width(), qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                                                         .arg(list->itemText(i))
                                                         .arg(needed)
                                                         .arg(field.width())));
    }
    QVERIFY(list->geometry().right() < FindControl(window, kIdMinimise)->geometry().left());
}

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
