// SPDX-License-Identifier: GPL-3.0-or-later
// Adding files to the main window: the open-file chooser and drops in both modes, the join
// list's rows, the message naming the refused files, the file loaded for cutting (still frame,
// slider, time texts and controls) and files named on the command line. Real engine, generated
// media; what the window holds is read through its sessions.

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTreeWidget>

#include "app/time_text.h"
#include "controls/checkable_list.h"
#include "controls/seek_slider.h"
#include "controls/time_edit.h"
#include "tests/support/media_fixtures.h"
#include "tests/ui/cut_test_support.h"
#include "tests/ui/window_test_support.h"
#include "ui/main/main_constants.h"
#include "ui/main/preview_surface.h"
#include "ui/session/join_list_model.h"

using namespace window_test;
using namespace cut_test;

namespace {

// Turns the path MakeFixture returns into a QString, so each test can compare it directly with the
// paths the window shows.
QString Fixture(const FixtureSpec& spec) {
    return QString::fromStdString(MakeFixture(spec));
}

// Sets only the name and the length in seconds; every other field keeps FixtureSpec's defaults,
// which the tests below rely on for picture size and frame rate.
FixtureSpec Spec(const char* name, double durationSec = 2.0) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = durationSec;
    return spec;
}

// A file the probe cannot open as a video.
QString NotAVideo(const QTemporaryDir& folder) {
    // The .mp4 name gets the file past the chooser's video filter, so the refusal must come from
    // probing its contents. The file lives inside `folder` and goes away with it, so the folder
    // must outlive the test's use of the path.
    const QString path = folder.filePath(QStringLiteral("notes.mp4"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("this is not a video file\n");
    }
    return path;
}

// The texts the list shows in a row.
QStringList RowTexts(const CheckableList* list, int row) {
    // Reads each column through the list's model by index, so the result can be indexed with
    // JoinListModel's column constants.
    QStringList texts;
    for (int column = 0; column < kFileListColumnCount; ++column) {
        texts << list->model()->index(row, column).data().toString();
    }
    return texts;
}

int RowCount(const MainWindow* window) {
    // The join list's row count as the list control reports it, not as the session does.
    return FindControl<CheckableList>(window, kIdFileList)->GetItemCount();
}

// The sentence that names a refused file; the message adds the reason after it.
QString UnusableMessage(const MainWindow& window, const QString& name) {
    // Built from the message section of the language file the window loaded, so the check holds in
    // any language: the "wj" text, the file name, one space, then the "wx" text.
    return window.Texts().Text(kMessageSection, "wj") + name + QLatin1Char(' ') +
           window.Texts().Text(kMessageSection, "wx");
}

// Whether each line of the message names one of the files in turn, with a reason.
bool MessageNamesEach(const MainWindow& window, const QString& message, const QStringList& names) {
    // One line per refused file, in the order given; a count mismatch fails at once.
    const QStringList lines = message.split(QLatin1Char('\n'));
    if (lines.size() != names.size()) {
        return false;
    }
    for (int i = 0; i < names.size(); ++i) {
        const QString sentence = UnusableMessage(window, names[i]);
        // Beyond the sentence, a line must have more than three further characters, the reason.
        // For example, a 30-character sentence needs a line of at least 34 characters.
        if (!lines[i].startsWith(sentence) || lines[i].size() <= sentence.size() + 3) {
            return false;
        }
    }
    return true;
}

// The largest difference over the three channels. For example, (10, 20, 30) against (15, 18, 40)
// gives 10, so one far-off channel is enough to exceed a tolerance.
int ColourDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

}  // namespace

// Each slot builds its own MainWindowFixture, so no window state carries from one test to the
// next.
class AddFilesTest : public QObject {
    Q_OBJECT

  private slots:
    void joinModeAppendsTickedRowsAfterTheExistingOnes();
    void joinRowColumnsFollowTheFile_data();
    void joinRowColumnsFollowTheFile();
    void everyUsableFileIsAddedAndOneMessageNamesTheRefused();
    void fileWithoutDurationIsRefused();
    void cutModeLoadsTheLastUsableFileOfTheSelection();
    void dropOfSeveralFilesInCutModeLoadsOnlyTheFirst();
    void unusableDropInCutModeKeepsTheLoadedFile();
    void dropIgnoresAnythingButLocalFiles();
    void stillFrameIsLetterboxedOnBlack();
    void commandLineWithOneFileLoadsItForCutting();
    void commandLineWithSeveralFilesFillsTheJoinList();
};

