// SPDX-License-Identifier: GPL-3.0-or-later
// Adding files to the main window: the open-file chooser and drops in both modes, the join
// list's rows, the unusable-file message, the file loaded for cutting (still frame, slider, time
// texts and controls) and files named on the command line. Real engine, generated media.

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTreeWidget>

#include "controls/bitmap_slider.h"
#include "controls/check_list_ctrl.h"
#include "controls/time_text.h"
#include "controls/time_wnd.h"
#include "engine/conversion_job.h"
#include "tests/support/media_fixtures.h"
#include "tests/ui/window_test_support.h"
#include "ui/main/main_constants.h"
#include "ui/main/preview_surface.h"

using namespace window_test;

namespace {

QString Fixture(const FixtureSpec& spec) {
    return QString::fromStdString(MakeFixture(spec));
}

FixtureSpec Spec(const char* name, double durationSec = 2.0) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = durationSec;
    return spec;
}

// A file the probe cannot open as a video.
QString NotAVideo(const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("notes.mp4"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("this is not a video file\n");
    }
    return path;
}

// Drops the URLs on the window as a file manager does: enter, then drop.

QStringList RowTexts(const CCheckListCtrl* list, int row) {
    QStringList texts;
    const QTreeWidgetItem* item = list->topLevelItem(row);
    for (int column = 0; column < kFileListColumnCount; ++column) {
        texts << (item ? item->text(column) : QString());
    }
    return texts;
}

QString UnusableMessage(const CQuillonDlg& window, const QString& name) {
    return window.mainTexts.Text(kMessageSection, "wj") + name + QLatin1Char(' ') +
           window.mainTexts.Text(kMessageSection, "wx");
}

int ColourDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

}  // namespace

class AddFilesTest : public QObject {
    Q_OBJECT

  private slots:
    void joinModeAppendsTickedRowsAfterTheExistingOnes();
    void joinRowColumnsFollowTheFile_data();
    void joinRowColumnsFollowTheFile();
    void unusableFileStopsTheCommandAndKeepsEarlierRows();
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
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    ClickControl(window, kIdJoinMode);
    auto* list = FindControl<CCheckListCtrl>(window, kIdFileList);
    {
        ChooserAnswers chooser(firstTwo);
        ClickControl(window, kIdAddFiles);
        QCOMPARE(chooser.seen.size(), size_t{1});
        // Two filters: the video formats, then every file.
        const QStringList filters = chooser.seen[0].filter.split(QStringLiteral(";;"));
        QCOMPARE(filters.size(), 2);
        QVERIFY(filters[0].contains(QStringLiteral("*.mp4")));
        QVERIFY(filters[0].contains(QStringLiteral("*.rmvb")));
        QVERIFY(filters[0].startsWith(window->mainTexts.Text(kInterfaceSection, "symtwj")));
        QVERIFY(filters[1].endsWith(QStringLiteral("(*.*)")));
    }
    QCOMPARE(list->topLevelItemCount(), 2);
    {
        ChooserAnswers chooser(nextThree);
        ClickControl(window, kIdAddFiles);
    }
    QCOMPARE(list->topLevelItemCount(), 5);
    for (int row = 2; row < 5; ++row) {
        QCOMPARE(list->topLevelItem(row)->text(kColumnNumber), QString::number(row + 1));
        QCOMPARE(list->topLevelItem(row)->text(kColumnPath), nextThree[row - 2]);
        QVERIFY(list->GetCheck(row));
    }
    QCOMPARE(list->topLevelItem(3)->text(kColumnDuration), QStringLiteral("00:00:03.000"));
    // Join mode leaves the file to cut alone.
    QVERIFY(window->cutFilePath.isEmpty());
}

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
    spec.name += "-" + std::to_string(width) + "-" + std::to_string(rateNum);
    spec.width = width;
    spec.height = height;
    spec.frameRateNum = rateNum;
    spec.frameRateDen = rateDen;
    spec.extension = extension.toStdString();
    if (pcm) {
        spec.audioCodec = 65536;
        spec.muxer = "mov";
    }
    const QString path = Fixture(spec);

    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    ClickControl(window, kIdJoinMode);
    DropFiles(window, {path});
    auto* list = FindControl<CCheckListCtrl>(window, kIdFileList);
    QCOMPARE(list->topLevelItemCount(), 1);
    const QStringList texts = RowTexts(list, 0);
    const ConversionJob& job = *GetConversionJob();
    QCOMPARE(texts[kColumnNumber], QStringLiteral("1"));
    QCOMPARE(texts[kColumnPath], path);
    QCOMPARE(texts[kColumnExtension], extension);
    QCOMPARE(texts[kColumnDuration], FormatTimeText(static_cast<int>(job.durationUs / 1000)));
    QVERIFY(std::abs(job.durationUs / 1000 - 2000) < 100);
    QCOMPARE(texts[kColumnSize], QStringLiteral("%1*%2").arg(width).arg(height));
    QVERIFY(job.videoBitRate.load() > 0);
    QCOMPARE(texts[kColumnBitRate], QString::number(job.videoBitRate.load() / 1000) + "kbps");
    QCOMPARE(texts[kColumnFrameRate], frameRateText);
    QCOMPARE(texts[kColumnStatus], window->mainTexts.Text(kInterfaceSection, "zb"));
    QVERIFY(!texts[kColumnStatus].isEmpty());
    QCOMPARE(texts[kColumnProfile], QString::number(job.videoProfile));
    QCOMPARE(texts[kColumnPcmAudio], pcm ? QStringLiteral("1") : QStringLiteral("0"));
    QVERIFY(list->GetCheck(0));
}

