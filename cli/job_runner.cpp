#include "cli/job_runner.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include "cli/cli_command.h"
#include "engine/conversion_job.h"
#include "engine/conversion_worker.h"
#include "engine/media_probe.h"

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
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

const char* FailureText(WorkerFailure step) {
    switch (step) {
        case WorkerFailure::kOpenInput:
            return "cannot be opened";
        case WorkerFailure::kStreamInfo:
            return "its streams cannot be read";
        case WorkerFailure::kDecoder:
            return "a decoder cannot be opened";
        case WorkerFailure::kOutputContext:
            return "no container is known for the output name";
        case WorkerFailure::kOutputStreams:
            return "its streams cannot be copied into the output";
        case WorkerFailure::kOpenOutput:
            return "the output file cannot be created";
        case WorkerFailure::kHeader:
            return "the output header cannot be written";
        case WorkerFailure::kEncoder:
            return "the encoder cannot be set up";
        case WorkerFailure::kDecode:
            return "it cannot be decoded (a stream stopped decoding altogether)";
        case WorkerFailure::kRead:
            return "it cannot be read to the end point";
        case WorkerFailure::kEncode:
            return "the picture or sound cannot be encoded";
        case WorkerFailure::kAudioChannels:
            return "the sound cannot be encoded with more than 8 channels";
        case WorkerFailure::kWrite:
            return "the output cannot be written";
        case WorkerFailure::kTrailer:
            return "the output cannot be finished";
        case WorkerFailure::kNone:
            break;
    }
    return "it failed";
}

bool IsOutputFailure(WorkerFailure step) {
    return step == WorkerFailure::kOutputContext || step == WorkerFailure::kOpenOutput ||
           step == WorkerFailure::kHeader || step == WorkerFailure::kWrite ||
           step == WorkerFailure::kTrailer;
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

}  // namespace

bool ProbeForJob(ConversionJob& job, const std::string& path, const std::string& command,
                 AnalysedInput* keep) {
    job.inputPath = path;
    const int result = ProbeMedia(&job, keep);
    if (IsProbedMediaUsable(result, job)) {
        return true;
    }
    std::string reason = "it holds no playable video";
    if (result == kProbeNotOpenedOrNoVideo && job.lastError < 0) {
        reason = "it cannot be opened: " + ErrorText(job.lastError);
    } else if (result == kProbeNoStreamInfo) {
        reason = "its streams cannot be read: " + ErrorText(job.lastError);
    } else if (result < 0 && result != kProbeNotOpenedOrNoVideo) {
        reason = "its decoder cannot be opened: " + ErrorText(result);
    }
    std::fprintf(stderr, "trimbly-cli %s: %s is refused: %s\n", command.c_str(), path.c_str(),
                 reason.c_str());
    return false;
}

bool CheckOutputName(const std::string& path, const std::string& command) {
    if (av_guess_format(nullptr, path.c_str(), nullptr)) {
        return true;
    }
    std::fprintf(stderr,
                 "trimbly-cli %s: no container is known for the output name %s (give it an "
                 "extension such as .mp4 or .mkv)\n",
                 command.c_str(), path.c_str());
    return false;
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
    if (failed >= 0) {
        const WorkerFailure step = job.failureStep;
        const std::string& file =
            IsOutputFailure(step) ? output : job.inputPaths[static_cast<size_t>(failed)];
        const int code = job.failureCode;
        std::fprintf(stderr, "trimbly-cli %s: %s: %s%s%s\n", command.c_str(), file.c_str(),
                     FailureText(step), code < 0 ? ": " : "",
                     code < 0 ? ErrorText(code).c_str() : "");
        return kExitFailed;
    }
    if (job.stopRequested) {
        // A cut's output is finished (trailer written); a join stopped early is not.
        const bool complete = !job.isJoin || job.currentFile >= job.fileCount;
        std::error_code error;
        if (complete && std::filesystem::exists(output, error)) {
            std::fprintf(stderr, "trimbly-cli %s: interrupted; the output so far is kept\n",
                         command.c_str());
            std::printf("%s\n", output.c_str());
        } else {
            std::fprintf(stderr, "trimbly-cli %s: interrupted; %s is incomplete\n", command.c_str(),
                         output.c_str());
        }
        return kExitInterrupted;
    }
    for (int i = 0; i < job.fileCount; ++i) {
        if (job.fileResults[static_cast<size_t>(i)] != kFileDone) {
            std::fprintf(stderr, "trimbly-cli %s: %s was not processed\n", command.c_str(),
                         job.inputPaths[static_cast<size_t>(i)].c_str());
            return kExitFailed;
        }
    }
    std::printf("%s\n", output.c_str());
    return kExitOk;
}
