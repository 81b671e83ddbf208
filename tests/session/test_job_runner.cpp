// SPDX-License-Identifier: GPL-3.0-or-later
// The job runner with the real trimbly-cli as its child: a cut and a join run to their end with
// progress and a result, the output read back; Stop ends the child in order and leaves no file;
// a child that dies in the middle (the test switch that aborts it) ends the job with a failure
// that says so; the arguments carry the request as the command line reads it.

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>

#include "engine/test_switches.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"
#include "ui/session/job_runner.h"

namespace {

constexpr int kJobWaitMs = 120000;

std::string Fixture(const std::string& name, double durationSec, int width = 160) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = durationSec;
    spec.width = width;
    spec.height = width * 3 / 4;
    spec.bFrames = false;
    return MakeFixture(spec);
}

// Every file of the folder, hidden ones too.
QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// Runs the runner's job to its end; the end, or a failure without a result when it did not end
// or the runner still counts itself running after it signalled the end.
JobEnd RunToEnd(const JobRunner& runner, QSignalSpy& finished) {
    if (!finished.wait(kJobWaitMs) && finished.isEmpty()) {
        return {JobResult{}, QStringLiteral("no end")};
    }
    if (runner.Running()) {
        return {JobResult{}, QStringLiteral("still running after its end")};
    }
    return finished.at(0).at(0).value<JobEnd>();
}

class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const QByteArray& value) : name_(name) {
        qputenv(name_, value);
    }
    ~ScopedEnvironment() { qunsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
};

}  // namespace

class TestJobRunner : public QObject {
    Q_OBJECT

  private slots:
    void aCutRunsInAChildAndReportsItsResult();
    void aJoinReportsEachEntryAndTheOneThatFailed();
    void stopEndsTheChildInOrderAndLeavesNoFile();
    void aChildThatDiesEndsTheJobWithAFailureThatSaysSo();
    void oneJobAtATime();
    void argumentsCarryTheRequest_data();
    void argumentsCarryTheRequest();
};

void TestJobRunner::aCutRunsInAChildAndReportsItsResult() {
    QTemporaryDir out;
    CutRequest request;
    request.input = Fixture("runner-cut", 6.0);
    request.startSec = 2;
    request.endSec = 5;
    request.output = QDir(out.path()).filePath(QStringLiteral("clip.mp4")).toStdString();
    JobRunner runner;
    QSignalSpy progressed(&runner, &JobRunner::progressed);
    QSignalSpy finished(&runner, &JobRunner::finished);
    QVERIFY(runner.Start(request));
    QVERIFY(runner.Running());
    QCOMPARE(finished.count(), 0);  // nothing ends before the event loop runs
    const JobEnd end = RunToEnd(runner, finished);
    QVERIFY2(end.processFailure.isEmpty(), qPrintable(end.processFailure));
    QCOMPARE(end.result.outcome, JobOutcome::kDone);
    QCOMPARE(end.result.written, request.output);
    QCOMPARE(end.result.entries, std::vector<EntryOutcome>{EntryOutcome::kDone});
    QVERIFY(!runner.Running());
    QVERIFY(!progressed.isEmpty());
    QCOMPARE(progressed.first().at(0).value<JobProgress>().entries, 1);
    const ReadBackMedia media = ReadBackMediaFile(request.output);
    QVERIFY(media.opened);
    QVERIFY(std::abs(media.Video()->durationSec() - 3.0) < 0.2);
    QCOMPARE(FilesIn(out.path()), QStringList{QStringLiteral("clip.mp4")});
}