void AddFilesTest::joinModeAppendsTickedRowsAfterTheExistingOnes() {
    const QStringList firstTwo = {Fixture(Spec("add-a")), Fixture(Spec("add-b"))};
    const QStringList nextThree = {Fixture(Spec("add-c")), Fixture(Spec("add-d", 3.0)),
                                   Fixture(Spec("add-e"))};
    // The chooser hook only answers while `chooser` lives. Each block ends before the wait, so a
    // later click cannot reuse earlier answers.
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    ClickControl(window, kIdJoinMode);
    auto* list = FindControl<CheckableList>(window, kIdFileList);
    {
        ChooserAnswers chooser(firstTwo);
        ClickControl(window, kIdAddFiles);
        // One click opens the chooser once, even though it returns two files.
        QCOMPARE(chooser.seen.size(), size_t{1});
        // Two filters: the video formats, then every file.
        const QStringList filters = chooser.seen[0].filter.split(QStringLiteral(";;"));
        QCOMPARE(filters.size(), 2);
        QVERIFY(filters[0].contains(QStringLiteral("*.mp4")));
        QVERIFY(filters[0].contains(QStringLiteral("*.rmvb")));
        QVERIFY(filters[0].startsWith(window->Texts().Text(kInterfaceSection, "symtwj")));
        QVERIFY(filters[1].endsWith(QStringLiteral("(*.*)")));
    }
    // Files are probed in the background, so rows appear only after the window is idle. Counting
    // earlier could see fewer rows.
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(list->GetItemCount(), 2);
    {
        ChooserAnswers chooser(nextThree);
        ClickControl(window, kIdAddFiles);
    }
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(list->GetItemCount(), 5);
    // The three new rows follow the two old ones. Their number column is one-based (rows 2 to 4
    // show 3 to 5), and their paths keep the chooser's order.
    for (int row = 2; row < 5; ++row) {
        QCOMPARE(RowTexts(list, row)[JoinListModel::kColumnNumber], QString::number(row + 1));
        QCOMPARE(RowTexts(list, row)[JoinListModel::kColumnPath], nextThree[row - 2]);
        QVERIFY(list->GetCheck(row));
    }
    // Row 3 is "add-d", the only 3-second fixture, so its duration column differs from the others'
    // two seconds.
    QCOMPARE(RowTexts(list, 3)[JoinListModel::kColumnDuration], QStringLiteral("00:00:03.000"));
    QCOMPARE(window->JoinList().Count(), 5);
    // Join mode leaves the file to cut alone.
    QVERIFY(!window->Cut().HasFile());
}

// The frame rate text has two decimals: 25/1 shows "25.00fps", and 30000/1001 ≈ 29.97 shows
// "29.97fps".
void AddFilesTest::joinRowColumnsFollowTheFile_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rateNum");
    QTest::addColumn<int>("rateDen");
    QTest::addColumn<bool>("pcm");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("frameRateText");
    QTest::newRow("h264 aac 25") << 320 << 240 << 25 << 1 << false << "mp4"
                                 << "25.00fps";
    QTest::newRow("pcm in mp4, 30000/1001") << 352 << 288 << 30000 << 1001 << true << "mp4"
                                            << "29.97fps";
    QTest::newRow("odd size, mkv") << 854 << 480 << 24 << 1 << false << "mkv"
                                   << "24.00fps";
}

