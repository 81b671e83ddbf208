// SPDX-License-Identifier: GPL-3.0-or-later
// The program itself in a real X server, run as processes of their own from a copy of the build
// (its own setting.ini, output folder and program folder): two copies at once each show their own
// still frame; SIGTERM and an X kill of the window while it plays, while it is paused and while a
// job runs end it with exit status 0, no crash and no part file, and any output under a final
// name is complete and decodes. Keys reach the program as X input (XTest); the screen is read
// back as the X server shows it.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "app/profile_file.h"
#include "engine/test_switches.h"
#include "platform/dialog_units.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"
#include "tests/ui/xvfb/x_session.h"
#include "ui/main/main_constants.h"

namespace {

constexpr int kStartWaitMs = 60000;
constexpr int kExitWaitMs = 30000;
// The offset into the preview where a 4:3 picture is shown and a tall one leaves black.
constexpr int kSideProbeX = 200;

QColor At(const QImage& image, QPoint point) {
    return image.pixelColor(point);
}

bool IsBlack(QColor colour) {
    return colour.red() < 16 && colour.green() < 16 && colour.blue() < 16;
}

// The colour the fixture's pictures have in their first second, as the screen shows it.
QColor FirstSecondColour() {
    const FixtureColour yuv = FixtureColourForSecond(0);
    const double y = 1.164 * (yuv.y - 16);
    const auto channel = [](double value) {
        return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
    };
    return QColor(channel(y + 1.596 * (yuv.v - 128)),
                  channel(y - 0.813 * (yuv.v - 128) - 0.391 * (yuv.u - 128)),
                  channel(y + 2.018 * (yuv.u - 128)));
}

bool ShowsFirstSecond(QColor colour) {
    const QColor expected = FirstSecondColour();
    return std::abs(colour.red() - expected.red()) < 40 &&
           std::abs(colour.green() - expected.green()) < 40 &&
           std::abs(colour.blue() - expected.blue()) < 40;
}

// A copy of the program's files in a folder of its own: the program, trimbly-cli beside it (the
// launcher, and the commands it starts from libexec/trimbly/), the shipped setting.ini and the
// language files. Its outputs go to a folder of their own.
class ProgramCopy {
  public:
    ProgramCopy() {
        const QDir root(folder_.path());
        root.mkpath(QStringLiteral("libexec/trimbly"));
        const struct {
            const char* from;
            const char* folder;
        } programs[] = {
            {TRIMBLY_PROGRAM, "."},
            {TRIMBLY_CLI_PROGRAM, "."},
            {TRIMBLY_CLI_COMMANDS, "libexec/trimbly"},
        };
        for (const auto& program : programs) {
            const QString from = QString::fromUtf8(program.from);
            const QString to = QDir(root.filePath(QString::fromLatin1(program.folder)))
                                   .filePath(QFileInfo(from).fileName());
            ok_ =
                ok_ && QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
        }
        root.mkdir(QStringLiteral("languages"));
        const QDir languages(QStringLiteral(TRIMBLY_BUILT_LANGUAGES));
        for (const QString& name : languages.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
            ok_ = ok_ && QFile::copy(languages.filePath(name),
                                     root.filePath(QStringLiteral("languages/") + name));
        }
        const QString settings = root.filePath(QStringLiteral("setting.ini"));
        ok_ = ok_ && QFile::copy(QStringLiteral(TRIMBLY_SHIPPED_SETTINGS), settings);
        QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A user who has used the program before: no donation reminder, outputs to a folder of
        // the test's own.
        WriteProfileText(QStringLiteral("TIMES"), QStringLiteral("time"), QStringLiteral("5"),
                         settings);
        WriteProfileText(QStringLiteral("Zanzhu"), QStringLiteral("bzanzhu"), QStringLiteral("1"),
                         settings);
        WriteProfileText(QStringLiteral("PATH"), QStringLiteral("name"), output_.path(), settings);
        WriteProfileText(QStringLiteral("DIR"), QStringLiteral("open"), QStringLiteral("0"),
                         settings);
    }

    bool Ok() const { return ok_ && folder_.isValid() && output_.isValid(); }
    QString OutputFolder() const { return output_.path(); }