void TestJobRunner::aJoinReportsEachEntryAndTheOneThatFailed() {
    QTemporaryDir out;
    const std::string a = Fixture("runner-a", 2.0);
    const std::string b = Fixture("runner-b", 2.0);
    JoinRequest request;
    request.inputs = {a, b, a};
    request.output = QDir(out.path()).filePath(QStringLiteral("whole.mp4")).toStdString();
    JobRunner runner;
    QSignalSpy finished(&runner, &JobRunner::finished);
    QVERIFY(runner.Start(request));
    JobEnd end = RunToEnd(runner, finished);
    QCOMPARE(end.result.outcome, JobOutcome::kDone);
    QCOMPARE(end.result.entries.size(), size_t{3});
    QVERIFY(std::abs(ReadBackMediaFile(request.output).Video()->durationSec() - 6.0) < 0.3);

    // A middle file whose sound cannot be decoded ends a re-encoded join there (a file that cannot
    // be opened at all is left out before the join starts); the result names its entry, and
    // nothing is placed.
    FixtureSpec damaged;
    damaged.name = "runner-damaged-middle";
    damaged.durationSec = 3;
    damaged.width = 160;
    damaged.height = 120;
    damaged.damagedAudioFromSec = 0;
    damaged.damagedAudioToSec = 9;
    const std::string bad = MakeFixture(damaged);
    request.inputs = {a, bad, b};
    request.method = Method::kReencode;
    request.output = QDir(out.path()).filePath(QStringLiteral("broken.mp4")).toStdString();
    finished.clear();
    QVERIFY(runner.Start(request));
    end = RunToEnd(runner, finished);
    QCOMPARE(end.result.outcome, JobOutcome::kFailed);
    QCOMPARE(end.result.failedEntry, 1);
    QCOMPARE(end.result.step, WorkerFailure::kDecode);
    const std::string reason = DescribeJobFailure(end.result, request.inputs, request.output);
    QVERIFY2(reason.find(bad) != std::string::npos, reason.c_str());
    QCOMPARE(FilesIn(out.path()), QStringList{QStringLiteral("whole.mp4")});
}

void TestJobRunner::stopEndsTheChildInOrderAndLeavesNoFile() {
    QTemporaryDir out;
    CutRequest request;
    request.input = Fixture("runner-long", 120.0, 64);
    request.startSec = 0;
    request.endSec = 120;
    request.method = Method::kReencode;
    request.output = QDir(out.path()).filePath(QStringLiteral("long.mp4")).toStdString();
    JobRunner runner;
    QSignalSpy progressed(&runner, &JobRunner::progressed);
    QSignalSpy finished(&runner, &JobRunner::finished);
    QVERIFY(runner.Start(request));
    // Stopped once it is under way.
    QTRY_VERIFY_WITH_TIMEOUT(runner.Progress().percent > 0 || !finished.isEmpty(), kJobWaitMs);
    QVERIFY(finished.isEmpty());
    runner.Stop();
    QVERIFY(runner.Running());  // the end comes from the child, later
    const JobEnd end = RunToEnd(runner, finished);
    QVERIFY2(end.processFailure.isEmpty(), qPrintable(end.processFailure));
    QCOMPARE(end.result.outcome, JobOutcome::kStopped);
    QVERIFY(end.result.written.empty());
    QCOMPARE(FilesIn(out.path()), QStringList{});
}

void TestJobRunner::aChildThatDiesEndsTheJobWithAFailureThatSaysSo() {
    if (!TestSwitchesBuiltIn()) {
        QSKIP("this build has no test switches");
    }
    QTemporaryDir out;
    CutRequest request;
    request.input = Fixture("runner-long", 120.0, 64);
    request.startSec = 0;
    request.endSec = 60;
    request.method = Method::kReencode;
    request.output = QDir(out.path()).filePath(QStringLiteral("dies.mp4")).toStdString();
    JobEnd end;
    {
        const ScopedEnvironment abortAt(kTestAbortVariable, "20");
        JobRunner runner;
        QSignalSpy finished(&runner, &JobRunner::finished);
        QVERIFY(runner.Start(request));
        end = RunToEnd(runner, finished);
        QVERIFY(!runner.Running());
    }
    QCOMPARE(end.result.outcome, JobOutcome::kFailed);
    QVERIFY2(end.processFailure.contains(QString::fromLocal8Bit(strsignal(SIGABRT))),
             qPrintable(end.processFailure));
    // Nothing under the output's name; the dead child's part is gone too.
    QCOMPARE(FilesIn(out.path()), QStringList{});

    // The runner takes the next job as if nothing had happened.
    JobRunner runner;
    QSignalSpy finished(&runner, &JobRunner::finished);
    request.endSec = 2;
    request.method = Method::kStreamCopy;
    QVERIFY(runner.Start(request));
    QCOMPARE(RunToEnd(runner, finished).result.outcome, JobOutcome::kDone);
}