void AddFilesTest::unusableFileStopsTheCommandAndKeepsEarlierRows() {
    QTemporaryDir folder;
    const QString good = Fixture(Spec("add-a"));
    const QString bad = NotAVideo(folder);
    const QString later = Fixture(Spec("add-b"));
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    ClickControl(window, kIdJoinMode);
    auto* list = FindControl<CCheckListCtrl>(window, kIdFileList);
    DropFiles(window, {good});
    QCOMPARE(list->topLevelItemCount(), 1);

    MessageBoxAnswers boxes;
    {
        ChooserAnswers chooser({good, bad, later});
        ClickControl(window, kIdAddFiles);
    }
    QCOMPARE(boxes.seen.size(), size_t{1});
    QCOMPARE(boxes.seen[0].text, UnusableMessage(*window, QStringLiteral("notes.mp4")));
    // The row of the first file stays; the file after the unusable one is not looked at.
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(1)->text(kColumnPath), good);

    // A drop stops the same way.
    DropFiles(window, {bad, later});
    QCOMPARE(boxes.seen.size(), size_t{2});
    QCOMPARE(list->topLevelItemCount(), 2);
}

void AddFilesTest::fileWithoutDurationIsRefused() {
    FixtureSpec raw = Spec("add-raw");
    raw.extension = "h264";  // a raw stream: the container knows no duration
    raw.audioCodec = 0;
    const QString rawPath = Fixture(raw);
    // A file name without a dot: its extension column shows the whole path.
    QTemporaryDir folder;
    const QString noDot = folder.filePath(QStringLiteral("clip"));
    QVERIFY(QFile::copy(Fixture(Spec("add-a")), noDot));

    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    ClickControl(window, kIdJoinMode);
    MessageBoxAnswers boxes;
    DropFiles(window, {noDot, rawPath});
    auto* list = FindControl<CCheckListCtrl>(window, kIdFileList);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(kColumnExtension), noDot);
    QCOMPARE(boxes.seen.size(), size_t{1});
    QCOMPARE(boxes.seen[0].text, UnusableMessage(*window, QFileInfo(rawPath).fileName()));
}

