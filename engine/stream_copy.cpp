// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/stream_copy.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/chapters.h"
#include "engine/container_carriage.h"
#include "engine/conversion_job.h"
#include "engine/cut_seek.h"
#include "engine/input_reading.h"
#include "engine/media_errors.h"
#include "engine/stream_rules.h"
#include "engine/subtitle_conversion.h"
#include "engine/worker_state.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace {

// Packets read before a cut's offset is known are kept; past this many the offset is taken from
// them (a file whose video starts very late, or has no key frame).
constexpr size_t kMaxPendingPackets = 4096;
// Files interleave their streams within this much time; a cut stops reading once any stream is
// this far past the end point.
constexpr double kMaxInterleaveSec = 10.0;

constexpr auto kRoundNear = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
constexpr auto kRoundUp = static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX);

AVRational TrackTimeBase(const CopyOutputTrack& track) {
    return {track.timeBaseNum, track.timeBaseDen};
}

bool IsVideo(int kind) {
    return kind == AVMEDIA_TYPE_VIDEO;
}
bool IsAudio(int kind) {
    return kind == AVMEDIA_TYPE_AUDIO;
}

// The time a packet is shown at, in its stream's ticks: pts, else dts.
int64_t ShowTicks(const AVPacket* packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}
int64_t DecodeTicks(const AVPacket* packet) {
    return packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
}
double TicksToSec(int64_t ticks, AVRational timeBase) {
    return static_cast<double>(ticks) * av_q2d(timeBase);
}

// A packet's duration when the demuxer gave none: one frame of the stream.
int64_t GuessDuration(const AVStream* in, AVRational outTimeBase) {
    const AVCodecParameters* par = in->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        const AVRational rate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
        return rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), outTimeBase) : 0;
    }
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0) {
        return av_rescale_q(par->frame_size, {1, par->sample_rate}, outTimeBase);
    }
    return 0;
}

void SetClock(ConversionJob& job, const CopyOutputTrack& track, int64_t pts) {
    if (pts == AV_NOPTS_VALUE || track.clock < 0) {
        return;
    }
    const double seconds = TicksToSec(pts, TrackTimeBase(track));
    if (IsVideo(track.kind)) {
        double* clocks[] = {&job.videoClockSec, &job.videoClock2Sec, &job.videoClock3Sec};
        *clocks[track.clock] = seconds;
    } else if (IsAudio(track.kind)) {
        double* clocks[] = {&job.audioClockSec, &job.audioClock2Sec, &job.audioClock3Sec};
        *clocks[track.clock] = seconds;
    }
}

void UpdateProgress(ConversionJob& job, double lengthSec) {
    UpdateJobProgress(job, lengthSec);
}

class PacketLoop {
  public:
    PacketLoop(ConversionJob& job, WorkerState& state)
        : job_(job),
          state_(state),
          copy_(state.copy),
          in_(state.inputFormat.get()),
          out_(state.outputFormat.get()),
          entry_(job.currentFile) {}

    StreamCopyLoopEnd Run();

  private:
    void MapStreams();
    bool HandleJoinPacket(AVPacketPtr packet);
    bool HandleCutPacket(AVPacketPtr packet);
    bool HandleAnchorPacket(AVPacketPtr packet);
    void DropPendingBefore(double seconds);
    bool PendingReaches(double seconds) const;
    bool SetAnchor(int64_t ticks, AVRational timeBase);
    bool FlushPending();
    bool FlushPendingWithOwnAnchor();
    bool PlaceCutPacket(AVPacketPtr packet);
    bool AllEnded() const;
    bool FinishHeldTail(CopyOutputTrack& track, int outIndex);
    int KeepClipChapters();
    bool Write(CopyOutputTrack& track, int outIndex, AVPacket* packet);
    double CutLengthSec() const {
        return copy_.anchorKnown ? copy_.endSec - copy_.anchorSec
                                 : job_.clipLengthSec[static_cast<size_t>(entry_)];
    }

    ConversionJob& job_;
    WorkerState& state_;
    StreamCopyState& copy_;
    AVFormatContext* in_;
    AVFormatContext* out_;
    const int entry_;
    bool allEnded_ = false;
    // Cut: picks the key frame of the anchor stream the clip starts from.
    std::optional<KeyFrameAtOrBefore> keyFrame_;
};

