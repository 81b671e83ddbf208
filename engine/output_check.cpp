// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/cut_seek.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/input_reading.h"
#include "engine/media_input.h"
#include "engine/nal_units.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

namespace {

// A sound frame's length when the stream does not state one.
constexpr double kDefaultSoundFrameSec = 0.05;
// Timestamps in whole milliseconds (Matroska) are off by up to this much.
constexpr double kTimestampSlackSec = 0.0015;
// FFmpeg's name of the MPEG program stream demuxer.
constexpr char kProgramStreamFormat[] = "mpeg";
// A stream copy ends with the last picture shown before the end point, within a frame and a half
// of it (and the pictures it is decoded from, shown after it: the promise's excess).
constexpr double kCopyEndFrames = 1.5;
// The reordering depth assumed where the source does not state it (x265's pyramid of B-frames
// reorders up to this many).
constexpr int kUnstatedReorderFrames = 4;
// Decoding a stream that starts at a recovery point, FFmpeg's H.264 decoder reports the marking
// of references from before it, which it never had: the pictures are whole all the same.
constexpr const char* kBenignH264Message = "mmco: unref short failure";

// One stream's span of showing times. It starts empty, with the first time at +infinity and the
// end at -infinity, so seen() is false until a timed packet widens it.
struct StreamSpan {
    int index = -1;
    double firstSec = std::numeric_limits<double>::infinity();
    double endSec = -std::numeric_limits<double>::infinity();
    // The length given to packets that state none, from the frame rate for video or the frame size
    // for audio.
    double frameSec = 0;
    // Requires the end strictly after the first time, so a span widened only by packets of zero
    // length is not seen.
    bool seen() const { return endSec > firstSec; }
};

// For example, 90000 ticks at 1/90000 give 1.0 second.
double Seconds(int64_t ticks, AVRational timeBase) {
    return static_cast<double>(ticks) * av_q2d(timeBase);
}

// Whether the key frame at which a decoder starts needs nothing from before it: an IDR picture,
// or any key frame of a codec without open groups the decoder would stumble over.
bool StartsClosed(const AVPacket* packet, const AVCodecParameters* par) {
    if (par->codec_id != AV_CODEC_ID_H264 && par->codec_id != AV_CODEC_ID_HEVC) {
        return true;
    }
    const NalCodec codec = par->codec_id == AV_CODEC_ID_H264 ? NalCodec::kH264 : NalCodec::kHevc;
    NalLengthSize form = kStartCodes;
    NalCodecConfig config;
    // When the extradata is missing or does not parse, the packets are read as start codes.
    if (ParseNalCodecConfig(codec, par->extradata, static_cast<size_t>(par->extradata_size),
                            config)) {
        form = config.lengthSize;
    }
    std::vector<NalUnitView> units;
    // A packet that does not split is treated as closed, so the caller seeks to this key frame
    // itself.
    if (!SplitNalUnits(packet->data, static_cast<size_t>(packet->size), form, units)) {
        return true;
    }
    for (const NalUnitView& unit : units) {
        const int type = NalUnitType(codec, unit);
        if (codec == NalCodec::kH264 && type == kH264NalIdr) {
            return true;
        }
        // CRA and BLA pictures are not counted as closed, so the caller seeks to an earlier key
        // frame for them.
        if (codec == NalCodec::kHevc && (type == kHevcNalIdrWRadl || type == kHevcNalIdrNLp)) {
            return true;
        }
    }
    return false;
}

// Run calls Open, then Measure, then DecodeWindows. Measure fills the stream indexes and spans
// that DecodeWindows relies on, and every step records its fault in check_. The path and promise
// are held by reference, so they must outlive the checker.
class Checker {
  public:
    Checker(const std::string& path, const OutputPromise& promise, std::stop_token stop)
        : path_(path), promise_(promise), stop_(std::move(stop)) {}

    OutputCheck Run();

  private:
    bool Open();
    bool Measure();
    bool OpenDecoder(int index, AVCodecContextPtr& decoder);
    bool DecodeWindows();
    // Decodes from where the input stands up to `untilSec`; errors count from `countFromSec`.
    bool DecodeWindow(double countFromSec, double untilSec);
    void Decode(AVCodecContext* decoder, const AVPacket* packet, bool counted);
    bool Stopped() const { return stop_.stop_requested(); }

