// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/exact_cut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/container_carriage.h"
#include "engine/conversion_worker.h"
#include "engine/cut_seek.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/h264_slices.h"
#include "engine/input_reading.h"
#include "engine/media_input.h"
#include "engine/nal_units.h"
#include "engine/reencode_rules.h"
#include "engine/stream_copy.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Encoders are looked up by name in OpenEncoder. The head and tail are encoded with the source's
// own codec, so the encoded and the copied pictures share one output stream. A missing encoder is
// a refusal, not a failure.
constexpr const char* kH264Encoder = "libx264";
constexpr const char* kHevcEncoder = "libx265";
// The encoder preset of the re-encoded head and tail.
constexpr const char* kSplicePreset = "veryfast";
// The head starts with an IDR picture and lacks the long prediction chains of the source's group:
// it gets half as much again as the source's plausible rate.
constexpr int64_t kHeadRateNumerator = 3;
// OpenEncoder multiplies before it divides, so integer truncation loses at most one bit per
// second. For example, a plausible rate of 4,000,000 bit/s becomes 4,000,000 * 3 / 2 = 6,000,000
// bit/s.
constexpr int64_t kHeadRateDenominator = 2;
// One closed group without reordering; the quantiser never coarser than this, whatever the rate
// allows, so a head of a sparsely coded source is not visibly worse than the pictures around it.
constexpr const char* kX264Params = "scenecut=0:open-gop=0:bframes=0:qpmax=20";
// Beyond the x264 settings, repeat-headers puts the parameter sets before every key frame, and
// keyint=-1 asks x265 for a single key frame at the start. Together with the huge gop_size in
// OpenEncoder, this keeps the head one closed group. info and log-level keep the encoder quiet.
constexpr const char* kX265Params =
    "scenecut=0:open-gop=0:bframes=0:qpmax=20:repeat-headers=1:info=0:log-level=error:keyint=-1";
// Encoded head pictures are held until the copy point is known (their decoding times depend on
// it); past this size they are written with the reordering delay known so far.
constexpr size_t kMaxHeldHeadBytes = size_t{64} << 20;
// The source's group that holds the end point is kept for the tail up to this size.
constexpr size_t kMaxGroupBytes = size_t{256} << 20;
// Files interleave their streams within this much time; reading stops this far past the end.
constexpr double kMaxInterleaveSec = 10.0;
// Packets read before the start's key frame is known; past this many the file is read as it is.
constexpr size_t kMaxPendingPackets = 4096;
// This is used as the protocol whitelist of avio_open2, together with the "file:" prefix
// OpenOutput puts on the URL. The output is therefore only ever opened as a local file.
constexpr const char* kOutputProtocols = "file";
// Only MP4/MOV outputs get these sample entries, and only on the video. They allow parameter sets
// inside the samples, which the head's own sets and the source's re-inserted sets need.
constexpr uint32_t kAvc3Tag = MKTAG('a', 'v', 'c', '3');
constexpr uint32_t kHev1Tag = MKTAG('h', 'e', 'v', '1');
// This is the smallest int64_t, so the first real value always wins in std::max. lastCopiedPts_,
// lastCopiedDts_, lastVideoEndPts_ and headEndPts_ rely on that when they start out unset.
constexpr int64_t kNoTicks = std::numeric_limits<int64_t>::min();

// Rounds to the nearest tick, with halves away from zero. PASS_MINMAX returns INT64_MIN and
// INT64_MAX unchanged, so AV_NOPTS_VALUE (INT64_MIN) stays "no time" when WriteTrack rescales a
// packet without pts or dts.
constexpr auto kRoundNear = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);

// Containers the splice writes, by muxer name.
enum class SpliceContainer { kNone, kMp4, kMatroska, kMpegTs };

// A null format, or any muxer other than these four names, maps to kNone, which OpenOutput
// refuses. "mov" is handled the same way as "mp4", since both use the same sample entries.
SpliceContainer ContainerOf(const AVOutputFormat* format) {
    if (!format) {
        return SpliceContainer::kNone;
    }
    const std::string_view name = format->name;
    if (name == "mp4" || name == "mov") {
        return SpliceContainer::kMp4;
    }
    if (name == "matroska") {
        return SpliceContainer::kMatroska;
    }
    if (name == "mpegts") {
        return SpliceContainer::kMpegTs;
    }
    return SpliceContainer::kNone;
}

// Falls back to the decode time when no presentation time is set. The result is still
// AV_NOPTS_VALUE when both are missing, and every caller checks for that.
int64_t ShowTicks(const AVPacket* packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}
// This is the mirror of ShowTicks: the presentation time stands in when the decode time is
// missing.
int64_t DecodeTicks(const AVPacket* packet) {
    return packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
}

// A null result means the packet could not be allocated. Callers report it as out of memory
// (ENOMEM).
AVPacketPtr ClonePacket(const AVPacket* packet) {
    return AVPacketPtr(av_packet_clone(packet));
}

// The x264/x265 profile name for a source profile; empty lets the encoder choose.
std::string ProfileName(int codecId, int profile) {
    if (codecId == AV_CODEC_ID_H264) {
        // The constrained flag is masked off, so a Constrained Baseline source maps to "baseline"
        // as well. x264 has no Extended profile, so Extended falls back to "main".
        switch (profile & ~FF_PROFILE_H264_CONSTRAINED) {
            case FF_PROFILE_H264_BASELINE:
                return "baseline";
            case FF_PROFILE_H264_MAIN:
            case FF_PROFILE_H264_EXTENDED:
                return "main";
            case FF_PROFILE_H264_HIGH:
                return "high";
            case FF_PROFILE_H264_HIGH_10:
                return "high10";
            case FF_PROFILE_H264_HIGH_422:
                return "high422";
            case FF_PROFILE_H264_HIGH_444_PREDICTIVE:
                return "high444";
            default:
                return {};
        }
    }
    // Only HEVC reaches this point, because CheckSource refuses every video codec other than H.264
    // and HEVC.
    switch (profile) {
        case FF_PROFILE_HEVC_MAIN:
            return "main";
        case FF_PROFILE_HEVC_MAIN_10:
            return "main10";
        default:
            return {};  // range extensions: x265 picks it from the pixel format
    }
}

// One output stream of the splice.
struct Track {
    // `input` is the index of the input stream this track copies. `out` belongs to out_ and lives
    // as long as it does.
    int input = -1;
    AVStream* out = nullptr;
    AVRational inTimeBase{1, 1};
    int kind = AVMEDIA_TYPE_UNKNOWN;
    // Set only for audio, by WriteOther, once a packet shown at or after the end point arrives.
    // Every later packet of the track is then dropped, and when no audio track is left open,
    // reading may stop.
    bool ended = false;
    // WriteTrack keeps this as the last decode time it wrote, so every packet of the track gets a
    // strictly larger one.
    int64_t lastDts = kNoTicks;  // output ticks
};

// Frames in display order that wait for a decision.
using FrameQueue = std::deque<AVFramePtr>;

// Cuts the clip [startSec, endSec) from one input in four steps. Reading starts at a key frame at
// or before the start point. The pictures from the start point up to a key frame inside the clip
// (the copy point) are decoded and encoded again as a "head". From the copy point on, packets are
// stream-copied. Pictures of the last group that can only be decoded after a picture past the end
// are encoded again as a "tail". Run is called once per instance.
class Splicer {
  public:
    Splicer(const ExactCutRequest& request, const ExactCutHooks& hooks)
        : request_(request), hooks_(hooks) {}

    ExactCutResult Run();

  private:
    // The phases only move forward. kFindStart buffers video until KeyFrameAtOrBefore has chosen
    // the start's key frame. kHead decodes and encodes until a candidate copy point is accepted.
    // kCopy stream-copies. kDone is set when the head alone covered the whole clip.
    enum class Phase { kFindStart, kHead, kCopy, kDone };

    // Returns false so a step can end the run with `return Refuse(...)`. kNotSpliceable tells the
    // caller the file cannot be spliced, rather than that a library call failed. A later call
    // overwrites the earlier reason.
    bool Refuse(SpliceRefusal why) {
        result_.outcome = ExactCutOutcome::kNotSpliceable;
        result_.refusal = why;
        return false;
    }
    // Like Refuse, but it records which step failed and the FFmpeg error code. A code of 0 is used
    // when no library call failed, as in kNothingWritten.
    bool Fail(WorkerFailure step, int code) {
        result_.outcome = ExactCutOutcome::kFailed;
        result_.step = step;
        result_.code = code;
        return false;
    }

    bool OpenInput();
    bool CheckSource();
    bool OpenOutput();
    bool ReadAll();
    bool OnPacket(AVPacketPtr packet);
    bool OnVideo(AVPacketPtr packet);
    bool OnOther(AVPacketPtr packet);
    bool StartFromKeyFrame();
    bool HeadPacket(AVPacketPtr packet);
    bool FinishInput();

    // The copy point.
    struct Candidate {
        // pts and dts are in input video ticks. `h264` stays kNone for HEVC, and `hevcType` holds
        // the IRAP unit type for HEVC and stays -1 for H.264.
        int64_t pts = 0;
        int64_t dts = 0;
        H264RandomAccess h264 = H264RandomAccess::kNone;
        int hevcType = -1;
    };
    std::optional<Candidate> CandidateFrom(const AVPacket* packet);
    bool LeadingPictureIsDroppable(const AVPacket* packet);
    bool AcceptCandidate();
    bool RejectCandidate();

