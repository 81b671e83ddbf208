// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/conversion_worker.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/chapters.h"
#include "engine/cut_seek.h"
#include "engine/media_errors.h"
#include "engine/media_input.h"
#include "engine/output_file.h"
#include "engine/reencode.h"
#include "engine/stream_copy.h"
#include "engine/stream_rules.h"
#include "engine/worker_state.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

constexpr const char* kMp4Extension = "mp4";
constexpr const char* kMovMuxer = "mov";

// How an entry ended.
enum class EntryEnd {
    kClosed,     // processed (done, or stopped); the job goes on
    kJobFailed,  // the entry failed: the job ends there and its output is never placed
};

bool CopiesPcmAudio(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
            IsPcmCodec(stream->codecpar->codec_id) && IsCopiedStream(stream, input->nb_streams)) {
            return true;
        }
    }
    return false;
}

void ResetClocks(ConversionJob& job) {
    job.videoClockSec = job.videoClock2Sec = job.videoClock3Sec = 0;
    job.audioClockSec = job.audioClock2Sec = job.audioClock3Sec = 0;
}

// Releases what an entry opened (the output stays for the next entry of a join).
void ReleaseEntry(ConversionJob& job, WorkerState& state) {
    job.scaler.reset();
    job.resampler.reset();
    job.decodedFrame.reset();
    job.scaledFrame.reset();
    job.audioSamples.reset();
    state.pictureBuffer.reset();
    state.streamSlots.clear();
    state.inputFormat.reset();
}

// Decoders for the re-encode: the chosen video and audio streams, the only ones it encodes.
int OpenDecoders(WorkerState& state) {
    AVFormatContext* input = state.inputFormat.get();
    const ChosenStreams chosen = ChooseStreams(input);
    for (const int index : {chosen.video, chosen.audio}) {
        if (index == kNoStream) {
            continue;
        }
        AVStream* stream = input->streams[index];
        const AVCodecParameters* par = stream->codecpar;
        const bool video = par->codec_type == AVMEDIA_TYPE_VIDEO;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
        if (!decoder) {
            return AVERROR(ENOMEM);
        }
        int result = avcodec_parameters_to_context(decoder.get(), par);
        if (result < 0) {
            return result;
        }
        decoder->pkt_timebase = stream->time_base;
        if (video) {
            decoder->framerate = av_guess_frame_rate(input, stream, nullptr);
            state.rotationDegrees = ReadStreamRotation(stream);
            // Decoding on every processor keeps pace with the frame-threaded encoder.
            decoder->thread_count = 0;
        }
        LimitDecoderPictures(decoder.get());
        if ((result = avcodec_open2(decoder.get(), codec, nullptr)) < 0) {
            return result;
        }
        (video ? state.inVideoStream : state.inAudioStream) = index;
        state.streamSlots[static_cast<size_t>(index)].decoder = std::move(decoder);
    }
    return 0;
}

// A read that the stop interrupted is the stop, not a failure of the input.
void ForgiveInterruptedRead(ConversionJob& job, size_t index) {
    if (job.stopRequested && job.failureStep == WorkerFailure::kRead) {
        RecordWorkerFailure(job, WorkerFailure::kNone, 0);
        job.fileResults[index] = kFilePending;
    }
}

EntryEnd Fail(ConversionJob& job, WorkerFailure step, int code) {
    RecordWorkerFailure(job, step, code);
    return EntryEnd::kJobFailed;
}

// The re-encode may have noted a more precise reason itself.
EntryEnd FailUnlessNoted(ConversionJob& job, WorkerFailure step, int code) {
    if (job.failureStep == WorkerFailure::kNone) {
        RecordWorkerFailure(job, step, code);
    }
    return EntryEnd::kJobFailed;
}

// The output is written to a hidden file in its folder (engine/output_file.h) by the file's own
// writer: no protocol, large writes.
int OpenOutputFile(ConversionJob& job, WorkerState& state) {
    const int result = state.outputFile.Create(job.outputPaths[0]);
    if (result < 0) {
        return result;
    }
    AVFormatContext* output = state.outputFormat.get();
    output->pb = state.outputFile.OpenWriter();
    if (!output->pb) {
        return errno != 0 ? AVERROR(errno) : AVERROR(ENOMEM);
    }
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Left to itself the muxer empties the writer's buffer after every packet: one write call
    // per packet instead of one per buffer.
    output->flush_packets = 0;
    state.outputFileOpened = true;
    return 0;
}