void AddFilesTest::joinRowColumnsFollowTheFile() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, rateNum);
    QFETCH(int, rateDen);
    QFETCH(bool, pcm);
    QFETCH(QString, extension);
    QFETCH(QString, frameRateText);
    FixtureSpec spec = Spec("add-columns");
    // Width and rate go into the name so each data row makes its own fixture file rather than
    // sharing one.
    spec.name += "-" + std::to_string(width) + "-" + std::to_string(rateNum);
    spec.width = width;
    spec.height = height;
    spec.frameRateNum = rateNum;
    spec.frameRateDen = rateDen;
    spec.extension = extension.toStdString();
    // The pcm row changes both the audio codec and the muxer; the pcm column read below must then
    // show 1.
    if (pcm) {
        spec.audioCodec = 65536;
        spec.muxer = "mov";
    }
    const QString path = Fixture(spec);

    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    ClickControl(window, kIdJoinMode);
    DropFiles(window, {path});
    QVERIFY(WaitUntilIdle(*window));
    auto* list = FindControl<CheckableList>(window, kIdFileList);
    QCOMPARE(list->GetItemCount(), 1);
    const QStringList texts = RowTexts(list, 0);
    const MediaDescription& media = window->JoinList().Row(0).media;
    QCOMPARE(texts[JoinListModel::kColumnNumber], QStringLiteral("1"));
    QCOMPARE(texts[JoinListModel::kColumnPath], path);
    QCOMPARE(texts[JoinListModel::kColumnExtension], extension);
    // The duration column is the probed length in milliseconds formatted as text, so it is checked
    // against the session's own value. The next check ties that value to the 2-second spec within
    // 100 ms.
    QCOMPARE(texts[JoinListModel::kColumnDuration],
             FormatTimeText(static_cast<int>(media.durationUs / 1000)));
    QVERIFY(std::abs(media.durationUs / 1000 - 2000) < 100);
    QCOMPARE(texts[JoinListModel::kColumnSize], QStringLiteral("%1*%2").arg(width).arg(height));
    QVERIFY(media.videoBitRate > 0);
    // Integer division: a video bit rate of 512345 bit/s shows as "512kbps".
    QCOMPARE(texts[JoinListModel::kColumnBitRate],
             QString::number(media.videoBitRate / 1000) + "kbps");
    QCOMPARE(texts[JoinListModel::kColumnFrameRate], frameRateText);
    // The status column must equal the language text "zb". The non-empty check keeps two empty
    // strings from passing as equal.
    QCOMPARE(texts[JoinListModel::kColumnStatus], window->Texts().Text(kInterfaceSection, "zb"));
    QVERIFY(!texts[JoinListModel::kColumnStatus].isEmpty());
    QCOMPARE(texts[JoinListModel::kColumnProfile], QString::number(media.videoProfile));
    QCOMPARE(texts[JoinListModel::kColumnPcmAudio],
             pcm ? QStringLiteral("1") : QStringLiteral("0"));
    QVERIFY(list->GetCheck(0));
}