void PacketLoop::MapStreams() {
    // The n-th copied stream of a kind goes to the n-th output stream of that kind, whatever the
    // order of the kinds in the file; a stream with no output of its own is not copied.
    const unsigned count = in_->nb_streams;
    int usedOfKind[AVMEDIA_TYPE_NB] = {};
    for (unsigned i = 0; i < count && i < state_.streamSlots.size(); ++i) {
        StreamSlot& slot = state_.streamSlots[i];
        slot.outIndex = kUnmapped;
        const AVStream* stream = in_->streams[i];
        if (!IsCopiedStream(stream, count)) {
            continue;
        }
        const CarriageDecision carriage = DecideCarriage(out_->oformat, stream->codecpar);
        if (carriage.carriage == Carriage::kLeaveOut || carriage.carriage == Carriage::kRefuse) {
            continue;
        }
        const int kind = stream->codecpar->codec_type;
        int seen = 0;
        for (size_t o = 0; o < copy_.tracks.size(); ++o) {
            if (copy_.tracks[o].kind == kind && seen++ == usedOfKind[kind]) {
                slot.outIndex = static_cast<int32_t>(o);
                break;
            }
        }
        ++usedOfKind[kind];
        // A later part of a join may carry its text in another format than the track's.
        const int trackCodec =
            slot.outIndex >= 0 ? out_->streams[slot.outIndex]->codecpar->codec_id : 0;
        if (kind == AVMEDIA_TYPE_SUBTITLE && slot.outIndex >= 0 && !slot.subtitleConverter &&
            trackCodec != stream->codecpar->codec_id) {
            auto converter = std::make_unique<TextSubtitleConverter>();
            AVCodecParametersPtr unused(avcodec_parameters_alloc());
            if (unused && converter->Open(stream->codecpar, trackCodec, unused.get()) >= 0) {
                slot.subtitleConverter = std::move(converter);
            } else {
                slot.outIndex = kUnmapped;
            }
        }
    }
    // The muxer may have chosen other time bases when it wrote the header.
    for (size_t o = 0; o < copy_.tracks.size(); ++o) {
        CopyOutputTrack& track = copy_.tracks[o];
        const AVRational timeBase = out_->streams[o]->time_base;
        track.timeBaseNum = timeBase.num;
        track.timeBaseDen = timeBase.den;
        if (track.clock == 0 && IsVideo(track.kind)) {
            job_.videoTimeBaseNum = timeBase.num;
            job_.videoTimeBaseDen = timeBase.den;
        } else if (track.clock == 0 && IsAudio(track.kind)) {
            job_.audioTimeBaseNum = timeBase.num;
            job_.audioTimeBaseDen = timeBase.den;
        }
    }
    // The cut's offset comes from the chosen video stream when it is copied (else the first
    // copied video stream, else the first copied stream).
    const int chosenVideo = ChooseStreams(in_).video;
    if (chosenVideo >= 0 && static_cast<size_t>(chosenVideo) < state_.streamSlots.size() &&
        state_.streamSlots[static_cast<size_t>(chosenVideo)].outIndex >= 0) {
        copy_.anchorInput = chosenVideo;
    }
    for (int pass = 0; pass < 2 && copy_.anchorInput < 0; ++pass) {
        for (unsigned i = 0; i < count && i < state_.streamSlots.size(); ++i) {
            if (state_.streamSlots[i].outIndex >= 0 &&
                (pass == 1 || IsVideo(in_->streams[i]->codecpar->codec_type))) {
                copy_.anchorInput = static_cast<int>(i);
                break;
            }
        }
    }
}

bool PacketLoop::Write(CopyOutputTrack& track, int outIndex, AVPacket* packet) {
    // A missing dts after the first packets (Matroska leaves it out where B-frames start) is
    // the next tick: the muxer's own guess would come from the entry before.
    if (packet->dts == AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE &&
        track.lastDts != kNoDtsWritten) {
        packet->dts = track.lastDts + 1;
    }
    // Each stream's dts keeps rising, as every muxer requires.
    if (packet->dts != AV_NOPTS_VALUE && track.lastDts != kNoDtsWritten &&
        packet->dts <= track.lastDts) {
        packet->dts = track.lastDts + 1;
        if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts) {
            packet->pts = packet->dts;
        }
    }
    if (packet->dts != AV_NOPTS_VALUE) {
        track.lastDts = packet->dts;
    }
    if (packet->pts != AV_NOPTS_VALUE) {
        track.endTicks =
            std::max(track.endTicks, packet->pts + std::max<int64_t>(packet->duration, 0));
    }
    SetClock(job_, track, packet->pts);
    packet->stream_index = outIndex;
    packet->pos = -1;
    const int result = av_interleaved_write_frame(out_, packet);
    if (result < 0) {
        RecordWorkerFailure(job_, WorkerFailure::kWrite, result);
        return false;
    }
    return true;
}