    // The head.
    bool OpenDecoder(AVCodecContextPtr& decoder);
    bool OpenEncoder(AVCodecContextPtr& encoder, const AVFrame* frame);
    bool Decode(AVCodecContext* decoder, const AVPacket* packet, FrameQueue& frames);
    bool DecodeHead(const AVPacket* packet);
    bool OfferHeadFrame(AVFramePtr frame);
    bool EncodeHeadFrame(AVFrame* frame);
    bool Encode(AVCodecContext* encoder, const AVFrame* frame, std::vector<AVPacketPtr>& out);
    bool FinishHead(int64_t limit);
    bool WriteHeldHead();

    // The copy and the tail.
    bool CopyVideo(AVPacketPtr packet);
    bool RewriteForCopy(AVPacket* packet, bool startOfCopy);
    bool FinishVideo();
    bool EncodeTail();

    // Writing.
    bool WriteVideo(AVPacket* packet, bool encoded);
    bool WriteOther(AVPacketPtr packet);
    bool WriteTrack(Track& track, AVPacket* packet);
    bool WritePendingOther();
    bool ToOutputForm(AVPacket* packet, NalLengthSize from, bool withSourceSets);
    bool AudioBeforeStart(const Track& track, const AVPacket* packet) const;
    int64_t ToOutput(int64_t ticks, AVRational inTimeBase) const;
    void ReportProgress(int64_t pts);
    // An unset stop hook means the cut is never stopped from outside.
    bool Stopped() const { return hooks_.stopRequested && hooks_.stopRequested(); }

    const ExactCutRequest& request_;
    const ExactCutHooks& hooks_;
    ExactCutResult result_;
    // Decoding from a key frame inside an open group logs errors about references before it;
    // those pictures are not used. Declared first: it outlives the decoders.
    DecoderErrorCounter quietDecoders_;

    AVInputFormatContextPtr in_;
    AVOutputFormatContextPtr out_;
    SpliceContainer container_ = SpliceContainer::kNone;
    bool outputOpened_ = false;
    bool headerWritten_ = false;
    int video_ = kNoStream;
    AVStream* videoStream_ = nullptr;
    AVRational timeBase_{1, 1};
    NalCodec codec_ = NalCodec::kH264;
    NalLengthSize sourceForm_ = kStartCodes;
    NalLengthSize outputForm_ = kStartCodes;
    std::vector<std::vector<uint8_t>> parameterSets_;  // the source's latest, escaped units
    H264ParameterSets h264Sets_;
    std::vector<Track> tracks_;
    // Maps each input stream index to its index in tracks_, or -1 when the stream is not written.
    // ReadAll drops packets of such streams before OnPacket sees them.
    std::vector<int> trackOfInput_;
    // Points into tracks_. OpenOutput reserves nb_streams entries before the first emplace_back,
    // so adding tracks never reallocates and this pointer stays valid.
    Track* videoTrack_ = nullptr;

    // CheckSource lowers this and endTicks_ by toleranceTicks_. A picture shown up to that many
    // ticks before a point is therefore treated as being at it.
    int64_t startTicks_ = 0;  // video ticks, input time
    int64_t endTicks_ = 0;
    int64_t toleranceTicks_ = 0;
    double startInputSec_ = 0;
    double endInputSec_ = 0;
    Phase phase_ = Phase::kFindStart;
    bool stopReading_ = false;  // everything of the clip has been read

    // Created on the first video packet, with the start in input time and the video time base.
    std::optional<KeyFrameAtOrBefore> keyFrame_;
    std::deque<AVPacketPtr> startPackets_;  // video packets from the key frame candidate on
    // Bounded only while the start is being sought (oldest dropped). After that it grows until the
    // first picture is written, since until then the sound's output times are unknown.
    std::deque<AVPacketPtr> otherPending_;  // sound and subtitles before the head is written

    // Head.
    AVCodecContextPtr headDecoder_;
    AVCodecContextPtr headEncoder_;
    FrameQueue heldFrames_;  // decoded, shown at or after the candidate: wait for its verdict
    std::vector<AVPacketPtr> heldHead_;  // encoded, not yet written
    // Counts only the bytes of pictures encoded in EncodeHeadFrame. It is compared with
    // kMaxHeldHeadBytes and reset whenever the held head is written.
    size_t heldHeadBytes_ = 0;
    bool headStreaming_ = false;   // written as encoded (the held bytes ran over)
    int64_t reorderTicks_ = 0;     // largest pts - dts of the source's pictures so far
    // -1 means not yet fixed. It is fixed once the head is first written, by FinishHead or by the
    // switch to streaming, and from then on it bounds which candidates AcceptCandidate can take.
    int64_t headDtsShift_ = -1;    // what the head's decoding times are moved back by
    // The first picture written. It is the zero point of every output time (ToOutput) and the
    // reference for dropping sound and subtitles shown before it.
    int64_t firstPts_ = kNoTicks;  // the clip's first picture (video ticks, input time)
    int64_t headEndPts_ = kNoTicks;
    std::optional<Candidate> candidate_;
    std::deque<AVPacketPtr> candidatePackets_;  // the candidate and the pictures after it

    // Copy.
    std::optional<Candidate> copyPoint_;
    // Set only when the copy point was classified as an H.264 recovery point. While it is active,
    // RewriteForCopy passes every copied packet's units through it and refuses the splice when it
    // cannot rewrite them.
    std::optional<H264GroupCloser> closer_;
    bool endSeen_ = false;  // a picture shown at or after the end point was read
    bool videoDone_ = false;
    // The presentation times of copied-part pictures that are shown before the end point but
    // decoded after a picture shown past it. EncodeTail encodes them from group_.
    std::vector<int64_t> tailPts_;
    // The source's packets since its last key frame before the end point.
    std::vector<AVPacketPtr> group_;
    size_t groupBytes_ = 0;
    // Cleared when the group passes kMaxGroupBytes. EncodeTail then gives up the tail, and the
    // clip ends with the last copied picture.
    bool groupKept_ = true;
    int64_t lastCopiedPts_ = kNoTicks;
    int64_t lastCopiedDts_ = kNoTicks;    // input ticks
    int64_t lastVideoEndPts_ = kNoTicks;  // input ticks: the end of the last picture written
    // One picture's duration in video ticks, at least 1. It is used when a packet or frame has no
    // duration of its own, and as the step of the tail's decode times.
    int64_t frameTicks_ = 1;
    bool anyVideoWritten_ = false;
};

// ---------------------------------------------------------------- set-up

bool Splicer::OpenInput() {
    int result = OpenMediaInput(request_.input, in_);
    if (result < 0) {
        return Fail(WorkerFailure::kOpenInput, result);
    }
    // Fail records a different step for opening and for probing, so the caller can tell an
    // unreadable file from one whose streams could not be identified.
    if ((result = FindMediaStreamInfo(in_.get())) < 0) {
        return Fail(WorkerFailure::kStreamInfo, result);
    }
    return true;
}

bool Splicer::CheckSource() {
    // Without a video stream there is nothing to splice, so this is reported as a codec refusal.
    video_ = ChooseStreams(in_.get()).video;
    if (video_ == kNoStream) {
        return Refuse(SpliceRefusal::kCodec);
    }
    videoStream_ = in_->streams[video_];
    const AVCodecParameters* par = videoStream_->codecpar;
    if (par->codec_id != AV_CODEC_ID_H264 && par->codec_id != AV_CODEC_ID_HEVC) {
        return Refuse(SpliceRefusal::kCodec);
    }
    codec_ = par->codec_id == AV_CODEC_ID_H264 ? NalCodec::kH264 : NalCodec::kHevc;
    // Only one video stream can be re-encoded and spliced. Any other video stream that would be
    // copied makes the layout unspliceable; video streams not copied are ignored.
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
        const AVStream* stream = in_->streams[i];
        if (static_cast<int>(i) != video_ && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            IsCopiedStream(stream, in_->nb_streams)) {
            return Refuse(SpliceRefusal::kStreamLayout);
        }
    }
    // An unknown field order passes here. The SPS check below catches H.264 field coding that the
    // container does not declare.
    if (par->field_order != AV_FIELD_UNKNOWN && par->field_order != AV_FIELD_PROGRESSIVE) {
        return Refuse(SpliceRefusal::kInterlaced);
    }
    // When the extradata parses, the source's NAL framing and parameter sets come from it.
    // Otherwise sourceForm_ stays start codes and the sets are taken from in-band key frames in
    // OnVideo.
    NalCodecConfig config;
    if (ParseNalCodecConfig(codec_, par->extradata, static_cast<size_t>(par->extradata_size),
                            config)) {
        sourceForm_ = config.lengthSize;
        parameterSets_ = std::move(config.parameterSets);
    }
    // h264Sets_ is used to classify key frames in CandidateFrom, to build the group closer, and to
    // find an SPS id the head does not share with the source.
    for (const std::vector<uint8_t>& set : parameterSets_) {
        if (codec_ == NalCodec::kH264) {
            h264Sets_.Add({set.data(), set.size()});
        }
    }
    // Each SPS is parsed on its own. Ids 0 to 31 are all the SPS ids H.264 allows. frameMbsOnly
    // being false means field or MBAFF coding, which the splice refuses as interlaced.
    if (codec_ == NalCodec::kH264) {
        for (const std::vector<uint8_t>& set : parameterSets_) {
            const NalUnitView unit{set.data(), set.size()};
            if (NalUnitType(codec_, unit) != kH264NalSps) {
                continue;
            }
            const std::vector<uint8_t> rbsp = UnescapeNalUnit(set.data(), set.size());
            H264ParameterSets probe;
            if (probe.Add(unit)) {
                for (int id = 0; id < 32; ++id) {
                    if (const H264Sps* sps = probe.Sps(id); sps && !sps->frameMbsOnly) {
                        return Refuse(SpliceRefusal::kInterlaced);
                    }
                }
            }
        }
    }
    timeBase_ = videoStream_->time_base;
    // The average rate is preferred, with r_frame_rate used when the average is unknown.
    const AVRational rate = videoStream_->avg_frame_rate.num > 0 ? videoStream_->avg_frame_rate
                                                                 : videoStream_->r_frame_rate;
    // For example, 25 fps with a 1/90000 time base gives 1/25 s = 3600 ticks. Without any rate, a
    // picture is taken as 1 tick long.
    frameTicks_ =
        rate.num > 0 ? std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), timeBase_)) : 1;
    // start_time is in AV_TIME_BASE (microsecond) units. The request's times are measured from the
    // file's start, so they are moved to input time by adding it.
    const double containerStartSec =
        in_->start_time != AV_NOPTS_VALUE ? static_cast<double>(in_->start_time) / AV_TIME_BASE : 0;
    // A negative start is clamped to the file's start. The end gets no such clamp.
    startInputSec_ = std::max(request_.startSec, 0.0) + containerStartSec;
    endInputSec_ = request_.endSec + containerStartSec;
    const double tick = av_q2d(timeBase_);
    // With a 1/90000 time base, 0.0005 s is floor(45) = 45 ticks. With a 1/1000 time base it is
    // floor(0.5) = 0, so the points are exact.
    toleranceTicks_ = static_cast<int64_t>(std::floor(kStartToleranceSec / tick));
    // For example, a start of 10 s at 1/90000 is llround(900000) - 45 = 899955 ticks.
    startTicks_ = static_cast<int64_t>(std::llround(startInputSec_ / tick)) - toleranceTicks_;
    endTicks_ = static_cast<int64_t>(std::llround(endInputSec_ / tick)) - toleranceTicks_;
    return true;
}