void TestJobRunner::oneJobAtATime() {
    QTemporaryDir out;
    CutRequest request;
    request.input = Fixture("runner-cut", 6.0);
    request.endSec = 1;
    request.output = QDir(out.path()).filePath(QStringLiteral("a.mp4")).toStdString();
    JobRunner runner;
    QSignalSpy finished(&runner, &JobRunner::finished);
    QVERIFY(runner.Start(request));
    QVERIFY(!runner.Start(request));
    RunToEnd(runner, finished);
    QCOMPARE(finished.count(), 1);
}

void TestJobRunner::argumentsCarryTheRequest_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<EncodingChoices>("encoding");
    QTest::addColumn<QStringList>("options");
    EncodingChoices keep;
    QTest::newRow("stream copy: no encoding options")
        << int(Method::kStreamCopy) << keep << QStringList{};
    QTest::newRow("re-encode, all kept")
        << int(Method::kReencode) << keep << QStringList{QStringLiteral("--reencode")};
    EncodingChoices chosen;
    chosen.videoCodecId = 12;     // MPEG-4 Visual
    chosen.audioCodecId = 86017;  // MP3
    chosen.videoBitRate = 1500000;
    chosen.width = 1280;
    chosen.height = 720;
    chosen.frameRate = 29.97;
    chosen.audioBitRate = 192000;
    chosen.audioSampleRate = 48000;
    chosen.audioChannels = 6;
    QTest::newRow("re-encode, every choice")
        << int(Method::kReencode) << chosen
        << QStringList{"--reencode", "--video-codec",   "MPEG4", "--audio-codec",
                       "MP3",        "--video-bitrate", "1500",  "--size",
                       "1280*720",   "--fps",           "29.97", "--audio-bitrate",
                       "192",        "--sample-rate",   "48000", "--channels",
                       "6"};
    EncodingChoices joinKeeps;
    joinKeeps.videoBitRate = -1000;  // each file keeps its own
    joinKeeps.width = -1;            // the first file's size
    joinKeeps.height = -1;
    QTest::newRow("join: kept rate and size are the defaults")
        << int(Method::kReencode) << joinKeeps << QStringList{QStringLiteral("--reencode")};
}

void TestJobRunner::argumentsCarryTheRequest() {
    QFETCH(int, method);
    QFETCH(EncodingChoices, encoding);
    QFETCH(QStringList, options);
    CutRequest cut;
    cut.input = "-starts with a dash.mp4";
    cut.startSec = 1.5;
    cut.endSec = 62.25;
    cut.output = "/videos/out.mp4";
    cut.method = static_cast<Method>(method);
    cut.encoding = encoding;
    const QStringList cutArguments = JobRunner::CutArguments(cut);
    QCOMPARE(cutArguments.mid(0, 8),
             (QStringList{"cut", "--json-progress", "--start", "1.500", "--end", "62.250",
                          "--output", "/videos/out.mp4"}));
    QCOMPARE(cutArguments.mid(8, options.size()), options);
    // The input after "--", so a name that starts with "-" is a name.
    QCOMPARE(cutArguments.mid(8 + options.size()), (QStringList{"--", "-starts with a dash.mp4"}));

    JoinRequest join;
    join.inputs = {"a.mp4", "b.mp4"};
    join.output = "whole.mp4";
    join.method = cut.method;
    join.encoding = encoding;
    const QStringList expected = QStringList({"join", "--json-progress", "--output", "whole.mp4"}) +
                                 options + QStringList({"--", "a.mp4", "b.mp4"});
    QCOMPARE(JobRunner::JoinArguments(join), expected);
}

QTEST_MAIN(TestJobRunner)
#include "test_job_runner.moc"
