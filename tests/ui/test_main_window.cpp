// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the offscreen platform: its start-up state, the two modes, the keys it
// ignores or acts on, the language list, and where its background comes from.

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>

#include "app/language_texts.h"
#include "controls/checkable_list.h"
#include "controls/seek_slider.h"
#include "controls/time_edit.h"
#include "platform/dialog_units.h"
#include "tests/ui/cut_test_support.h"
#include "ui/main/main_constants.h"
#include "ui/main/preview_surface.h"
#include "ui/main/still_frame.h"
#include "ui/session/cut_session.h"
#include "ui/session/join_list_model.h"
#include "ui/session/preview_controller.h"

using namespace cut_test;

namespace {

// The controls each mode shows, and those it hides.
const QList<int> kCutView = {kIdConvert,       kIdOpenFile,    kIdSeekSlider,   kIdStartPoint,
                             kIdEndPoint,      kIdAddLarge,    kIdStartCaption, kIdEndCaption,
                             kIdLengthCaption, kIdLengthLabel, kIdPreview,      kIdPlayPause,
                             kIdStartTime,     kIdEndTime,     kIdStop,         kIdPositionLabel,
                             kIdDurationLabel};
// Controls shown only in join mode. The file name label sits in none of these lists because its
// visibility depends on history: it is hidden at start, yet shown on coming back to cut mode. Each
// test adds it by hand where it belongs.
const QList<int> kJoinView = {kIdFileList,  kIdMerge,  kIdRemoveFile, kIdAddFiles,
                              kIdRemoveAll, kIdMoveUp, kIdMoveDown};
// Shown in either mode, so every visibility check joins this list to the current mode's list.
const QList<int> kBothModes = {kIdCutMode,       kIdJoinMode,     kIdDonateLink, kIdHowToLink,
                               kIdLanguageLabel, kIdLanguageList, kIdMinimise,   kIdClose};
// These controls must exist, since FindControl is checked for non-null, yet they stay hidden in
// both modes.
const QList<int> kNeverShown = {kIdProductLabel, kIdStartText, kIdEndText};

// Reads the expected text straight from the language file the window itself reads, under
// <folder>/languages, so the checks follow whatever the shipped files hold rather than a copy kept
// in the test.
QString LanguageText(const QString& folder, const char* file, const char* section,
                     const char* key) {
    return ReadProfileText(QString::fromLatin1(section), QString::fromLatin1(key), QString(),
                           folder + QStringLiteral("/languages/") + QString::fromLatin1(file));
}

// Header text of one file list column, read from the list's model in the horizontal orientation.
QString HeaderText(const MainWindow* window, int column) {
    return FindControl<CheckableList>(window, kIdFileList)
        ->model()
        ->headerData(column, Qt::Horizontal)
        .toString();
}

// Chooses a language in the list as a user does with the keyboard: opens the list, moves in it
// and takes the entry with Enter.
void SelectLanguage(MainWindow* window, int position) {
    auto* list = FindControl<QComboBox>(window, kIdLanguageList);
    // Tab focus puts the key events on the list as a keyboard user would. The keyboard tests show
    // the closed list ignores arrow keys, so it must be opened first.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Space);
    // The popup opens through the event loop, so wait for its view rather than checking at once.
    QVERIFY(QTest::qWaitFor([list] { return list->view()->isVisible(); }));
    // Home puts the cursor on entry 0 whatever is current, so position counts from the top. For
    // example, position 3 gives Home and then three Downs, which lands on entry 3.
    QTest::keyClick(list->view(), Qt::Key_Home);
    for (int step = 0; step < position; ++step) {
        QTest::keyClick(list->view(), Qt::Key_Down);
    }
    // Return takes the entry, which applies the language and writes the setting.
    QTest::keyClick(list->view(), Qt::Key_Return);
    // Waiting for the popup to close lets the caller see the applied state.
    QVERIFY(QTest::qWaitFor([list] { return !list->view()->isVisible(); }));
}

// The tooltip a control shows now; empty for none.
QString ShowTooltip(const MainWindow* window, int id) {
    QWidget* control = FindControl(window, id);
    // The event is sent at the control's centre, in local and global coordinates, like the one Qt
    // sends on hover.
    const QPoint local = control->rect().center();
    QHelpEvent help(QEvent::ToolTip, local, control->mapToGlobal(local));
    // Sent synchronously, so the control supplies its text now, from its current language and
    // state.
    QCoreApplication::sendEvent(control, &help);
    // The tooltip is read only while visible, so a control with no tooltip gives an empty string.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// A 4-second 64x48 clip, short and small so loading is quick. The 4:3 shape is what the preview
// test relies on to get black bars at the sides.
QString SmallFixture() {
    FixtureSpec spec;
    spec.name = "main-window-small";
    spec.durationSec = 4.0;
    spec.width = 64;
    spec.height = 48;
    // MakeFixture returns the path as a std::string.
    return QString::fromStdString(MakeFixture(spec));
}

}  // namespace

// Each private slot is a Qt Test function. Each builds its own window, and the _data slots supply
// the rows for the slot of the same name.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void startsInCutModeWithEveryControlInPlace();
    void modeSwitchesShowAndHideTheirSets();
    void enterAndEscapeLeaveTheWindowOpen();
    void languageSelectionAppliesAtOnceAndIsWritten();
    void missingSettingsGiveEmptyListAndTexts();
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
    MainWindow* window = fixture.window.get();
    QVERIFY(fixture.exposed);
    // The size is given in dialog units of the ShellDlg9 font (472x362), so the check follows the
    // font's metrics rather than fixed pixels.
    QCOMPARE(window->size(), DialogSizeToPixels(DialogFont::ShellDlg9, 472, 362));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window->InCutMode());
    QCOMPARE(window->Preview().State(), PlaybackState::kReady);
    QVERIFY(!window->Cut().HasFile());
    QCOMPARE(window->JoinList().Count(), 0);

    // Each failure message carries the control's id, so a failing check names the control.
    for (int id : kCutView + kBothModes) {
        QVERIFY2(FindControl(window, id) != nullptr, qPrintable(QString::number(id)));
        QVERIFY2(FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }
    for (int id : kJoinView + kNeverShown + QList<int>{kIdFileNameLabel}) {
        QVERIFY2(FindControl(window, id) != nullptr, qPrintable(QString::number(id)));
        QVERIFY2(!FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }
    // With no file loaded, the slider and both time controls are disabled.
    QVERIFY(!FindControl(window, kIdSeekSlider)->isEnabled());
    QVERIFY(!FindControl(window, kIdStartTime)->isEnabled());
    QVERIFY(!FindControl(window, kIdEndTime)->isEnabled());

    // Template positions: the preview and Convert by their dialog units; the time controls
    // just after their captions, 5 px higher.
    QCOMPARE(FindControl(window, kIdPreview)->geometry(),
             DialogRectToPixels(DialogFont::ShellDlg9, 6, 38, 459, 214));
    QCOMPARE(FindControl(window, kIdConvert)->geometry(),
             DialogRectToPixels(DialogFont::ShellDlg9, 392, 335, 91, 26));
    // QRect::right() is inclusive, so right()+1 is the first pixel after the caption. A caption at
    // (10, 300, 80, 20) has right 89, which puts the time control at (90, 295, 125, 25).
    const QRect startCaption = FindControl(window, kIdStartCaption)->geometry();
    QCOMPARE(FindControl(window, kIdStartTime)->geometry(),
             QRect(startCaption.right() + 1, startCaption.top() - 5, 125, 25));
    // The slider's range ends at 1000 here, with no file loaded.
    QCOMPARE(Slider(window)->RangeMax(), 1000);

    // The shipped language is English: its title and labels.
    const QString folder = fixture.programFolder.Path();
    QCOMPARE(window->windowTitle(),
             LanguageText(folder, "english.ini", "APPLICATION", "name") + " " +
                 LanguageText(folder, "english.ini", "APPLICATION", "version"));
    // The title is name, space, version. Both halves empty would still pass the comparison above,
    // so this check proves the file really supplied text.
    QVERIFY(!window->windowTitle().trimmed().isEmpty());
    QCOMPARE(FindControl<QLabel>(window, kIdStartCaption)->text(),
             LanguageText(folder, "english.ini", "JIEMIAN", "ksjq"));
    // English is the first entry.
    QCOMPARE(FindControl<QComboBox>(window, kIdLanguageList)->currentIndex(), 0);
    auto* list = FindControl<CheckableList>(window, kIdFileList);
    // The file list has ten columns. Columns 8 and 9 carry fixed, untranslated headers and are
    // hidden. Column 1 is 287 px wide.
    QCOMPARE(list->model()->columnCount(), 10);
    QCOMPARE(HeaderText(window, 8), QStringLiteral("profile"));
    QCOMPARE(HeaderText(window, 9), QStringLiteral("mp4pcm"));
    QCOMPARE(list->columnWidth(1), 287);
    QVERIFY(list->isColumnHidden(8) && list->isColumnHidden(9));
    QVERIFY(!window->windowIcon().isNull());
}

void MainWindowTest::modeSwitchesShowAndHideTheirSets() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();

    // Switching mode is done by clicking the mode button, as a user does.
    ClickControl(window, kIdJoinMode);
    QVERIFY(!window->InCutMode());
    for (int id : kJoinView + kBothModes) {
        QVERIFY2(FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }
    for (int id : kCutView + kNeverShown + QList<int>{kIdFileNameLabel}) {
        QVERIFY2(!FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }

    ClickControl(window, kIdCutMode);
    QVERIFY(window->InCutMode());
    // Back in cut mode the file name label shows too (empty while no file is loaded).
    for (int id : kCutView + kBothModes + QList<int>{kIdFileNameLabel}) {
        QVERIFY2(FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }
    for (int id : kJoinView + kNeverShown) {
        QVERIFY2(!FindControl(window, id)->isVisible(), qPrintable(QString::number(id)));
    }

    // With a file loaded, the large Add button stays hidden on the way back.
    QVERIFY(LoadForCut(*window, SmallFixture()));
    ClickControl(window, kIdJoinMode);
    ClickControl(window, kIdCutMode);
    QVERIFY(!FindControl(window, kIdAddLarge)->isVisible());
    QVERIFY(FindControl(window, kIdPreview)->isVisible());
}

void MainWindowTest::enterAndEscapeLeaveTheWindowOpen() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    // The spy on finished would catch the dialog closing through accept or reject.
    QSignalSpy finished(window, &QDialog::finished);
    // A QDialog normally acts on Return, Enter and Escape. Each key is sent both to the window and
    // to the language list, in case the list passes a key it does not use on to its parent.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(window, key);
        QTest::keyClick(FindControl(window, kIdLanguageList), key);
    }
    // Queued events run before checking, so a close posted by a key would have taken effect.
    QCoreApplication::processEvents();
    QVERIFY(window->isVisible());
    QCOMPARE(finished.count(), 0);
}

void MainWindowTest::languageSelectionAppliesAtOnceAndIsWritten() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    const QString folder = fixture.programFolder.Path();
    auto* list = FindControl<QComboBox>(window, kIdLanguageList);
    // There are 14 entries. Entry 8 shows its name in its own script whatever the interface
    // language is.
    QCOMPARE(list->count(), 14);
    QCOMPARE(list->itemText(8), QStringLiteral("Русский"));

    // The next entry, Spanish, taken from the opened list.
    SelectLanguage(window, 1);
    QCOMPARE(list->currentIndex(), 1);
    // Choosing a language writes its file name into LANGUAGE/file at once, not on exit.
    QCOMPARE(fixture.programFolder.Setting("LANGUAGE", "file"), QStringLiteral("spanish.ini"));

    const auto spanish = [&](const char* section, const char* key) {
        return LanguageText(folder, "spanish.ini", section, key);
    };
    // The English and Spanish texts must differ, otherwise the label checks below could not tell
    // that the language changed.
    QVERIFY(spanish("JIEMIAN", "ksjq") != LanguageText(folder, "english.ini", "JIEMIAN", "ksjq"));
    QCOMPARE(window->windowTitle(),
             spanish("APPLICATION", "name") + " " + spanish("APPLICATION", "version"));
    QCOMPARE(FindControl<QLabel>(window, kIdStartCaption)->text(), spanish("JIEMIAN", "ksjq"));
    QCOMPARE(FindControl<QLabel>(window, kIdEndCaption)->text(), spanish("JIEMIAN", "jsjq"));
    QCOMPARE(FindControl<QLabel>(window, kIdLengthCaption)->text(), spanish("JIEMIAN", "jqsj"));
    QCOMPARE(FindControl<QLabel>(window, kIdLanguageLabel)->text(), spanish("JIEMIAN", "yy"));
    QCOMPARE(FindControl<QLabel>(window, kIdHowToLink)->text(), spanish("JIEMIAN", "zysybrj"));
    QCOMPARE(FindControl<QLabel>(window, kIdDonateLink)->text(), spanish("JIEMIAN", "donation"));
    QCOMPARE(HeaderText(window, 1), spanish("JIEMIAN", "ywj"));
    QCOMPARE(HeaderText(window, 7), spanish("JIEMIAN", "zt"));
    // Message texts from Texts() switch with the labels, not only the visible controls.
    QCOMPARE(window->Texts().Text("TISHI", "jqcg"), spanish("TISHI", "jqcg"));

    // A new window starts in the language written.
    MainWindow second;
    QCOMPARE(FindControl<QComboBox>(&second, kIdLanguageList)->currentIndex(), 1);
    QCOMPARE(second.windowTitle(), window->windowTitle());
}

