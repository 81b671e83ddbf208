// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/session/job_runner.h"

#include <sys/prctl.h>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <utility>

#include "engine/job_protocol.h"
#include "engine/output_file.h"
#include "engine/output_selection.h"

namespace {

constexpr int kBitsPerKilobit = 1000;
constexpr char kCliName[] = "trimbly-cli";
// The child's exit status after SIGTERM: the stop the runner asked for.
constexpr int kExitAfterTerminate = 128 + SIGTERM;
// The last lines of the child's error output kept to explain an end without a result.
constexpr int kErrorLinesKept = 3;

QString Seconds(double seconds) {
    return QString::number(seconds, 'f', 3);
}

// The name the settings tables give a codec id; empty when they know none.
QString CodecNameOf(int codecId, bool video) {
    for (const CodecName& row : kCodecNames) {
        if (row.codecId == codecId && row.video == video) {
            return QString::fromLatin1(row.name.data(), static_cast<qsizetype>(row.name.size()));
        }
    }
    return {};
}

// The re-encode options of a request; nothing for a stream copy.
QStringList EncodingArguments(Method method, const EncodingChoices& encoding) {
    if (method == Method::kStreamCopy) {
        return {};
    }
    if (method == Method::kExact) {
        // The window offers no settings with the exact cut: a clip that cannot be spliced is
        // re-encoded with the command line's defaults.
        return {QStringLiteral("--exact")};
    }
    QStringList arguments{QStringLiteral("--reencode")};
    const auto add = [&arguments](const char* option, const QString& value) {
        if (!value.isEmpty()) {
            arguments << QString::fromLatin1(option) << value;
        }
    };
    // 0 stands for the default codec (H.264, AAC), a negative bit rate or size for the
    // source's: the command line's defaults.
    add("--video-codec",
        encoding.videoCodecId != 0 ? CodecNameOf(encoding.videoCodecId, true) : QString());
    add("--audio-codec",
        encoding.audioCodecId != 0 ? CodecNameOf(encoding.audioCodecId, false) : QString());
    if (encoding.videoBitRate > 0) {
        add("--video-bitrate", QString::number(encoding.videoBitRate / kBitsPerKilobit));
    }
    if (encoding.width > 0 && encoding.height > 0) {
        add("--size", QStringLiteral("%1*%2").arg(encoding.width).arg(encoding.height));
    }
    if (encoding.frameRate > 0) {
        add("--fps", QString::number(encoding.frameRate, 'g', 10));
    }
    if (encoding.audioBitRate > 0) {
        add("--audio-bitrate", QString::number(encoding.audioBitRate / kBitsPerKilobit));
    }
    if (encoding.audioSampleRate > 0) {
        add("--sample-rate", QString::number(encoding.audioSampleRate));
    }
    if (encoding.audioChannels > 0) {
        add("--channels", QString::number(encoding.audioChannels));
    }
    return arguments;
}

JobResult FailedResult(int entries) {
    JobResult result;
    result.outcome = JobOutcome::kFailed;
    result.entries.assign(static_cast<size_t>(std::max(entries, 0)), EntryOutcome::kPending);
    return result;
}

}  // namespace

JobRunner::JobRunner(QObject* parent) : QObject(parent) {}

JobRunner::~JobRunner() {
    StopAndWait(kJobStopBound);
}

QString JobRunner::CliProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kCliName));
}

QStringList JobRunner::CutArguments(const CutRequest& request) {
    QStringList arguments{QStringLiteral("cut"),      QStringLiteral("--json-progress"),
                          QStringLiteral("--start"),  Seconds(request.startSec),
                          QStringLiteral("--end"),    Seconds(request.endSec),
                          QStringLiteral("--output"), QString::fromStdString(request.output)};
    arguments << EncodingArguments(request.method, request.encoding);
    // After "--" a file name may start with "-".
    arguments << QStringLiteral("--") << QString::fromStdString(request.input);
    return arguments;
}

QStringList JobRunner::JoinArguments(const JoinRequest& request) {
    QStringList arguments{QStringLiteral("join"), QStringLiteral("--json-progress"),
                          QStringLiteral("--output"), QString::fromStdString(request.output)};
    arguments << EncodingArguments(request.method, request.encoding);
    if (request.chapters == JoinChapters::kOnePerPart) {
        arguments << QStringLiteral("--chapters-per-file");
    }
    arguments << QStringLiteral("--");
    for (const std::string& input : request.inputs) {
        arguments << QString::fromStdString(input);
    }
    return arguments;
}

QStringList JobRunner::SegmentsArguments(const SegmentsRequest& request) {
    QStringList arguments{QStringLiteral("cut"), QStringLiteral("--json-progress")};
    for (const Segment& segment : request.segments) {
        arguments << QStringLiteral("--segment")
                  << Seconds(segment.startSec) + QLatin1Char('-') + Seconds(segment.endSec);
    }
    if (request.layout == SegmentsLayout::kSeparate) {
        arguments << QStringLiteral("--separate");
    }
    arguments << QStringLiteral("--output") << QString::fromStdString(request.output);
    arguments << EncodingArguments(request.method, request.encoding);
    arguments << QStringLiteral("--") << QString::fromStdString(request.input);
    return arguments;
}