    const std::string& path_;
    const OutputPromise& promise_;
    std::stop_token stop_;
    OutputCheck check_;
    AVInputFormatContextPtr input_;
    StreamSpan video_;
    StreamSpan audio_;
    // Attached to both decoders in OpenDecoder. DecodeWindow takes the difference of its count
    // over each window.
    DecoderErrorCounter errors_;
    AVCodecContextPtr videoDecoder_;
    AVCodecContextPtr audioDecoder_;
    int countedErrors_ = 0;  // returned by the decoders while counting
};

bool Checker::Open() {
    // Drops any input from before, then opens the file anew.
    input_.reset();
    if (OpenMediaInput(path_, input_) < 0 || FindMediaStreamInfo(input_.get()) < 0) {
        check_.fault = OutputFault::kUnreadable;
        return false;
    }
    return true;
}

bool Checker::Measure() {
    AVFormatContext* input = input_.get();
    int videos = 0;
    int audios = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const int kind = stream->codecpar->codec_type;
        // Cover pictures do not count as video streams.
        if (kind == AVMEDIA_TYPE_VIDEO && !IsCoverPictureStream(stream, input->nb_streams)) {
            // Every stream is counted against the promise, but only the first of each kind is
            // measured.
            if (videos++ == 0) {
                video_.index = static_cast<int>(i);
                const AVRational rate = av_guess_frame_rate(input, input->streams[i], nullptr);
                // For example, 25/1 gives 0.04 seconds per frame. An unknown rate gives 0.
                video_.frameSec = rate.num > 0 ? av_q2d(av_inv_q(rate)) : 0;
            }
        } else if (kind == AVMEDIA_TYPE_AUDIO) {
            if (audios++ == 0) {
                audio_.index = static_cast<int>(i);
                const AVCodecParameters* par = stream->codecpar;
                // For example, 1024 samples at 48000 Hz give about 0.0213 seconds.
                audio_.frameSec = par->frame_size > 0 && par->sample_rate > 0
                                      ? static_cast<double>(par->frame_size) / par->sample_rate
                                      : 0;
            }
        }
    }
    // Fewer streams than promised refuses; more streams are accepted.
    if (videos < promise_.videoStreams || audios < promise_.audioStreams) {
        check_.fault = OutputFault::kStreamMissing;
        check_.detail = videos < promise_.videoStreams ? "video" : "audio";
        return false;
    }
    AVPacketPtr packet(av_packet_alloc());
    int error = 0;
    ReadResult read = ReadResult::kPacket;
    while ((read = ReadInputPacket(input, packet.get(), error)) == ReadResult::kPacket) {
        if (Stopped()) {
            check_.fault = OutputFault::kStopped;
            return false;
        }
        const int index = packet->stream_index;
        StreamSpan* span = index == video_.index   ? &video_
                           : index == audio_.index ? &audio_
                                                   : nullptr;
        // The showing time is preferred, with the decoding time as a fallback.
        const int64_t show = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (span && show != AV_NOPTS_VALUE) {
            const AVStream* stream = input->streams[index];
            double start = Seconds(show, stream->time_base);
            double duration = Seconds(packet->duration, stream->time_base);
            if (duration <= 0) {
                duration = span->frameSec;
            }
            // A stream that states no frame size takes its frame length from the first timed
            // packet.
            if (span == &audio_ && span->frameSec <= 0) {
                span->frameSec = duration;
            }
            if (span == &audio_) {
                // What the container tells the player to leave out is not heard.
                if (packet->flags & AV_PKT_FLAG_DISCARD) {
                    av_packet_unref(packet.get());
                    continue;
                }
                size_t size = 0;
                const uint8_t* skip =
                    av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
                const int rate = stream->codecpar->sample_rate;
                // The first little-endian 32-bit value of the skip side data is the number of
                // samples left out at the start, which moves the heard start later. For example,
                // 1024 samples at 48000 Hz give about 0.0213 seconds.
                if (skip && size >= 4 && rate > 0) {
                    start += static_cast<double>(AV_RL32(skip)) / rate;
                }
            }
            span->firstSec = std::min(span->firstSec, start);
            // The end uses the unshifted showing time, so skipped samples move only the first
            // time.
            span->endSec = std::max(span->endSec, Seconds(show, stream->time_base) + duration);
        }
        av_packet_unref(packet.get());
    }
    // The end of the file ends the loop without fault; only a read error refuses.
    if (read == ReadResult::kError) {
        check_.fault = OutputFault::kUnreadable;
        return false;
    }
    // The video span is measured when there is video, else the audio span.
    const StreamSpan& measured = video_.index >= 0 ? video_ : audio_;
    if (!measured.seen()) {
        check_.fault = OutputFault::kStreamMissing;
        check_.detail = video_.index >= 0 ? "video" : "audio";
        return false;
    }
    // For example, a first time of 0.0 and an end of 10.04 give 10.04 seconds.
    check_.lengthSec = measured.endSec - measured.firstSec;
    // Joins measure from the earliest start of either stream to the latest end of either.
    if (promise_.lengthOfAllStreams && video_.seen() && audio_.seen()) {
        check_.lengthSec =
            std::max(video_.endSec, audio_.endSec) - std::min(video_.firstSec, audio_.firstSec);
    }
    check_.promisedSec = promise_.durationSec;
    // Without a promise, length and offset are not judged. Run still decodes the edges.
    if (!promise_.known) {
        return true;
    }
    // An MPEG program stream times only some of its packets, so neither its source's length nor
    // its own is measured from them: its streams, sound offset and decoding are still checked.
    const bool timedByPackets =
        promise_.lengthKnown && std::strcmp(input_->iformat->name, kProgramStreamFormat) != 0;
    // For example, a tolerance of 0.04 becomes 0.0415.
    const double tolerance = promise_.toleranceSec + kTimestampSlackSec;
    // For example, with 10 seconds promised and a tolerance of 0.0415, 9.95 seconds is below
    // 9.9585 and is too short, unless the input ended early.
    if (timedByPackets && check_.lengthSec < promise_.durationSec - tolerance &&
        !promise_.inputEndedEarly) {
        check_.fault = OutputFault::kTooShort;
        return false;
    }
    // The excess leaves room for the pictures a stream copy decodes after the end point.
    if (timedByPackets &&
        check_.lengthSec > promise_.durationSec + promise_.excessSec + tolerance) {
        check_.fault = OutputFault::kTooLong;
        return false;
    }
    if (video_.seen() && audio_.seen()) {
        check_.offsetSec = audio_.firstSec - video_.firstSec;
        const double soundFrame = audio_.frameSec > 0 ? audio_.frameSec : kDefaultSoundFrameSec;
        // For example, with an offset of 0 promised, sound at 0.03 seconds and a sound frame of
        // 0.0213 seconds: 0.03 exceeds 0.0228, so the output is out of sync.
        if (std::abs(check_.offsetSec - promise_.audioOffsetSec) >
            soundFrame + kTimestampSlackSec) {
            check_.fault = OutputFault::kOutOfSync;
            return false;
        }
    }
    return true;
}