    // Starts the program on the file, its window at the screen's top left corner.
    std::unique_ptr<QProcess> Start(const QString& file,
                                    const QProcessEnvironment& extra = {}) const {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("SDL_VIDEODRIVER"), QStringLiteral("x11"));
        environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        environment.insert(QStringLiteral("HOME"), folder_.path());
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        for (const QString& key : extra.keys()) {
            environment.insert(key, extra.value(key));
        }
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QDir(folder_.path()).filePath(QStringLiteral("trimbly")),
                       {QStringLiteral("-geometry"), QStringLiteral("+0+0"), file});
        return process;
    }

    // The files the program left in the output folder, hidden ones too.
    QStringList Outputs() const {
        return QDir(output_.path()).entryList(QDir::Files | QDir::Hidden);
    }

  private:
    QTemporaryDir folder_;
    QTemporaryDir output_;
    bool ok_ = true;
};

// What the screen shows in a rectangle.
QImage Grab(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The preview's rectangle on the screen for a main window at `window`.
QRect PreviewOnScreen(const QRect& window) {
    return DialogRectToPixels(kMainDialogFont, 6, 38, 459, 214).translated(window.topLeft());
}

std::string Fixture(const char* name, int width, int height, double durationSec) {
    FixtureSpec spec;
    spec.name = name;
    spec.width = width;
    spec.height = height;
    spec.durationSec = durationSec;
    return MakeFixture(spec);
}

// Waits for the process's main window; its id, or 0.
XSession::WindowId WaitForMainWindow(const XSession& x, const QProcess& process) {
    XSession::WindowId found = 0;
    // found stays 0 when no window came in time.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            const std::vector<XSession::WindowId> windows = x.WindowsOf(process.processId());
            found = windows.empty() ? 0 : windows.front();
            return found != 0 || process.state() == QProcess::NotRunning;
        },
        kStartWaitMs));
    return found;
}

bool EndedWithZero(QProcess& process) {
    return process.waitForFinished(kExitWaitMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

}  // namespace

class ProgramX11Test : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void twoCopiesShowTheirOwnStillFrames();
    void endsInOrderWhenKilled_data();
    void endsInOrderWhenKilled();
};

void ProgramX11Test::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

// Two copies from one program folder: each keeps its own picture, also when it is drawn again
// after the other one has gone (they used to share one still-frame file).
void ProgramX11Test::twoCopiesShowTheirOwnStillFrames() {
    ProgramCopy copy;
    QVERIFY(copy.Ok());
    XSession x;
    QVERIFY(x.Ok());
    const QString wide = QString::fromStdString(Fixture("two-copies-wide", 320, 240, 2.0));
    const QString tall = QString::fromStdString(Fixture("two-copies-tall", 96, 288, 2.0));

    auto first = copy.Start(wide);
    const XSession::WindowId firstWindow = WaitForMainWindow(x, *first);
    QVERIFY(firstWindow != 0);
    const QRect preview = PreviewOnScreen(x.Geometry(firstWindow));
    const QPoint side(kSideProbeX, preview.height() / 2);
    const QPoint middle(preview.width() / 2, preview.height() / 2);
    // The wide picture fills the probe point; the tall one leaves it black.
    QTRY_VERIFY_WITH_TIMEOUT(ShowsFirstSecond(At(Grab(preview), side)), kStartWaitMs);

    auto second = copy.Start(tall);
    const XSession::WindowId secondWindow = WaitForMainWindow(x, *second);
    QVERIFY(secondWindow != 0);
    QCOMPARE(x.Geometry(secondWindow).topLeft(), x.Geometry(firstWindow).topLeft());
    QTRY_VERIFY_WITH_TIMEOUT(
        IsBlack(At(Grab(preview), side)) && ShowsFirstSecond(At(Grab(preview), middle)),
        kStartWaitMs);

    // The second goes; the first, shown again, draws its own picture.
    second->terminate();
    QVERIFY(EndedWithZero(*second));
    QTRY_VERIFY_WITH_TIMEOUT(!IsBlack(At(Grab(preview), side)), kStartWaitMs);
    QVERIFY2(ShowsFirstSecond(At(Grab(preview), side)), qPrintable(At(Grab(preview), side).name()));

    first->terminate();
    QVERIFY(EndedWithZero(*first));
}