bool Splicer::OpenOutput() {
    const std::string& name = request_.outputName;
    bool pcm = false;
    // Whether a PCM audio stream will be copied is passed to ChooseOutputFormat along with the
    // file name.
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
        const AVStream* stream = in_->streams[i];
        pcm = pcm ||
              (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
               IsPcmCodec(stream->codecpar->codec_id) && IsCopiedStream(stream, in_->nb_streams));
    }
    const AVOutputFormat* format = ChooseOutputFormat(name.c_str(), pcm);
    container_ = ContainerOf(format);
    if (container_ == SpliceContainer::kNone) {
        return Refuse(SpliceRefusal::kContainer);
    }
    // MPEG-TS carries H.264 and HEVC with start codes. The other containers keep the source's
    // framing, so copied non-key packets can be written without re-framing.
    outputForm_ = container_ == SpliceContainer::kMpegTs ? kStartCodes : sourceForm_;

    AVFormatContext* raw = nullptr;
    int result = avformat_alloc_output_context2(&raw, format, nullptr, name.c_str());
    if (result < 0 || !raw) {
        return Fail(WorkerFailure::kOutputContext, result < 0 ? result : AVERROR_MUXER_NOT_FOUND);
    }
    out_.reset(raw);
    // Every input stream starts as not written. Only streams given a Track below get an index.
    trackOfInput_.assign(in_->nb_streams, -1);
    tracks_.reserve(in_->nb_streams);
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
        const AVStream* in = in_->streams[i];
        if (!IsCopiedStream(in, in_->nb_streams)) {
            continue;
        }
        // As in a direct cut; a subtitle the container holds only in another form is left out.
        const Carriage carriage = DecideCarriage(format, in->codecpar).carriage;
        if (carriage == Carriage::kRefuse) {
            return Refuse(SpliceRefusal::kCarriage);
        }
        if (carriage != Carriage::kCopy) {
            continue;
        }
        AVStream* stream = avformat_new_stream(out_.get(), nullptr);
        if (!stream) {
            return Fail(WorkerFailure::kOutputStreams, AVERROR(ENOMEM));
        }
        if ((result = avcodec_parameters_copy(stream->codecpar, in->codecpar)) < 0) {
            return Fail(WorkerFailure::kOutputStreams, result);
        }
        const int kind = in->codecpar->codec_type;
        stream->time_base = in->time_base;
        stream->avg_frame_rate = in->avg_frame_rate;
        stream->r_frame_rate = in->r_frame_rate;
        stream->disposition = in->disposition;
        av_dict_copy(&stream->metadata, in->metadata, 0);
        if (static_cast<int>(i) == video_) {
            // The video's stream side data is copied entry by entry. A failed allocation ends the
            // set-up as out of memory.
            for (int s = 0; s < in->nb_side_data; ++s) {
                const AVPacketSideData& side = in->side_data[s];
                uint8_t* data = av_stream_new_side_data(stream, side.type, side.size);
                if (!data) {
                    return Fail(WorkerFailure::kOutputStreams, AVERROR(ENOMEM));
                }
                std::copy_n(side.data, side.size, data);
            }
            // Parameter sets may change within the stream under these sample entries.
            stream->codecpar->codec_tag = container_ == SpliceContainer::kMp4
                                              ? (codec_ == NalCodec::kH264 ? kAvc3Tag : kHev1Tag)
                                              : 0;
            // The extradata is rebuilt from the source's parameter sets in start-code form. With
            // no sets known it is left empty. The zeroed padding is the tail FFmpeg expects after
            // every such buffer.
            if (outputForm_ == kStartCodes && sourceForm_ != kStartCodes) {
                // The container wants start codes: so do its parameter sets.
                std::vector<uint8_t> annexB;
                for (const std::vector<uint8_t>& set : parameterSets_) {
                    AppendNalUnit(annexB, set.data(), set.size(), kStartCodes);
                }
                av_freep(&stream->codecpar->extradata);
                stream->codecpar->extradata_size = 0;
                if (!annexB.empty()) {
                    stream->codecpar->extradata = static_cast<uint8_t*>(
                        av_mallocz(annexB.size() + AV_INPUT_BUFFER_PADDING_SIZE));
                    if (!stream->codecpar->extradata) {
                        return Fail(WorkerFailure::kOutputStreams, AVERROR(ENOMEM));
                    }
                    std::copy(annexB.begin(), annexB.end(), stream->codecpar->extradata);
                    stream->codecpar->extradata_size = static_cast<int>(annexB.size());
                }
            }
        } else {
            // Other streams get the codec tag the output format accepts, instead of the source
            // container's tag.
            stream->codecpar->codec_tag = OutputCodecTag(*out_->oformat, *in->codecpar);
        }
        Track& track = tracks_.emplace_back();
        track.input = static_cast<int>(i);
        track.out = stream;
        track.inTimeBase = in->time_base;
        track.kind = kind;
        trackOfInput_[i] = static_cast<int>(tracks_.size()) - 1;
        if (static_cast<int>(i) == video_) {
            videoTrack_ = &tracks_.back();
        }
    }

    // outputUrl, when given, is where the file is written; otherwise the name that chose the
    // container is used. The "file:" prefix and the whitelist keep the write to a local file.
    const std::string url = "file:" + (request_.outputUrl.empty() ? name : request_.outputUrl);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kOutputProtocols, 0);
    result = avio_open2(&out_->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        return Fail(WorkerFailure::kOpenOutput, result);
    }
    outputOpened_ = true;
    // The header is written before any packet is read. A refusal found later, for example by the
    // decoder, therefore happens after the output file has been created.
    if ((result = avformat_write_header(out_.get(), nullptr)) < 0) {
        return Fail(WorkerFailure::kHeader, result);
    }
    headerWritten_ = true;
    return true;
}

// ---------------------------------------------------------------- reading

bool Splicer::ReadAll() {
    // Formats with timestamp discontinuities (AVFMT_TS_DISCONT, such as MPEG-TS) get the
    // one-second lead. The sound stored ahead of the first key frame is read that way.
    SeekToKeyFrameAtOrBefore(in_.get(), video_, startInputSec_,
                             (in_->iformat->flags & AVFMT_TS_DISCONT) ? kCopySeekLeadSec : 0);
    // The loop ends at the end of the input, when stopReading_ is set (the clip is complete), on a
    // stop request, or on a read error. Only the end of input and stopReading_ go on to
    // FinishInput.
    while (!stopReading_) {
        if (Stopped()) {
            result_.outcome = ExactCutOutcome::kStopped;
            return false;
        }
        AVPacketPtr packet(av_packet_alloc());
        if (!packet) {
            return Fail(WorkerFailure::kRead, AVERROR(ENOMEM));
        }
        int error = 0;
        const ReadResult read = ReadInputPacket(in_.get(), packet.get(), error);
        if (read == ReadResult::kEnd) {
            break;
        }
        if (read == ReadResult::kError) {
            return Fail(WorkerFailure::kRead, error);
        }
        // Packets of streams that are not written are dropped, as is any packet whose stream index
        // is out of range.
        const int index = packet->stream_index;
        if (index < 0 || static_cast<unsigned>(index) >= trackOfInput_.size() ||
            trackOfInput_[static_cast<size_t>(index)] < 0) {
            continue;
        }
        if (!OnPacket(std::move(packet))) {
            return false;
        }
    }
    return FinishInput();
}