bool Checker::OpenDecoder(int index, AVCodecContextPtr& decoder) {
    // A stream the output does not have needs no decoder and is not a failure.
    if (index < 0) {
        return true;
    }
    const AVStream* stream = input_->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    // Without a decoder for the codec, the context is null and the open fails.
    decoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        return false;
    }
    // Tells the decoder the time base of the packets' timestamps.
    decoder->pkt_timebase = stream->time_base;
    // Zero lets FFmpeg choose the number of decoding threads.
    decoder->thread_count = 0;
    // The loop filter cannot fail: leaving it out only makes the check quicker.
    decoder->skip_loop_filter = AVDISCARD_ALL;
    // Attached and limited before avcodec_open2, while the context can still be configured.
    errors_.Attach(decoder.get());
    LimitDecoderPictures(decoder.get());
    return avcodec_open2(decoder.get(), codec, nullptr) >= 0;
}

void Checker::Decode(AVCodecContext* decoder, const AVPacket* packet, bool counted) {
    int result = avcodec_send_packet(decoder, packet);
    // EAGAIN and EOF are not errors. Other failures count only while counting.
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF && counted) {
        ++countedErrors_;
    }
    AVFramePtr frame(av_frame_alloc());
    // Drains every frame the decoder has ready after each packet, or after the flush packet.
    while (frame && (result = avcodec_receive_frame(decoder, frame.get())) >= 0) {
        // A frame carrying decode error flags or marked corrupt counts as one error.
        if (counted && (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))) {
            ++countedErrors_;
        }
        av_frame_unref(frame.get());
    }
    // The loop normally ends with EAGAIN, or with EOF after a flush; any other result counts.
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF && counted) {
        ++countedErrors_;
    }
}