bool PacketLoop::HandleJoinPacket(AVPacketPtr packet) {
    const int i = packet->stream_index;
    const int o = state_.streamSlots[static_cast<size_t>(i)].outIndex;
    CopyOutputTrack& track = copy_.tracks[static_cast<size_t>(o)];
    const AVStream* in = in_->streams[i];
    const AVRational outTimeBase = TrackTimeBase(track);

    if (IsVideo(track.kind) && !copy_.firstVideoSeen) {
        copy_.firstVideoSeen = true;
        job_.fileVideoStartSec = TicksToSec(ShowTicks(packet.get()), in->time_base);
    } else if (IsAudio(track.kind) && !copy_.firstAudioSeen) {
        copy_.firstAudioSeen = true;
        job_.fileAudioStartSec = TicksToSec(ShowTicks(packet.get()), in->time_base);
    }
    job_.clipLengthSec[static_cast<size_t>(entry_)] = job_.joinTotalSec;
    UpdateProgress(job_, job_.joinTotalSec);

    packet->pts = av_rescale_q_rnd(packet->pts, in->time_base, outTimeBase, kRoundNear);
    packet->dts = av_rescale_q_rnd(packet->dts, in->time_base, outTimeBase, kRoundNear);
    packet->duration = packet->duration > 0
                           ? av_rescale_q(packet->duration, in->time_base, outTimeBase)
                           : GuessDuration(in, outTimeBase);
    const int64_t originOut =
        av_rescale_q_rnd(copy_.originUs, AV_TIME_BASE_Q, outTimeBase, kRoundNear);
    // A packet that ends before a later entry starts (an audio encoder's priming frame) would
    // overlap the entry before and push this entry's sound late.
    if (entry_ > 0 && packet->pts != AV_NOPTS_VALUE &&
        packet->pts + packet->duration <= originOut) {
        return true;
    }
    // One shift for every stream of the entry keeps its audio and video together.
    const int64_t shift = track.partBase - originOut;
    if (packet->pts != AV_NOPTS_VALUE) {
        packet->pts += shift;
    }
    if (packet->dts != AV_NOPTS_VALUE) {
        packet->dts += shift;
    }
    return Write(track, o, packet.get());
}

bool PacketLoop::AllEnded() const {
    bool any = false;
    for (const CopyOutputTrack& track : copy_.tracks) {
        if (IsVideo(track.kind) || IsAudio(track.kind)) {
            any = true;
            if (!track.ended) {
                return false;
            }
        }
    }
    return any;
}

bool PacketLoop::SetAnchor(int64_t ticks, AVRational timeBase) {
    copy_.anchorKnown = true;
    copy_.anchorTicks = ticks;
    copy_.anchorTimeBaseNum = timeBase.num;
    copy_.anchorTimeBaseDen = timeBase.den;
    copy_.anchorSec = TicksToSec(ticks, timeBase);
    return FlushPending();
}

bool PacketLoop::FlushPending() {
    while (!copy_.pending.empty()) {
        AVPacketPtr packet = std::move(copy_.pending.front());
        copy_.pending.pop_front();
        if (!PlaceCutPacket(std::move(packet))) {
            return false;
        }
    }
    return true;
}

bool PacketLoop::FlushPendingWithOwnAnchor() {
    // The earliest packet read sets the offset.
    int64_t bestTicks = 0;
    AVRational bestTimeBase{1, 1};
    double bestSec = INFINITY;
    for (const AVPacketPtr& packet : copy_.pending) {
        const int64_t ticks = ShowTicks(packet.get());
        const AVRational timeBase = in_->streams[packet->stream_index]->time_base;
        if (ticks != AV_NOPTS_VALUE && TicksToSec(ticks, timeBase) < bestSec) {
            bestSec = TicksToSec(ticks, timeBase);
            bestTicks = ticks;
            bestTimeBase = timeBase;
        }
    }
    return SetAnchor(bestTicks, bestTimeBase);
}

