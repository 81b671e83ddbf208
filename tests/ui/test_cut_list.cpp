// SPDX-License-Identifier: GPL-3.0-or-later
// The cut list in the real window with the real engine: segments added with the key A and the
// button, selected with the mouse (the preview jumps there and marking again edits the row),
// moved and deleted with the keys, exported and imported through the list's menu; Convert with
// several segments writes one joined file with a chapter per segment, or runs a queue of one cut
// per segment in which a failing middle job does not stop the others and the end lists each
// job's result.

#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "tests/support/media_readback.h"
#include "tests/ui/cut_test_support.h"
#include "ui/dialogs/cut_settings_dialog.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/job_progress_dialog.h"
#include "ui/dialogs/timed_notice.h"
#include "ui/session/cut_list_model.h"
#include "ui/session/job_runner.h"

using namespace cut_test;

namespace {

constexpr double kDurationSec = 12.0;
constexpr int kJobWaitMs = 180000;
constexpr int kMsPerSecond = 1000;

QTreeWidget* ListView(const QWidget* window) {
    return FindControl<QTreeWidget>(window, kIdCutList);
}

std::vector<CutListRow> Rows(std::initializer_list<std::pair<int, int>> seconds) {
    std::vector<CutListRow> rows;
    for (const auto& [start, end] : seconds) {
        rows.push_back({start * kMsPerSecond, end * kMsPerSecond});
    }
    return rows;
}

// Clicks the row of the list as the user does.
void ClickRow(QTreeWidget* list, int row) {
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Opens the list's menu with a right click and clicks the entry with this text once it shows.
void ChooseFromListMenu(QTreeWidget* list, const QString& entry) {
    QTimer::singleShot(0, [entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                  menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
    const QPoint where = list->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, where, list->viewport()->mapToGlobal(where));
    QApplication::sendEvent(list->viewport(), &event);
}

// Answers the dialogs of a Convert: the direct cut in the settings, waiting in the progress
// dialog (counting the "N of M" lines it showed); the one-second outcomes kept.
struct ConvertScript {
    int progressRuns = 0;
    QStringList overallLines;
    QStringList outcomes;

    int Answer(QDialog& dialog) {
        if (auto* settings = qobject_cast<CutSettingsDialog*>(&dialog)) {
            if (auto* button = FindControl<QAbstractButton>(settings, kIdCutDirectRadio)) {
                Click(button);
            }
            Click(FindControl(settings, kIdCutStartButton));
            return settings->result();
        }
        if (auto* progress = qobject_cast<JobProgressDialog*>(&dialog)) {
            ++progressRuns;
            const bool ended = QTest::qWaitFor(
                [this, progress] {
                    for (QLabel* label : progress->findChildren<QLabel*>()) {
                        if (!overallLines.contains(label->text()) &&
                            label->text().contains(QStringLiteral(" of 3"))) {
                            overallLines << label->text();
                        }
                    }
                    return !progress->isVisible();
                },
                kJobWaitMs);
            return ended ? progress->result() : int(QDialog::Rejected);
        }
        if (auto* message = qobject_cast<TimedNotice*>(&dialog)) {
            outcomes << message->message;
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
};

}  // namespace

class CutListTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void segmentsAreAddedSelectedEditedMovedAndDeleted();
    void theListIsExportedAndImportedAndABadLineIsNamed();
    void segmentsJoinedMakeOneFileWithAChapterEach();
    void aFailingMiddleJobDoesNotStopTheQueue();

  private:
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
    std::unique_ptr<QTemporaryDir> outputFolder;
    QTemporaryDir home;
    QString input;
};

void CutListTest::initTestCase() {
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    input = QString::fromStdString(MakeFixture(CutFixture("cut_list", kDurationSec)));
}

void CutListTest::init() {
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->window.get();
    QVERIFY(fixture->exposed);
    outputFolder = std::make_unique<QTemporaryDir>();
    SetUpForJobs(fixture->programFolder, outputFolder->path());
    QVERIFY(LoadForCut(*window, input));
    window->activateWindow();
}

void CutListTest::cleanup() {
    fixture.reset();
    outputFolder.reset();
}

void CutListTest::segmentsAreAddedSelectedEditedMovedAndDeleted() {
    QTreeWidget* list = ListView(window);
    QVERIFY(list != nullptr);
    // No list: nothing over the preview.
    QVERIFY(!list->isVisible());
    // 5 s to 10 s with the keys, added with A; 0 s to 5 s added with the button.
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_I);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_O);
    QTest::keyClick(window, Qt::Key_A);
    QTest::keyClick(window, Qt::Key_Left);
    QTest::keyClick(window, Qt::Key_Left);
    QTest::keyClick(window, Qt::Key_I);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_O);
    ClickControl(window, kIdCutListAdd);
    QCOMPARE(window->CutList().Rows(), Rows({{5, 10}, {0, 5}}));
    QVERIFY(list->isVisible());
    QCOMPARE(list->topLevelItemCount(), 2);
    const QTreeWidgetItem* first = list->topLevelItem(0);
    QCOMPARE(first->text(0), QStringLiteral("00:00:05.000"));
    QCOMPARE(first->text(1), QStringLiteral("00:00:10.000"));
    QCOMPARE(first->text(2), QStringLiteral("00:00:05.000"));