// Whether the finished output holds pictures (or, without a video stream, any sound).
bool OutputHoldsMedia(const AVFormatContext* output) {
    bool hasVideo = false;
    int64_t videoFrames = 0;
    int64_t frames = 0;
    for (unsigned i = 0; i < output->nb_streams; ++i) {
        const AVStream* stream = output->streams[i];
        frames += stream->nb_frames;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            hasVideo = true;
            videoFrames += stream->nb_frames;
        }
    }
    return hasVideo ? videoFrames > 0 : frames > 0;
}

// Where the output written so far ends, on the output's time line (a join's next part starts
// there).
int64_t WrittenEndUs(const ConversionJob& job, const WorkerState& state) {
    if (job.reEncode == 0) {
        return JoinNextPartStartUs(state.copy.tracks);
    }
    const double endSec = std::max(state.reencode.entryStartSec, state.reencode.videoEndSec);
    return static_cast<int64_t>(std::llround(endSec * AV_TIME_BASE));
}

// A join with one chapter per part: the chapter of the part about to start.
int StartPartChapter(ConversionJob& job, WorkerState& state, int entry) {
    OutputChapter chapter;
    chapter.startUs = chapter.endUs = WrittenEndUs(job, state);
    const auto index = static_cast<size_t>(entry);
    const std::string& title = index < job.partTitles.size() ? job.partTitles[index] : "";
    if (!title.empty()) {
        AVDictionary* metadata = nullptr;
        const int result = av_dict_set(&metadata, "title", title.c_str(), 0);
        chapter.metadata.reset(metadata);
        if (result < 0) {
            return result;
        }
    }
    state.copy.chapters.push_back(std::move(chapter));
    return 0;
}

// Each part's chapter ends where the next starts, the last where the output ends.
void EndPartChapters(const ConversionJob& job, WorkerState& state) {
    std::vector<OutputChapter>& chapters = state.copy.chapters;
    for (size_t i = 0; i < chapters.size(); ++i) {
        chapters[i].endUs =
            i + 1 < chapters.size() ? chapters[i + 1].startUs : WrittenEndUs(job, state);
    }
    // A part that wrote nothing leaves no chapter.
    std::erase_if(chapters, [](const OutputChapter& c) { return c.endUs <= c.startUs; });
}

// Writes the trailer, closes the file and moves it to its name; an output with nothing in it is
// removed. Runs once per job (after the last entry, or when the job was stopped). Returns 0 or
// the failure it recorded.
int FinishOutput(ConversionJob& job, WorkerState& state) {
    AVFormatContext* output = state.outputFormat.get();
    if (!output || !state.headerWritten) {
        return 0;
    }
    if (job.stopRequested.LoadAcquire() && !job.keepStoppedOutput) {
        // A stop that leaves nothing: the hidden file goes, the muxer is closed without a trailer.
        state.headerWritten = false;
        state.outputFile.Discard();
        return 0;
    }
    state.headerWritten = false;
    if (job.isJoin && job.chapterPerPart) {
        EndPartChapters(job, state);
    }
    // Every muxer that keeps chapters writes them from the trailer.
    if (output->nb_chapters == 0 && AddOutputChapters(output, state.copy.chapters) < 0) {
        state.outputFile.Discard();
        RecordWorkerFailure(job, WorkerFailure::kTrailer, AVERROR(ENOMEM));
        return AVERROR(ENOMEM);
    }
    // A trailer or a final flush that cannot be written leaves a broken file: failed.
    int result = av_write_trailer(output);
    if (state.outputFileOpened) {
        const int closed = state.outputFile.CloseWriter();
        output->pb = nullptr;
        state.outputFileOpened = false;
        result = result < 0 ? result : closed;
    }
    if (result < 0) {
        state.outputFile.Discard();
        RecordWorkerFailure(job, WorkerFailure::kTrailer, result);
        return result;
    }
    if (!OutputHoldsMedia(output)) {
        state.outputFile.Discard();
        if (job.stopRequested) {
            return 0;
        }
        RecordWorkerFailure(job, WorkerFailure::kNothingWritten, kErrorNothingWritten);
        return kErrorNothingWritten;
    }
    std::string placed;
    if ((result = state.outputFile.Place(placed)) < 0) {
        RecordWorkerFailure(job, WorkerFailure::kPlaceOutput, result);
        return result;
    }
    job.outputWritten = placed;
    return 0;
}