bool Checker::DecodeWindow(double countFromSec, double untilSec) {
    AVFormatContext* input = input_.get();
    AVPacketPtr packet(av_packet_alloc());
    int error = 0;
    // Stays -1 until the first counted packet, so errors from decoding the lead-in before the
    // window are left out.
    int errorsBefore = -1;  // the counter when counting began
    while (ReadInputPacket(input, packet.get(), error) == ReadResult::kPacket) {
        if (Stopped()) {
            check_.fault = OutputFault::kStopped;
            return false;
        }
        const int index = packet->stream_index;
        const AVStream* stream = input->streams[index];
        const int64_t show = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const int64_t decode = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        const double showSec = show != AV_NOPTS_VALUE ? Seconds(show, stream->time_base) : 0;
        const double decodeSec = decode != AV_NOPTS_VALUE ? Seconds(decode, stream->time_base) : 0;
        if (index == video_.index && videoDecoder_) {
            // Video stops on decoding time, so packets decoded before the end are still fed even
            // when they are shown after it. The packet that crosses the end is dropped.
            if (decodeSec > untilSec) {
                av_packet_unref(packet.get());
                break;
            }
            // Counting follows the showing time; earlier pictures are decoded only as references.
            const bool counted = showSec >= countFromSec;
            if (counted && errorsBefore < 0) {
                errorsBefore = errors_.errors();
            }
            // Pictures no other refers to are not needed before the window.
            videoDecoder_->skip_frame = counted ? AVDISCARD_DEFAULT : AVDISCARD_NONREF;
            Decode(videoDecoder_.get(), packet.get(), counted);
        } else if (index == audio_.index && !videoDecoder_ && showSec > untilSec) {
            av_packet_unref(packet.get());
            break;
        } else if (index == audio_.index && audioDecoder_ && showSec >= countFromSec &&
                   showSec <= untilSec) {
            if (errorsBefore < 0) {
                errorsBefore = errors_.errors();
            }
            Decode(audioDecoder_.get(), packet.get(), true);
        }
        av_packet_unref(packet.get());
    }
    // A null packet drains each decoder, and the flush readies it for the seek before the next
    // window. The drained frames count only if counting began.
    for (AVCodecContext* decoder : {videoDecoder_.get(), audioDecoder_.get()}) {
        if (decoder) {
            Decode(decoder, nullptr, errorsBefore >= 0);
            avcodec_flush_buffers(decoder);
        }
    }
    // For example, a count of 2 when counting began and 5 at the end adds 3.
    if (errorsBefore >= 0) {
        check_.decodeErrors += errors_.errors() - errorsBefore;
    }
    return true;
}