    // A click on the first row shows its segment; marking the end again edits that row.
    ClickRow(list, 0);
    QCOMPARE(window->CutList().Selected(), 0);
    QCOMPARE(window->Cut().StartMs(), 5 * kMsPerSecond);
    QCOMPARE(window->Cut().EndMs(), 10 * kMsPerSecond);
    QVERIFY(WaitUntilIdle(*window));
    window->activateWindow();
    // The position is at the start (5 s): to the end of the file, and the end marked there.
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_O);
    QCOMPARE(window->CutList().Rows(), Rows({{5, 12}, {0, 5}}));

    // Ctrl+Down moves the selected row, Delete removes it.
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(window->CutList().Rows(), Rows({{0, 5}, {5, 12}}));
    QCOMPARE(window->CutList().Selected(), 1);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(window->CutList().Rows(), Rows({{0, 5}}));
    QCOMPARE(list->topLevelItemCount(), 1);
    // Added again, the points make a segment that overlaps the first: allowed, in list order.
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_A);
    QCOMPARE(window->CutList().Rows(), Rows({{0, 5}, {5, 12}}));
}

void CutListTest::theListIsExportedAndImportedAndABadLineIsNamed() {
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_I);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_O);
    QTest::keyClick(window, Qt::Key_A);
    QTreeWidget* list = ListView(window);
    const QString path = QDir(outputFolder->path()).filePath(QStringLiteral("list.txt"));
    {
        ChooserAnswers chooser({path});
        ChooseFromListMenu(list, window->Texts().Text(kInterfaceSection, "cutlistexport"));
        QCOMPARE(chooser.seen.size(), size_t{1});
        QVERIFY(chooser.seen.front().save);
    }
    QVERIFY(QFileInfo::exists(path));
    // The file the command line reads: a line each, start and end.
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(written.readAll());
    QVERIFY2(text.contains(QStringLiteral("00:00:05.000 00:00:10.000")), qPrintable(text));

    // Imported into a list that held something else, it gives the same segments back.
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_A);
    QCOMPARE(window->CutList().Count(), 2);
    {
        ChooserAnswers chooser({path});
        ChooseFromListMenu(list, window->Texts().Text(kInterfaceSection, "cutlistimport"));
    }
    QCOMPARE(window->CutList().Rows(), Rows({{5, 10}}));

    // A bad line is named and the list stays.
    const QString bad = QDir(outputFolder->path()).filePath(QStringLiteral("bad.txt"));
    QFile badFile(bad);
    QVERIFY(badFile.open(QIODevice::WriteOnly));
    badFile.write("1 2\n# a comment\n3 four\n");
    badFile.close();
    MessageBoxAnswers messages;
    {
        ChooserAnswers chooser({bad});
        ChooseFromListMenu(list, window->Texts().Text(kInterfaceSection, "cutlistimport"));
    }
    QCOMPARE(messages.seen.size(), size_t{1});
    QVERIFY2(messages.seen.front().text.contains(QStringLiteral("line 3")),
             qPrintable(messages.seen.front().text));
    QCOMPARE(window->CutList().Rows(), Rows({{5, 10}}));
}

