// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/job.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "engine/conversion_job.h"
#include "engine/conversion_worker.h"
#include "engine/exact_cut.h"
#include "engine/media_errors.h"
#include "engine/media_input.h"
#include "engine/media_probe.h"
#include "engine/output_check.h"
#include "engine/output_file.h"
#include "engine/output_selection.h"
#include "engine/read_interrupt.h"
#include "engine/segments.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The observer hears of a change at most this often (a new entry at once).
constexpr auto kProgressInterval = std::chrono::milliseconds(25);
constexpr int kFullPercent = 100;
constexpr double kMillisecondsPerSecond = 1000.0;

bool SameProgress(const JobProgress& a, const JobProgress& b) {
    return a.entry == b.entry && a.entries == b.entries && a.percent == b.percent &&
           a.totalPercent == b.totalPercent && a.skippedPackets == b.skippedPackets &&
           a.widthUsed == b.widthUsed && a.heightUsed == b.heightUsed &&
           a.frameRateUsed == b.frameRateUsed && a.videoBitRateUsed == b.videoBitRateUsed;
}

int Percent(double part, double whole) {
    if (!(whole > 0)) {
        return 0;
    }
    return static_cast<int>(std::clamp(part * kFullPercent / whole, 0.0, double{kFullPercent}));
}

// The length a finished output states in its header (read from its packets where it states
// none); 0 when it cannot be read.
double WrittenLengthSec(const std::string& path) {
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0) {
        return 0;
    }
    if (input->duration <= 0 && FindMediaStreamInfo(input.get()) < 0) {
        return 0;
    }
    return input->duration > 0 ? static_cast<double>(input->duration) / AV_TIME_BASE : 0;
}

EntryOutcome EntryOutcomeOf(uint8_t fileResult) {
    switch (fileResult) {
        case kFileDone:
            return EntryOutcome::kDone;
        case kFileFailed:
            return EntryOutcome::kFailed;
        default:
            return EntryOutcome::kPending;
    }
}

// The chapter title of a joined file: its name without folder and extension.
std::string PartTitleOfFile(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    return name;
}

}  // namespace

struct Job::State {
    // Set before the thread starts; read by it only.
    bool isJoin = false;
    std::vector<std::string> inputs;
    std::string output;
    Method method = Method::kStreamCopy;
    EncodingChoices encoding;
    double startSec = 0;  // cut
    double endSec = 0;
    StopLeaves stopLeaves = StopLeaves::kNothing;
    JoinChapters chapters = JoinChapters::kParts;  // join
    std::vector<std::string> partTitles;           // join
    Observer observer;
    // A job made of other jobs (several segments) runs this instead of the worker; it reports
    // through Publish and sets `result` itself.
    std::function<void(State&)> composite;

    // The worker's private record, this job's alone. Stop writes its stop fields from any
    // thread; everything else belongs to the job's thread.
    std::unique_ptr<ConversionJob> record = std::make_unique<ConversionJob>();
    // Ends the probes' and the worker's blocking reads once the stop is asked for; it outlives
    // every input opened with it.
    ReadInterrupt interrupt{record->stopRequested};
    // Ends the reading back of the output once the stop is asked for.
    std::stop_source checkStop;

    // The job's thread's own: each input's playable length (a join's progress), and the last
    // snapshot it made and the last it told the observer of.
    std::vector<double> lengthsSec;
    JobProgress made;
    JobProgress told;
    std::chrono::steady_clock::time_point toldAt;

    mutable std::mutex mutex;
    std::condition_variable endedSignal;
    JobProgress progress;  // guarded by mutex
    bool ended = false;    // guarded by mutex; once set, `result` is final
    JobResult result;

    std::thread thread;

    // The job a composite runs now, so that a stop reaches it; guarded by childMutex. The stop
    // flag is set before childMutex is taken, and a composite checks it under childMutex before
    // it starts another job, so no job is started after a stop.
    std::mutex childMutex;
    Job* child = nullptr;