// Nine files chosen, two of them unusable: the seven usable ones get rows, in order, and one
// message names both refused files with their reasons (adding used to stop at the first one).
void AddFilesTest::everyUsableFileIsAddedAndOneMessageNamesTheRefused() {
    // Two refusals of different kinds: text under a video extension, and a zero-byte .mkv created
    // by opening and closing the file in the block below.
    QTemporaryDir folder;
    const QString bad = NotAVideo(folder);
    const QString alsoBad = folder.filePath(QStringLiteral("empty.mkv"));
    {
        QFile empty(alsoBad);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    QStringList chosen;
    QStringList usable;
    // The bad files sit at positions 3 and 6 of nine, so usable rows must skip them and keep
    // order. `usable` collects the seven generated paths ("add-0" to "add-8" without 3 and 6).
    for (int n = 0; n < 9; ++n) {
        if (n == 3) {
            chosen << bad;
        } else if (n == 6) {
            chosen << alsoBad;
        } else {
            chosen << Fixture(Spec(("add-" + std::to_string(n)).c_str()));
            usable << chosen.back();
        }
    }
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    ClickControl(window, kIdJoinMode);
    auto* list = FindControl<CheckableList>(window, kIdFileList);
    MessageBoxAnswers boxes;
    {
        ChooserAnswers chooser(chosen);
        ClickControl(window, kIdAddFiles);
    }
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(list->GetItemCount(), 7);
    for (int row = 0; row < 7; ++row) {
        QCOMPARE(RowTexts(list, row)[JoinListModel::kColumnPath], usable[row]);
        QVERIFY(list->GetCheck(row));
    }
    // The whole batch yields exactly one message box, with one line per refused file.
    QCOMPARE(boxes.seen.size(), size_t{1});
    QVERIFY2(MessageNamesEach(*window, boxes.seen[0].text,
                              {QStringLiteral("notes.mp4"), QStringLiteral("empty.mkv")}),
             qPrintable(boxes.seen[0].text));

    // A drop takes the same rule.
    DropFiles(window, {bad, usable[0]});
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(boxes.seen.size(), size_t{2});
    QVERIFY(MessageNamesEach(*window, boxes.seen[1].text, {QStringLiteral("notes.mp4")}));
    QCOMPARE(list->GetItemCount(), 8);
}

void AddFilesTest::fileWithoutDurationIsRefused() {
    // With no audio and a raw elementary stream, the probe has no duration to report, which is the
    // refusal reason here.
    FixtureSpec raw = Spec("add-raw");
    raw.extension = "h264";  // a raw stream: the container knows no duration
    raw.audioCodec = 0;
    const QString rawPath = Fixture(raw);
    // A file name without a dot: its extension column shows the whole path.
    QTemporaryDir folder;
    const QString noDot = folder.filePath(QStringLiteral("clip"));
    QVERIFY(QFile::copy(Fixture(Spec("add-a")), noDot));

    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    ClickControl(window, kIdJoinMode);
    MessageBoxAnswers boxes;
    // The usable copy comes first and the refused raw file second; the message names the raw file
    // by its file name only.
    DropFiles(window, {noDot, rawPath});
    QVERIFY(WaitUntilIdle(*window));
    auto* list = FindControl<CheckableList>(window, kIdFileList);
    QCOMPARE(list->GetItemCount(), 1);
    QCOMPARE(RowTexts(list, 0)[JoinListModel::kColumnExtension], noDot);
    QCOMPARE(boxes.seen.size(), size_t{1});
    QVERIFY2(MessageNamesEach(*window, boxes.seen[0].text, {QFileInfo(rawPath).fileName()}),
             qPrintable(boxes.seen[0].text));
}

void AddFilesTest::cutModeLoadsTheLastUsableFileOfTheSelection() {
    const QString first = Fixture(Spec("add-a"));
    const QString last = Fixture(Spec("add-d", 3.0));
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    // The large add button shows only while no file is loaded; it disappears once the load
    // succeeds.
    QVERIFY(FindControl(window, kIdAddLarge)->isVisible());
    {
        // With a chooser selection in cut mode, the last usable file ("add-d", 3 s) is the one
        // loaded, not the first.
        ChooserAnswers chooser({first, last});
        ClickControl(window, kIdAddLarge);
    }
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(window->Cut().Path(), last);
    auto* nameLabel = FindControl<QLabel>(window, kIdFileNameLabel);
    QVERIFY(nameLabel->isVisible());
    QCOMPARE(nameLabel->text(), QFileInfo(last).fileName());
    QVERIFY(!FindControl(window, kIdAddLarge)->isVisible());

    auto* slider = FindControl<SeekSlider>(window, kIdSeekSlider);
    QVERIFY(slider->isEnabled());
    // A fresh load puts the markers at the slider's two ends and the position at the start, so the
    // start and end texts span the whole file.
    QCOMPARE(slider->StartMarker(), 0);
    QCOMPARE(slider->EndMarker(), 1000);
    QCOMPARE(slider->GetPosition(), 0);
    QCOMPARE(FindControl<QLineEdit>(window, kIdStartText)->text(), QStringLiteral("00:00:00.000"));
    QCOMPARE(FindControl<QLineEdit>(window, kIdEndText)->text(), QStringLiteral("00:00:03.000"));
    QCOMPARE(FindControl<QLabel>(window, kIdLengthLabel)->text(), QStringLiteral("00:00:03.000"));
    QCOMPARE(FindControl<QLabel>(window, kIdDurationLabel)->text(),
             QStringLiteral(" / 00:00:03.000"));
    QCOMPARE(FindControl<QLabel>(window, kIdPositionLabel)->text(), QStringLiteral("00:00:00.000"));
    QCOMPARE(window->Preview().State(), PlaybackState::kReady);

    auto* start = FindControl<TimeEdit>(window, kIdStartTime);
    auto* end = FindControl<TimeEdit>(window, kIdEndTime);
    QVERIFY(start->isEnabled());
    QVERIFY(end->isEnabled());
    // The time edits start at zero and end at the file's 3 seconds; part 0, the leading part,
    // stays 0 for so short a file.
    QCOMPARE(start->GetPart(2), 0);
    QCOMPARE(end->GetPart(2), 3);  // seconds
    QCOMPARE(end->GetPart(0), 0);

    // The picture at 0 is shown, made in memory (no file is shared with another copy).
    QVERIFY(StillFrameCentreLuma(window) >= 0);
    QCOMPARE(window->Cut().DurationMs(), 3000);
}

// A drop in cut mode takes the first file, unlike the chooser, which takes the last. The second
// file is neither refused nor added to the join list.
void AddFilesTest::dropOfSeveralFilesInCutModeLoadsOnlyTheFirst() {
    const QString first = Fixture(Spec("add-d", 3.0));
    const QString second = Fixture(Spec("add-a"));
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    MessageBoxAnswers boxes;
    DropFiles(window, {first, second});
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(window->Cut().Path(), first);
    QCOMPARE(FindControl<QLabel>(window, kIdFileNameLabel)->text(), QFileInfo(first).fileName());
    QCOMPARE(window->Cut().DurationMs(), 3000);
    QCOMPARE(FindControl<QLabel>(window, kIdDurationLabel)->text(),
             QStringLiteral(" / 00:00:03.000"));
    QVERIFY(boxes.seen.empty());
    QCOMPARE(RowCount(window), 0);
}

// A refused file in cut mode leaves the loaded file, its label and its duration untouched; only
// the message appears.
void AddFilesTest::unusableDropInCutModeKeepsTheLoadedFile() {
    QTemporaryDir folder;
    const QString loaded = Fixture(Spec("add-d", 3.0));
    const QString bad = NotAVideo(folder);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, loaded));

    MessageBoxAnswers boxes;
    DropFiles(window, {bad});
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(boxes.seen.size(), size_t{1});
    QVERIFY(MessageNamesEach(*window, boxes.seen[0].text, {QStringLiteral("notes.mp4")}));
    // What the window shows and what Convert would cut stay the file loaded.
    QCOMPARE(window->Cut().Path(), loaded);
    QCOMPARE(FindControl<QLabel>(window, kIdFileNameLabel)->text(), QFileInfo(loaded).fileName());
    QCOMPARE(window->Cut().DurationMs(), 3000);

    // A selection whose only usable file comes first loads that one and names the other.
    const QString other = Fixture(Spec("add-a"));
    {
        // The usable file comes first and the bad one last. The window still loads the usable one,
        // since the last usable file wins, and it names the bad one in a second message.
        ChooserAnswers chooser({other, bad});
        ClickControl(window, kIdOpenFile);
    }
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(boxes.seen.size(), size_t{2});
    QVERIFY(MessageNamesEach(*window, boxes.seen[1].text, {QStringLiteral("notes.mp4")}));
    QCOMPARE(window->Cut().Path(), other);
}

