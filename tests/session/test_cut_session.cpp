// SPDX-License-Identifier: GPL-3.0-or-later
// The cut session without a window, with the real engine on generated media: loading (the last
// usable file, the refused ones with their reasons), the one position that is shown and used,
// the start and end points, and still frames made off this thread where only the latest request
// is ever shown.

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "engine/test_switches.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_timing.h"
#include "ui/session/cut_session.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kLongSeconds = 6;  // the "session-long" fixture: one colour per second

// A second per colour, a key frame every second, no B-frames: the picture at a time is the
// colour of its second.
QString Fixture(const char* name, double durationSec) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = durationSec;
    spec.width = 160;
    spec.height = 120;
    spec.bFrames = false;
    return QString::fromStdString(MakeFixture(spec));
}

QString NotAVideo(const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("notes.mp4"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("this is not a video file\n");
    }
    return path;
}

// Loads and waits for the end of the load; whether a file was loaded.
bool LoadAndWait(CutSession& session, const QStringList& paths) {
    QSignalSpy finished(&session, &CutSession::loadFinished);
    session.Load(paths);
    return finished.wait(kWaitMs) && finished.at(0).at(0).toBool();
}

// A fixture colour as 8-bit RGB: limited-range BT.601, clipped as a converter clips it (the
// palette's colours lie partly outside RGB, so a luma of the clipped picture is not the Y drawn).
std::array<int, 3> FixtureRgbOfSecond(int second) {
    const FixtureColour colour = FixtureColourForSecond(second);
    const double y = (colour.y - 16) * 255.0 / 219.0;
    const double cb = (colour.u - 128) * 255.0 / 224.0;
    const double cr = (colour.v - 128) * 255.0 / 224.0;
    const auto clip = [](double value) { return std::clamp(static_cast<int>(value), 0, 255); };
    return {clip(y + 1.402 * cr), clip(y - 0.344136 * cb - 0.714136 * cr), clip(y + 1.772 * cb)};
}