void ProgramX11Test::endsInOrderWhenKilled_data() {
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("xKill");
    for (const char* moment : {"playing", "paused", "job"}) {
        QTest::addRow("SIGTERM while %s", moment) << QString::fromLatin1(moment) << false;
        QTest::addRow("X kill while %s", moment) << QString::fromLatin1(moment) << true;
    }
}

void ProgramX11Test::endsInOrderWhenKilled() {
    QFETCH(QString, moment);
    QFETCH(bool, xKill);
    const bool job = moment == QLatin1String("job");
    if (job && !TestSwitchesBuiltIn()) {
        QSKIP("this build has no test switches to slow the job down");
    }
    ProgramCopy copy;
    QVERIFY(copy.Ok());
    XSession x;
    QVERIFY(x.Ok());
    const QString file = QString::fromStdString(Fixture("killed-while", 320, 240, 60.0));
    QProcessEnvironment extra;
    if (job) {
        // Every read of the job waits, so the job is still running when the window is killed.
        extra.insert(QString::fromLatin1(kTestReadDelayVariable), QStringLiteral("100"));
    }
    auto program = copy.Start(file, extra);
    const XSession::WindowId window = WaitForMainWindow(x, *program);
    QVERIFY(window != 0);
    const QRect preview = PreviewOnScreen(x.Geometry(window));
    QTRY_VERIFY_WITH_TIMEOUT(
        ShowsFirstSecond(At(Grab(preview), QRect(QPoint(0, 0), preview.size()).center())),
        kStartWaitMs);

    if (job) {
        // Ctrl+E opens the cut settings; Enter there starts the job with their checks.
        x.Type(window, {"Control_L", "e"});
        XSession::WindowId dialog = 0;
        const auto dialogShown = [&] {
            for (XSession::WindowId shown : x.WindowsOf(program->processId())) {
                if (shown != window) {
                    dialog = shown;
                }
            }
            return dialog != 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dialogShown(), kStartWaitMs);
        x.Type(dialog, {"Return"});
        // The job writes its part file.
        QTRY_VERIFY_WITH_TIMEOUT(copy.Outputs().filter(QStringLiteral(".part")).size() == 1,
                                 kStartWaitMs);
    } else {
        const QImage still = Grab(preview);
        x.Type(window, {"space"});
        // Playing: the preview shows moving pictures instead of the still frame.
        QTRY_VERIFY_WITH_TIMEOUT(Grab(preview) != still, kStartWaitMs);
        if (moment == QLatin1String("paused")) {
            x.Type(window, {"space"});
            // Paused: the picture stands (the same in two looks a few frames apart).
            QImage before;
            const auto standing = [&] {
                const QImage now = Grab(preview);
                const bool same = now == before;
                before = now;
                return same;
            };
            QTRY_VERIFY_WITH_TIMEOUT(standing(), kStartWaitMs);
        }
    }

    if (xKill) {
        x.KillClientOf(window);
    } else {
        program->terminate();
    }
    QVERIFY2(EndedWithZero(*program), qPrintable(QStringLiteral("exit status %1, code %2")
                                                     .arg(int(program->exitStatus()))
                                                     .arg(program->exitCode())));
    // No part is left; whatever carries a final name is complete.
    const QStringList outputs = copy.Outputs();
    QVERIFY2(outputs.filter(QStringLiteral(".part")).isEmpty(), qPrintable(outputs.join(' ')));
    for (const QString& output : outputs) {
        const std::string path = QDir(copy.OutputFolder()).filePath(output).toStdString();
        const ReadBackMedia media = ReadBackMediaFile(path);
        QVERIFY(media.opened);
        QVERIFY(media.Video() != nullptr && media.Video()->packets > 0);
        QVERIFY(!DecodePictures(path, 1, 1).empty());
    }
}

QTEST_MAIN(ProgramX11Test)
#include "test_program_x11.moc"