void PacketLoop::DropPendingBefore(double seconds) {
    std::deque<AVPacketPtr> kept;
    for (AVPacketPtr& packet : copy_.pending) {
        const AVStream* in = in_->streams[packet->stream_index];
        const int64_t show = ShowTicks(packet.get());
        const double endSec =
            show == AV_NOPTS_VALUE
                ? seconds
                : TicksToSec(show + std::max<int64_t>(packet->duration, 0), in->time_base);
        // Pictures of the anchor stream read before its key frame belong to earlier groups.
        if (packet->stream_index != copy_.anchorInput && endSec > seconds) {
            kept.push_back(std::move(packet));
        }
    }
    copy_.pending = std::move(kept);
}

// Whether a packet read before the offset was known is shown until after `seconds` (one without
// a time counts).
bool PacketLoop::PendingReaches(double seconds) const {
    for (const AVPacketPtr& packet : copy_.pending) {
        const int64_t show = ShowTicks(packet.get());
        if (show == AV_NOPTS_VALUE ||
            TicksToSec(show + std::max<int64_t>(packet->duration, 0),
                       in_->streams[packet->stream_index]->time_base) > seconds) {
            return true;
        }
    }
    return false;
}

// The anchor stream's packets before the offset is known. The clip starts at the last key frame
// shown at or before the start point, wherever the seek landed (the rule the still frame uses).
bool PacketLoop::HandleAnchorPacket(AVPacketPtr packet) {
    const AVStream* in = in_->streams[packet->stream_index];
    if (!IsVideo(in->codecpar->codec_type)) {
        // Sound (a file without video) starts with its first packet.
        const int64_t show = ShowTicks(packet.get());
        if (!SetAnchor(show == AV_NOPTS_VALUE ? 0 : show, in->time_base)) {
            return false;
        }
        return PlaceCutPacket(std::move(packet));
    }
    if (!keyFrame_) {
        keyFrame_.emplace(copy_.startSec, in->time_base);
    }
    switch (keyFrame_->Offer(packet.get())) {
        case KeyFrameAtOrBefore::Step::kSkip:
            return true;
        case KeyFrameAtOrBefore::Step::kCandidate:
            DropPendingBefore(TicksToSec(keyFrame_->ChosenPts(), in->time_base));
            copy_.pending.push_back(std::move(packet));
            return true;
        case KeyFrameAtOrBefore::Step::kKeep:
            copy_.pending.push_back(std::move(packet));
            return true;
        case KeyFrameAtOrBefore::Step::kChosen:
            break;
    }
    if (!SetAnchor(keyFrame_->ChosenPts(), in->time_base)) {
        return false;
    }
    return PlaceCutPacket(std::move(packet));
}

bool PacketLoop::HandleCutPacket(AVPacketPtr packet) {
    UpdateProgress(job_, CutLengthSec());
    if (copy_.anchorKnown) {
        return PlaceCutPacket(std::move(packet));
    }
    if (packet->stream_index == copy_.anchorInput) {
        return HandleAnchorPacket(std::move(packet));
    }
    copy_.pending.push_back(std::move(packet));
    if (copy_.pending.size() >= kMaxPendingPackets) {
        return FlushPendingWithOwnAnchor();
    }
    return true;
}

// The pictures held at the end of a cut: from a reference picture shown after the end point but
// decoded before it, on. Those up to the last one shown before the end point (B-frames of the
// group) cannot be decoded without the ones before them, so they are written with them, and no
// picture of the clip is ever left out; the ones after it are not needed. What is written is
// always a whole prefix in decoding order, so every picture of the clip decodes.
bool PacketLoop::FinishHeldTail(CopyOutputTrack& track, int outIndex) {
    if (track.heldTail.empty()) {
        return true;
    }
    const AVRational timeBase = TrackTimeBase(track);
    const double endSec = copy_.endSec - copy_.anchorSec;  // output time
    size_t needed = 0;                                     // held pictures up to the last before it
    for (size_t i = 0; i < track.heldTail.size(); ++i) {
        const int64_t show = ShowTicks(track.heldTail[i].get());
        if (show != AV_NOPTS_VALUE && TicksToSec(show, timeBase) < endSec) {
            needed = i + 1;
        }
    }
    std::vector<AVPacketPtr> held = std::move(track.heldTail);
    track.heldTail.clear();
    for (size_t i = 0; i < needed; ++i) {
        if (!Write(track, outIndex, held[i].get())) {
            return false;
        }
    }
    return true;
}