void MainWindowTest::missingSettingsGiveEmptyListAndTexts() {
    // With the false argument, the language list keeps its 14 entries, but all are blank and none
    // is selected (-1). The title, labels and message texts stay empty rather than getting
    // placeholders.
    MainWindowFixture fixture(false);
    MainWindow* window = fixture.window.get();
    auto* list = FindControl<QComboBox>(window, kIdLanguageList);
    QCOMPARE(list->count(), 14);
    for (int i = 0; i < list->count(); ++i) {
        QVERIFY(list->itemText(i).isEmpty());
    }
    QCOMPARE(list->currentIndex(), -1);
    QVERIFY(window->windowTitle().trimmed().isEmpty());
    QVERIFY(FindControl<QLabel>(window, kIdStartCaption)->text().isEmpty());
    QVERIFY(window->Texts().Text("HINT", "bf").isEmpty());

    // A name that differs only in letter case selects nothing.
    fixture.programFolder.SetSetting("LANGUAGE", "file", "English.ini");
    MainWindow second;
    QCOMPARE(FindControl<QComboBox>(&second, kIdLanguageList)->currentIndex(), -1);
}

void MainWindowTest::backgroundFromCurrentFolderOrBuiltIn() {
    ScopedProgramFolder programFolder;
    QTemporaryDir elsewhere;
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end.
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    {
        // No ./images here: the built-in background, at the window's size.
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shown = window.grab().toImage();
        // The built-in skin's bottom band (the cut bar's colour), not the black of no background.
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() - 2), QColor(0x2E, 0x35, 0x3F));
    }
    {
        // A user's own skin in ./images comes first.
        QDir(elsewhere.path()).mkdir("images");
        // A 4x3 red picture stretched to the window's size makes every pixel red, so the same
        // bottom-middle point as above tells which background was used.
        QImage skin(4, 3, QImage::Format_RGB32);
        skin.fill(Qt::red);
        QVERIFY(skin.save(elsewhere.path() + "/images/bk.png"));
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shown = window.grab().toImage();
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() - 2), QColor(Qt::red));
    }
    QVERIFY(QDir::setCurrent(saved));
}