void AddFilesTest::cutModeLoadsTheLastUsableFileOfTheSelection() {
    const QString first = Fixture(Spec("add-a"));
    const QString last = Fixture(Spec("add-d", 3.0));
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    QVERIFY(FindControl(window, kIdAddLarge)->isVisible());
    {
        ChooserAnswers chooser({first, last});
        ClickControl(window, kIdAddLarge);
    }
    QCOMPARE(window->cutFilePath, last);
    auto* nameLabel = FindControl<QLabel>(window, kIdFileNameLabel);
    QVERIFY(nameLabel->isVisible());
    QCOMPARE(nameLabel->text(), QFileInfo(last).fileName());
    QVERIFY(!FindControl(window, kIdAddLarge)->isVisible());

    auto* slider = FindControl<CBitmapSlider>(window, kIdSeekSlider);
    QVERIFY(slider->isEnabled());
    QCOMPARE(slider->StartMarker(), 0);
    QCOMPARE(slider->EndMarker(), 1000);
    QCOMPARE(slider->GetPosition(), 0);
    QCOMPARE(FindControl<QLineEdit>(window, kIdStartText)->text(), QStringLiteral("00:00:00.000"));
    QCOMPARE(FindControl<QLineEdit>(window, kIdEndText)->text(), QStringLiteral("00:00:03.000"));
    QCOMPARE(FindControl<QLabel>(window, kIdLengthLabel)->text(), QStringLiteral("00:00:03.000"));
    QCOMPARE(FindControl<QLabel>(window, kIdDurationLabel)->text(),
             QStringLiteral(" / 00:00:03.000"));
    QCOMPARE(FindControl<QLabel>(window, kIdPositionLabel)->text(), QStringLiteral("00:00:00.000"));
    QCOMPARE(window->playbackState, QString::fromLatin1(kPlaybackReady));

    auto* start = FindControl<CTimeWnd>(window, kIdStartTime);
    auto* end = FindControl<CTimeWnd>(window, kIdEndTime);
    QVERIFY(start->isEnabled());
    QVERIFY(end->isEnabled());
    QCOMPARE(start->GetPart(2), 0);
    QCOMPARE(end->GetPart(2), 3);  // seconds
    QCOMPARE(end->GetPart(0), 0);

    QVERIFY(QFileInfo(window->thumbnailFile).isFile());
    QCOMPARE(QString::fromStdString(GetConversionJob()->inputPath), last);
}

void AddFilesTest::dropOfSeveralFilesInCutModeLoadsOnlyTheFirst() {
    const QString first = Fixture(Spec("add-d", 3.0));
    const QString second = Fixture(Spec("add-a"));
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    MessageBoxAnswers boxes;
    DropFiles(window, {first, second});
    QCOMPARE(window->cutFilePath, first);
    QCOMPARE(FindControl<QLabel>(window, kIdFileNameLabel)->text(), QFileInfo(first).fileName());
    QCOMPARE(GetConversionJob()->durationUs / 1000, 3000);
    QCOMPARE(FindControl<QLabel>(window, kIdDurationLabel)->text(),
             QStringLiteral(" / 00:00:03.000"));
    QVERIFY(boxes.seen.empty());
    QCOMPARE(FindControl<CCheckListCtrl>(window, kIdFileList)->topLevelItemCount(), 0);
}