bool PacketLoop::PlaceCutPacket(AVPacketPtr packet) {
    const int i = packet->stream_index;
    const int o = state_.streamSlots[static_cast<size_t>(i)].outIndex;
    CopyOutputTrack& track = copy_.tracks[static_cast<size_t>(o)];
    if (track.ended) {
        return true;
    }
    const AVStream* in = in_->streams[i];
    const AVRational inTimeBase = in->time_base;
    const int64_t show = ShowTicks(packet.get());
    const bool timed = show != AV_NOPTS_VALUE;
    const double showSec = timed ? TicksToSec(show, inTimeBase) : copy_.anchorSec;
    // A packet is never decoded after it is shown (a demuxer's guessed decoding time can be).
    const double decodeSec =
        timed ? TicksToSec(std::min(DecodeTicks(packet.get()), show), inTimeBase) : showSec;
    const double durationSec = TicksToSec(std::max<int64_t>(packet->duration, 0), inTimeBase);
    bool holdBack = false;
    if (timed && decodeSec >= copy_.endSec + kMaxInterleaveSec) {
        // Far past the end point: a stream that has not ended by now has nothing left there.
        allEnded_ = true;
        return true;
    }

    if (IsVideo(track.kind)) {
        if (decodeSec >= copy_.endSec) {
            // Every picture shown before the end point is decoded before it.
            track.ended = true;
            allEnded_ = AllEnded();
            return FinishHeldTail(track, o);
        }
        if (showSec < copy_.anchorSec) {
            return true;
        }
        // From a picture shown after the end point on, the rest is held until the end is known.
        holdBack = showSec >= copy_.endSec || !track.heldTail.empty();
    } else if (IsAudio(track.kind)) {
        if (showSec >= copy_.endSec) {
            track.ended = true;
            allEnded_ = AllEnded();
            return true;
        }
        if (showSec < copy_.anchorSec) {
            return true;
        }
    } else {
        if (showSec >= copy_.endSec || showSec + durationSec <= copy_.anchorSec) {
            return true;
        }
        if (showSec < copy_.anchorSec && timed) {
            // A subtitle already on screen at the start keeps its remaining time.
            const int64_t anchorIn = av_rescale_q(std::llrint(copy_.anchorSec * AV_TIME_BASE),
                                                  AV_TIME_BASE_Q, inTimeBase);
            packet->duration -= anchorIn - show;
            packet->pts = anchorIn;
            packet->dts = anchorIn;
        }
    }

    const AVRational outTimeBase = TrackTimeBase(track);
    const int64_t anchorOut =
        av_rescale_q_rnd(copy_.anchorTicks, {copy_.anchorTimeBaseNum, copy_.anchorTimeBaseDen},
                         outTimeBase, kRoundNear);
    packet->pts = av_rescale_q_rnd(packet->pts, inTimeBase, outTimeBase, kRoundNear);
    packet->dts = av_rescale_q_rnd(packet->dts, inTimeBase, outTimeBase, kRoundNear);
    packet->duration = av_rescale_q(packet->duration, inTimeBase, outTimeBase);
    if (packet->pts != AV_NOPTS_VALUE) {
        packet->pts -= anchorOut;
    }
    if (packet->dts != AV_NOPTS_VALUE) {
        packet->dts -= anchorOut;
    }
    if (holdBack) {
        track.heldTail.push_back(std::move(packet));
        return true;
    }
    for (AVPacketPtr& held : track.heldTail) {
        if (!Write(track, o, held.get())) {
            return false;
        }
    }
    track.heldTail.clear();
    return Write(track, o, packet.get());
}

// The chapters of the clip: those of its stretch of the input, cut to it and moved with it.
int PacketLoop::KeepClipChapters() {
    const auto anchorUs = static_cast<int64_t>(std::llround(copy_.anchorSec * AV_TIME_BASE));
    int64_t writtenUs = 0;  // how far the output reaches
    for (const CopyOutputTrack& track : copy_.tracks) {
        if (IsVideo(track.kind) || IsAudio(track.kind)) {
            writtenUs = std::max(
                writtenUs, av_rescale_q(track.endTicks, TrackTimeBase(track), AV_TIME_BASE_Q));
        }
    }
    const int64_t endUs = std::min(static_cast<int64_t>(std::llround(copy_.endSec * AV_TIME_BASE)),
                                   anchorUs + writtenUs);
    return AppendClippedChapters(in_, anchorUs, endUs, -anchorUs, copy_.chapters);
}