bool Checker::DecodeWindows() {
    // Set before the decoders are opened and attached to the counter.
    errors_.SetQuiet(true);
    errors_.IgnoreMessage(kBenignH264Message);
    // Back to the start: the measuring pass has read to the end.
    {
        const StreamSpan& first = video_.index >= 0 ? video_ : audio_;
        const double origin = input_->start_time != AV_NOPTS_VALUE
                                  ? static_cast<double>(input_->start_time) / AV_TIME_BASE
                                  : 0;
        // Seeks to the earlier of the first measured time and the container's start.
        SeekToKeyFrameAtOrBefore(input_.get(), video_.index, std::min(first.firstSec, origin), 0);
    }
    if (!OpenDecoder(video_.index, videoDecoder_) || !OpenDecoder(audio_.index, audioDecoder_)) {
        check_.fault = OutputFault::kDecodeErrors;
        check_.detail = "a decoder cannot be opened";
        return false;
    }
    const StreamSpan& main = video_.index >= 0 ? video_ : audio_;
    // For example, were kCheckedEdgeSec 5, an output from 0 to 100 seconds gives a first window
    // ending at 5 and a last window starting at 95.
    const double firstEnd = main.firstSec + kCheckedEdgeSec;
    // The max keeps the last window from starting before the first one ends.
    const double lastStart = std::max(main.endSec - kCheckedEdgeSec, firstEnd);
    // A short output is decoded whole at once.
    const bool oneWindow = main.endSec <= firstEnd + kCheckedEdgeSec;
    constexpr double kEverything = std::numeric_limits<double>::infinity();
    // The first window counts from the very start and ends at firstEnd, or decodes everything when
    // there is one window.
    if (!DecodeWindow(-kEverything, oneWindow ? kEverything : firstEnd)) {
        return false;
    }
    if (!oneWindow) {
        // From the key frame before the last seconds; from the one before that where that key
        // frame is in an open group, whose first pictures refer to the group before.
        AVFormatContext* input = input_.get();
        const int anchor = video_.index >= 0 ? video_.index : audio_.index;
        // After this seek, the first video key packet read shows whether decoding can start there.
        SeekToKeyFrameAtOrBefore(input, video_.index, lastStart, 0);
        if (video_.index >= 0) {
            AVPacketPtr packet(av_packet_alloc());
            int error = 0;
            while (ReadInputPacket(input, packet.get(), error) == ReadResult::kPacket) {
                if (packet->stream_index == anchor && (packet->flags & AV_PKT_FLAG_KEY)) {
                    const AVStream* stream = input->streams[anchor];
                    const double keySec = Seconds(packet->pts, stream->time_base);
                    const bool closed = StartsClosed(packet.get(), stream->codecpar);
                    SeekToKeyFrameAtOrBefore(input, video_.index,
                                             closed ? keySec : keySec - kStartToleranceSec * 4, 0);
                    break;
                }
                av_packet_unref(packet.get());
            }
        }
        if (!DecodeWindow(lastStart, kEverything)) {
            return false;
        }
    }
    // Errors from sending and receiving are added to those the counter saw.
    check_.decodeErrors += countedErrors_;
    if (check_.decodeErrors > 0) {
        check_.fault = OutputFault::kDecodeErrors;
        // The detail is the first error message the counter kept.
        check_.detail = errors_.firstError();
        return false;
    }
    return true;
}

OutputCheck Checker::Run() {
    // Decoding runs only when opening and measuring succeeded. check_ is returned either way, with
    // the fault set by the step that stopped.
    if (Open() && Measure()) {
        DecodeWindows();
    }
    return check_;
}

}  // namespace

// ---------------------------------------------------------------- promises

