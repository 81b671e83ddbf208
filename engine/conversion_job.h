// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The conversion worker's record: what one job asks for, the worker's working state and the
// progress it publishes. Each Job (engine/job.h) owns one, filled from its request; nothing
// outside engine/ fills or reads one.
//
// Threads: the fields of type RelaxedAtomic cross threads while a job runs and have one writer
// each (noted beside them); readers only poll them. Every other field is written by the
// user-interface thread before the worker starts and not touched while it runs, or is the
// worker's own working state.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/relaxed_atomic.h"
#include "engine/worker_failure.h"

// The per-file arrays have 9999 entries; the main window never offers more files.
constexpr int kMaxJobFiles = 9999;

// Entry results in fileResults.
constexpr uint8_t kFilePending = 255;
constexpr uint8_t kFileDone = 1;
constexpr uint8_t kFileFailed = 2;

// Marker of "no packet seen yet" in fileVideoStartSec / fileAudioStartSec.
constexpr double kNoStartSec = 9e12;

// No job started yet: the timer shows no percentage.
constexpr int kProgressNotStarted = -1;
// currentFile while no job has run.
constexpr int kNoCurrentFile = -1;

// Re-encode: the most sound channels an output can have (the resampled sound has one plane per
// channel at most).
constexpr int kMaxAudioChannels = kMaxAudioPlanes;

struct ConversionJob {
    // Worker working state (no other part touches it).
    AVFramePtr decodedFrame;       // the frame the decoders fill
    AVFramePtr scaledFrame;        // the picture after scaling, before it is placed in the output
    SamplePlanes audioSamples;     // resampled audio, one plane per plane of the encoder's format
    int32_t videoCodecId = 0;      // method 2 video encoder (FFmpeg codec id)
    int32_t audioCodecId = 0;      // method 2 audio encoder (FFmpeg codec id)
    SwrContextPtr resampler;       // null when decoder and encoder audio formats agree
    SwsContextPtr scaler;          // null when no scaling is needed
    int32_t streamCursor = 0;      // probe and still frame: index of the stream being examined
    int32_t packetStream = 0;      // worker: stream index of the packet in hand
    double containerStartSec = 0;  // the input container's start time (0 when unknown)
    double audioClockSec = 0;      // output time of the last packet of the first audio stream
    double audioClock2Sec = 0;     // method 1: second audio stream
    double audioClock3Sec = 0;     // method 1: third audio stream
    double videoClockSec = 0;      // output time of the last packet of the first video stream
    double videoClock2Sec = 0;     // method 1: second video stream
    double videoClock3Sec = 0;     // method 1: third video stream
    double fileAudioStartSec = 0;  // join: first audio packet time of the entry; kNoStartSec
    double fileVideoStartSec = 0;  // join: first video packet time of the entry; kNoStartSec
    int32_t lastError = 0;  // FFmpeg code of the last checked call of the probe or still frame
    int32_t videoTimeBaseNum = 0;
    int32_t videoTimeBaseDen = 0;
    int32_t audioTimeBaseNum = 0;
    int32_t audioTimeBaseDen = 0;

    // Written by the user-interface thread, read by the worker: 1 asks the worker to stop.
    RelaxedAtomic<uint8_t> stopRequested;
    // Written with stopRequested (before it), read by the worker: 1 finishes and places what was
    // converted when the job is stopped; 0 removes it.
    RelaxedAtomic<uint8_t> keepStoppedOutput;
    // Called by the worker on its own thread whenever the progress fields may have changed (after
    // each packet): the Job turns them into snapshots for its observer. Set before the worker
    // starts; may be empty.
    std::function<void()> progressed;
    uint8_t isJoin = 0;             // 0 = cut, 1 = join
    uint8_t reEncode = 0;           // 1 = method 2 (decode and re-encode), 0 = stream copy
    uint8_t pcmAudio = 0;           // probe: PCM audio inside an ".mp4" name
    uint8_t keepSourceBitRate = 0;  // join: the chosen video bit rate was negative
    // Join: 1 gives the output one chapter per entry, titled partTitles[entry], instead of the
    // entries' own chapters.
    uint8_t chapterPerPart = 0;
    std::vector<std::string> partTitles;
    int32_t seekByBytes = 0;  // the input format declares discontinuous timestamps (recorded only)

    std::string inputPath;  // the file the probe and the still frame open (UTF-8)
    std::array<std::string, kMaxJobFiles> inputPaths;   // input of each entry (UTF-8)
    std::array<std::string, kMaxJobFiles> outputPaths;  // output of each entry; a join uses [0]
    std::string thumbnailPath;                          // where the still frame is written
    std::string thumbnailWritten;  // still frame: the name the JPEG was written to; empty if none
    // Written by the worker: the name the finished output was moved to (outputPaths[0] or the
    // next free counter name); empty when nothing was placed. Read after the worker has ended.
    std::string outputWritten;