StreamCopyLoopEnd PacketLoop::Run() {
    MapStreams();
    const bool isJoin = job_.isJoin != 0;
    if (isJoin) {
        copy_.originUs = in_->start_time != AV_NOPTS_VALUE ? in_->start_time : 0;
        // Every chapter of the part, moved to where the part starts (unless each part is one).
        if (job_.chapterPerPart == 0 &&
            AppendClippedChapters(in_, INT64_MIN, INT64_MAX, copy_.partStartUs - copy_.originUs,
                                  copy_.chapters) < 0) {
            RecordWorkerFailure(job_, WorkerFailure::kWrite, AVERROR(ENOMEM));
            return StreamCopyLoopEnd::kWriteFailed;
        }
    } else {
        // File times: the input's own start time is added to the clip's points.
        const auto index = static_cast<size_t>(entry_);
        copy_.startSec = job_.containerStartSec + std::max(job_.clipStartSec[index], 0.0);
        copy_.endSec = job_.clipEndSec[index] + job_.containerStartSec;
    }
    const unsigned slotCount = static_cast<unsigned>(state_.streamSlots.size());
    bool readFailed = false;
    // Copies one packet read; false when it could not be written.
    auto copyPacket = [&](AVPacketPtr packet) {
        const int i = packet->stream_index;
        job_.packetStream = i;
        if (i < 0 || static_cast<unsigned>(i) >= slotCount ||
            static_cast<unsigned>(i) >= in_->nb_streams ||
            state_.streamSlots[static_cast<size_t>(i)].outIndex < 0) {
            return true;
        }
        if (TextSubtitleConverter* converter =
                state_.streamSlots[static_cast<size_t>(i)].subtitleConverter.get()) {
            // A subtitle that cannot be read as text is left out; the rest of the file is not.
            if (converter->Convert(packet.get()) <= 0) {
                return true;
            }
        }
        return isJoin ? HandleJoinPacket(std::move(packet)) : HandleCutPacket(std::move(packet));
    };
    // A packet the demuxer could read only in part (a file cut off in its middle) is held: it is
    // copied when more follows, and left out when the input ends with it.
    AVPacketPtr cutShort;
    while (!job_.stopRequested && !allEnded_) {
        AVPacketPtr packet(av_packet_alloc());
        int error = AVERROR(ENOMEM);
        const ReadResult read =
            packet ? ReadInputPacket(in_, packet.get(), error) : ReadResult::kError;
        if (read == ReadResult::kEnd) {
            // A cut whose end point the input does not reach ends with what the input holds.
            job_.inputEndedEarly = isJoin || allEnded_ ? 0 : 1;
            break;
        }
        if (read == ReadResult::kError) {
            // The input cannot be read to the end point: what was read is finished as a file,
            // but the entry is not done.
            RecordWorkerFailure(job_, WorkerFailure::kRead, error);
            readFailed = true;
            break;
        }
        if (cutShort && !copyPacket(std::move(cutShort))) {
            return StreamCopyLoopEnd::kWriteFailed;
        }
        cutShort.reset();
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            cutShort = std::move(packet);
            continue;
        }
        if (!copyPacket(std::move(packet))) {
            return StreamCopyLoopEnd::kWriteFailed;
        }
    }
    // A stop that keeps the part converted so far finishes what was read as the input's end does:
    // packets held until the clip's first key frame was known are part of it.
    const bool finishRead = !job_.stopRequested || job_.keepStoppedOutput != 0;
    if (!isJoin && finishRead) {
        // The input ended (or the stop came) before the offset was known: it comes from what was
        // read, unless the input ended with all of that shown before the start point (the file
        // ends before the clip; a stop keeps it, as the copy begins at that key frame).
        if (!copy_.anchorKnown && !job_.stopRequested && !PendingReaches(copy_.startSec)) {
            copy_.pending.clear();
        }
        if (!copy_.anchorKnown && !copy_.pending.empty()) {
            const bool flushed =
                keyFrame_ && keyFrame_->Finish()
                    ? SetAnchor(keyFrame_->ChosenPts(), in_->streams[copy_.anchorInput]->time_base)
                    : FlushPendingWithOwnAnchor();
            if (!flushed) {
                return StreamCopyLoopEnd::kWriteFailed;
            }
        }
        for (size_t o = 0; o < copy_.tracks.size(); ++o) {
            if (!FinishHeldTail(copy_.tracks[o], static_cast<int>(o))) {
                return StreamCopyLoopEnd::kWriteFailed;
            }
        }
        UpdateProgress(job_, CutLengthSec());
        if (copy_.anchorKnown && KeepClipChapters() < 0) {
            RecordWorkerFailure(job_, WorkerFailure::kWrite, AVERROR(ENOMEM));
            return StreamCopyLoopEnd::kWriteFailed;
        }
    }
    return readFailed ? StreamCopyLoopEnd::kReadFailed : StreamCopyLoopEnd::kEntryEnded;
}

}  // namespace

