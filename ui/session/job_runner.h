// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's jobs: each cut or join runs in a child trimbly-cli, which reports its progress and
// its result as JSON lines on its standard output (engine/job_protocol.h, read with the engine's
// own parser). A child that crashes or is killed (a decoder on a hostile file) ends that job with
// a failure that says so; the window and the user's work in it stay. Stop sends SIGTERM, the
// child's orderly end, which removes the partial output. Progress and the end come as signals;
// nothing polls and nothing here blocks, apart from StopAndWait at the program's end.
//
// Threads: every member belongs to the thread the runner lives on (the user-interface thread).

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <string>

#include "engine/job.h"

class QProcess;

// How a job ended: the engine's result, and when the child ended without one, how it ended.
struct JobEnd {
    JobResult result;
    // Empty when the child reported its result; otherwise why there is none, for a person ("the
    // job's process ended unexpectedly: Aborted").
    QString processFailure;
};

// What the program's end waits for a stopping job, at most, before the child is killed.
inline constexpr std::chrono::milliseconds kJobStopBound{10000};

class JobRunner : public QObject {
    Q_OBJECT

  public:
    explicit JobRunner(QObject* parent = nullptr);
    // Stops a running job and waits for it (StopAndWait with kJobStopBound).
    ~JobRunner() override;

    // Starts the job in a child process; false when a job runs already (nothing is started).
    // A child that cannot be started ends the job at once with a failure (finished is queued).
    bool Start(const CutRequest& request);
    bool Start(const JoinRequest& request);
    // Several segments of one file as one job (joined, or one file each).
    bool Start(const SegmentsRequest& request);
    // From the start until finished is signalled.
    bool Running() const { return process_ != nullptr; }
    // The last progress reported; entries count from the request until the child tells them.
    const JobProgress& Progress() const { return progress_; }
    // Asks the running job to stop (SIGTERM); finished follows once the child has ended.
    void Stop();
    // For the program's end: stops the running job and waits up to `bound` for the child (a
    // child still running then is killed); finished is signalled before it returns.
    void StopAndWait(std::chrono::milliseconds bound);

    // The program that runs the jobs: trimbly-cli in this program's folder.
    static QString CliProgram();
    // The arguments that run the request in trimbly-cli with the job protocol.
    static QStringList CutArguments(const CutRequest& request);
    static QStringList JoinArguments(const JoinRequest& request);
    static QStringList SegmentsArguments(const SegmentsRequest& request);

  signals:
    void progressed(const JobProgress& progress);
    void finished(const JobEnd& end);

  private:
    bool StartChild(const QStringList& arguments, int entries);
    void ReadOutput();
    void TakeLine(const QByteArray& line);
    void ChildEnded(int exitCode, bool crashed);
    void ChildFailedToStart();
    void Finish(JobEnd end);

    QProcess* process_ = nullptr;  // the running job's child; null while none runs
    QByteArray pending_;           // output not yet ended by a line break
    JobProgress progress_;
    bool haveResult_ = false;
    JobEnd end_;
    bool stopAsked_ = false;
    std::string outputFolder_;  // the running job's output folder, for its leftovers
};