namespace {

// What a method's promise needs to know of an input (file times).
struct InputFacts {
    // Stays false when the file or its stream information cannot be read, which makes the promise
    // unknown.
    bool read = false;
    int videoStreams = 0;
    int audioStreams = 0;
    double lengthSec = 0;  // the container's
    double videoStartSec = 0;
    double videoEndSec = 0;
    double audioStartSec = 0;
    bool hasAudio = false;
    double frameSec = 0;
    int reorderFrames = 0;    // pictures decoded ahead of the one shown
    bool lengthTimed = true;  // false: the container's length is an estimate
    double keyFrameSec = 0;   // the key frame a direct cut from the asked start begins with
};

InputFacts ReadInputFacts(const std::string& path, double copyStartSec) {
    InputFacts facts;
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || FindMediaStreamInfo(input.get()) < 0) {
        return facts;
    }
    AVFormatContext* in = input.get();
    // Stream times are taken relative to the container's start.
    const double origin =
        in->start_time != AV_NOPTS_VALUE ? static_cast<double>(in->start_time) / AV_TIME_BASE : 0;
    facts.lengthTimed = std::strcmp(in->iformat->name, kProgramStreamFormat) != 0;
    facts.lengthSec = in->duration > 0 ? static_cast<double>(in->duration) / AV_TIME_BASE : 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* stream = in->streams[i];
        // Only the streams a copy keeps are counted.
        if (!IsCopiedStream(stream, in->nb_streams)) {
            continue;
        }
        facts.videoStreams += stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : 0;
        facts.audioStreams += stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
    }
    const ChosenStreams chosen = ChooseStreams(in);
    // The video's end defaults to the container's length.
    facts.videoEndSec = facts.lengthSec;
    if (chosen.video >= 0) {
        AVStream* stream = in->streams[chosen.video];
        if (stream->start_time != AV_NOPTS_VALUE) {
            // For example, a stream start of 1.5 seconds with an origin of 1.4 gives 0.1.
            facts.videoStartSec = Seconds(stream->start_time, stream->time_base) - origin;
            if (stream->duration > 0) {
                // The end is clamped to the container's length.
                facts.videoEndSec =
                    std::min(facts.lengthSec,
                             facts.videoStartSec + Seconds(stream->duration, stream->time_base));
            }
        }
        const AVRational rate = av_guess_frame_rate(in, stream, nullptr);
        facts.frameSec = rate.num > 0 ? av_q2d(av_inv_q(rate)) : 0;
        // Matroska states no decoding times, and FFmpeg may leave the depth unknown there.
        facts.reorderFrames = stream->codecpar->video_delay > 0 ? stream->codecpar->video_delay
                                                                : kUnstatedReorderFrames;
    }
    if (chosen.audio >= 0) {
        const AVStream* stream = in->streams[chosen.audio];
        facts.hasAudio = true;
        facts.audioStartSec = stream->start_time != AV_NOPTS_VALUE
                                  ? Seconds(stream->start_time, stream->time_base) - origin
                                  : 0;
    }
    // Stays at the asked start when there is no video, the start is 0, or no key frame is chosen.
    facts.keyFrameSec = copyStartSec;
    if (copyStartSec > 0 && chosen.video >= 0) {
        // The same choice the stream copy makes.
        AVStream* stream = in->streams[chosen.video];
        // Formats with discontinuous timestamps are sought kCopySeekLeadSec earlier.
        const bool interleavedAhead = (in->iformat->flags & AVFMT_TS_DISCONT) != 0;
        SeekToKeyFrameAtOrBefore(in, chosen.video, copyStartSec + origin,
                                 interleavedAhead ? kCopySeekLeadSec : 0);
        KeyFrameAtOrBefore choice(copyStartSec + origin, stream->time_base);
        AVPacketPtr packet(av_packet_alloc());
        int error = 0;
        bool known = false;
        // Offers video packets until one is chosen or the input ends. Finish then decides from
        // what was offered.
        while (!known && ReadInputPacket(in, packet.get(), error) == ReadResult::kPacket) {
            if (packet->stream_index == chosen.video &&
                choice.Offer(packet.get()) == KeyFrameAtOrBefore::Step::kChosen) {
                known = true;
            }
            av_packet_unref(packet.get());
        }
        if (known || choice.Finish()) {
            facts.keyFrameSec = Seconds(choice.ChosenPts(), stream->time_base) - origin;
        }
    }
    facts.read = true;
    return facts;
}

}  // namespace

OutputPromise PromiseForCut(const std::string& input, double startSec, double endSec, Method method,
                            double outputFrameRate) {
    OutputPromise promise;
    const bool copy = method == Method::kStreamCopy;
    // Only a stream copy needs the key frame it will start from.
    const InputFacts facts = ReadInputFacts(input, copy ? startSec : 0);
    if (!facts.read) {
        promise.known = false;
        return promise;
    }
    if (method == Method::kReencode) {
        // A re-encode writes at most one video stream and one audio stream.
        promise.videoStreams = facts.videoStreams > 0 ? 1 : 0;
        promise.audioStreams = facts.hasAudio ? 1 : 0;
    } else {
        promise.videoStreams = facts.videoStreams;
        promise.audioStreams = facts.audioStreams;
    }
    // A copy starts at its key frame; other methods start at the later of the asked start and the
    // video's start. For example, an asked start of 10 with a key frame at 8 gives 8.
    const double from = copy ? facts.keyFrameSec : std::max(startSec, facts.videoStartSec);
    const double to = std::min(endSec, facts.videoEndSec);
    // For example, from 8 to 20 gives 12 seconds. A reversed range gives 0.
    promise.durationSec = std::max(0.0, to - from);
    promise.lengthKnown = facts.lengthTimed;
    // The longer of the source and output frame lengths. For example, a 25 fps source with 30 fps
    // output gives 0.04.
    promise.toleranceSec = std::max(facts.frameSec, outputFrameRate > 0 ? 1 / outputFrameRate : 0);
    if (copy) {
        // The last picture before the end point may be a B-frame of a pyramid whose run of
        // B-frames is one longer than the depth, decoded from the picture that follows the run.
        promise.excessSec = (facts.reorderFrames + 2) * promise.toleranceSec;
        // For example, a depth of 4 with a tolerance of 0.04 gives an excess of 0.24 seconds, and
        // the tolerance becomes 0.06.
        promise.toleranceSec *= kCopyEndFrames;
    }
    if (facts.hasAudio) {
        // Both starts are clamped to `from`. For example, sound at 0.1 with video at 0 gives 0.1
        // from 0, but 0 from 8.
        promise.audioOffsetSec =
            std::max(facts.audioStartSec, from) - std::max(facts.videoStartSec, from);
    }
    return promise;
}