void MainWindowTest::tooltipsFollowTheLanguage() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    const QString folder = fixture.programFolder.Path();
    // The Convert tooltip comes from the HINT section, and the cut mode button's tooltip from
    // JIEMIAN.
    QCOMPARE(ShowTooltip(window, kIdConvert), LanguageText(folder, "english.ini", "HINT", "ksjq"));
    QCOMPARE(ShowTooltip(window, kIdCutMode),
             LanguageText(folder, "english.ini", "JIEMIAN", "spjq"));
    // Entry 5 is the Japanese file, as the next comparison reads it.
    SelectLanguage(window, 5);
    QCOMPARE(ShowTooltip(window, kIdConvert), LanguageText(folder, "japanese.ini", "HINT", "ksjq"));
}

void MainWindowTest::closeButtonEndsTheWindow() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QSignalSpy finished(window, &QDialog::finished);
    // The close button ends the dialog with Accepted, not Rejected, and finished is emitted
    // exactly once.
    ClickControl(window, kIdClose);
    QVERIFY(!window->isVisible());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
}

void MainWindowTest::thumbnailRectKeepsTheShape_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QRect>("expected");
    // ThumbnailRect fits the picture into the target, keeping its shape, and centres it. For
    // 200x100 in 400x400: the width is 400, the height is 200, and y = (400-200)/2 = 100.
    QTest::newRow("wider: full width, centred down")
        << QSize(200, 100) << QSize(400, 400) << QRect(0, 100, 400, 200);
    QTest::newRow("taller: full height, centred across")
        << QSize(100, 200) << QSize(400, 400) << QRect(100, 0, 200, 400);
    QTest::newRow("same shape fills it")
        << QSize(16, 9) << QSize(320, 180) << QRect(0, 0, 320, 180);
    // This row is height-limited. The width is 853*401/480 = 712.6, truncated to 712, and x =
    // (803-712)/2 = 45.5, truncated to 45.
    QTest::newRow("odd sizes truncate")
        << QSize(853, 480) << QSize(803, 401) << QRect(45, 0, 712, 401);
    // An empty picture gives a default, null QRect.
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
    MainWindow* window = fixture.window.get();
    QWidget* preview = FindControl(window, kIdPreview);
    // No still frame yet: the preview is transparent over the skin, not black.
    QImage shown = window->grab(preview->geometry()).toImage();
    QVERIFY(shown.pixelColor(2, 2) != QColor(Qt::black));

    // A wide picture (64x48 is 4:3 against the preview's wider shape): the picture in the
    // middle, black bars left and right.
    QVERIFY(LoadForCut(*window, SmallFixture()));
    shown = window->grab(preview->geometry()).toImage();
    // Pixels two from each side edge, at mid-height, fall inside the bars.
    QCOMPARE(shown.pixelColor(2, shown.height() / 2), QColor(Qt::black));
    QCOMPARE(shown.pixelColor(shown.width() - 3, shown.height() / 2), QColor(Qt::black));
    QVERIFY(shown.pixelColor(shown.width() / 2, shown.height() * 3 / 4) != QColor(Qt::black));
}