void CutListTest::segmentsJoinedMakeOneFileWithAChapterEach() {
    // 0-5, 10-12 and 5-10, in that order, with the keys (the position moves by 5 s).
    for (const Qt::Key key :
         {Qt::Key_I, Qt::Key_Right, Qt::Key_O, Qt::Key_A, Qt::Key_Right, Qt::Key_I, Qt::Key_A,
          Qt::Key_Left, Qt::Key_I, Qt::Key_Right, Qt::Key_O, Qt::Key_A}) {
        QTest::keyClick(window, key);
    }
    QCOMPARE(window->CutList().Rows(), Rows({{0, 5}, {10, 12}, {5, 10}}));
    QCOMPARE(window->CutList().Count(), 3);
    ConvertScript script;
    MessageBoxAnswers messages(true);  // Yes: one joined file
    {
        ModalAnswers answers([&script](QDialog& dialog) { return script.Answer(dialog); });
        ClickControl(window, kIdConvert);
    }
    QCOMPARE(script.progressRuns, 1);
    QCOMPARE(script.outcomes, QStringList{window->Texts().Text(kMessageSection, "jqcg")});
    const QStringList files = QDir(outputFolder->path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const std::string output = QDir(outputFolder->path()).filePath(files.front()).toStdString();
    const ReadBackMedia media = ReadBackMediaFile(output);
    QVERIFY(media.opened && media.Video() != nullptr);
    // 5 + 2 + 5 seconds (key frames every second: the direct cut starts on them).
    QVERIFY2(std::abs(media.Video()->durationSec() - 12.0) < 0.3,
             qPrintable(QString::number(media.Video()->durationSec())));
    const std::vector<ReadBackChapter> chapters = ReadBackChapters(output);
    QCOMPARE(chapters.size(), size_t{3});
    QVERIFY(std::abs(chapters[1].startSec - 5.0) < 0.1);
    QVERIFY(std::abs(chapters[2].startSec - 7.0) < 0.1);
    // The second chapter holds the pictures of second 10: the list's order, not the file's.
    const std::vector<ReadBackPicture> pictures = DecodePictures(output, 1, 1000);
    const auto second = std::find_if(pictures.begin(), pictures.end(), [](const auto& picture) {
        return picture.timeSec >= 5.0 - 0.001;
    });
    QVERIFY(second != pictures.end());
    QCOMPARE(
        ReadFixtureFrameNumber(second->luma.data(), second->width, second->width, second->height),
        10 * 25);
}

void CutListTest::aFailingMiddleJobDoesNotStopTheQueue() {
    // The middle segment lies after the end of the file: its job fails, the others are written.
    const QString path = QDir(outputFolder->path()).filePath(QStringLiteral("queue.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1 3\n20 22\n6 8\n");
    file.close();
    {
        ChooserAnswers chooser({path});
        window->activateWindow();
        QTest::keyClick(window, Qt::Key_A);  // a list to open the menu on
        ChooseFromListMenu(ListView(window),
                           window->Texts().Text(kInterfaceSection, "cutlistimport"));
    }
    QCOMPARE(window->CutList().Rows(), Rows({{1, 3}, {20, 22}, {6, 8}}));
    QFile::remove(path);

    ConvertScript script;
    MessageBoxAnswers messages(false);  // No: one file per segment
    {
        ModalAnswers answers([&script](QDialog& dialog) { return script.Answer(dialog); });
        ClickControl(window, kIdConvert);
    }
    QVERIFY(QTest::qWaitFor([this] { return !window->Jobs().Running(); }, kJobWaitMs));
    // One progress dialog for the three jobs, showing where the queue is.
    QCOMPARE(script.progressRuns, 1);
    QVERIFY2(script.overallLines.contains(QStringLiteral("3 of 3")),
             qPrintable(script.overallLines.join(QLatin1Char('|'))));
    // The question, then the outcome: a line per job, the middle one failed with its reason.
    QCOMPARE(messages.seen.size(), size_t{2});
    const QString outcome = messages.seen.back().text;
    const QStringList lines = outcome.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    const QString done = window->Texts().Text(kMessageSection, "wc");
    const QString failed = window->Texts().Text(kMessageSection, "sb");
    QVERIFY2(lines[1].endsWith(done), qPrintable(outcome));
    QVERIFY2(lines[2].contains(failed) && lines[2].contains(QStringLiteral("after the end")),
             qPrintable(outcome));
    QVERIFY2(lines[3].endsWith(done), qPrintable(outcome));
    const QString base = QFileInfo(input).completeBaseName();
    QDir out(outputFolder->path());
    QCOMPARE(out.entryList(QDir::Files | QDir::Hidden),
             (QStringList{base + "-1.mp4", base + "-3.mp4"}));
    for (const QString& name : {base + "-1.mp4", base + "-3.mp4"}) {
        const ReadBackMedia media = ReadBackMediaFile(out.filePath(name).toStdString());
        QVERIFY(media.opened && media.Video() != nullptr && media.Audio() != nullptr);
        QVERIFY2(std::abs(media.Video()->durationSec() - 2.0) < 0.2, qPrintable(name));
    }
}

QTEST_MAIN(CutListTest)
#include "test_cut_list.moc"