bool Splicer::OnPacket(AVPacketPtr packet) {
    if (packet->stream_index == video_) {
        return OnVideo(std::move(packet));
    }
    return OnOther(std::move(packet));
}

bool Splicer::OnOther(AVPacketPtr packet) {
    Track& track =
        tracks_[static_cast<size_t>(trackOfInput_[static_cast<size_t>(packet->stream_index)])];
    const int64_t show = ShowTicks(packet.get());
    // The test is on the packet's decode time, and it is skipped when the packet has no time at
    // all. For example, with an end of 60 s, reading stops at the first sound or subtitle packet
    // decoded after 70 s. FinishInput then finishes whatever phase the video is in.
    if (show != AV_NOPTS_VALUE &&
        av_q2d(track.inTimeBase) * static_cast<double>(DecodeTicks(packet.get())) >
            endInputSec_ + kMaxInterleaveSec) {
        // Far past the end point: nothing of the clip is left to read.
        stopReading_ = true;
        return true;
    }
    // A packet's output time is measured from the first picture written, so packets are queued
    // until one is written.
    if (firstPts_ == kNoTicks || !anyVideoWritten_) {
        otherPending_.push_back(std::move(packet));
        // While the start is still sought, the oldest packets are dropped past the limit; they lie
        // well before any key frame that can be chosen. WritePendingOther drops whatever precedes
        // the first picture anyway.
        if (otherPending_.size() > kMaxPendingPackets && phase_ == Phase::kFindStart) {
            otherPending_.pop_front();
        }
        return true;
    }
    return WriteOther(std::move(packet));
}

bool Splicer::OnVideo(AVPacketPtr packet) {
    ReportProgress(ShowTicks(packet.get()));
    // Keeps the largest pts - dts of the source. For example, a B-frame source with pts 7200 and
    // dts 3600 gives 3600. The head's decode times are moved back by at least this, so they never
    // pass the copied pictures'.
    if (packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE) {
        reorderTicks_ = std::max(reorderTicks_, packet->pts - packet->dts);
    }
    // In-band parameter sets of the source are the ones inserted before its key frames later.
    if (packet->flags & AV_PKT_FLAG_KEY) {
        std::vector<NalUnitView> units;
        if (SplitNalUnits(packet->data, static_cast<size_t>(packet->size), sourceForm_, units)) {
            std::vector<std::vector<uint8_t>> found;
            for (const NalUnitView& unit : units) {
                if (IsParameterSet(codec_, NalUnitType(codec_, unit))) {
                    found.emplace_back(unit.data, unit.data + unit.size);
                    if (codec_ == NalCodec::kH264) {
                        h264Sets_.Add(unit);
                    }
                }
            }
            if (!found.empty()) {
                parameterSets_ = std::move(found);
            }
        }
    }
    switch (phase_) {
        case Phase::kFindStart: {
            if (!keyFrame_) {
                keyFrame_.emplace(startInputSec_, timeBase_);
            }
            switch (keyFrame_->Offer(packet.get())) {
                case KeyFrameAtOrBefore::Step::kSkip:
                    return true;
                case KeyFrameAtOrBefore::Step::kCandidate:
                    // A new candidate makes everything kept before it useless: the chosen key
                    // frame is at or after it. kSkip packets are never kept, since nothing before
                    // them can decode them.
                    startPackets_.clear();
                    startPackets_.push_back(std::move(packet));
                    return true;
                case KeyFrameAtOrBefore::Step::kKeep:
                    startPackets_.push_back(std::move(packet));
                    return true;
                case KeyFrameAtOrBefore::Step::kChosen:
                    // The packet that settles the choice is kept as well: it follows the chosen
                    // key frame and belongs to the clip.
                    startPackets_.push_back(std::move(packet));
                    return StartFromKeyFrame();
            }
            return true;
        }
        case Phase::kHead:
            return HeadPacket(std::move(packet));
        case Phase::kCopy:
            return CopyVideo(std::move(packet));
        case Phase::kDone:
            return true;
    }
    return true;
}

bool Splicer::StartFromKeyFrame() {
    // The phase is set before the replay so the buffered packets reach HeadPacket. If a candidate
    // is accepted during the replay, the rest go to CopyVideo. Once the head has covered the clip
    // (kDone), the rest are dropped.
    phase_ = Phase::kHead;
    if (!OpenDecoder(headDecoder_)) {
        return false;
    }
    std::deque<AVPacketPtr> packets = std::move(startPackets_);
    startPackets_.clear();
    while (!packets.empty()) {
        AVPacketPtr packet = std::move(packets.front());
        packets.pop_front();
        if (phase_ == Phase::kHead) {
            if (!HeadPacket(std::move(packet))) {
                return false;
            }
        } else if (phase_ == Phase::kCopy) {
            if (!CopyVideo(std::move(packet))) {
                return false;
            }
        }
    }
    return true;
}

bool Splicer::FinishInput() {
    if (phase_ == Phase::kFindStart) {
        // The input ended before the choice was settled, so the last candidate read is the choice.
        // Without any key frame read, nothing can be decoded and the run fails with
        // kNothingWritten.
        if (keyFrame_ && keyFrame_->Finish() && !startPackets_.empty()) {
            if (!StartFromKeyFrame()) {
                return false;
            }
        } else {
            return Fail(WorkerFailure::kNothingWritten, 0);
        }
    }
    if (phase_ == Phase::kHead) {
        // At the end of the input no later packet can disqualify a pending candidate, so it
        // becomes the copy point. Without one, the head is the whole clip and it is flushed up to
        // the end point.
        if (candidate_ && !AcceptCandidate()) {
            return false;
        }
        if (!copyPoint_ && !FinishHead(endTicks_)) {
            return false;
        }
    }
    if (!FinishVideo()) {
        return false;
    }
    // The queued sound is written last: FinishVideo may have left it waiting for the tail's
    // pictures.
    return WritePendingOther();
}

// ---------------------------------------------------------------- the copy point

std::optional<Splicer::Candidate> Splicer::CandidateFrom(const AVPacket* packet) {
    // Only key packets with a presentation time can be copy points. An unsplittable packet cannot
    // be classified, so it is no candidate either.
    if (!(packet->flags & AV_PKT_FLAG_KEY) || packet->pts == AV_NOPTS_VALUE) {
        return std::nullopt;
    }
    std::vector<NalUnitView> units;
    if (!SplitNalUnits(packet->data, static_cast<size_t>(packet->size), sourceForm_, units)) {
        return std::nullopt;
    }
    Candidate candidate;
    candidate.pts = packet->pts;
    candidate.dts = DecodeTicks(packet);
    // For H.264 the classification is done by ClassifyH264RandomAccess, using every parameter set
    // seen so far; kNone rules the packet out.
    if (codec_ == NalCodec::kH264) {
        candidate.h264 = ClassifyH264RandomAccess(units, h264Sets_);
        if (candidate.h264 == H264RandomAccess::kNone) {
            return std::nullopt;
        }
        return candidate;
    }
    // For HEVC, every unit IsHevcPicture accepts must be an IRAP unit. The type of the last one is
    // kept, and RewriteForCopy checks it for CRA. A packet without any picture unit is no
    // candidate.
    for (const NalUnitView& unit : units) {
        const int type = NalUnitType(codec_, unit);
        if (IsHevcPicture(type)) {
            if (!IsHevcIrap(type)) {
                return std::nullopt;
            }
            candidate.hevcType = type;
        }
    }
    if (candidate.hevcType < 0) {
        return std::nullopt;
    }
    return candidate;
}

// A picture after the copy point that is shown before it belongs to the head; it can be left out
// of the copy unless later pictures may refer to it (an H.264 reference picture).
bool Splicer::LeadingPictureIsDroppable(const AVPacket* packet) {
    if (codec_ == NalCodec::kHevc) {
        return true;  // leading pictures are never references of trailing ones
    }
    std::vector<NalUnitView> units;
    if (!SplitNalUnits(packet->data, static_cast<size_t>(packet->size), sourceForm_, units)) {
        return false;
    }
    for (const NalUnitView& unit : units) {
        const int type = NalUnitType(codec_, unit);
        // In an H.264 NAL header, the bits under 0x60 are nal_ref_idc. A non-zero value on a slice
        // or IDR unit marks a reference picture, which later pictures may need. An unreadable
        // packet counts as not droppable too.
        if ((type == kH264NalSlice || type == kH264NalIdr) && (unit.data[0] & 0x60) != 0) {
            return false;
        }
    }
    return true;
}