namespace {

// The folder of an output path as RemoveStaleTemporaryFiles takes it: ending in "/", or empty
// for the current folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool JobRunner::Start(const CutRequest& request) {
    if (Running()) {
        return false;
    }
    outputFolder_ = FolderOf(request.output);
    return StartChild(CutArguments(request), 1);
}

bool JobRunner::Start(const JoinRequest& request) {
    if (Running()) {
        return false;
    }
    outputFolder_ = FolderOf(request.output);
    return StartChild(JoinArguments(request), static_cast<int>(request.inputs.size()));
}

bool JobRunner::Start(const SegmentsRequest& request) {
    if (Running()) {
        return false;
    }
    outputFolder_ = FolderOf(request.output);
    return StartChild(SegmentsArguments(request), static_cast<int>(request.segments.size()));
}

bool JobRunner::StartChild(const QStringList& arguments, int entries) {
    if (Running()) {
        return false;
    }
    progress_ = JobProgress();
    progress_.entries = std::max(entries, 1);
    pending_.clear();
    haveResult_ = false;
    stopAsked_ = false;
    end_ = JobEnd{FailedResult(entries), QString()};

    process_ = new QProcess(this);
    process_->setProgram(CliProgram());
    process_->setArguments(arguments);
    // The child's error output is kept to explain an end without a result.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // A window that dies without its orderly end still ends its job in order.
    process_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(process_, &QProcess::readyReadStandardOutput, this, &JobRunner::ReadOutput);
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        ChildEnded(exitCode, status == QProcess::CrashExit);
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            ChildFailedToStart();
        }
    });
    process_->start(QIODevice::ReadOnly);
    return true;
}

void JobRunner::Stop() {
    if (Running() && !stopAsked_) {
        stopAsked_ = true;
        process_->terminate();  // SIGTERM
    }
}

void JobRunner::StopAndWait(std::chrono::milliseconds bound) {
    if (!Running()) {
        return;
    }
    Stop();
    QProcess* process = process_;
    if (!process->waitForFinished(static_cast<int>(bound.count())) && Running()) {
        process->kill();
        process->waitForFinished(static_cast<int>(bound.count()));
    }
    // waitForFinished has delivered finished (and with it the end) unless the child never
    // started or cannot be reaped.
    if (Running()) {
        Finish(end_);
    }
}

void JobRunner::ReadOutput() {
    if (process_ == nullptr) {
        return;
    }
    pending_ += process_->readAllStandardOutput();
    qsizetype lineEnd = 0;
    while ((lineEnd = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(lineEnd);
        pending_.remove(0, lineEnd + 1);
        TakeLine(line);
    }
}

void JobRunner::TakeLine(const QByteArray& line) {
    const std::optional<JobEvent> event =
        ParseJobLine(std::string_view(line.constData(), static_cast<size_t>(line.size())));
    if (!event) {
        return;  // not a line of the protocol
    }
    switch (event->kind) {
        case JobEvent::Kind::kStarted:
            progress_.entries = std::max(event->entries, 1);
            emit progressed(progress_);
            break;
        case JobEvent::Kind::kProgress:
            progress_ = event->progress;
            emit progressed(progress_);
            break;
        case JobEvent::Kind::kResult:
            haveResult_ = true;
            end_.result = event->result;
            end_.processFailure.clear();
            break;
    }
}

void JobRunner::ChildEnded(int exitCode, bool crashed) {
    if (process_ == nullptr) {
        return;
    }
    ReadOutput();
    if (!pending_.isEmpty()) {
        TakeLine(pending_);  // a last line without its line break
        pending_.clear();
    }
    if (!haveResult_) {
        const bool endedByStop =
            crashed ? exitCode == SIGTERM || exitCode == SIGKILL : exitCode == kExitAfterTerminate;
        if (stopAsked_ && endedByStop) {
            // Stopped before it could say so.
            end_.result.outcome = JobOutcome::kStopped;
        } else {
            QStringList errors = QString::fromUtf8(process_->readAllStandardError())
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            while (errors.size() > kErrorLinesKept) {
                errors.removeFirst();
            }
            // After a crash the exit code is the signal that ended the child.
            const QString how = crashed
                                    ? QStringLiteral("the job's process ended unexpectedly: %1")
                                          .arg(QString::fromLocal8Bit(strsignal(exitCode)))
                                    : QStringLiteral(
                                          "the job's process ended without a result (exit status "
                                          "%1)")
                                          .arg(exitCode);
            errors.prepend(how);
            end_.processFailure = errors.join(QLatin1Char('\n'));
        }
        // A child that died could not remove its hidden partial output; no one holds its lock now.
        RemoveStaleTemporaryFiles(outputFolder_);
    }
    Finish(end_);
}

void JobRunner::ChildFailedToStart() {
    if (process_ == nullptr) {
        return;
    }
    end_.processFailure = QStringLiteral("the job's process cannot be started: %1: %2")
                              .arg(CliProgram(), process_->errorString());
    // The failure comes after Start has returned, as every end does.
    QMetaObject::invokeMethod(
        this, [this] { Finish(end_); }, Qt::QueuedConnection);
}

void JobRunner::Finish(JobEnd end) {
    if (process_ == nullptr) {
        return;
    }
    QProcess* process = std::exchange(process_, nullptr);
    process->disconnect(this);
    process->deleteLater();
    emit finished(end);
}