// Steps of one entry, from opening its input to writing the trailer after the last entry.
EntryEnd RunEntry(ConversionJob& job, WorkerState& state) {
    const int entry = job.currentFile;
    const auto index = static_cast<size_t>(entry);
    const bool firstEntry = entry == 0;
    const bool lastEntry = entry == job.fileCount - 1;
    const bool reEncode = job.reEncode != 0;

    int result = 0;
    if (firstEntry && state.analysedInput.format &&
        state.analysedInput.path == job.inputPaths[index]) {
        // The caller has opened and analysed this file already.
        state.inputFormat = std::move(state.analysedInput.format);
    } else {
        if ((result = OpenMediaInput(job.inputPaths[index], state.inputFormat, &state.interrupt)) <
            0) {
            return Fail(job, WorkerFailure::kOpenInput, result);
        }
        if ((result = FindMediaStreamInfo(state.inputFormat.get())) < 0) {
            return Fail(job, WorkerFailure::kStreamInfo, result);
        }
    }
    state.analysedInput = {};
    AVFormatContext* input = state.inputFormat.get();
    if (const int64_t tail = EmptyTailBytes(input); tail > 0) {
        job.notes.push_back(EmptyTailNote(job.inputPaths[index], tail));
    }
    state.streamSlots.clear();
    state.streamSlots.resize(input->nb_streams);
    // The stream copy decodes nothing, so it opens no decoder.
    if (reEncode && (result = OpenDecoders(state)) < 0) {
        return Fail(job, WorkerFailure::kDecoder, result);
    }
    av_dump_format(input, 0, job.inputPaths[index].c_str(), 0);

    const char* outputPath = job.outputPaths[0].c_str();
    if (firstEntry) {
        const AVOutputFormat* format =
            ChooseOutputFormat(outputPath, !reEncode && CopiesPcmAudio(input));
        if (format && !IsSingleFileMuxer(format)) {
            return Fail(job, WorkerFailure::kOutputContext, kErrorMultiFileOutput);
        }
        AVFormatContext* output = nullptr;
        result = avformat_alloc_output_context2(&output, format, nullptr, outputPath);
        if (result < 0 || !output) {
            return Fail(job, WorkerFailure::kOutputContext,
                        result < 0 ? result : AVERROR_MUXER_NOT_FOUND);
        }
        state.outputFormat.reset(output);
    }
    if (reEncode && state.inAudioStream >= 0 &&
        (job.audioChannels < 1 || job.audioChannels > kMaxAudioChannels)) {
        return Fail(job, WorkerFailure::kAudioChannels, AVERROR(EINVAL));
    }
    if (reEncode) {
        if ((result = ReencodeSetupOutputs(job, state)) < 0) {
            return FailUnlessNoted(job, WorkerFailure::kEncoder, result);
        }
    } else if (firstEntry && (result = StreamCopySetupOutputs(job, state)) < 0) {
        return Fail(job,
                    result == kErrorStreamNotCarried ? WorkerFailure::kContainerCodec
                                                     : WorkerFailure::kOutputStreams,
                    result);
    }
    AVFormatContext* output = state.outputFormat.get();
    av_dump_format(output, 0, outputPath, 1);
    if (firstEntry) {
        if ((result = OpenOutputFile(job, state)) < 0) {
            return Fail(job, WorkerFailure::kOpenOutput, result);
        }
        // A muxer that refuses a stream says why only in its log.
        FfmpegErrorCapture muxerError;
        if ((result = avformat_write_header(output, nullptr)) < 0) {
            job.failureDetail = muxerError.FirstError();
            return Fail(job, WorkerFailure::kHeader, result);
        }
        state.headerWritten = true;
    }
    if (reEncode && (result = ReencodeSetupConverters(job, state)) < 0) {
        return FailUnlessNoted(job, WorkerFailure::kEncoder, result);
    }

    job.containerStartSec = input->start_time != AV_NOPTS_VALUE
                                ? static_cast<double>(input->start_time) / kMicrosecondsPerSecond
                                : 0;
    // The clip's times are file times; the input's own start time is added here, not stored.
    if (!job.isJoin && job.clipStartSec[index] > 0) {
        const double startSec = job.clipStartSec[index] + job.containerStartSec;
        // Formats that interleave their streams without an index of their own (program and
        // transport streams, Ogg) store the sound of the clip's start ahead of its key frame.
        const bool interleavedAhead = (input->iformat->flags & AVFMT_TS_DISCONT) != 0;
        SeekToKeyFrameAtOrBefore(input, ChooseStreams(input).video, startSec,
                                 !reEncode && interleavedAhead ? kCopySeekLeadSec : 0);
    }
    job.seekByBytes = (input->iformat->flags & AVFMT_TS_DISCONT) ? 1 : 0;
    if (!reEncode) {
        // Containers that time pictures by decoding alone (AVI, some program streams) leave the
        // times they are shown at to be worked out: a copy needs them (Matroska and MP4 store
        // them, and the cut ends by them).
        input->flags |= AVFMT_FLAG_GENPTS;
    }

    if (reEncode) {
        const ReencodeLoopEnd end = ReencodePacketLoop(job, state);
        if (end == ReencodeLoopEnd::kJobFailed) {
            return FailUnlessNoted(job, WorkerFailure::kEncode, 0);
        }
        if (end == ReencodeLoopEnd::kEntryFailed) {
            ForgiveInterruptedRead(job, index);
            if (job.fileResults[index] == kFileFailed) {
                // A file that cannot be decoded (or read) to its end ends the job.
                return FailUnlessNoted(job, WorkerFailure::kDecode, 0);
            }
        }
    } else {
        const StreamCopyLoopEnd end = StreamCopyPacketLoop(job, state);
        if (end == StreamCopyLoopEnd::kWriteFailed) {
            return EntryEnd::kJobFailed;
        }
        if (end == StreamCopyLoopEnd::kReadFailed) {
            ForgiveInterruptedRead(job, index);
            if (!job.stopRequested) {
                // The input cannot be read to its end point: the job ends, nothing is placed.
                return EntryEnd::kJobFailed;
            }
        }
    }

    // A stop that keeps what was converted finishes it as a playable file.
    if ((lastEntry || job.stopRequested) && FinishOutput(job, state) < 0) {
        return EntryEnd::kJobFailed;
    }
    if (!job.stopRequested) {
        job.fileResults[index] = kFileDone;
    }
    return EntryEnd::kClosed;
}

}  // namespace