    JobProgress Snapshot() const;
    void Progressed(bool last);
    void Publish(const JobProgress& now, bool last);
    void Run();
    void Fail(int entry, WorkerFailure step, int code);
    bool FillRecord();
    bool RunExact();
    void CheckWritten(Method made);
    void Finish();
};

JobProgress Job::State::Snapshot() const {
    const ConversionJob& job = *record;
    JobProgress now;
    now.entries = static_cast<int>(inputs.size());
    now.entry = std::clamp<int>(job.currentFile, 0, std::max(now.entries - 1, 0));
    now.skippedPackets = job.skippedPackets;
    now.widthUsed = job.outWidthUsed;
    now.heightUsed = job.outHeightUsed;
    now.frameRateUsed = job.outFrameRateUsed;
    now.videoBitRateUsed = job.videoBitRateUsed;
    if (!isJoin) {
        now.percent = now.totalPercent = std::clamp<int>(job.progressPercent, 0, kFullPercent);
        return now;
    }
    // A join's clocks run on the output's time line: each entry starts where the ones before it
    // end.
    const double clockSec = std::max(job.videoClockSec, job.audioClockSec);
    double beforeSec = 0;
    double totalSec = 0;
    for (size_t i = 0; i < lengthsSec.size(); ++i) {
        if (static_cast<int>(i) < now.entry) {
            beforeSec += lengthsSec[i];
        }
        totalSec += lengthsSec[i];
    }
    const auto entry = static_cast<size_t>(now.entry);
    now.percent = entry < lengthsSec.size() ? Percent(clockSec - beforeSec, lengthsSec[entry]) : 0;
    now.totalPercent = Percent(clockSec, totalSec);
    return now;
}

// On the job's thread, after the worker changed its progress fields (and once at the end).
void Job::State::Progressed(bool last) {
    Publish(Snapshot(), last);
}

void Job::State::Publish(const JobProgress& now, bool last) {
    if (!SameProgress(now, made)) {
        made = now;
        std::lock_guard lock(mutex);
        progress = now;
    }
    if (!observer.progressed || SameProgress(made, told)) {
        return;
    }
    const auto at = std::chrono::steady_clock::now();
    if (last || made.entry != told.entry || at - toldAt >= kProgressInterval) {
        told = made;
        toldAt = at;
        observer.progressed(told);
    }
}

void Job::State::Fail(int entry, WorkerFailure step, int code) {
    result.outcome = JobOutcome::kFailed;
    result.failedEntry = entry;
    result.step = step;
    result.code = code;
    if (entry >= 0 && static_cast<size_t>(entry) < result.entries.size()) {
        result.entries[static_cast<size_t>(entry)] = EntryOutcome::kFailed;
    }
}

// The record as the worker reads it, filled from the request and the probes.
bool Job::State::FillRecord() {
    ConversionJob& job = *record;
    const int count = static_cast<int>(inputs.size());
    job.isJoin = isJoin ? 1 : 0;
    job.fileCount = count;
    job.filesShown = isJoin ? count : 0;
    job.joinTotalSec = 0;
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<size_t>(i);
        job.inputPaths[index] = inputs[index];
        job.outputPaths[index] = output;
        // Whole milliseconds, as the join list shows them; truncated at each step.
        const double milliseconds =
            static_cast<double>(static_cast<int64_t>(lengthsSec[index] * kMillisecondsPerSecond));
        job.joinTotalSec =
            static_cast<int32_t>(job.joinTotalSec + milliseconds / kMillisecondsPerSecond);
    }
    if (!isJoin) {
        job.clipStartSec[0] = startSec;
        job.clipEndSec[0] = endSec;
        job.clipLengthSec[0] = endSec - startSec;
    }
    job.reEncode = method == Method::kReencode ? 1 : 0;
    job.videoCodecId = encoding.videoCodecId != 0 ? encoding.videoCodecId : kCodecIdH264;
    job.audioCodecId = encoding.audioCodecId != 0 ? encoding.audioCodecId : kCodecIdAac;
    job.videoBitRate = encoding.videoBitRate;
    job.keepSourceBitRate = isJoin && encoding.videoBitRate < 0 ? 1 : 0;
    job.chapterPerPart = isJoin && chapters == JoinChapters::kOnePerPart ? 1 : 0;
    job.partTitles.clear();
    if (job.chapterPerPart) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            job.partTitles.push_back(i < partTitles.size() && !partTitles[i].empty()
                                         ? partTitles[i]
                                         : PartTitleOfFile(inputs[i]));
        }
    }
    job.outWidth = encoding.width;
    job.outHeight = encoding.height;
    job.outFrameRate = encoding.frameRate;
    job.audioBitRate = encoding.audioBitRate > 0 ? encoding.audioBitRate : kDefaultAudioBitRate;
    job.audioSampleRate =
        encoding.audioSampleRate > 0 ? encoding.audioSampleRate : kDefaultAudioSampleRate;
    job.audioChannels = encoding.audioChannels > 0 ? encoding.audioChannels : kDefaultAudioChannels;
    job.currentFile = kNoCurrentFile;
    job.progressPercent = 0;
    job.progressed = [this] { Progressed(false); };
    return true;
}