void AddFilesTest::dropIgnoresAnythingButLocalFiles() {
    const QString path = Fixture(Spec("add-a"));
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    ClickControl(window, kIdJoinMode);
    // The web URL is skipped without a row, and the local file in the same drop is still added.
    DropUrls(window,
             {QUrl(QStringLiteral("https://example.org/clip.mp4")), QUrl::fromLocalFile(path)});
    QVERIFY(WaitUntilIdle(*window));
    auto* list = FindControl<CheckableList>(window, kIdFileList);
    QCOMPARE(list->GetItemCount(), 1);
    QCOMPARE(RowTexts(list, 0)[JoinListModel::kColumnPath], path);
}

void AddFilesTest::stillFrameIsLetterboxedOnBlack() {
    const QString path = Fixture(Spec("add-a"));  // 320x240: bars left and right
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    auto* preview = FindControl<PreviewSurface>(window, kIdPreview);
    QVERIFY(LoadForCut(*window, path));
    const QImage shown = preview->grab().toImage();
    const int width = shown.width();
    const int height = shown.height();
    // The fixture picture is 4:3, scaled to the preview's height. For example, a 640x360 preview
    // gives a picture 480 wide, leaving a 80-pixel bar on each side.
    const int pictureWidth = height * 4 / 3;
    const int left = (width - pictureWidth) / 2;
    // The expected colour converts the fixture's limited-range YUV for second 0 to RGB with the
    // usual BT.601 coefficients, clamped to 0–255.
    FixtureColour yuv = FixtureColourForSecond(0);
    const double y = 1.164 * (yuv.y - 16);
    const auto clamp = [](double v) {
        return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
    };
    const QColor expected(clamp(y + 1.596 * (yuv.v - 128)),
                          clamp(y - 0.813 * (yuv.v - 128) - 0.391 * (yuv.u - 128)),
                          clamp(y + 2.018 * (yuv.u - 128)));
    const QColor centre = shown.pixelColor(width / 2, height * 3 / 4);
    QVERIFY2(ColourDistance(centre, expected) < 40,
             qPrintable(centre.name() + QStringLiteral(" expected ") + expected.name()));
    // Each bar is sampled halfway across its width (x = 40 and 600 in the example above) and must
    // be nearly black.
    for (const int x : {left / 2, width - left / 2}) {
        QVERIFY2(ColourDistance(shown.pixelColor(x, height / 2), Qt::black) < 8,
                 qPrintable(QStringLiteral("bar at %1").arg(x)));
    }
    // Four pixels inside the left edge of the picture must already show the picture's colour, not
    // the bar's.
    QVERIFY(ColourDistance(shown.pixelColor(left + 4, height / 2), expected) < 40);
}