const AVOutputFormat* ChooseOutputFormat(const char* outputPath, bool copiesPcmAudio) {
    if (copiesPcmAudio && HasExtension(outputPath, kMp4Extension)) {
        return av_guess_format(kMovMuxer, nullptr, nullptr);
    }
    return av_guess_format(nullptr, outputPath, nullptr);
}

int ConversionWorker(ConversionJob* job, AnalysedInput analysed) {
    InstallFfmpegLog();
    WorkerState state(job->stopRequested);
    state.analysedInput = std::move(analysed);
    for (int i = 0; i < job->fileCount && i < kMaxJobFiles; ++i) {
        job->fileResults[static_cast<size_t>(i)] = kFilePending;
    }
    job->progressPercent = 0;
    job->failureStep = WorkerFailure::kNone;
    job->failureCode = 0;
    job->failureDetail.clear();
    job->notes.clear();
    job->outputWritten.clear();
    job->skippedPackets = 0;
    job->inputEndedEarly = 0;
    job->outWidthUsed = 0;
    job->outHeightUsed = 0;
    job->outFrameRateUsed = 0;
    job->videoBitRateUsed = 0;
    ResetClocks(*job);
    state.copy.ResetForJob();
    state.reencode.ResetForJob();
    state.videoStreamMap.fill(kUnmapped);
    state.audioStreamMap.fill(kUnmapped);
    state.outVideoStream = -1;
    state.outAudioStream = -1;
    state.videoEncoderId = job->videoCodecId;
    state.audioEncoderId = job->audioCodecId;
    job->currentFile = 0;
    NotifyJobProgress(*job);

    while (true) {
        const int entry = job->currentFile;
        if (entry >= job->fileCount || entry >= kMaxJobFiles) {
            return kWorkerDone;
        }
        state.rotationDegrees = 0;
        state.inVideoStream = -1;
        state.inAudioStream = -1;
        state.copy.ResetForEntry();
        state.reencode.ResetForEntry();
        job->fileVideoStartSec = kNoStartSec;
        job->fileAudioStartSec = kNoStartSec;
        if (entry > 0) {
            if (job->reEncode) {
                ReencodeAdvanceTimeline(*job, state);
            } else {
                StreamCopyAdvanceTimeline(*job, state);
            }
        }
        if (job->stopRequested) {
            // Stopped between two entries of a join: the entries so far make the output.
            FinishOutput(*job, state);
            return kWorkerDone;
        }
        if (job->isJoin && job->chapterPerPart && StartPartChapter(*job, state, entry) < 0) {
            RecordWorkerFailure(*job, WorkerFailure::kWrite, AVERROR(ENOMEM));
            job->fileResults[static_cast<size_t>(entry)] = kFileFailed;
            return kWorkerFailed;
        }
        if (RunEntry(*job, state) == EntryEnd::kJobFailed) {
            // The output is closed without a trailer when the state goes.
            job->fileResults[static_cast<size_t>(entry)] = kFileFailed;
            ReleaseEntry(*job, state);
            return kWorkerFailed;
        }
        ReleaseEntry(*job, state);
        if (entry == job->fileCount - 1) {
            state.outputFormat.reset();
        }
        job->currentFile = entry + 1;
        NotifyJobProgress(*job);
    }
}

std::thread StartConversion(ConversionJob* job, AnalysedInput analysed) {
    return std::thread(
        [job, input = std::move(analysed)]() mutable { ConversionWorker(job, std::move(input)); });
}