void Job::State::Run() {
    ConversionJob& job = *record;
    const int count = static_cast<int>(inputs.size());
    result.entries.assign(inputs.size(), EntryOutcome::kPending);
    lengthsSec.assign(inputs.size(), 0.0);

    if (count == 0 || count > kMaxJoinInputs || count > kMaxJobFiles) {
        Fail(-1, WorkerFailure::kOpenInput, AVERROR(EINVAL));
        return;
    }
    if (method == Method::kExact && isJoin) {
        Fail(-1, WorkerFailure::kOpenInput, AVERROR(EINVAL));
        return;
    }
    if (!SingleFileMuxerForName(output)) {
        const bool known = av_guess_format(nullptr, output.c_str(), nullptr) != nullptr;
        Fail(-1, WorkerFailure::kOutputContext,
             known ? kErrorMultiFileOutput : AVERROR_MUXER_NOT_FOUND);
        return;
    }
    // Every input is probed by the one rule before anything is written; the first one's
    // analysis is handed to the worker.
    AnalysedInput analysed;
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<size_t>(i);
        const ProbeOutcome probed =
            ProbeMediaFile(inputs[index], &interrupt, i == 0 ? &analysed : nullptr, false);
        if (job.stopRequested || probed.refusal == MediaRefusal::kStopped) {
            return;
        }
        if (!probed.usable()) {
            Fail(i, WorkerFailure::kInputRefused, probed.code);
            result.refusal = probed.refusal;
            return;
        }
        lengthsSec[index] = static_cast<double>(probed.media.durationUs) / kMicrosecondsPerSecond;
    }
    FillRecord();
    Method made = method;
    if (method == Method::kExact) {
        if (RunExact()) {
            return;
        }
        // Not spliceable: the clip is re-encoded whole, with the re-encode's choices.
        made = Method::kReencode;
        job.reEncode = 1;
    }
    ConversionWorker(&job, std::move(analysed));

    for (int i = 0; i < count; ++i) {
        result.entries[static_cast<size_t>(i)] =
            EntryOutcomeOf(job.fileResults[static_cast<size_t>(i)]);
    }
    result.skippedPackets = job.skippedPackets;
    result.notes = job.notes;
    result.detail = job.failureDetail;
    result.widthUsed = job.outWidthUsed;
    result.heightUsed = job.outHeightUsed;
    result.frameRateUsed = job.outFrameRateUsed;
    result.videoBitRateUsed = job.videoBitRateUsed;
    result.written = job.outputWritten;
    if (job.stopRequested) {
        return;
    }
    const WorkerFailure step = job.failureStep;
    const auto failed =
        std::find(result.entries.begin(), result.entries.end(), EntryOutcome::kFailed);
    const bool allDone = std::all_of(result.entries.begin(), result.entries.end(),
                                     [](EntryOutcome e) { return e == EntryOutcome::kDone; });
    if (step == WorkerFailure::kNone && allDone && !result.written.empty()) {
        result.outcome = JobOutcome::kDone;
        CheckWritten(made);
        return;
    }
    int entry = failed != result.entries.end() ? static_cast<int>(failed - result.entries.begin())
                                               : std::clamp<int>(job.currentFile, 0, count - 1);
    if (IsOutputFailure(step)) {
        entry = -1;
    }
    Fail(entry, step != WorkerFailure::kNone ? step : WorkerFailure::kNothingWritten,
         step != WorkerFailure::kNone ? int{job.failureCode} : kErrorNothingWritten);
    if (entry < 0 && failed != result.entries.end()) {
        *failed = EntryOutcome::kFailed;
    }
    if (!result.written.empty()) {
        // Never a failed job's output under a final name (the worker places none; this only
        // guards the rule).
        std::remove(result.written.c_str());
        result.written.clear();
    }
}