bool Splicer::HeadPacket(AVPacketPtr packet) {
    const int64_t show = ShowTicks(packet.get());
    const int64_t decode = DecodeTicks(packet.get());
    // While a candidate waits, each packet is one of three kinds. A leading picture (shown before
    // it) is decoded for the head. A packet decoded at or after the candidate's presentation time
    // settles it. Any other packet is decoded and also kept in case the candidate is accepted.
    if (candidate_) {
        // A leading picture that later pictures refer to cannot be left out of the copy, so the
        // candidate is given up. Either way the picture is decoded, since the head shows it.
        if (show != AV_NOPTS_VALUE && show < candidate_->pts) {
            // A leading picture of the candidate: decoded for the head, not copied.
            if (!LeadingPictureIsDroppable(packet.get()) && !RejectCandidate()) {
                return false;
            }
            return DecodeHead(packet.get());
        }
        // A later packet is decoded at or after this one, and so shown at or after it too (pts is
        // never below dts). It cannot be a leading picture. For example, with a candidate at pts
        // 9000 and a packet at dts 9000, nothing shown before 9000 can still come.
        if (decode != AV_NOPTS_VALUE && decode >= candidate_->pts) {
            // No picture shown before the candidate can follow: it is the copy point.
            if (!AcceptCandidate()) {
                return false;
            }
            return phase_ == Phase::kCopy ? CopyVideo(std::move(packet)) : true;
        }
        // The packet is decoded in case the candidate is rejected, and its frames wait in
        // heldFrames_. The clone is what gets copied if the candidate is accepted.
        AVPacketPtr copy = ClonePacket(packet.get());
        if (!copy || !DecodeHead(packet.get())) {
            return copy ? false : Fail(WorkerFailure::kRead, AVERROR(ENOMEM));
        }
        candidatePackets_.push_back(std::move(copy));
        return true;
    }
    // With no candidate pending, a packet decoded at or after the end point means every picture of
    // the clip has been read.
    if (decode != AV_NOPTS_VALUE && decode >= endTicks_) {
        // Every picture shown before the end point has been read: the head is the whole clip.
        if (!FinishHead(endTicks_)) {
            return false;
        }
        phase_ = Phase::kDone;
        return FinishVideo();
    }
    // Only key pictures shown inside the clip can become copy points. A key frame exactly at the
    // start, after the tolerance, qualifies too, and then the head holds only its leading
    // pictures.
    if (show != AV_NOPTS_VALUE && show >= startTicks_ && show < endTicks_) {
        if (std::optional<Candidate> candidate = CandidateFrom(packet.get())) {
            // Held frames of a candidate given up are shown before this one: encoded first.
            candidate_ = candidate;
            candidatePackets_.clear();
            AVPacketPtr copy = ClonePacket(packet.get());
            if (!copy) {
                return Fail(WorkerFailure::kRead, AVERROR(ENOMEM));
            }
            candidatePackets_.push_back(std::move(copy));
            return DecodeHead(packet.get());
        }
    }
    return DecodeHead(packet.get());
}

bool Splicer::AcceptCandidate() {
    const Candidate candidate = *candidate_;
    // The head's decoding times must end before the copy's first one.
    const int64_t offset = candidate.pts - candidate.dts;
    if (headStreaming_ && offset > headDtsShift_) {
        return RejectCandidate();
    }
    // FinishHead runs while candidate_ is still set, so its offset can raise the head's
    // decode-time shift. Only held frames shown before the copy point are encoded; the rest are
    // copied.
    if (!FinishHead(candidate.pts)) {
        return false;
    }
    candidate_.reset();
    copyPoint_ = candidate;
    phase_ = Phase::kCopy;
    if (codec_ == NalCodec::kH264 && candidate.h264 == H264RandomAccess::kRecoveryPoint) {
        closer_.emplace(h264Sets_);
    }
    // The copy point is the first picture written when no head picture was encoded before it, for
    // example when it sits right at the start.
    if (firstPts_ == kNoTicks) {
        firstPts_ = candidate.pts;
    }
    std::deque<AVPacketPtr> packets = std::move(candidatePackets_);
    candidatePackets_.clear();
    // The candidate and the packets that followed it are replayed in file order, candidate first,
    // into the copy.
    for (AVPacketPtr& packet : packets) {
        if (phase_ != Phase::kCopy) {
            break;
        }
        if (!CopyVideo(std::move(packet))) {
            return false;
        }
    }
    return true;
}

bool Splicer::RejectCandidate() {
    // candidate_ is cleared before the held frames are offered again, so OfferHeadFrame encodes
    // them instead of holding them once more.
    candidate_.reset();
    candidatePackets_.clear();
    // The frames held for the candidate belong to the head after all.
    FrameQueue held = std::move(heldFrames_);
    heldFrames_.clear();
    for (AVFramePtr& frame : held) {
        if (!OfferHeadFrame(std::move(frame))) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- decoding and encoding

bool Splicer::OpenDecoder(AVCodecContextPtr& decoder) {
    const AVCodecParameters* par = videoStream_->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    decoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder) {
        return Refuse(SpliceRefusal::kDecoder);
    }
    // Any decoder problem at this point is a refusal (kDecoder), not a failure with a code.
    if (avcodec_parameters_to_context(decoder.get(), par) < 0) {
        return Refuse(SpliceRefusal::kDecoder);
    }
    decoder->pkt_timebase = timeBase_;
    // A thread count of 0 lets libavcodec choose how many threads to use.
    decoder->thread_count = 0;
    quietDecoders_.SetQuiet(true);
    quietDecoders_.Attach(decoder.get());
    LimitDecoderPictures(decoder.get());
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return Refuse(SpliceRefusal::kDecoder);
    }
    return true;
}

bool Splicer::Decode(AVCodecContext* decoder, const AVPacket* packet, FrameQueue& frames) {
    int result = avcodec_send_packet(decoder, packet);
    if (result == AVERROR_INVALIDDATA) {
        // A damaged packet is only counted in skippedPackets. The frames already waiting in the
        // decoder are still collected below.
        ++result_.skippedPackets;  // a damaged packet is skipped, as players do
    } else if (result < 0 && result != AVERROR_EOF) {
        return Refuse(SpliceRefusal::kDecoder);
    }
    while (true) {
        AVFramePtr frame(av_frame_alloc());
        if (!frame) {
            return Fail(WorkerFailure::kDecode, AVERROR(ENOMEM));
        }
        result = avcodec_receive_frame(decoder, frame.get());
        // EAGAIN means the decoder needs more input. EOF means a flush, started by a null packet,
        // is complete.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result == AVERROR_INVALIDDATA) {
            ++result_.skippedPackets;
            continue;
        }
        if (result < 0) {
            return Refuse(SpliceRefusal::kDecoder);
        }
        // The best-effort timestamp becomes the frame's pts. It is compared with the packets' pts
        // in OfferHeadFrame and EncodeTail, so it must be in the same ticks (set by pkt_timebase).
        frame->pts = frame->best_effort_timestamp;
        frames.push_back(std::move(frame));
    }
}

bool Splicer::DecodeHead(const AVPacket* packet) {
    FrameQueue frames;
    if (!Decode(headDecoder_.get(), packet, frames)) {
        return false;
    }
    for (AVFramePtr& frame : frames) {
        if (!OfferHeadFrame(std::move(frame))) {
            return false;
        }
    }
    return true;
}

bool Splicer::OfferHeadFrame(AVFramePtr frame) {
    const int64_t pts = frame->pts;
    // Frames before the start were decoded only as references of later ones, and frames at or
    // after the end are not part of the clip. A frame without a time is dropped as well.
    if (pts == AV_NOPTS_VALUE || pts < startTicks_ || pts >= endTicks_) {
        return true;
    }
    // A frame at or after the candidate waits for the verdict. If the candidate is accepted,
    // FinishHead drops it (it is copied instead); if it is rejected, RejectCandidate encodes it.
    if (candidate_ && pts >= candidate_->pts) {
        heldFrames_.push_back(std::move(frame));
        return true;
    }
    return EncodeHeadFrame(frame.get());
}

bool Splicer::OpenEncoder(AVCodecContextPtr& encoder, const AVFrame* frame) {
    const AVCodecParameters* par = videoStream_->codecpar;
    const AVCodec* codec =
        avcodec_find_encoder_by_name(codec_ == NalCodec::kH264 ? kH264Encoder : kHevcEncoder);
    encoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!encoder) {
        return Refuse(SpliceRefusal::kEncoder);
    }
    AVCodecContext* context = encoder.get();
    const auto format = static_cast<AVPixelFormat>(frame->format);
    bool supported = false;
    // No pixel conversion is done: the encoder must accept the decoded format as it is, or the
    // splice is refused.
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f) {
        supported = supported || *f == format;
    }
    if (!supported) {
        return Refuse(SpliceRefusal::kEncoder);
    }
    context->pix_fmt = format;
    context->width = frame->width;
    context->height = frame->height;
    // The codec's aspect ratio is preferred, with the stream's used as the fallback.
    context->sample_aspect_ratio = par->sample_aspect_ratio.num > 0
                                       ? par->sample_aspect_ratio
                                       : videoStream_->sample_aspect_ratio;
    context->color_primaries = par->color_primaries;
    context->color_trc = par->color_trc;
    context->colorspace = par->color_space;
    context->color_range = par->color_range;
    context->chroma_sample_location = par->chroma_location;
    // The encoder uses the source's time base, so encoded packets carry source ticks and join the
    // copied ones without rescaling.
    context->time_base = timeBase_;
    const AVRational rate = av_guess_frame_rate(in_.get(), videoStream_, nullptr);
    context->framerate = rate.num > 0 ? rate : AVRational{25, 1};
    int64_t audioRate = 0;
    // The bit rates of all audio streams with a known rate are summed. PlausibleVideoBitRate is
    // given this sum along with the source's own video and file rates.
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
        const AVCodecParameters* stream = in_->streams[i]->codecpar;
        if (stream->codec_type == AVMEDIA_TYPE_AUDIO && stream->bit_rate > 0) {
            audioRate += stream->bit_rate;
        }
    }
    const int64_t plausible =
        PlausibleVideoBitRate(par->bit_rate, in_->bit_rate, audioRate, par->width, par->height);
    context->bit_rate = plausible * kHeadRateNumerator / kHeadRateDenominator;
    result_.encodedBitRate = context->bit_rate;
    context->max_b_frames = 0;
    // With this GOP size and keyint_min, only the first picture is a key frame (half of INT_MAX,
    // so the value is still a valid int).
    context->gop_size = std::numeric_limits<int>::max() / 2;
    context->keyint_min = context->gop_size;
    context->thread_count = 0;
    // The level is passed this way only for H.264. For HEVC it goes through x265-params below.
    if (par->level > 0 && codec_ == NalCodec::kH264) {
        context->level = par->level;
    }
    av_opt_set(context->priv_data, "preset", kSplicePreset, 0);
    const std::string profile = ProfileName(par->codec_id, par->profile);
    if (!profile.empty()) {
        av_opt_set(context->priv_data, "profile", profile.c_str(), 0);
    }
    if (codec_ == NalCodec::kH264) {
        // The head's parameter sets get numbers of their own, so a reader that holds the
        // source's (after a seek into the copied part) never reads a slice with the wrong ones.
        const std::string params =
            std::string(kX264Params) + ":sps-id=" + std::to_string(h264Sets_.UnusedId());
        av_opt_set(context->priv_data, "x264-params", params.c_str(), 0);
    } else {
        std::string params = kX265Params;
        if (par->level > 0) {
            char level[32];
            // FFmpeg stores the HEVC level as 30 times the level number, and x265 takes ten times
            // it. For example, level 4.1 is stored as 123, and 123 / 3 = 41.
            std::snprintf(level, sizeof level, ":level-idc=%d", par->level / 3);
            params += level;
        }
        av_opt_set(context->priv_data, "x265-params", params.c_str(), 0);
    }
    if (avcodec_open2(context, codec, nullptr) < 0) {
        return Refuse(SpliceRefusal::kEncoder);
    }
    return true;
}

