// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/job_runner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include "cli/cli_command.h"
#include "engine/conversion_job.h"
#include "engine/conversion_worker.h"
#include "engine/media_errors.h"
#include "engine/media_input.h"
#include "engine/media_probe.h"
#include "engine/output_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

// The record is polled this often (the main window's timer polls every 2 s; a terminal wants
// a livelier bar).
constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;
constexpr int kProgressStep = 10;

// Set by Ctrl-C; the job in work (if any) is told to stop at once.
volatile std::sig_atomic_t interrupted = 0;
std::atomic<ConversionJob*> runningJob{nullptr};

extern "C" void OnInterrupt(int) {
    // Lock-free atomic stores are safe in a signal handler. A second Ctrl-C ends the program at
    // once.
    interrupted = 1;
    if (ConversionJob* job = runningJob.load()) {
        job->stopRequested = 1;
    }
    std::signal(SIGINT, SIG_DFL);
}

std::string ErrorText(int code) {
    return MediaErrorText(code);
}

class ProgressDisplay {
  public:
    explicit ProgressDisplay(bool quiet) : quiet_(quiet), terminal_(isatty(STDERR_FILENO) == 1) {}

    void Show(int percent, int entry, int entries) {
        if (quiet_ || percent < 0) {
            return;
        }
        if (terminal_) {
            if (percent == shown_ && entry == shownEntry_) {
                return;
            }
            const int filled = percent * kBarWidth / 100;
            std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                         std::string(kBarWidth - filled, ' ').c_str(), percent);
            if (entries > 1) {
                std::fprintf(stderr, "  file %d/%d", std::min(entry + 1, entries), entries);
            }
            std::fflush(stderr);
            shown_ = percent;
            shownEntry_ = entry;
            barShown_ = true;
            return;
        }
        while (nextStep_ <= percent && nextStep_ <= 100) {
            std::fprintf(stderr, "progress %d%%\n", nextStep_);
            nextStep_ += kProgressStep;
        }
    }

    void Finish() {
        if (barShown_) {
            std::fputc('\n', stderr);
            barShown_ = false;
        }
    }

  private:
    const bool quiet_;
    const bool terminal_;
    int shown_ = -1;
    int shownEntry_ = -1;
    bool barShown_ = false;
    int nextStep_ = kProgressStep;
};

// A cut whose input ends early (a truncated file) is shorter than asked: say so, with its length.
void WarnWhenShorter(const ConversionJob& job, const std::string& command,
                     const std::string& written) {
    constexpr double kShortfallToleranceSec = 0.5;
    const double fileSec = static_cast<double>(job.durationUs) / kMicrosecondsPerSecond;
    const double startSec = job.clipStartSec[0] - job.containerStartSec;
    const double wantedSec = std::min(job.clipEndSec[0], fileSec) - startSec;
    const double lengthSec = MediaLengthSec(written);
    if (lengthSec + kShortfallToleranceSec < wantedSec) {
        std::fprintf(stderr,
                     "trimbly-cli %s: warning: the clip is %.3f s long, not %.3f s: the input "
                     "ends early\n",
                     command.c_str(), lengthSec, wantedSec);
    }
}

}  // namespace

std::string ProbeRefusalReason(int result, const ConversionJob& job) {
    // The engine's own reasons (not a regular file, a playlist, pictures too large) come first.
    if (job.lastError == kErrorNotRegularFile || job.lastError == kErrorReadsOtherFiles ||
        job.lastError == kErrorPictureTooLarge) {
        return ErrorText(job.lastError);
    }
    if (result == kProbeNotOpenedOrNoVideo) {
        return job.lastError < 0 ? "it cannot be opened: " + ErrorText(job.lastError)
                                 : "it holds no video stream";
    }
    if (result == kProbeNoStreamInfo) {
        return "its streams cannot be read: " + ErrorText(job.lastError);
    }
    if (result == kProbeOutOfMemory) {
        return "out of memory while probing it";
    }
    if (result < 0) {
        return "its decoder cannot be opened: " + ErrorText(result);
    }
    return "it has no playable duration";
}

bool ProbeForJob(ConversionJob& job, const std::string& path, const std::string& command,
                 AnalysedInput* keep) {
    job.inputPath = path;
    const int result = ProbeMedia(&job, keep);
    if (IsProbedMediaUsable(result, job)) {
        return true;
    }
    std::fprintf(stderr, "trimbly-cli %s: %s is refused: %s\n", command.c_str(), path.c_str(),
                 ProbeRefusalReason(result, job).c_str());
    return false;
}

bool CheckOutputName(const std::string& path, const std::string& command) {
    // The path is printed as one line of standard output when it is written.
    if (path.find_first_of("\n\r") != std::string::npos) {
        std::fprintf(stderr, "trimbly-cli %s: an output name must not contain a line break\n",
                     command.c_str());
        return false;
    }
    if (SingleFileMuxerForName(path)) {
        return true;
    }
    const char* why = av_guess_format(nullptr, path.c_str(), nullptr)
                          ? "its container writes more than one file or none"
                          : "no container is known for it";
    std::fprintf(stderr,
                 "trimbly-cli %s: the output name %s is refused: %s; accepted extensions: %s\n",
                 command.c_str(), path.c_str(), why, AcceptedOutputExtensions().c_str());
    return false;
}