// The exact cut into a hidden temporary file, placed when it is done. False when the file cannot
// be spliced (nothing is written; `fallbackReason` says why) and the caller re-encodes the clip.
bool Job::State::RunExact() {
    ConversionJob& job = *record;
    OutputFile file;
    const int created = file.Create(output);
    if (created < 0) {
        Fail(-1, WorkerFailure::kOpenOutput, created);
        return true;
    }
    ExactCutRequest request;
    request.input = inputs[0];
    request.startSec = startSec;
    request.endSec = endSec;
    request.outputName = output;
    request.outputUrl = file.TemporaryPath();
    ExactCutHooks hooks;
    hooks.progressed = [this](double share) {
        record->progressPercent = static_cast<int>(share * kFullPercent);
        Progressed(false);
    };
    hooks.stopRequested = [this] { return record->stopRequested != 0; };
    job.currentFile = 0;
    const ExactCutResult cut = RunExactCut(request, hooks);
    result.skippedPackets = cut.skippedPackets;
    switch (cut.outcome) {
        case ExactCutOutcome::kNotSpliceable:
            result.fallbackReason = SpliceRefusalText(cut.refusal);
            file.Discard();
            return false;
        case ExactCutOutcome::kFailed:
            Fail(IsOutputFailure(cut.step) ? -1 : 0, cut.step, cut.code);
            result.entries[0] = EntryOutcome::kFailed;
            return true;
        case ExactCutOutcome::kStopped: {
            std::string placed;
            if (job.stopRequested.LoadAcquire() != 0 && job.keepStoppedOutput != 0 &&
                cut.lengthSec > 0 && file.Place(placed) >= 0) {
                result.written = placed;
            }
            return true;
        }
        case ExactCutOutcome::kDone:
            break;
    }
    std::string placed;
    const int placedCode = file.Place(placed);
    if (placedCode < 0) {
        Fail(-1, WorkerFailure::kPlaceOutput, placedCode);
        result.entries[0] = EntryOutcome::kFailed;
        return true;
    }
    result.written = placed;
    result.entries[0] = EntryOutcome::kDone;
    if (job.stopRequested) {
        return true;
    }
    result.outcome = JobOutcome::kDone;
    CheckWritten(Method::kExact);
    return true;
}

// Reads the placed output back. A failed check fails the job, and the output stays placed.
void Job::State::CheckWritten(Method made) {
    OutputPromise promise =
        isJoin ? PromiseForJoin(inputs, made, encoding.frameRate)
               : PromiseForCut(inputs[0], startSec, endSec, made, encoding.frameRate);
    if (!isJoin) {
        promise.inputEndedEarly = record->inputEndedEarly != 0;
    }
    const OutputCheck check = CheckOutput(result.written, promise, checkStop.get_token());
    if (check.fault == OutputFault::kStopped || record->stopRequested.LoadAcquire()) {
        // Finish tells the stop; a stop that leaves nothing leaves no output either.
        if (record->keepStoppedOutput == 0) {
            std::remove(result.written.c_str());
            result.written.clear();
        }
        return;
    }
    result.checked = true;
    result.checkFault = OutputFaultName(check.fault);
    result.checkText = DescribeOutputCheck(check);
    if (!check.passed()) {
        result.outcome = JobOutcome::kFailed;
        result.keptAfterFailedCheck = true;
    }
}