void AddFilesTest::commandLineWithOneFileLoadsItForCutting() {
    const QString path = Fixture(Spec("add-d", 3.0));
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    // The argument is a file URL string rather than a plain path; the window still resolves it to
    // the local path it loads.
    window->OpenFilesFromCommandLine({QUrl::fromLocalFile(path).toString()});
    QVERIFY(WaitUntilIdle(*window));
    QVERIFY(window->InCutMode());
    QCOMPARE(window->Cut().Path(), path);
    QCOMPARE(FindControl<QLabel>(window, kIdDurationLabel)->text(),
             QStringLiteral(" / 00:00:03.000"));
}

void AddFilesTest::commandLineWithSeveralFilesFillsTheJoinList() {
    QTemporaryDir folder;
    const QString a = Fixture(Spec("add-a"));
    const QString b = Fixture(Spec("add-b"));
    const QString bad = NotAVideo(folder);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    MessageBoxAnswers boxes;
    // Plain paths with an unusable one in the middle: more than one file switches the window to
    // join mode instead of cut mode.
    window->OpenFilesFromCommandLine({a, bad, b});
    QVERIFY(WaitUntilIdle(*window));
    QVERIFY(!window->InCutMode());
    QVERIFY(FindControl(window, kIdFileList)->isVisible());
    auto* list = FindControl<CheckableList>(window, kIdFileList);
    // One ticked row per usable file; the unusable one is named in a message.
    QCOMPARE(list->GetItemCount(), 2);
    QCOMPARE(RowTexts(list, 0)[JoinListModel::kColumnPath], a);
    QCOMPARE(RowTexts(list, 1)[JoinListModel::kColumnPath], b);
    QCOMPARE(RowTexts(list, 1)[JoinListModel::kColumnNumber], QStringLiteral("2"));
    QVERIFY(list->GetCheck(0) && list->GetCheck(1));
    QCOMPARE(boxes.seen.size(), size_t{1});
    QVERIFY(MessageNamesEach(*window, boxes.seen[0].text, {QStringLiteral("notes.mp4")}));
    QVERIFY(!window->Cut().HasFile());
}

// Creates the application object the widgets need, then runs the slots in their declared order.
QTEST_MAIN(AddFilesTest)
#include "test_add_files.moc"