// The input's tag where the output container knows it for the same codec, as a copy by the
// ffmpeg tool keeps it. H.264 with length-prefixed units (an "avcC" header, as MP4 and Matroska
// carry it) is tagged "avc1" where the container knows that tag: AVI's own "H264" promises start
// codes the packets do not have.
uint32_t OutputCodecTag(const AVOutputFormat& format, const AVCodecParameters& input) {
    if (format.codec_tag == nullptr) {
        return 0;
    }
    if (input.codec_tag != 0 &&
        av_codec_get_id(format.codec_tag, input.codec_tag) == input.codec_id) {
        return input.codec_tag;
    }
    constexpr uint32_t kAvc1Tag = MKTAG('a', 'v', 'c', '1');
    constexpr uint8_t kAvcConfigurationVersion = 1;
    const bool lengthPrefixedH264 = input.codec_id == AV_CODEC_ID_H264 &&
                                    input.extradata_size > 0 &&
                                    input.extradata[0] == kAvcConfigurationVersion;
    if (lengthPrefixedH264 && av_codec_get_id(format.codec_tag, kAvc1Tag) == AV_CODEC_ID_H264) {
        return kAvc1Tag;
    }
    // A container with no tag of its own for the codec keeps the input's (ProRes in AVI).
    unsigned int ownTag = 0;
    if (!av_codec_get_tag2(format.codec_tag, input.codec_id, &ownTag)) {
        return input.codec_tag;
    }
    return 0;
}