void Job::State::Finish() {
    if (record->stopRequested) {
        result.outcome = JobOutcome::kStopped;
        result.failedEntry = -1;
        result.step = WorkerFailure::kNone;
        result.code = 0;
        result.refusal = MediaRefusal::kNone;
        std::replace(result.entries.begin(), result.entries.end(), EntryOutcome::kFailed,
                     EntryOutcome::kPending);
    }
    if (!composite && !result.written.empty()) {
        result.writtenLengthSec = WrittenLengthSec(result.written);
        result.writtenFiles = {result.written};
    }
    // The last measure is told as it is: a clip the input ends early reads less than 100%, and
    // "done" is the result's to say.
    if (composite) {
        Publish(made, true);
    } else {
        Progressed(true);
    }
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    endedSignal.notify_all();
    if (observer.ended) {
        observer.ended();
    }
}

// The Job side of a job made of other jobs.
class CompositeChildren final : public ChildJobs {
  public:
    CompositeChildren(Job::State& state, std::mutex& childMutex, Job*& child)
        : state_(state), childMutex_(childMutex), child_(child) {}

    std::optional<JobResult> Run(const std::function<std::unique_ptr<Job>(Job::Observer)>& start,
                                 std::function<void(const JobProgress&)> progressed) override {
        Job::Observer observer;
        observer.progressed = std::move(progressed);
        std::unique_ptr<Job> job;
        {
            std::lock_guard lock(childMutex_);
            if (Stopped()) {
                return std::nullopt;
            }
            job = start(std::move(observer));
            child_ = job.get();
        }
        JobResult result = job->Wait();
        {
            std::lock_guard lock(childMutex_);
            child_ = nullptr;
        }
        return result;
    }
    bool Stopped() const override;
    StopLeaves Leaves() const override;
    void Publish(const JobProgress& progress) override;
    const ReadInterrupt* Interrupt() const override;

  private:
    Job::State& state_;
    std::mutex& childMutex_;
    Job*& child_;
};

bool CompositeChildren::Stopped() const {
    return state_.record->stopRequested != 0;
}

StopLeaves CompositeChildren::Leaves() const {
    // The stop flag is stored with release after what the stop leaves.
    if (state_.record->stopRequested.LoadAcquire() == 0) {
        return state_.stopLeaves;
    }
    return state_.record->keepStoppedOutput != 0 ? StopLeaves::kFinishedPart : StopLeaves::kNothing;
}

void CompositeChildren::Publish(const JobProgress& progress) {
    state_.Publish(progress, false);
}

const ReadInterrupt* CompositeChildren::Interrupt() const {
    return &state_.interrupt;
}

Job::Job() : state_(std::make_unique<State>()) {}

std::unique_ptr<Job> Job::StartSegments(SegmentsRequest request, Observer observer) {
    std::unique_ptr<Job> job(new Job());
    State& state = *job->state_;
    state.inputs = {request.input};
    state.output = request.output;
    state.method = request.method;
    state.stopLeaves = request.stopLeaves;
    state.observer = std::move(observer);
    state.record->keepStoppedOutput = request.stopLeaves == StopLeaves::kFinishedPart ? 1 : 0;
    state.progress.entries = std::max<int>(static_cast<int>(request.segments.size()), 1);
    state.composite = [request = std::move(request)](State& self) {
        CompositeChildren children(self, self.childMutex, self.child);
        self.result = RunSegments(request, children);
    };
    state.thread = std::thread([&state] {
        InstallFfmpegLog();
        state.composite(state);
        state.Finish();
    });
    return job;
}