bool Splicer::Encode(AVCodecContext* encoder, const AVFrame* frame, std::vector<AVPacketPtr>& out) {
    int result = avcodec_send_frame(encoder, frame);
    // A null frame starts a flush. EOF on a flush only means the encoder was already flushed, so
    // only then is it tolerated.
    if (result < 0 && !(frame == nullptr && result == AVERROR_EOF)) {
        return Refuse(SpliceRefusal::kEncoder);
    }
    while (true) {
        AVPacketPtr packet(av_packet_alloc());
        if (!packet) {
            return Fail(WorkerFailure::kEncode, AVERROR(ENOMEM));
        }
        result = avcodec_receive_packet(encoder, packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            return Refuse(SpliceRefusal::kEncoder);
        }
        out.push_back(std::move(packet));
    }
}

bool Splicer::EncodeHeadFrame(AVFrame* frame) {
    // The head encoder is opened with the first frame to encode, so its pixel format and size are
    // the decoded ones.
    if (!headEncoder_ && !OpenEncoder(headEncoder_, frame)) {
        return false;
    }
    if (firstPts_ == kNoTicks) {
        firstPts_ = frame->pts;
    }
    // The decoder's picture type is cleared so the encoder wrapper does not take it as a forced
    // frame type. The encoder then decides the types itself.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    std::vector<AVPacketPtr> packets;
    if (!Encode(headEncoder_.get(), frame, packets)) {
        return false;
    }
    ++result_.headPictures;
    headEndPts_ =
        std::max(headEndPts_, frame->pts + std::max<int64_t>(frame->pkt_duration, frameTicks_));
    for (AVPacketPtr& packet : packets) {
        heldHeadBytes_ += static_cast<size_t>(packet->size);
        heldHead_.push_back(std::move(packet));
    }
    // Past the limit, the decode-time shift is fixed at the reordering delay seen so far.
    // AcceptCandidate then rejects any candidate whose own offset is larger.
    if (!headStreaming_ && heldHeadBytes_ > kMaxHeldHeadBytes) {
        // From here on the head is written as it is encoded, with the delay known so far.
        headStreaming_ = true;
        headDtsShift_ = reorderTicks_;
    }
    return headStreaming_ ? WriteHeldHead() : true;
}

bool Splicer::WriteHeldHead() {
    if (headDtsShift_ < 0) {
        headDtsShift_ = reorderTicks_;
    }
    for (AVPacketPtr& packet : heldHead_) {
        // No reordering in the head: it is decoded as shown, early enough for the copy.
        packet->dts = packet->pts - headDtsShift_;
        packet->duration = frameTicks_;
        if (!WriteVideo(packet.get(), true)) {
            return false;
        }
    }
    heldHead_.clear();
    heldHeadBytes_ = 0;
    // Writing the head usually writes the first picture, so the queued sound can follow.
    return WritePendingOther();
}

// `limit` is the copy point's pts when a candidate is accepted, and endTicks_ when the head ends
// the clip. Both coders are flushed and released, so the head can be finished only once; a later
// call writes only what is still held.
bool Splicer::FinishHead(int64_t limit) {
    if (headDecoder_) {
        FrameQueue frames;
        if (!Decode(headDecoder_.get(), nullptr, frames)) {
            return false;
        }
        for (AVFramePtr& frame : frames) {
            if (!OfferHeadFrame(std::move(frame))) {
                return false;
            }
        }
        FrameQueue held = std::move(heldFrames_);
        heldFrames_.clear();
        for (AVFramePtr& frame : held) {
            // Held frames at or after the copy point are copied instead. The end-point test keeps
            // frames shown past the clip out of the head.
            if (frame->pts < limit && frame->pts < endTicks_ && !EncodeHeadFrame(frame.get())) {
                return false;
            }
        }
        headDecoder_.reset();
    }
    if (headEncoder_) {
        std::vector<AVPacketPtr> packets;
        if (!Encode(headEncoder_.get(), nullptr, packets)) {
            return false;
        }
        for (AVPacketPtr& packet : packets) {
            heldHead_.push_back(std::move(packet));
        }
        headEncoder_.reset();
    }
    if (!headStreaming_) {
        // When the head was held to the end, the shift covers the source's reordering delay and
        // the accepted candidate's pts - dts. For example, delays of 3600 and 7200 give 7200. The
        // head then decodes before the copy's first packet.
        headDtsShift_ = std::max<int64_t>(reorderTicks_, 0);
        if (candidate_) {
            headDtsShift_ = std::max(headDtsShift_, candidate_->pts - candidate_->dts);
        }
    }
    return WriteHeldHead();
}

// ---------------------------------------------------------------- the copy

bool Splicer::CopyVideo(AVPacketPtr packet) {
    if (videoDone_) {
        return true;
    }
    const int64_t show = ShowTicks(packet.get());
    const int64_t decode = DecodeTicks(packet.get());
    // A leading picture of the copy point: the head already shows it, and it is never written
    // twice.
    if (show != AV_NOPTS_VALUE && show < copyPoint_->pts) {
        return true;  // a leading picture of the copy point: shown in the head
    }
    // A packet decoded at or after the end point means no picture of the clip can follow: the
    // video ends here, and the tail is encoded if one is needed.
    if (decode != AV_NOPTS_VALUE && decode >= endTicks_) {
        // No picture shown before the end point can follow.
        return FinishVideo();
    }
    // Each key frame shown before the end starts a new group. group_ then holds what EncodeTail
    // needs to decode the last group from its key frame.
    if ((packet->flags & AV_PKT_FLAG_KEY) && show != AV_NOPTS_VALUE && show < endTicks_) {
        group_.clear();
        groupBytes_ = 0;
        groupKept_ = true;
    }
    if (groupKept_) {
        AVPacketPtr original = ClonePacket(packet.get());
        if (!original) {
            return Fail(WorkerFailure::kRead, AVERROR(ENOMEM));
        }
        groupBytes_ += static_cast<size_t>(packet->size);
        group_.push_back(std::move(original));
        if (groupBytes_ > kMaxGroupBytes) {
            // A group this long is not kept for an exact end: the clip ends as a direct cut does.
            group_.clear();
            groupKept_ = false;
        }
    }
    if (show == AV_NOPTS_VALUE) {
        return true;
    }
    // Pictures shown at or after the end are not written. Once one is seen, later pictures shown
    // before the end need a picture that is not written, so they go to the tail.
    if (show >= endTicks_) {
        endSeen_ = true;
        return true;
    }
    if (endSeen_) {
        // Shown before the end point but decoded after a picture shown after it: encoded again.
        tailPts_.push_back(show);
        return true;
    }
    // Only the first copied picture (the copy point itself) is rewritten as a BLA picture when it
    // is a CRA.
    const bool startOfCopy = result_.copiedPictures == 0;
    if (!RewriteForCopy(packet.get(), startOfCopy)) {
        return false;
    }
    ++result_.copiedPictures;
    // lastCopiedPts_ decides in EncodeTail whether the tail can follow the copy. lastCopiedDts_ is
    // where the tail's decode times start.
    lastCopiedPts_ = std::max(lastCopiedPts_, show);
    if (decode != AV_NOPTS_VALUE) {
        lastCopiedDts_ = std::max(lastCopiedDts_, decode);
    }
    return WriteVideo(packet.get(), false);
}