int StreamCopySetupOutputs(ConversionJob& job, WorkerState& state) {
    AVFormatContext* in = state.inputFormat.get();
    AVFormatContext* out = state.outputFormat.get();
    StreamCopyState& copy = state.copy;
    copy.tracks.clear();
    // Every stream is looked at before anything is made: a refusal names the first stream the
    // container cannot hold.
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* inStream = in->streams[i];
        if (IsCopiedStream(inStream, in->nb_streams) &&
            DecideCarriage(out->oformat, inStream->codecpar).carriage == Carriage::kRefuse) {
            job.failureDetail = DescribeRefusedStream(*inStream, out->oformat);
            return kErrorStreamNotCarried;
        }
    }
    const ChosenStreams chosen = ChooseStreams(in);
    int clocksOfKind[AVMEDIA_TYPE_NB] = {};
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* inStream = in->streams[i];
        if (!IsCopiedStream(inStream, in->nb_streams)) {
            continue;
        }
        const CarriageDecision carriage = DecideCarriage(out->oformat, inStream->codecpar);
        std::unique_ptr<TextSubtitleConverter> converter;
        AVCodecParametersPtr converted;
        if (carriage.carriage == Carriage::kConvertText) {
            converter = std::make_unique<TextSubtitleConverter>();
            converted.reset(avcodec_parameters_alloc());
            if (!converted ||
                converter->Open(inStream->codecpar, carriage.targetCodecId, converted.get()) < 0) {
                converter.reset();
            }
        }
        if (carriage.carriage == Carriage::kLeaveOut ||
            (carriage.carriage == Carriage::kConvertText && !converter)) {
            job.notes.push_back(DescribeLeftOutSubtitle(*inStream, out->oformat));
            continue;
        }
        if (converter) {
            job.notes.push_back(
                DescribeConvertedSubtitle(*inStream, out->oformat, carriage.targetCodecId));
        }
        AVStream* outStream = avformat_new_stream(out, nullptr);
        if (!outStream) {
            return AVERROR_UNKNOWN;
        }
        const int kind = inStream->codecpar->codec_type;
        if (kind == AVMEDIA_TYPE_VIDEO) {
            // Tags and side data carry the rotation of the picture.
            av_dict_copy(&outStream->metadata, inStream->metadata, 0);
            for (int s = 0; s < inStream->nb_side_data; ++s) {
                const AVPacketSideData& side = inStream->side_data[s];
                uint8_t* data = av_stream_new_side_data(outStream, side.type, side.size);
                if (!data) {
                    return AVERROR(ENOMEM);
                }
                std::copy_n(side.data, side.size, data);
            }
        }
        if (converter) {
            const int result = avcodec_parameters_copy(outStream->codecpar, converted.get());
            if (result < 0) {
                return result;
            }
            // Text tracks of MP4 and MOV are laid over the picture: they take its size.
            if (chosen.video != kNoStream) {
                outStream->codecpar->width = in->streams[chosen.video]->codecpar->width;
                outStream->codecpar->height = in->streams[chosen.video]->codecpar->height;
            }
            av_dict_copy(&outStream->metadata, inStream->metadata, 0);
        } else {
            const int result = avcodec_parameters_copy(outStream->codecpar, inStream->codecpar);
            if (result < 0) {
                return result;
            }
            outStream->codecpar->codec_tag = OutputCodecTag(*out->oformat, *inStream->codecpar);
        }
        outStream->time_base = inStream->time_base;
        outStream->avg_frame_rate = inStream->avg_frame_rate;
        outStream->r_frame_rate = inStream->r_frame_rate;
        outStream->disposition = inStream->disposition;

        CopyOutputTrack& track = copy.tracks.emplace_back();
        track.kind = kind;
        track.timeBaseNum = outStream->time_base.num;
        track.timeBaseDen = outStream->time_base.den;
        if (kind < AVMEDIA_TYPE_NB && clocksOfKind[kind] < kCopyClocksPerKind &&
            (kind == AVMEDIA_TYPE_VIDEO || kind == AVMEDIA_TYPE_AUDIO)) {
            track.clock = clocksOfKind[kind]++;
        }
        const int outIndex = outStream->index;
        if (i < static_cast<unsigned>(kStreamMapSize)) {
            if (kind == AVMEDIA_TYPE_VIDEO) {
                state.videoStreamMap[i] = outIndex;
            } else if (kind == AVMEDIA_TYPE_AUDIO) {
                state.audioStreamMap[i] = outIndex;
            }
        }
        if (i < state.streamSlots.size()) {
            state.streamSlots[i].outIndex = outIndex;
            state.streamSlots[i].subtitleConverter = std::move(converter);
        }
    }
    for (const CopyOutputTrack& track : copy.tracks) {
        if (track.clock == 0 && IsVideo(track.kind)) {
            job.videoTimeBaseNum = track.timeBaseNum;
            job.videoTimeBaseDen = track.timeBaseDen;
        } else if (track.clock == 0 && IsAudio(track.kind)) {
            job.audioTimeBaseNum = track.timeBaseNum;
            job.audioTimeBaseDen = track.timeBaseDen;
        }
    }
    return 0;
}

int64_t JoinNextPartStartUs(const std::vector<CopyOutputTrack>& tracks) {
    int64_t startUs = 0;
    for (const CopyOutputTrack& track : tracks) {
        // A subtitle shown past the end of the picture does not move the next part.
        if (!IsVideo(track.kind) && !IsAudio(track.kind)) {
            continue;
        }
        startUs = std::max(startUs, av_rescale_q_rnd(track.endTicks, TrackTimeBase(track),
                                                     AV_TIME_BASE_Q, kRoundUp));
    }
    return startUs;
}

void SetJoinPartBases(std::vector<CopyOutputTrack>& tracks, int64_t partStartUs) {
    for (CopyOutputTrack& track : tracks) {
        track.partBase =
            av_rescale_q_rnd(partStartUs, AV_TIME_BASE_Q, TrackTimeBase(track), kRoundUp);
    }
}

void StreamCopyAdvanceTimeline(ConversionJob& job, WorkerState& state) {
    if (!job.isJoin) {
        return;
    }
    job.audioClockSec = std::max({job.audioClockSec, job.audioClock2Sec, job.audioClock3Sec});
    state.copy.partStartUs = JoinNextPartStartUs(state.copy.tracks);
    SetJoinPartBases(state.copy.tracks, state.copy.partStartUs);
}

StreamCopyLoopEnd StreamCopyPacketLoop(ConversionJob& job, WorkerState& state) {
    return PacketLoop(job, state).Run();
}