    // Written by the worker, read by the user-interface thread's timer.
    std::array<RelaxedAtomic<uint8_t>, kMaxJobFiles> fileResults;
    // Cut start, file time without the container's start time (the worker and the still frame add
    // it themselves and never write it back); the still frame seeks here.
    std::array<double, kMaxJobFiles> clipStartSec{};
    std::array<double, kMaxJobFiles> clipEndSec{};     // cut end, as clipStartSec
    std::array<double, kMaxJobFiles> clipLengthSec{};  // end minus start
    int32_t joinTotalSec = 0;  // join: sum of the durations of all files, seconds

    // Written by the worker, read by the user-interface thread's timer: 0..100 for the entry in
    // work, kProgressNotStarted before the worker's first value.
    RelaxedAtomic<int32_t> progressPercent;
    int64_t rangeStartUs = 0;  // probe: start of the playable range, always 0
    int64_t rangeEndUs = 0;    // probe: end of the playable range (the container's duration)
    int64_t durationUs = 0;    // probe: the container's duration
    int32_t videoProfile = 0;  // probe: codec profile of the video stream
    // Probe: bytes at the end of the file that hold no media and are not read (0 when none).
    int64_t emptyTailBytes = 0;
    // Probe: the source's plausible video bit rate, bit/s. Job: the chosen one (0 = the source's;
    // negative, join only = keep the source's). Not rewritten by the worker.
    RelaxedAtomic<int32_t> videoBitRate;
    RelaxedAtomic<int32_t> outHeight;  // job: chosen height (0 = source size, -1 = first file's)
    int32_t srcHeight = 0;             // probe
    RelaxedAtomic<int32_t> outWidth;   // job: chosen width (0 = source size, -1 = first file's)
    int32_t srcWidth = 0;              // probe
    int32_t scaledWidth = 0;           // worker: size of the scaled picture inside the output frame
    int32_t scaledHeight = 0;
    int32_t padX = 0;  // worker: left offset of the scaled picture (even)
    int32_t padY = 0;  // worker: top offset of the scaled picture (even)
    // Job: chosen frame rate (0 = the source's). Not rewritten by the worker.
    RelaxedAtomic<double> outFrameRate;
    int32_t srcFrameRateDen = 0;  // probe
    int32_t srcFrameRateNum = 0;  // probe
    int32_t audioBitRate = 0;     // probe: the source's; job: the chosen one, bit/s
    int32_t audioSampleRate = 0;  // probe: the source's; job: the chosen one, Hz
    int32_t audioChannels = 0;    // probe: the source's; job: the chosen one
    // Written by the worker, read by the timer: index of the entry in work; -1 = idle.
    RelaxedAtomic<int32_t> currentFile;
    int32_t filesShown = 0;  // total count shown in the progress line (a cut sets 0, read as 1)
    int32_t fileCount = 0;   // entries the worker processes (a cut: 1)

    // Written by the worker when it fails an entry, read after it ended: the step and the FFmpeg
    // code (0 when there is none) of the latest failure.
    RelaxedAtomic<WorkerFailure> failureStep;
    RelaxedAtomic<int32_t> failureCode;
    // Written by the worker when it fails an entry, read after it ended: what exactly failed, in
    // words for a person, where the step and code do not say it (the stream a container cannot
    // hold, a muxer's own reason); empty otherwise.
    std::string failureDetail;
    // Written by the worker, read after it ended: what the job did differently from a plain copy
    // (a subtitle converted to the container's text format or left out), in words for a person.
    std::vector<std::string> notes;

    // What the re-encode used, written by the worker when it sets up entry 0 (0 until then) and
    // read by the user-interface thread's timer: the output picture size (even numbers), the
    // frame rate it reports (the chosen one, else the source's whole frames per second) and the
    // video bit rate, bit/s.
    RelaxedAtomic<int32_t> outWidthUsed;
    RelaxedAtomic<int32_t> outHeightUsed;
    RelaxedAtomic<double> outFrameRateUsed;
    RelaxedAtomic<int32_t> videoBitRateUsed;
    // Written by the worker, read by the timer and after the job: packets a decoder rejected as
    // damaged and that were skipped, counted over the whole job.
    RelaxedAtomic<int32_t> skippedPackets;
    // Written by the stream copy, read after the job: a cut's input ended before its end point.
    RelaxedAtomic<uint8_t> inputEndedEarly;
};

// progressPercent for the entry in work: the later of the first video and audio clocks as a share
// of `lengthSec`, 0..100 (0 when the length is not above 0).
void UpdateJobProgress(ConversionJob& job, double lengthSec);

// Tells the record's owner that the progress fields may have changed (calls `progressed`).
void NotifyJobProgress(ConversionJob& job);

// Notes why an entry failed (for a person to read), keeping the FFmpeg code.
void RecordWorkerFailure(ConversionJob& job, WorkerFailure step, int code);