std::unique_ptr<Job> Job::StartCut(CutRequest request, Observer observer) {
    std::unique_ptr<Job> job(new Job());
    State& state = *job->state_;
    state.inputs = {std::move(request.input)};
    state.output = std::move(request.output);
    state.method = request.method;
    state.encoding = request.encoding;
    state.startSec = request.startSec;
    state.endSec = request.endSec;
    state.stopLeaves = request.stopLeaves;
    state.observer = std::move(observer);
    state.record->keepStoppedOutput = request.stopLeaves == StopLeaves::kFinishedPart ? 1 : 0;
    state.progress.entries = 1;
    state.thread = std::thread([&state] {
        InstallFfmpegLog();
        state.Run();
        state.Finish();
    });
    return job;
}

std::unique_ptr<Job> Job::StartJoin(JoinRequest request, Observer observer) {
    std::unique_ptr<Job> job(new Job());
    State& state = *job->state_;
    state.isJoin = true;
    state.inputs = std::move(request.inputs);
    state.output = std::move(request.output);
    state.method = request.method;
    state.encoding = request.encoding;
    state.stopLeaves = request.stopLeaves;
    state.chapters = request.chapters;
    state.partTitles = std::move(request.partTitles);
    state.observer = std::move(observer);
    state.record->keepStoppedOutput = request.stopLeaves == StopLeaves::kFinishedPart ? 1 : 0;
    state.progress.entries = std::max<int>(static_cast<int>(state.inputs.size()), 1);
    state.thread = std::thread([&state] {
        InstallFfmpegLog();
        state.Run();
        state.Finish();
    });
    return job;
}

Job::~Job() {
    if (state_ && state_->thread.joinable()) {
        Stop();
        state_->thread.join();
    }
}

JobProgress Job::Progress() const {
    std::lock_guard lock(state_->mutex);
    return state_->progress;
}

void Job::Stop() {
    Stop(state_->stopLeaves);
}

void Job::Stop(StopLeaves leaves) {
    ConversionJob& job = *state_->record;
    job.keepStoppedOutput = leaves == StopLeaves::kFinishedPart ? 1 : 0;
    // The worker reads what the stop leaves after it sees the stop.
    job.stopRequested.StoreRelease(1);
    state_->checkStop.request_stop();
    std::lock_guard lock(state_->childMutex);
    if (state_->child != nullptr) {
        state_->child->Stop(leaves);
    }
}

bool Job::Ended() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

const JobResult& Job::Wait() {
    {
        std::unique_lock lock(state_->mutex);
        state_->endedSignal.wait(lock, [this] { return state_->ended; });
    }
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
    return state_->result;
}

bool Job::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->endedSignal.wait_for(lock, timeout, [this] { return state_->ended; });
}

std::string DescribeJobFailure(const JobResult& result, const std::vector<std::string>& inputs,
                               const std::string& output) {
    if (result.outcome != JobOutcome::kFailed) {
        return {};
    }
    if (result.keptAfterFailedCheck) {
        return result.written + ": the output failed its check: " + result.checkText +
               "; it is kept under its name, marked as failed";
    }
    const bool onInput = result.failedEntry >= 0 &&
                         static_cast<size_t>(result.failedEntry) < inputs.size() &&
                         !IsOutputFailure(result.step);
    const std::string& file = onInput ? inputs[static_cast<size_t>(result.failedEntry)] : output;
    if (result.step == WorkerFailure::kInputRefused) {
        return file + " is refused: " + MediaRefusalText(result.refusal, result.code);
    }
    if (result.code == kErrorNothingWritten || result.code == kErrorMultiFileOutput) {
        return file + ": " + MediaErrorText(result.code);
    }
    std::string text = file + ": " + WorkerFailureText(result.step);
    // The worker's own words, where it has them, say more than the code.
    if (!result.detail.empty()) {
        text += ": " + result.detail;
    } else if (result.code < 0) {
        text += ": " + MediaErrorText(result.code);
    }
    return text;
}