// The text is asked for when the tooltip shows, so it follows the language and the playback.
void MainWindowTest::tooltipShowsTheTextOfTheMoment() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    const QString folder = fixture.programFolder.Path();
    // Each call sends a fresh help event, so the text reflects the state at that moment.
    const auto showTooltip = [window](int id) { return ShowTooltip(window, id); };
    QCOMPARE(showTooltip(kIdStartPoint), LanguageText(folder, "english.ini", "HINT", "szksjqd"));
    QCOMPARE(showTooltip(kIdPlayPause), LanguageText(folder, "english.ini", "HINT", "bf"));
    // While playing, the button's tooltip says what it does next: pause.
    QVERIFY(LoadForCut(*window, SmallFixture()));
    // Clicking play changes the button's tooltip to its next action, and Stop brings back the play
    // text.
    ClickControl(window, kIdPlayPause);
    QCOMPARE(window->Preview().State(), PlaybackState::kPlaying);
    QCOMPARE(showTooltip(kIdPlayPause), LanguageText(folder, "english.ini", "HINT", "zanting"));
    ClickControl(window, kIdStop);
    QCOMPARE(showTooltip(kIdPlayPause), LanguageText(folder, "english.ini", "HINT", "bf"));
    // Entry 3 is the French file.
    SelectLanguage(window, 3);
    QCOMPARE(showTooltip(kIdStartPoint), LanguageText(folder, "french.ini", "HINT", "szksjqd"));
    // A control without a text: no tooltip (the last one goes away).
    showTooltip(kIdLanguageList);
    QTRY_VERIFY(!QToolTip::isVisible());
}