bool Splicer::RewriteForCopy(AVPacket* packet, bool startOfCopy) {
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    const bool closing = closer_ && closer_->active();
    const bool reform = outputForm_ != sourceForm_;
    const bool hevcStart =
        startOfCopy && codec_ == NalCodec::kHevc && copyPoint_->hevcType == kHevcNalCra;
    // A packet that is not a key frame, while no group closing or re-framing is needed, is written
    // exactly as read.
    if (!key && !closing && !reform) {
        return true;
    }
    std::vector<NalUnitView> units;
    if (!SplitNalUnits(packet->data, static_cast<size_t>(packet->size), sourceForm_, units)) {
        return true;  // not ours to mend: copied as it is
    }
    std::vector<std::vector<uint8_t>> rewritten;
    if (closing) {
        if (!closer_->Rewrite(units, rewritten)) {
            return Refuse(SpliceRefusal::kOpenGroup);
        }
    } else {
        for (const NalUnitView& unit : units) {
            rewritten.emplace_back(unit.data, unit.data + unit.size);
        }
    }
    if (hevcStart) {
        // A CRA picture after other pictures would want its skipped pictures: as a BLA picture it
        // starts afresh, and it has no leading pictures left.
        for (std::vector<uint8_t>& unit : rewritten) {
            if (NalUnitType(codec_, {unit.data(), unit.size()}) == kHevcNalCra) {
                // In the HEVC NAL header the type sits in bits 1 to 6. 0x81 keeps the forbidden
                // bit and the high bit of the layer id, and the new type is put in between.
                unit[0] = static_cast<uint8_t>((unit[0] & 0x81) | (kHevcNalBlaNLp << 1));
            }
        }
    }
    bool hasParameterSets = false;
    size_t insertAt = 0;
    // Parameter sets go after any access unit delimiters that open the packet, since a delimiter
    // must come first in an access unit.
    for (size_t i = 0; i < rewritten.size(); ++i) {
        const int type = NalUnitType(codec_, {rewritten[i].data(), rewritten[i].size()});
        hasParameterSets = hasParameterSets || IsParameterSet(codec_, type);
        if (i == insertAt && IsAccessUnitDelimiter(codec_, type)) {
            insertAt = i + 1;
        }
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(packet->size) + 256);
    for (size_t i = 0; i < rewritten.size(); ++i) {
        // Key frames that already carry parameter sets are left as they are. The others get the
        // source's latest ones, because the head's sets may have been seen last.
        if (i == insertAt && key && !hasParameterSets) {
            // Every copied key frame names the source's parameter sets: the head's came before.
            for (const std::vector<uint8_t>& set : parameterSets_) {
                AppendNalUnit(bytes, set.data(), set.size(), outputForm_);
            }
        }
        AppendNalUnit(bytes, rewritten[i].data(), rewritten[i].size(), outputForm_);
    }
    AVPacketPtr replacement(av_packet_alloc());
    if (!replacement || av_new_packet(replacement.get(), static_cast<int>(bytes.size())) < 0) {
        return Fail(WorkerFailure::kWrite, AVERROR(ENOMEM));
    }
    std::copy(bytes.begin(), bytes.end(), replacement->data);
    // The new packet keeps the old one's times, flags and side data, and then takes its place in
    // `packet`.
    av_packet_copy_props(replacement.get(), packet);
    av_packet_unref(packet);
    av_packet_move_ref(packet, replacement.get());
    return true;
}

bool Splicer::FinishVideo() {
    if (videoDone_) {
        return true;
    }
    videoDone_ = true;
    // A tail is only possible after a copy; when the head ended the clip, tailPts_ stays empty.
    if (copyPoint_ && !tailPts_.empty() && !EncodeTail()) {
        return false;
    }
    bool soundLeft = false;
    for (const Track& track : tracks_) {
        soundLeft = soundLeft || (track.kind == AVMEDIA_TYPE_AUDIO && !track.ended);
    }
    // Reading goes on while an audio track has not yet passed the end point. WriteOther stops it
    // once the last one does.
    stopReading_ = stopReading_ || !soundLeft;
    return true;
}

bool Splicer::EncodeTail() {
    std::sort(tailPts_.begin(), tailPts_.end());
    // If a tail picture is shown at or before the last copied picture, appending it would break
    // display order. The same applies when the group was not kept. In both cases the clip ends
    // with the last copied picture.
    if (tailPts_.front() <= lastCopiedPts_ || !groupKept_) {
        // Not a simple group: the clip ends with the last copied picture, as a direct cut would.
        tailPts_.clear();
        return true;
    }
    AVCodecContextPtr decoder;
    if (!OpenDecoder(decoder)) {
        return false;
    }
    FrameQueue frames;
    // The whole group is decoded from its key frame, including its copied pictures, so the tail
    // pictures' references are there. Only frames whose pts is in tailPts_ are encoded.
    for (const AVPacketPtr& packet : group_) {
        if (!Decode(decoder.get(), packet.get(), frames)) {
            return false;
        }
    }
    if (!Decode(decoder.get(), nullptr, frames)) {
        return false;
    }
    AVCodecContextPtr encoder;
    std::vector<AVPacketPtr> packets;
    for (AVFramePtr& frame : frames) {
        if (!std::binary_search(tailPts_.begin(), tailPts_.end(), frame->pts)) {
            continue;
        }
        if (!encoder && !OpenEncoder(encoder, frame.get())) {
            return false;
        }
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        if (!Encode(encoder.get(), frame.get(), packets)) {
            return false;
        }
        ++result_.tailPictures;
    }
    if (encoder && !Encode(encoder.get(), nullptr, packets)) {
        return false;
    }
    // The tail is decoded right after the copied part, a picture at a time, each at or before its
    // own time (a gap in decoding times makes some demuxers end the track early).
    int64_t decode = lastCopiedDts_;
    for (AVPacketPtr& owned : packets) {
        AVPacket* packet = owned.get();
        // Each tail packet is decoded one picture after the previous one, but never after its own
        // presentation. For example, after lastCopiedDts_ 36000 with 3600-tick pictures, tail
        // pictures at pts 39600 and 43200 get dts 39600 and 43200.
        decode = decode == kNoTicks ? packet->pts : std::min(decode + frameTicks_, packet->pts);
        packet->dts = decode;
        packet->duration = frameTicks_;
        // Nothing follows the tail's IDR picture, so it is no place to start playing from; marked
        // as a sync sample at the end of an MP4 track, it makes GStreamer's reader end the track
        // before it.
        packet->flags &= ~AV_PKT_FLAG_KEY;
        if (!WriteVideo(packet, true)) {
            return false;
        }
    }
    tailPts_.clear();
    return true;
}

// ---------------------------------------------------------------- writing

int64_t Splicer::ToOutput(int64_t ticks, AVRational inTimeBase) const {
    if (ticks == AV_NOPTS_VALUE) {
        return AV_NOPTS_VALUE;
    }
    // The first picture's time, rescaled to the stream's own time base, is subtracted, so the
    // first picture is shown at 0. For example, with firstPts_ 900000 at 1/90000 and sound at
    // 1/48000, 480000 is subtracted from the sound's times.
    return ticks - av_rescale_q_rnd(firstPts_, timeBase_, inTimeBase, kRoundNear);
}

bool Splicer::ToOutputForm(AVPacket* packet, NalLengthSize from, bool withSourceSets) {
    // Nothing changes when the framing already matches and no source sets are to be added. A
    // packet that cannot be split is also left as it is.
    if (from == outputForm_ && !withSourceSets) {
        return true;
    }
    std::vector<NalUnitView> units;
    if (!SplitNalUnits(packet->data, static_cast<size_t>(packet->size), from, units)) {
        return true;
    }
    // The source's sets go after the last parameter set in the packet, which is the encoder's own.
    // When the packet has none, lastSet stays past the end and nothing is added.
    size_t lastSet = units.size();
    for (size_t i = 0; i < units.size(); ++i) {
        if (IsParameterSet(codec_, NalUnitType(codec_, units[i]))) {
            lastSet = i;
        }
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < units.size(); ++i) {
        AppendNalUnit(bytes, units[i].data, units[i].size, outputForm_);
        if (i == lastSet && withSourceSets) {
            for (const std::vector<uint8_t>& set : parameterSets_) {
                AppendNalUnit(bytes, set.data(), set.size(), outputForm_);
            }
        }
    }
    AVPacketPtr replacement(av_packet_alloc());
    if (!replacement || av_new_packet(replacement.get(), static_cast<int>(bytes.size())) < 0) {
        return Fail(WorkerFailure::kWrite, AVERROR(ENOMEM));
    }
    std::copy(bytes.begin(), bytes.end(), replacement->data);
    av_packet_copy_props(replacement.get(), packet);
    av_packet_unref(packet);
    av_packet_move_ref(packet, replacement.get());
    return true;
}

bool Splicer::WriteVideo(AVPacket* packet, bool encoded) {
    // The stream's first packet also names the source's H.264 parameter sets (their numbers
    // differ from the head's), so a reader that takes its codec data from the first key frame
    // (MPEG-TS) knows both sets wherever it starts reading.
    const bool withSourceSets = encoded && !anyVideoWritten_ && codec_ == NalCodec::kH264;
    // Encoded packets are taken to be in start-code form and are re-framed to the output's form.
    // Copied packets were already made so by RewriteForCopy.
    if (encoded && !ToOutputForm(packet, kStartCodes, withSourceSets)) {
        return false;
    }
    anyVideoWritten_ = true;
    if (packet->pts != AV_NOPTS_VALUE) {
        // lastVideoEndPts_ is the end of the latest picture shown, and Run measures the clip's
        // length with it. A missing duration counts as one picture.
        const int64_t duration = packet->duration > 0 ? packet->duration : frameTicks_;
        lastVideoEndPts_ = std::max(lastVideoEndPts_, packet->pts + duration);
    }
    packet->stream_index = video_;
    packet->pts = ToOutput(packet->pts, timeBase_);
    packet->dts = ToOutput(packet->dts, timeBase_);
    if (!WriteTrack(*videoTrack_, packet)) {
        return false;
    }
    // The sound read so far can be placed once the first picture's time is known.
    return otherPending_.empty() || WritePendingOther();
}