OutputPromise PromiseForJoin(const std::vector<std::string>& inputs, Method method,
                             double outputFrameRate) {
    OutputPromise promise;
    promise.lengthOfAllStreams = true;
    double frameSec = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const InputFacts facts = ReadInputFacts(inputs[i], 0);
        if (!facts.read) {
            promise.known = false;
            return promise;
        }
        // Stream counts and the sound offset come from the first input only.
        if (i == 0) {
            const bool reencode = method == Method::kReencode;
            promise.videoStreams = reencode ? std::min(facts.videoStreams, 1) : facts.videoStreams;
            promise.audioStreams = reencode ? (facts.hasAudio ? 1 : 0) : facts.audioStreams;
            promise.audioOffsetSec = facts.hasAudio ? facts.audioStartSec - facts.videoStartSec : 0;
        }
        // The promised length is the sum of the container lengths.
        promise.durationSec += facts.lengthSec;
        promise.lengthKnown = promise.lengthKnown && facts.lengthTimed;
        frameSec = std::max(frameSec, facts.frameSec);
    }
    const double outputFrameSec = outputFrameRate > 0 ? 1 / outputFrameRate : 0;
    // For example, three inputs with 0.04-second frames give a tolerance of 0.12 seconds.
    promise.toleranceSec = std::max(frameSec, outputFrameSec) *
                           static_cast<double>(std::max<size_t>(inputs.size(), 1));
    return promise;
}

OutputCheck CheckOutput(const std::string& path, const OutputPromise& promise,
                        std::stop_token stop) {
    // The temporary checker lives until Run returns, so the references it holds stay valid.
    return Checker(path, promise, std::move(stop)).Run();
}

const char* OutputFaultName(OutputFault fault) {
    switch (fault) {
        case OutputFault::kNone:
            return "none";
        case OutputFault::kUnreadable:
            return "unreadable";
        case OutputFault::kStreamMissing:
            return "stream-missing";
        case OutputFault::kTooShort:
            return "too-short";
        case OutputFault::kTooLong:
            return "too-long";
        case OutputFault::kOutOfSync:
            return "out-of-sync";
        case OutputFault::kDecodeErrors:
            return "decode-errors";
        case OutputFault::kStopped:
            return "stopped";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::string DescribeOutputCheck(const OutputCheck& check) {
    // snprintf cuts any longer text to fit the 512 bytes.
    char text[512];
    switch (check.fault) {
        case OutputFault::kNone:
            return "done, checked";
        case OutputFault::kUnreadable:
            return "the output cannot be read back";
        case OutputFault::kStreamMissing:
            // The detail is "video" or "audio", as Measure sets it.
            return "the output has no " + check.detail + " stream";
        case OutputFault::kTooShort:
        case OutputFault::kTooLong:
            std::snprintf(text, sizeof text, "the output is %.3f s long, %.3f s promised",
                          check.lengthSec, check.promisedSec);
            return text;
        case OutputFault::kOutOfSync:
            std::snprintf(text, sizeof text, "the output's sound starts %.3f s from its pictures",
                          check.offsetSec);
            return text;
        case OutputFault::kDecodeErrors:
            // The counter's first message, when there is one, follows a colon.
            std::snprintf(text, sizeof text,
                          "the output's first or last %.0f seconds do not decode cleanly (%d "
                          "errors%s%s)",
                          kCheckedEdgeSec, check.decodeErrors, check.detail.empty() ? "" : ": ",
                          check.detail.c_str());
            return text;
        case OutputFault::kStopped:
            return "the check was stopped";
    }
    return "";
}