void MainWindowTest::cursorsOverSliderAndTimeControls() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    // The slider shows a pointing hand, the time controls an I-beam, and the preview the plain
    // arrow.
    QCOMPARE(FindControl(window, kIdSeekSlider)->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(FindControl(window, kIdStartTime)->cursor().shape(), Qt::IBeamCursor);
    QCOMPARE(FindControl(window, kIdEndTime)->cursor().shape(), Qt::IBeamCursor);
    QCOMPARE(FindControl(window, kIdPreview)->cursor().shape(), Qt::ArrowCursor);
}

void MainWindowTest::labelsFitTheirTextsInEveryLanguage_data() {
    QTest::addColumn<int>("position");
    // There is one row per language, named after its file, so a failure names the language. The
    // cast is there because the array is indexed by size_t.
    for (int position = 0; position < kLanguageCount; ++position) {
        QTest::newRow(kLanguageFileNames[static_cast<size_t>(position)]) << position;
    }
}

// No word of a label, link or the language list is cut off, in any language.
void MainWindowTest::labelsFitTheirTextsInEveryLanguage() {
    QFETCH(int, position);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    // The language is chosen through the opened list, as in real use, and a fresh window is used
    // for each row.
    SelectLanguage(window, position);
    for (int id : {kIdStartCaption, kIdEndCaption, kIdLengthCaption, kIdLanguageLabel, kIdHowToLink,
                   kIdDonateLink}) {
        auto* label = FindControl<QLabel>(window, id);
        QVERIFY2(!label->text().isEmpty(), qPrintable(QString::number(id)));
        // The text width is measured in the label's own font and compared with contentsRect(),
        // which excludes margins and frame.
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
    // The style option is built from the list so the style reports the text field of the closed
    // list, without the arrow and the frame. editable is false because the list is a drop-down
    // only.
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = false;
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    // The entries are measured in the list's font, each in the language the row selected.
    for (int i = 0; i < list->count(); ++i) {
        const int needed = list->fontMetrics().horizontalAdvance(list->itemText(i));
        QVERIFY2(needed <= field.width(), qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                                                         .arg(list->itemText(i))
                                                         .arg(needed)
                                                         .arg(field.width())));
    }
    // The list must also stay clear of the minimise button.
    QVERIFY(list->geometry().right() < FindControl(window, kIdMinimise)->geometry().left());
}

// QTEST_MAIN supplies main(), which creates the application object and runs each slot in the order
// declared.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