bool Splicer::AudioBeforeStart(const Track& track, const AVPacket* packet) const {
    const int64_t show = ShowTicks(packet);
    if (show == AV_NOPTS_VALUE) {
        return false;
    }
    // The first picture's time and the tolerance are rescaled to the sound's time base, so the
    // comparison is made in its ticks.
    const int64_t first = av_rescale_q_rnd(firstPts_, timeBase_, track.inTimeBase, kRoundNear);
    const int64_t tolerance = av_rescale_q(toleranceTicks_, timeBase_, track.inTimeBase);
    if (container_ == SpliceContainer::kMp4) {
        // One sound frame before the one that holds the first picture's moment (its overlap);
        // the edit list starts the sound at the picture.
        const int64_t duration = std::max<int64_t>(packet->duration, 1);
        // For example, with 1024-sample frames at 1/48000 and a first picture at 48000, a frame at
        // 45952 is dropped (45952 + 2048 = 48000) and the one at 46976 is kept.
        return show + 2 * duration <= first;
    }
    // Outside MP4, only sound that starts more than the tolerance before the first picture is
    // dropped.
    return show < first - tolerance;
}

bool Splicer::WriteOther(AVPacketPtr packet) {
    Track& track =
        tracks_[static_cast<size_t>(trackOfInput_[static_cast<size_t>(packet->stream_index)])];
    if (track.ended) {
        return true;
    }
    const int64_t show = ShowTicks(packet.get());
    const double tick = av_q2d(track.inTimeBase);
    const double endSec = static_cast<double>(endTicks_) * av_q2d(timeBase_);
    // The end point, in seconds, is compared with the packet's time in its own ticks. Sound at or
    // after it ends its track; a subtitle there is only dropped.
    if (show != AV_NOPTS_VALUE && static_cast<double>(show) * tick >= endSec) {
        if (track.kind == AVMEDIA_TYPE_AUDIO) {
            track.ended = true;
            bool soundLeft = false;
            for (const Track& other : tracks_) {
                soundLeft = soundLeft || (other.kind == AVMEDIA_TYPE_AUDIO && !other.ended);
            }
            // Reading may stop only once the video is done as well; before that, video packets are
            // still needed.
            stopReading_ = stopReading_ || (!soundLeft && videoDone_);
        }
        return true;
    }
    if (track.kind == AVMEDIA_TYPE_AUDIO) {
        if (AudioBeforeStart(track, packet.get())) {
            return true;
        }
    } else if (show != AV_NOPTS_VALUE) {
        // A subtitle that ends by the first picture is dropped. One that starts before it and
        // lasts past it is cut to start at it; a subtitle without a duration ends where it starts.
        const int64_t first = av_rescale_q_rnd(firstPts_, timeBase_, track.inTimeBase, kRoundNear);
        const int64_t end = show + std::max<int64_t>(packet->duration, 0);
        if (end <= first) {
            return true;
        }
        if (show < first) {
            // A subtitle already on screen at the start keeps its remaining time.
            packet->duration = end - first;
            packet->pts = first;
            packet->dts = first;
        }
    }
    packet->pts = ToOutput(packet->pts, track.inTimeBase);
    packet->dts = ToOutput(packet->dts, track.inTimeBase);
    return WriteTrack(track, packet.get());
}

bool Splicer::WriteTrack(Track& track, AVPacket* packet) {
    const AVRational outTimeBase = track.out->time_base;
    packet->pts = av_rescale_q_rnd(packet->pts, track.inTimeBase, outTimeBase, kRoundNear);
    packet->dts = av_rescale_q_rnd(packet->dts, track.inTimeBase, outTimeBase, kRoundNear);
    packet->duration = av_rescale_q(packet->duration, track.inTimeBase, outTimeBase);
    // A packet without a decode time follows the previous one by one tick.
    if (packet->dts == AV_NOPTS_VALUE && track.lastDts != kNoTicks) {
        packet->dts = track.lastDts + 1;
    }
    // Decode times are kept strictly increasing per track, and pts is raised with them so it is
    // never below dts. For example, after a last dts of 500, a packet at pts 500 and dts 500 gets
    // 501 for both.
    if (packet->dts != AV_NOPTS_VALUE && track.lastDts != kNoTicks &&
        packet->dts <= track.lastDts) {
        packet->dts = track.lastDts + 1;
        if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts) {
            packet->pts = packet->dts;
        }
    }
    if (packet->dts != AV_NOPTS_VALUE) {
        track.lastDts = packet->dts;
    }
    packet->stream_index = track.out->index;
    packet->pos = -1;
    const int result = av_interleaved_write_frame(out_.get(), packet);
    if (result < 0) {
        return Fail(WorkerFailure::kWrite, result);
    }
    return true;
}

bool Splicer::WritePendingOther() {
    // Nothing is written until the first picture's time is known and a picture has been written.
    // Until then the packets stay queued.
    if (firstPts_ == kNoTicks || !anyVideoWritten_) {
        return true;
    }
    std::deque<AVPacketPtr> pending = std::move(otherPending_);
    otherPending_.clear();
    for (AVPacketPtr& packet : pending) {
        if (!WriteOther(std::move(packet))) {
            return false;
        }
    }
    return true;
}

void Splicer::ReportProgress(int64_t pts) {
    // There is nothing to report without a hook, without a time, or for an empty clip. For
    // example, with a start of 0 and an end of 900000, a picture at 450000 reports 0.5. Pictures
    // read before the start clamp to 0.
    if (!hooks_.progressed || pts == AV_NOPTS_VALUE || endTicks_ <= startTicks_) {
        return;
    }
    const double share =
        static_cast<double>(pts - startTicks_) / static_cast<double>(endTicks_ - startTicks_);
    hooks_.progressed(std::clamp(share, 0.0, 1.0));
}

ExactCutResult Splicer::Run() {
    InstallFfmpegLog();
    result_.outcome = ExactCutOutcome::kDone;
    if (!OpenInput() || !CheckSource() || !OpenOutput()) {
        return result_;
    }
    if (!ReadAll()) {
        // After a stop request, what was written is finished with a trailer so it plays. The
        // errors of that are not checked, and the outcome stays kStopped.
        if (result_.outcome == ExactCutOutcome::kStopped && anyVideoWritten_) {
            // What was written so far is finished as a playable file; the caller keeps it or not.
            WritePendingOther();
            av_write_trailer(out_.get());
            avio_closep(&out_->pb);
            result_.lengthSec =
                static_cast<double>(lastVideoEndPts_ - firstPts_) * av_q2d(timeBase_);
        }
        return result_;
    }
    // Reading may end with no picture written, for example when the clip holds no decodable
    // picture. The output is then not finished.
    if (!anyVideoWritten_ || firstPts_ == kNoTicks) {
        Fail(WorkerFailure::kNothingWritten, 0);
        return result_;
    }
    headerWritten_ = false;
    int written = av_write_trailer(out_.get());
    const int closed = avio_closep(&out_->pb);
    outputOpened_ = false;
    // An error of the trailer takes precedence over one from closing the file.
    written = written < 0 ? written : closed;
    if (written < 0) {
        Fail(WorkerFailure::kTrailer, written);
        return result_;
    }
    // The first picture's time is given back in the request's terms, from the file's start. It
    // lies at or after the start point minus the tolerance.
    result_.firstPictureSec =
        static_cast<double>(firstPts_) * av_q2d(timeBase_) -
        (in_->start_time != AV_NOPTS_VALUE ? static_cast<double>(in_->start_time) / AV_TIME_BASE
                                           : 0);
    result_.lengthSec = static_cast<double>(lastVideoEndPts_ - firstPts_) * av_q2d(timeBase_);
    result_.outcome = ExactCutOutcome::kDone;
    return result_;
}

}  // namespace

// Each call builds its own Splicer, so no state is shared between cuts.
ExactCutResult RunExactCut(const ExactCutRequest& request, const ExactCutHooks& hooks) {
    return Splicer(request, hooks).Run();
}

const char* SpliceRefusalText(SpliceRefusal refusal) {
    switch (refusal) {
        case SpliceRefusal::kNone:
            // No refusal gives an empty text. The return after the switch covers values outside
            // the enum.
            return "";
        case SpliceRefusal::kCodec:
            return "its video is neither H.264 nor HEVC";
        case SpliceRefusal::kContainer:
            return "the output container is not MP4, MOV, Matroska or MPEG-TS";
        case SpliceRefusal::kStreamLayout:
            return "it has more than one video stream";
        case SpliceRefusal::kCarriage:
            return "the output container cannot hold one of its streams as it is";
        case SpliceRefusal::kInterlaced:
            return "its pictures are coded as interlaced fields";
        case SpliceRefusal::kOpenGroup:
            return "its group of pictures at the copy point cannot be closed";
        case SpliceRefusal::kDecoder:
            return "its video decoder refused it";
        case SpliceRefusal::kEncoder:
            return "the encoder refused its picture settings";
    }
    return "";
}