// The second of the long fixture whose colour is nearest to the centre of a still frame.
int SecondShownAtCentre(const StillFrame& frame) {
    const size_t at = static_cast<size_t>(frame.height / 2) * static_cast<size_t>(frame.stride) +
                      static_cast<size_t>(frame.width / 2) * 3;
    int nearest = -1;
    int nearestDistance = std::numeric_limits<int>::max();
    for (int second = 0; second < kLongSeconds; ++second) {
        const std::array<int, 3> rgb = FixtureRgbOfSecond(second);
        int distance = 0;
        for (size_t channel = 0; channel < rgb.size(); ++channel) {
            const int difference = frame.rgb[at + channel] - rgb[channel];
            distance += difference * difference;
        }
        if (distance < nearestDistance) {
            nearest = second;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// Sets an environment variable while it lives.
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

class TestCutSession : public QObject {
    Q_OBJECT

  private slots:
    void loadTakesTheLastUsableFileAndNamesTheRefused();
    void aRefusedLoadKeepsTheFileBefore();
    void theShownPositionIsTheOneThePointsUse();
    void anEndBeforeTheStartSwapsThePoints_data();
    void anEndBeforeTheStartSwapsThePoints();
    void timeControlsMoveThePositionWithThePoint();
    void onlyTheLatestStillFrameIsShown();
    void stillFramesFitTheBoxAndShowThePosition();
    void slowReadsDoNotHoldTheCallerAndAStopEndsThem();
    void permilleAndTimeMapBackAndForth_data();
    void permilleAndTimeMapBackAndForth();
};

void TestCutSession::loadTakesTheLastUsableFileAndNamesTheRefused() {
    QTemporaryDir folder;
    const QString first = Fixture("session-first", 2.0);
    const QString bad = NotAVideo(folder);
    const QString last = Fixture("session-last", 3.0);
    CutSession session;
    QSignalSpy positions(&session, &CutSession::positionChanged);
    QSignalSpy points(&session, &CutSession::pointsChanged);
    QSignalSpy finished(&session, &CutSession::loadFinished);
    session.Load({first, bad, last});
    // Nothing is read on the caller's thread: the load ends later.
    QVERIFY(session.Loading());
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(kWaitMs));
    QVERIFY(finished.at(0).at(0).toBool());
    const auto refused = finished.at(0).at(1).value<std::vector<RefusedFile>>();
    QCOMPARE(refused.size(), size_t{1});
    QCOMPARE(QString::fromStdString(refused[0].path), bad);
    QVERIFY(!MediaRefusalText(refused[0].refusal, refused[0].code).empty());

    QCOMPARE(session.Path(), last);
    QVERIFY(std::abs(session.DurationMs() - 3000) < 100);
    QCOMPARE(session.StartMs(), 0);
    QCOMPARE(session.EndMs(), session.DurationMs());
    QCOMPARE(session.PositionMs(), 0);
    QCOMPARE(session.FileSizeBytes(), uint64_t(QFileInfo(last).size()));
    QVERIFY(!points.isEmpty());
    QVERIFY(!positions.isEmpty());
}

void TestCutSession::aRefusedLoadKeepsTheFileBefore() {
    QTemporaryDir folder;
    const QString good = Fixture("session-first", 2.0);
    CutSession session;
    QVERIFY(LoadAndWait(session, {good}));
    session.MoveTo(1500);
    QVERIFY(!LoadAndWait(session, {NotAVideo(folder)}));
    QCOMPARE(session.Path(), good);
    QCOMPARE(session.PositionMs(), 1500);
}

// After a stop or the end of a playback the position shown is 0; it is also the one the start
// point takes (it used to take the hidden position of before).
void TestCutSession::theShownPositionIsTheOneThePointsUse() {
    CutSession session;
    QVERIFY(LoadAndWait(session, {Fixture("session-long", kLongSeconds)}));
    QSignalSpy positions(&session, &CutSession::positionChanged);
    session.FollowPlayback(4072);  // as a playback goes
    QCOMPARE(positions.last().at(0).toInt(), 4072);
    session.Rewind();  // the playback stopped
    QCOMPARE(positions.last().at(0).toInt(), 0);
    QCOMPARE(session.PositionMs(), 0);
    session.MarkStart();
    QCOMPARE(session.StartMs(), 0);
    QCOMPARE(session.EndMs(), session.DurationMs());
    // Moving on from the position shown: 5 s on, then the end point there.
    session.MoveTo(session.PositionMs() + 5000);
    session.MarkEnd();
    QCOMPARE(session.StartMs(), 0);
    QCOMPARE(session.EndMs(), 5000);
    QCOMPARE(session.LengthMs(), 5000);
    // A position beyond the file is the file's end.
    session.MoveTo(60000);
    QCOMPARE(session.PositionMs(), session.DurationMs());
}

void TestCutSession::anEndBeforeTheStartSwapsThePoints_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("newStart");
    QTest::addColumn<int>("newEnd");
    QTest::newRow("after the start") << 2000 << 4500 << 2000 << 4500;
    QTest::newRow("before the start: swapped") << 4000 << 1000 << 1000 << 4000;
    QTest::newRow("at the start: swapped, empty") << 3000 << 3000 << 3000 << 3000;
    QTest::newRow("at 0") << 2500 << 0 << 0 << 2500;
}

void TestCutSession::anEndBeforeTheStartSwapsThePoints() {
    QFETCH(int, start);
    QFETCH(int, position);
    QFETCH(int, newStart);
    QFETCH(int, newEnd);
    CutSession session;
    QVERIFY(LoadAndWait(session, {Fixture("session-long", kLongSeconds)}));
    session.MoveTo(start);
    session.MarkStart();
    session.MoveTo(position);
    QSignalSpy points(&session, &CutSession::pointsChanged);
    session.MarkEnd();
    QCOMPARE(session.StartMs(), newStart);
    QCOMPARE(session.EndMs(), newEnd);
    // What a view shows of the points (both markers) comes in one signal with both.
    QCOMPARE(points.count(), 1);
    QCOMPARE(points.at(0).at(0).toInt(), newStart);
    QCOMPARE(points.at(0).at(1).toInt(), newEnd);
    QCOMPARE(session.LengthMs(), newEnd - newStart);
}

void TestCutSession::timeControlsMoveThePositionWithThePoint() {
    CutSession session;
    QVERIFY(LoadAndWait(session, {Fixture("session-long", kLongSeconds)}));
    session.SetEndMs(4200);
    QCOMPARE(session.EndMs(), 4200);
    QCOMPARE(session.PositionMs(), 4200);
    // A start after the end is kept as typed: the length is 0 and a cut refuses it.
    session.SetStartMs(5000);
    QCOMPARE(session.StartMs(), 5000);
    QCOMPARE(session.PositionMs(), 5000);
    QCOMPARE(session.LengthMs(), 0);
    session.SetEndMs(99999);
    QCOMPARE(session.EndMs(), session.DurationMs());
}

void TestCutSession::onlyTheLatestStillFrameIsShown() {
    CutSession session;
    QVERIFY(LoadAndWait(session, {Fixture("session-long", kLongSeconds)}));
    QSignalSpy frames(&session, &CutSession::stillFrameChanged);
    QTRY_VERIFY_WITH_TIMEOUT(session.CurrentStillFrame() != nullptr && !session.Busy(), kWaitMs);
    frames.clear();
    // Three requests in a row: the first two are stale before they can come back.
    session.MoveTo(1500);
    session.MoveTo(2500);
    session.MoveTo(4500);
    QTRY_VERIFY_WITH_TIMEOUT(!session.Busy(), kWaitMs);
    QCOMPARE(frames.count(), 1);
    QCOMPARE(frames.at(0).at(0).toInt(), 4500);
    const auto frame = session.CurrentStillFrame();
    QVERIFY(frame != nullptr && frame->ok());
    QCOMPARE(SecondShownAtCentre(*frame), 4);
    // The same position again makes nothing new.
    session.MoveTo(4500);
    QVERIFY(!session.Busy());
}

void TestCutSession::stillFramesFitTheBoxAndShowThePosition() {
    CutSession session;
    session.SetStillFrameBox(80, 80);
    QVERIFY(LoadAndWait(session, {Fixture("session-long", kLongSeconds)}));
    // The load asks for the picture at 0 itself.
    QTRY_VERIFY_WITH_TIMEOUT(session.CurrentStillFrame() != nullptr && !session.Busy(), kWaitMs);
    auto frame = session.CurrentStillFrame();
    QCOMPARE(frame->width, 80);
    QCOMPARE(frame->height, 60);
    QCOMPARE(SecondShownAtCentre(*frame), 0);
    QSignalSpy frames(&session, &CutSession::stillFrameChanged);
    session.MoveTo(2200);
    QVERIFY(frames.wait(kWaitMs));
    frame = session.CurrentStillFrame();
    QCOMPARE(SecondShownAtCentre(*frame), 2);
}

// Reads that take long (a slow network share) leave the caller free, and a newer request or the
// session's end stops the older one without waiting for its reads.
void TestCutSession::slowReadsDoNotHoldTheCallerAndAStopEndsThem() {
    if (!TestSwitchesBuiltIn()) {
        QSKIP("this build has no test switches");
    }
    const QString path = Fixture("session-long", kLongSeconds);
    auto session = std::make_unique<CutSession>();
    QVERIFY(LoadAndWait(*session, {path}));
    QTRY_VERIFY_WITH_TIMEOUT(!session->Busy(), kWaitMs);
    const ScopedEnvironment slow(kTestReadDelayVariable, "200");
    QElapsedTimer clock;
    clock.start();
    session->MoveTo(3000);
    session->MoveTo(5000);
    QVERIFY(clock.elapsed() < 100);
    QVERIFY(session->Busy());
    clock.restart();
    session.reset();  // stops both and waits for their threads
    QVERIFY2(clock.elapsed() < Slack(std::chrono::milliseconds(2000)).count(),
             qPrintable(QString::number(clock.elapsed())));
}

void TestCutSession::permilleAndTimeMapBackAndForth_data() {
    QTest::addColumn<double>("durationSec");
    QTest::newRow("whole seconds") << 6.0;
    QTest::newRow("a short file") << 2.36;
}

void TestCutSession::permilleAndTimeMapBackAndForth() {
    QFETCH(double, durationSec);
    CutSession session;
    QCOMPARE(session.PermilleOf(500), 0);  // no file: no division
    QCOMPARE(session.MsOfPermille(500), 0);
    FixtureSpec spec;
    spec.name = "session-permille";
    spec.durationSec = durationSec;
    spec.width = 64;
    spec.height = 48;
    QVERIFY(LoadAndWait(session, {QString::fromStdString(MakeFixture(spec))}));
    for (int permille = 0; permille <= 1000; ++permille) {
        QCOMPARE(session.PermilleOf(session.MsOfPermille(permille)), permille);
    }
    QCOMPARE(session.PermilleOf(session.DurationMs()), 1000);
    QCOMPARE(session.PermilleOf(-5), 0);
    QCOMPARE(session.PermilleOf(session.DurationMs() * 2), 1000);
}

QTEST_MAIN(TestCutSession)
#include "test_cut_session.moc"