bool PrintWrittenPath(const std::string& path, const std::string& command) {
    std::printf("%s\n", path.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "trimbly-cli %s: the path written (%s) cannot be printed: %s\n",
                     command.c_str(), path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

double MediaLengthSec(const std::string& path) {
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0) {
        return 0;
    }
    // Our outputs mostly state their length in the header; decoding pictures to find it would
    // cost a quick cut a tenth of its time.
    if (input->duration <= 0 && FindMediaStreamInfo(input.get()) < 0) {
        return 0;
    }
    return input->duration > 0 ? static_cast<double>(input->duration) / AV_TIME_BASE : 0;
}

void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    // Reads and writes in progress carry on; the worker sees the request before its next read.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() {
    return interrupted != 0;
}

int RunConversionJob(ConversionJob& job, const std::string& command, bool quiet,
                     AnalysedInput analysed) {
    runningJob = &job;
    if (interrupted) {
        runningJob = nullptr;
        std::fprintf(stderr, "trimbly-cli %s: interrupted\n", command.c_str());
        return kExitInterrupted;
    }

    ProgressDisplay progress(quiet);
    // The worker's own thread, with a note when it returns: a failed entry of a re-encode lets
    // the job go on, so the results alone do not tell that it is over. The wait between polls
    // ends as soon as the worker does.
    std::promise<void> finished;
    std::future<void> over = finished.get_future();
    std::thread worker([&job, &finished, input = std::move(analysed)]() mutable {
        ConversionWorker(&job, std::move(input));
        finished.set_value();
    });
    while (over.wait_for(kPollInterval) != std::future_status::ready) {
        if (interrupted) {
            job.stopRequested = 1;
        }
        progress.Show(job.progressPercent, job.currentFile, job.fileCount);
    }
    worker.join();
    runningJob = nullptr;
    // The worker's last value is the time of the last packet; a finished job is all there.
    bool allDone = job.fileCount > 0 && !job.stopRequested;
    for (int i = 0; i < job.fileCount; ++i) {
        allDone = allDone && job.fileResults[static_cast<size_t>(i)] == kFileDone;
    }
    progress.Show(allDone ? 100 : int{job.progressPercent}, job.currentFile, job.fileCount);
    progress.Finish();
    if (const int skipped = job.skippedPackets; skipped > 0) {
        std::fprintf(stderr, "trimbly-cli %s: warning: %d damaged packet%s of the input skipped\n",
                     command.c_str(), skipped, skipped == 1 ? " was" : "s were");
    }

    const std::string& output = job.outputPaths[0];
    int failed = -1;
    for (int i = 0; i < job.fileCount; ++i) {
        if (job.fileResults[static_cast<size_t>(i)] == kFileFailed) {
            failed = i;
            break;
        }
    }
    const std::string& written = job.outputWritten;
    if (failed >= 0) {
        const WorkerFailure step = job.failureStep;
        const std::string& file =
            IsOutputFailure(step) ? output : job.inputPaths[static_cast<size_t>(failed)];
        const int code = job.failureCode;
        const bool ownWords = code == kErrorNothingWritten;
        std::fprintf(stderr, "trimbly-cli %s: %s: %s%s%s\n", command.c_str(), file.c_str(),
                     ownWords ? "" : WorkerFailureText(step), ownWords || code >= 0 ? "" : ": ",
                     code < 0 ? ErrorText(code).c_str() : "");
        if (!written.empty()) {
            // A re-encode goes on past a file it cannot decode; what it converted is kept.
            std::fprintf(stderr, "trimbly-cli %s: what could be converted is kept in %s\n",
                         command.c_str(), written.c_str());
        }
        return kExitFailed;
    }
    if (job.stopRequested) {
        if (written.empty()) {
            std::fprintf(stderr, "trimbly-cli %s: interrupted; nothing was written\n",
                         command.c_str());
            return kExitInterrupted;
        }
        std::fprintf(stderr,
                     "trimbly-cli %s: interrupted; the part converted so far (%.1f s) is kept as "
                     "a complete file\n",
                     command.c_str(), MediaLengthSec(written));
        PrintWrittenPath(written, command);
        return kExitInterrupted;
    }
    for (int i = 0; i < job.fileCount; ++i) {
        if (job.fileResults[static_cast<size_t>(i)] != kFileDone) {
            std::fprintf(stderr, "trimbly-cli %s: %s was not processed\n", command.c_str(),
                         job.inputPaths[static_cast<size_t>(i)].c_str());
            return kExitFailed;
        }
    }
    if (!job.isJoin) {
        WarnWhenShorter(job, command, written);
    }
    return PrintWrittenPath(written, command) ? kExitOk : kExitFailed;
}