void AddFilesTest::unusableDropInCutModeKeepsTheLoadedFile() {
    QTemporaryDir folder;
    const QString loaded = Fixture(Spec("add-d", 3.0));
    const QString bad = NotAVideo(folder);
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    DropFiles(window, {loaded});
    QCOMPARE(window->cutFilePath, loaded);

    MessageBoxAnswers boxes;
    DropFiles(window, {bad});
    QCOMPARE(boxes.seen.size(), size_t{1});
    QCOMPARE(boxes.seen[0].text, UnusableMessage(*window, QStringLiteral("notes.mp4")));
    // What the window shows and what Convert would cut stay the file loaded, and the record's
    // probe fields describe it again.
    QCOMPARE(window->cutFilePath, loaded);
    QCOMPARE(FindControl<QLabel>(window, kIdFileNameLabel)->text(), QFileInfo(loaded).fileName());
    QCOMPARE(QString::fromStdString(GetConversionJob()->inputPath), loaded);
    QCOMPARE(GetConversionJob()->durationUs / 1000, 3000);

    // The open-file chooser likewise keeps it when the selection holds an unusable file.
    {
        ChooserAnswers chooser({Fixture(Spec("add-a")), bad});
        ClickControl(window, kIdOpenFile);
    }
    QCOMPARE(boxes.seen.size(), size_t{2});
    QCOMPARE(window->cutFilePath, loaded);
    QCOMPARE(GetConversionJob()->durationUs / 1000, 3000);
}

void AddFilesTest::dropIgnoresAnythingButLocalFiles() {
    const QString path = Fixture(Spec("add-a"));
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    ClickControl(window, kIdJoinMode);
    DropUrls(window,
             {QUrl(QStringLiteral("https://example.org/clip.mp4")), QUrl::fromLocalFile(path)});
    auto* list = FindControl<CCheckListCtrl>(window, kIdFileList);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(kColumnPath), path);
}

void AddFilesTest::stillFrameIsLetterboxedOnBlack() {
    const QString path = Fixture(Spec("add-a"));  // 320x240: bars left and right
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    auto* preview = FindControl<PreviewSurface>(window, kIdPreview);
    DropFiles(window, {path});
    const QImage shown = preview->grab().toImage();
    const int width = shown.width();
    const int height = shown.height();
    const int pictureWidth = height * 4 / 3;
    const int left = (width - pictureWidth) / 2;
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
    for (const int x : {left / 2, width - left / 2}) {
        QVERIFY2(ColourDistance(shown.pixelColor(x, height / 2), Qt::black) < 8,
                 qPrintable(QStringLiteral("bar at %1").arg(x)));
    }
    QVERIFY(ColourDistance(shown.pixelColor(left + 4, height / 2), expected) < 40);
}

void AddFilesTest::commandLineWithOneFileLoadsItForCutting() {
    const QString path = Fixture(Spec("add-d", 3.0));
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    window->OpenFilesFromCommandLine({QUrl::fromLocalFile(path).toString()});
    QCOMPARE(window->mode, kModeCut);
    QCOMPARE(window->cutFilePath, path);
    QCOMPARE(FindControl<QLabel>(window, kIdDurationLabel)->text(),
             QStringLiteral(" / 00:00:03.000"));
}

void AddFilesTest::commandLineWithSeveralFilesFillsTheJoinList() {
    QTemporaryDir folder;
    const QString a = Fixture(Spec("add-a"));
    const QString b = Fixture(Spec("add-b"));
    const QString bad = NotAVideo(folder);
    MainWindowFixture fixture;
    CQuillonDlg* window = fixture.window.get();
    MessageBoxAnswers boxes;
    window->OpenFilesFromCommandLine({a, bad, b});
    QCOMPARE(window->mode, kModeJoin);
    QVERIFY(FindControl(window, kIdFileList)->isVisible());
    auto* list = FindControl<CCheckListCtrl>(window, kIdFileList);
    // One ticked row per usable file; the unusable one is named in a message.
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(RowTexts(list, 0)[kColumnPath], a);
    QCOMPARE(RowTexts(list, 1)[kColumnPath], b);
    QCOMPARE(RowTexts(list, 1)[kColumnNumber], QStringLiteral("2"));
    QVERIFY(list->GetCheck(0) && list->GetCheck(1));
    QCOMPARE(boxes.seen.size(), size_t{1});
    QCOMPARE(boxes.seen[0].text, UnusableMessage(*window, QStringLiteral("notes.mp4")));
    QVERIFY(window->cutFilePath.isEmpty());
}

QTEST_MAIN(AddFilesTest)
#include "test_add_files.moc"
