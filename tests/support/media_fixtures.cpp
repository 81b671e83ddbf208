// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/media_fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <system_error>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Bump when the content of generated files changes, so old files are not reused.
constexpr int kGeneratorVersion = 1;

// Only the low 16 bits are drawn, so a frame number read back is the true one modulo 65536.
constexpr int kFrameBits = 16;       // bits of the frame number drawn in the top rows
constexpr uint8_t kBitOnLuma = 235;  // a set bit
constexpr uint8_t kBitOffLuma = 16;  // a clear bit
// Samples per frame for encoders with no fixed frame size, or with variable sizes, such as PCM.
constexpr int kPcmFrameSamples = 1024;
// A time-coded sample: the low bits of its index on the left, the next bits on the right.
constexpr int kTimeCodeBits = 15;
// Two 15-bit halves carry a 30-bit sample index. Sample 40000 is written as 7232 on the left and 1
// on the right.
constexpr int64_t kTimeCodeMask = (int64_t{1} << kTimeCodeBits) - 1;
constexpr int kCoverSize = 128;
constexpr AVRational kSubtitleTimeBase{1, 1000};

constexpr FixtureColour kPalette[] = {
    {40, 90, 200},  {80, 200, 60},  {120, 60, 120}, {160, 180, 180}, {200, 110, 40},
    {60, 160, 100}, {100, 40, 220}, {140, 220, 90}, {180, 70, 150},  {220, 140, 110},
};

// One sixteenth of the height, at least 2, rounded down to even. A height of 240 gives 15 and then
// 14; a height of 20 gives 1 and then 2.
int BarRows(int height) {
    return std::max(2, height / 16) & ~1;
}

// The zeroed buffer still gives a terminated string if av_strerror writes nothing.
std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Mixes every byte into the hash in turn, an XOR and then a multiply. Any changed character
// changes the result.
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

// Every field that shapes the file goes into this text. FixturePath hashes it, so equal specs
// share one file and any change makes a new one.
std::string SpecKey(const FixtureSpec& s) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "v%d|%s|%s|%s|%.6f|%d|%dx%d|%d/%d|%.6f|%d|%d|%d|%d|%d|%d|%d|%d|%d|%.6f|%d|%d|%d|"
                  "%.6f",
                  kGeneratorVersion, s.name.c_str(), s.extension.c_str(), s.muxer.c_str(),
                  s.durationSec, s.videoCodec, s.width, s.height, s.frameRateNum, s.frameRateDen,
                  s.keyFrameIntervalSec, s.bFrames, s.pixelFormat, s.rotation,
                  s.unknownAverageFrameRate, s.videoBitRate, s.audioCodec, s.audioSampleRate,
                  s.audioChannels, s.audioTracks, s.audioShorterBySec, s.audioFirst,
                  s.subtitleTrack, s.coverPicture, s.startTimeSec);
    // Options added later extend the key only when set, so earlier files keep their names.
    std::string key = std::string(text) + (s.openGop ? "|open-gop" : "") +
                      (s.timeCodedAudio ? "|time-coded-audio" : "");
    // Each option from here on adds text only when it differs from its default. Keys of specs that
    // leave them unset are unchanged.
    if (s.unseekableOutput) {
        key += "|unseekable";
    }
    if (s.damagedAudioFromSec >= 0) {
        key += "|damaged-audio:" + std::to_string(s.damagedAudioFromSec) + "-" +
               std::to_string(s.damagedAudioToSec);
    }
    if (s.secondVideoStream) {
        key += "|second-video-numbered";
    }
    if (!s.x264Params.empty()) {
        key += "|x264:" + s.x264Params;
    }
    if (s.indexAtFront) {
        key += "|faststart";
    }
    if (s.subtitleCodec != 0) {
        key += "|subtitle-codec:" + std::to_string(s.subtitleCodec);
    }
    if (s.chapterIntervalSec > 0) {
        key += "|chapters:" + std::to_string(s.chapterIntervalSec);
    }
    if (s.variableFrameRate) {
        key += "|vfr";
    }
    if (s.emptyTailBytes > 0) {
        key += "|empty-tail:" + std::to_string(s.emptyTailBytes);
    }
    if (s.junkTailBytes > 0) {
        key += "|junk-tail:" + std::to_string(s.junkTailBytes);
    }
    if (s.colourSpace != 0) {
        key += "|colour-space:" + std::to_string(s.colourSpace);
    }
    if (!s.x265Params.empty()) {
        key += "|x265:" + s.x265Params;
    }
    if (s.grain) {
        key += "|grain";
    }
    if (!s.toneLevels.empty()) {
        key += "|levels";
        for (const double level : s.toneLevels) {
            key += ':';
            key += std::to_string(level);
        }
    }
    return key;
}

// One output stream being written, with its encoder (none for subtitles).
struct OutputTrack {
    AVStream* stream = nullptr;
    AVCodecContextPtr encoder;
    // Advances by one frame or by the real samples of an audio frame, never by padding. Write
    // compares it with `total` to choose what to encode next.
    int64_t nextIndex = 0;  // next frame (video) or sample (audio) to encode
    int64_t total = 0;      // frames or samples in the file
    int track = 0;          // audio track number
    bool flushed = false;
};

// Makes one file. Write opens every stream, writes the header, encodes all tracks in time order,
// flushes and writes the trailer. The first failure puts its text in the caller's `error` through
// Fail and returns false. All FFmpeg objects are owned by the smart pointers and freed with the
// writer.
class FixtureWriter {
  public:
    FixtureWriter(const FixtureSpec& spec, std::string& error) : spec_(spec), error_(error) {}

    bool Write(const std::string& finalPath, const std::string& tempPath);

  private:
    // Library error text is added only for negative codes. It always returns false, so callers can
    // write `return Fail(...)`.
    bool Fail(const std::string& what, int code = 0) {
        error_ = what + (code < 0 ? ": " + ErrorText(code) : "");
        return false;
    }
    bool OpenVideo();
    bool OpenSecondVideo();
    bool EncodeSecondVideoFrame();
    bool OpenAudio(int track);
    bool OpenSubtitle();
    bool WriteSubtitle(int second);
    bool AddChapters();
    bool WriteCover();
    bool EncodeVideoFrame();
    bool EncodeAudioFrame(OutputTrack& track);
    bool Drain(OutputTrack& track, const AVFrame* frame);
    bool WritePacket(OutputTrack& track, AVPacket* packet);
    bool WriteSubtitlesUpTo(double seconds);
    // `numberOffset` is added to the frame number drawn (not to the colour's second).
    void DrawPicture(AVFrame* frame, int64_t index, int64_t numberOffset = 0);
    int64_t StartOffset(const AVStream* stream) const;

    const FixtureSpec& spec_;
    std::string& error_;
    // Owns the format context. The streams kept in the tracks belong to it and die with it.
    AVOutputFormatContextPtr output_;
    OutputTrack video_;
    OutputTrack video2_;  // secondVideoStream
    AVFramePtr frame2_;
    std::vector<OutputTrack> audio_;
    AVStream* subtitle_ = nullptr;
    AVCodecContextPtr subtitleEncoder_;  // null for SubRip, written as plain text
    int nextSubtitleSecond_ = 0;
    AVStream* cover_ = nullptr;
    AVPacketPtr coverPacket_;  // the one picture of the cover stream
    AVFramePtr frame_;
    AVFramePtr drawFrame_;  // 8-bit 4:2:0 picture converted to the encoder's format
    SwsContextPtr converter_;
    AVPacketPtr packet_;
};

// For codecs other than AAC, the flag is set only for containers that keep codec headers apart
// from the packets.
bool NeedsGlobalHeader(const AVFormatContext* output, AVCodecID codec) {
    // The MPEG-TS muxer adds ADTS headers to AAC itself, but only when it has the config.
    return (output->oformat->flags & AVFMT_GLOBALHEADER) || codec == AV_CODEC_ID_AAC;
}

// The smallest style sheet the subtitle encoders accept: one style, "Default".
constexpr const char* kAssHeader =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
    "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
    "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0"
    "\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
    "Text\n";

// Each encoder at its fastest: the fixtures need many small files quickly, not good pictures.
void SetFastestEncoding(AVCodecContext* context, const FixtureSpec& spec, int gop) {
    // Used only by the HEVC branch below. Minimum and maximum interval are both the group size,
    // with no scene cuts, so key frames fall at fixed distances.
    const std::string keyFrames =
        "keyint=" + std::to_string(gop) + ":min-keyint=" + std::to_string(gop) + ":scenecut=0";
    // Only these four codecs get settings. Every other encoder keeps its defaults.
    switch (context->codec_id) {
        case AV_CODEC_ID_H264: {
            av_opt_set(context->priv_data, "preset", "ultrafast", 0);
            // scenecut=0 keeps x264 from adding key frames of its own, so the only key frames are
            // those EncodeVideoFrame forces or the group size gives. The spec's x264 parameters
            // come after the fixed ones.
            std::string params = spec.openGop ? "scenecut=0:open-gop=1" : "scenecut=0";
            if (!spec.x264Params.empty()) {
                params += ":" + spec.x264Params;
            }
            av_opt_set(context->priv_data, "x264-params", params.c_str(), 0);
            break;
        }
        case AV_CODEC_ID_HEVC: {
            av_opt_set(context->priv_data, "preset", "ultrafast", 0);
            av_opt_set_int(context->priv_data, "forced-idr", 1, 0);
            // x265 closes its groups with CRA pictures (open groups) unless told otherwise.
            std::string params = "log-level=none:info=0:" + keyFrames +
                                 ":open-gop=" + (spec.openGop ? "1" : "0") +
                                 ":bframes=" + std::to_string(spec.bFrames ? 3 : 0);
            if (!spec.x265Params.empty()) {
                params += ":" + spec.x265Params;
            }
            av_opt_set(context->priv_data, "x265-params", params.c_str(), 0);
            break;
        }
        case AV_CODEC_ID_VP9:
            av_opt_set(context->priv_data, "deadline", "realtime", 0);
            av_opt_set_int(context->priv_data, "cpu-used", 8, 0);
            // No look-ahead, so each frame's packets come out without a long queue behind them.
            av_opt_set_int(context->priv_data, "lag-in-frames", 0, 0);
            break;
        case AV_CODEC_ID_AV1:
            av_opt_set(context->priv_data, "usage", "realtime", 0);
            av_opt_set_int(context->priv_data, "cpu-used", 8, 0);
            av_opt_set_int(context->priv_data, "lag-in-frames", 0, 0);
            break;
        default:
            break;
    }
}

bool FixtureWriter::OpenVideo() {
    const auto codecId = static_cast<AVCodecID>(spec_.videoCodec);
    const AVCodec* codec = avcodec_find_encoder(codecId);
    if (!codec) {
        return Fail("no encoder for video codec " + std::to_string(spec_.videoCodec));
    }
    video_.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* context = video_.encoder.get();
    if (!context) {
        return Fail("out of memory");
    }
    const AVRational frameRate{spec_.frameRateNum, spec_.frameRateDen};
    context->width = spec_.width;
    context->height = spec_.height;
    // Variable rate: pictures on ticks of half a frame period.
    context->time_base = spec_.variableFrameRate ? AVRational{frameRate.den, 2 * frameRate.num}
                                                 : av_inv_q(frameRate);
    context->framerate = frameRate;
    context->sample_aspect_ratio = {1, 1};
    AVPixelFormat format = static_cast<AVPixelFormat>(spec_.pixelFormat);
    // The MJPEG encoder takes the full-range form of 4:2:0.
    if (format == AV_PIX_FMT_YUV420P && codecId == AV_CODEC_ID_MJPEG) {
        format = AV_PIX_FMT_YUVJ420P;
    }
    // Only the default format is replaced. A pixel format the user asked for is passed on as it
    // is, and opening fails if the encoder refuses it.
    if (format == AV_PIX_FMT_YUV420P && codec->pix_fmts) {
        // An encoder without 4:2:0 (ProRes) takes the first format it lists.
        format = codec->pix_fmts[0];
        for (const AVPixelFormat* listed = codec->pix_fmts; *listed != AV_PIX_FMT_NONE; ++listed) {
            if (*listed == AV_PIX_FMT_YUV420P) {
                format = AV_PIX_FMT_YUV420P;
            }
        }
    }
    context->pix_fmt = format;
    // 1 s at 25 fps gives 25. An interval of 0.01 s rounds to 0 and is raised to 1, so every frame
    // is a key frame.
    const int gop =
        std::max(1, static_cast<int>(std::lround(spec_.keyFrameIntervalSec * av_q2d(frameRate))));
    context->gop_size = gop;
    context->keyint_min = gop;
    // Two B-frames unless they are turned off. MJPEG has only intra pictures.
    context->max_b_frames = spec_.bFrames && codecId != AV_CODEC_ID_MJPEG ? 2 : 0;
    if (spec_.videoBitRate > 0) {
        context->bit_rate = spec_.videoBitRate;
    }
    context->thread_count = spec_.encoderThreads;
    // Must be set before avcodec_open2, so that the codec configuration goes to extradata for the
    // container.
    if (NeedsGlobalHeader(output_.get(), codecId)) {
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (spec_.colourSpace != 0) {
        context->colorspace = static_cast<AVColorSpace>(spec_.colourSpace);
    }
    SetFastestEncoding(context, spec_, gop);
    int result = avcodec_open2(context, codec, nullptr);
    if (result < 0) {
        return Fail(std::string("cannot open encoder ") + codec->name, result);
    }
    video_.stream = avformat_new_stream(output_.get(), nullptr);
    if (!video_.stream) {
        return Fail("out of memory");
    }
    // The muxer may choose another time base in avformat_write_header. WritePacket therefore
    // rescales each packet from the encoder's time base to the stream's.
    video_.stream->time_base = context->time_base;
    if (!spec_.unknownAverageFrameRate) {
        video_.stream->avg_frame_rate = frameRate;
    }
    result = avcodec_parameters_from_context(video_.stream->codecpar, context);
    if (result < 0) {
        return Fail("codec parameters", result);
    }
    // Both the display matrix and the older "rotate" tag are written, so readers of either form
    // see the angle.
    if (spec_.rotation != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(video_.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (!matrix) {
            return Fail("out of memory");
        }
        // The same matrix a phone writes for a picture to be turned clockwise by the tag's angle.
        av_display_rotation_set(matrix, spec_.rotation);
        av_dict_set_int(&video_.stream->metadata, "rotate", spec_.rotation, 0);
    }
    // 3 s at 25 fps gives 75 frames; at 30000/1001 it gives lround(89.91) = 90.
    video_.total = std::lround(spec_.durationSec * av_q2d(frameRate));

    frame_.reset(av_frame_alloc());
    drawFrame_.reset(av_frame_alloc());
    if (!frame_ || !drawFrame_) {
        return Fail("out of memory");
    }
    // `frame_` is in the encoder's format. DrawPicture writes single bytes into three 4:2:0
    // planes, so other formats are drawn into `drawFrame_` and converted.
    frame_->format = format;
    frame_->width = spec_.width;
    frame_->height = spec_.height;
    if ((result = av_frame_get_buffer(frame_.get(), 0)) < 0) {
        return Fail("frame buffer", result);
    }
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) {
        drawFrame_->format = AV_PIX_FMT_YUV420P;
        drawFrame_->width = spec_.width;
        drawFrame_->height = spec_.height;
        if ((result = av_frame_get_buffer(drawFrame_.get(), 0)) < 0) {
            return Fail("frame buffer", result);
        }
        // Point sampling copies values without blending neighbours. This keeps the bars' sharp
        // edges for the frame number reader.
        converter_.reset(sws_getContext(spec_.width, spec_.height, AV_PIX_FMT_YUV420P, spec_.width,
                                        spec_.height, format, SWS_POINT, nullptr, nullptr,
                                        nullptr));
        if (!converter_) {
            return Fail(std::string("cannot convert to ") + av_get_pix_fmt_name(format));
        }
    }
    return true;
}

bool FixtureWriter::OpenSecondVideo() {
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(spec_.videoCodec));
    if (!codec) {
        return Fail("no encoder for video codec " + std::to_string(spec_.videoCodec));
    }
    video2_.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* context = video2_.encoder.get();
    if (!context) {
        return Fail("out of memory");
    }
    const AVRational frameRate{spec_.frameRateNum, spec_.frameRateDen};
    // Half size rounded down to even: 320x240 gives 160x120, and a width of 322 gives 161 and then
    // 160.
    context->width = (spec_.width / 2) & ~1;
    context->height = (spec_.height / 2) & ~1;
    context->time_base = av_inv_q(frameRate);
    context->framerate = frameRate;
    context->sample_aspect_ratio = {1, 1};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // Takes the main encoder's group size, so OpenVideo must have run first. Write checks
    // `hasVideo` before calling this.
    context->gop_size = video_.encoder->gop_size;
    context->max_b_frames = 0;
    context->thread_count = 1;
    if (NeedsGlobalHeader(output_.get(), codec->id)) {
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (codec->id == AV_CODEC_ID_H264) {
        av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    }
    int result = avcodec_open2(context, codec, nullptr);
    if (result < 0) {
        return Fail("cannot open the second video encoder", result);
    }
    video2_.stream = avformat_new_stream(output_.get(), nullptr);
    if (!video2_.stream) {
        return Fail("out of memory");
    }
    video2_.stream->time_base = context->time_base;
    video2_.stream->avg_frame_rate = frameRate;
    if ((result = avcodec_parameters_from_context(video2_.stream->codecpar, context)) < 0) {
        return Fail("codec parameters", result);
    }
    // As many frames as the main stream. This needs video_.total, which OpenVideo sets.
    video2_.total = video_.total;
    frame2_.reset(av_frame_alloc());
    if (!frame2_) {
        return Fail("out of memory");
    }
    frame2_->format = AV_PIX_FMT_YUV420P;
    frame2_->width = context->width;
    frame2_->height = context->height;
    if ((result = av_frame_get_buffer(frame2_.get(), 0)) < 0) {
        return Fail("frame buffer", result);
    }
    return true;
}

bool FixtureWriter::EncodeSecondVideoFrame() {
    const int result = av_frame_make_writable(frame2_.get());
    if (result < 0) {
        return Fail("frame buffer", result);
    }
    const int64_t index = video2_.nextIndex++;
    // Its own numbers: a picture read back says which stream it came from.
    DrawPicture(frame2_.get(), index, kSecondVideoFirstFrame);
    frame2_->pts = index;
    // A key frame at the start of every group, like the main stream, so both streams can be cut at
    // the same frames.
    frame2_->pict_type =
        index % video2_.encoder->gop_size == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    return Drain(video2_, frame2_.get());
}

bool FixtureWriter::OpenAudio(int track) {
    const auto codecId = static_cast<AVCodecID>(spec_.audioCodec);
    const AVCodec* codec = avcodec_find_encoder(codecId);
    if (!codec) {
        return Fail("no encoder for audio codec " + std::to_string(spec_.audioCodec));
    }
    // The track is added before its encoder opens. On a failure Write stops, so a half-set track
    // is never encoded.
    OutputTrack& out = audio_.emplace_back();
    out.track = track;
    out.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* context = out.encoder.get();
    if (!context) {
        return Fail("out of memory");
    }
    context->sample_rate = spec_.audioSampleRate;
    av_channel_layout_default(&context->ch_layout, spec_.audioChannels);
    // The encoder's first listed sample format. S16 is used when it lists none, and
    // EncodeAudioFrame must support it.
    context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // One tick per sample, so a frame's pts is the index of its first sample.
    context->time_base = {1, spec_.audioSampleRate};
    context->thread_count = 1;
    if (NeedsGlobalHeader(output_.get(), codecId)) {
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int result = avcodec_open2(context, codec, nullptr);
    if (result < 0) {
        return Fail(std::string("cannot open encoder ") + codec->name, result);
    }
    out.stream = avformat_new_stream(output_.get(), nullptr);
    if (!out.stream) {
        return Fail("out of memory");
    }
    out.stream->time_base = context->time_base;
    if ((result = avcodec_parameters_from_context(out.stream->codecpar, context)) < 0) {
        return Fail("codec parameters", result);
    }
    // (3 s − 0.5 s) × 44100 gives 110250 samples. An --audio-shorter longer than the whole file
    // gives 0, not a negative count.
    out.total = std::max<int64_t>(
        0, std::llround((spec_.durationSec - spec_.audioShorterBySec) * spec_.audioSampleRate));
    return true;
}

bool FixtureWriter::OpenSubtitle() {
    subtitle_ = avformat_new_stream(output_.get(), nullptr);
    if (!subtitle_) {
        return Fail("out of memory");
    }
    subtitle_->time_base = kSubtitleTimeBase;
    // With no codec named, or SubRip, the stream carries plain text packets and needs no encoder.
    if (spec_.subtitleCodec == 0 || spec_.subtitleCodec == AV_CODEC_ID_SUBRIP) {
        subtitle_->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        subtitle_->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
        return true;
    }
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(spec_.subtitleCodec));
    if (!codec) {
        return Fail("no encoder for subtitle codec " + std::to_string(spec_.subtitleCodec));
    }
    subtitleEncoder_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* context = subtitleEncoder_.get();
    if (!context) {
        return Fail("out of memory");
    }
    context->time_base = kSubtitleTimeBase;
    // Copied into a zeroed FFmpeg buffer one byte longer, so it ends with a zero. The codec
    // context owns it and frees it with itself.
    const size_t headerSize = std::strlen(kAssHeader);
    context->subtitle_header = static_cast<uint8_t*>(av_mallocz(headerSize + 1));
    if (!context->subtitle_header) {
        return Fail("out of memory");
    }
    std::memcpy(context->subtitle_header, kAssHeader, headerSize);
    context->subtitle_header_size = static_cast<int>(headerSize);
    int result = avcodec_open2(context, codec, nullptr);
    if (result < 0) {
        return Fail(std::string("cannot open encoder ") + codec->name, result);
    }
    if ((result = avcodec_parameters_from_context(subtitle_->codecpar, context)) < 0) {
        return Fail("codec parameters", result);
    }
    return true;
}

bool FixtureWriter::WriteSubtitle(int second) {
    const std::string text = "Second " + std::to_string(second);
    AVPacketPtr packet(av_packet_alloc());
    if (!packet) {
        return Fail("out of memory");
    }
    int result = 0;
    if (!subtitleEncoder_) {
        // Plain SubRip: the packet holds just the text, with no terminating zero.
        result = av_new_packet(packet.get(), static_cast<int>(text.size()));
        if (result < 0) {
            return Fail("subtitle packet", result);
        }
        std::copy(text.begin(), text.end(), packet->data);
    } else {
        // One dialogue event: "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text".
        const std::string event = std::to_string(second) + ",0,Default,,0,0,0,," + text;
        AVSubtitle subtitle = {};
        // Each subtitle shows for 1000 ms, up to the next second's subtitle.
        subtitle.end_display_time = 1000;
        subtitle.num_rects = 1;
        subtitle.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
        if (subtitle.rects) {
            subtitle.rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
        }
        if (!subtitle.rects || !subtitle.rects[0]) {
            avsubtitle_free(&subtitle);
            return Fail("out of memory");
        }
        subtitle.rects[0]->type = SUBTITLE_ASS;
        subtitle.rects[0]->ass = av_strdup(event.c_str());
        constexpr int kMaxSubtitleBytes = 4096;
        // The encoder writes into a fixed 4096-byte buffer. The packet is then shrunk to the size
        // it returns.
        result = av_new_packet(packet.get(), kMaxSubtitleBytes);
        if (result >= 0) {
            result = avcodec_encode_subtitle(subtitleEncoder_.get(), packet->data,
                                             kMaxSubtitleBytes, &subtitle);
        }
        avsubtitle_free(&subtitle);
        if (result < 0) {
            return Fail("cannot encode a subtitle", result);
        }
        av_shrink_packet(packet.get(), result);
    }
    packet->stream_index = subtitle_->index;
    // Millisecond time stamps: second 2 of a file starting at 10 s gets 12000.
    packet->pts = packet->dts =
        av_rescale_q(second, {1, 1}, subtitle_->time_base) + StartOffset(subtitle_);
    packet->duration = av_rescale_q(1, {1, 1}, subtitle_->time_base);
    packet->flags |= AV_PKT_FLAG_KEY;
    if ((result = av_interleaved_write_frame(output_.get(), packet.get())) < 0) {
        return Fail("cannot write a subtitle", result);
    }
    return true;
}

bool FixtureWriter::AddChapters() {
    constexpr AVRational kChapterTimeBase{1, 1000};
    const double interval = spec_.chapterIntervalSec;
    // For 3 s in chapters of 1.25 s, k runs 0, 1 and 2. That gives [0, 1250], [1250, 2500] and
    // [2500, 3000] ms; the last one is cut at the duration.
    for (int k = 0; k * interval < spec_.durationSec; ++k) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter) {
            return Fail("out of memory");
        }
        chapter->id = k + 1;
        chapter->time_base = kChapterTimeBase;
        chapter->start = std::llround(k * interval * 1000);
        chapter->end = std::llround(std::min((k + 1) * interval, spec_.durationSec) * 1000);
        av_dict_set(&chapter->metadata, "title", ("Chapter " + std::to_string(k + 1)).c_str(), 0);
        // av_dynarray_add_nofree counts in an int, so nb_chapters is copied in and back out.
        int count = static_cast<int>(output_->nb_chapters);
        // On failure the chapter is not in the array yet, so it is freed here to avoid leaking it.
        if (av_dynarray_add_nofree(&output_->chapters, &count, chapter) < 0) {
            av_dict_free(&chapter->metadata);
            av_free(chapter);
            return Fail("out of memory");
        }
        output_->nb_chapters = static_cast<unsigned>(count);
    }
    return true;
}

bool FixtureWriter::WriteCover() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) {
        return Fail("no MJPEG encoder");
    }
    AVCodecContextPtr encoder(avcodec_alloc_context3(codec));
    AVFramePtr picture(av_frame_alloc());
    if (!encoder || !picture) {
        return Fail("out of memory");
    }
    encoder->width = kCoverSize;
    encoder->height = kCoverSize;
    encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
    encoder->time_base = {1, 1};
    int result = avcodec_open2(encoder.get(), codec, nullptr);
    if (result < 0) {
        return Fail("cannot open MJPEG encoder", result);
    }
    picture->format = AV_PIX_FMT_YUVJ420P;
    picture->width = kCoverSize;
    picture->height = kCoverSize;
    if ((result = av_frame_get_buffer(picture.get(), 0)) < 0) {
        return Fail("frame buffer", result);
    }
    // One flat colour per plane. The picture is square, so the row count also serves as the width.
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? kCoverSize : kCoverSize / 2;
        const uint8_t value = plane == 0 ? 200 : plane == 1 ? 60 : 180;
        for (int y = 0; y < rows; ++y) {
            std::fill_n(picture->data[plane] + y * picture->linesize[plane], rows, value);
        }
    }
    picture->pts = 0;
    AVPacketPtr packet(av_packet_alloc());
    if (!packet) {
        return Fail("out of memory");
    }
    // Sending the frame, then flushing, makes the one JPEG packet available at once.
    if ((result = avcodec_send_frame(encoder.get(), picture.get())) < 0 ||
        (result = avcodec_send_frame(encoder.get(), nullptr)) < 0 ||
        (result = avcodec_receive_packet(encoder.get(), packet.get())) < 0) {
        return Fail("cannot encode the cover picture", result);
    }
    cover_ = avformat_new_stream(output_.get(), nullptr);
    if (!cover_) {
        return Fail("out of memory");
    }
    cover_->disposition |= AV_DISPOSITION_ATTACHED_PIC;
    cover_->time_base = {1, 90000};
    if ((result = avcodec_parameters_from_context(cover_->codecpar, encoder.get())) < 0) {
        return Fail("codec parameters", result);
    }
    av_dict_set(&cover_->metadata, "filename", "cover.jpg", 0);
    av_dict_set(&cover_->metadata, "mimetype", "image/jpeg", 0);
    packet->stream_index = cover_->index;
    packet->pts = packet->dts = 0;
    packet->flags |= AV_PKT_FLAG_KEY;
    // Kept until the header is written, because a packet can only be written after that.
    coverPacket_ = std::move(packet);
    return true;
}

void FixtureWriter::DrawPicture(AVFrame* frame, int64_t index, int64_t numberOffset) {
    const int64_t number = index + numberOffset;
    // The colour changes each second: at 25 fps, frames 0–24 get second 0 and frame 30 gets second
    // 1. The number offset does not move it.
    const int second = static_cast<int>(index * spec_.frameRateDen / spec_.frameRateNum);
    const FixtureColour colour = FixtureColourForSecond(second);
    const int width = frame->width;
    const int height = frame->height;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const int barRows = BarRows(height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame->data[0] + y * frame->linesize[0];
        if (y >= barRows) {
            std::fill_n(row, width, colour.y);
            if (spec_.grain) {
                // Fine noise that changes every picture: the encoder spends its bit rate on it.
                uint32_t state = static_cast<uint32_t>(number * 2654435761u + y * 40503u + 1);
                for (int x = 0; x < width; ++x) {
                    state = state * 1664525u + 1013904223u;
                    row[x] = static_cast<uint8_t>(colour.y - 8 + ((state >> 24) & 15));
                }
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            // The bits are spread evenly over the width, lowest bit on the left. At width 320 each
            // bit is 20 pixels wide.
            const int bit = x * kFrameBits / width;
            row[x] = (number >> bit) & 1 ? kBitOnLuma : kBitOffLuma;
        }
    }
    for (int y = 0; y < chromaHeight; ++y) {
        std::fill_n(frame->data[1] + y * frame->linesize[1], chromaWidth, colour.u);
        std::fill_n(frame->data[2] + y * frame->linesize[2], chromaWidth, colour.v);
    }
}

int64_t FixtureWriter::StartOffset(const AVStream* stream) const {
    // Start time in the stream's units: 1.5 s at 1/90000 gives 135000. It is 0 when no start is
    // set.
    return av_rescale_q(std::llround(spec_.startTimeSec * AV_TIME_BASE), AV_TIME_BASE_Q,
                        stream->time_base);
}

bool FixtureWriter::WritePacket(OutputTrack& track, AVPacket* packet) {
    av_packet_rescale_ts(packet, track.encoder->time_base, track.stream->time_base);
    packet->stream_index = track.stream->index;
    const int64_t offset = StartOffset(track.stream);
    if (packet->pts != AV_NOPTS_VALUE) {
        packet->pts += offset;
    }
    if (packet->dts != AV_NOPTS_VALUE) {
        packet->dts += offset;
    }
    // With an unknown average rate the packets also carry no duration, so a reader cannot work a
    // rate out from them.
    if (&track == &video_ && spec_.unknownAverageFrameRate) {
        packet->duration = 0;
    }
    // The time is taken before the start offset is added, so the damaged range is counted from the
    // file's first sample.
    if (track.stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
        spec_.damagedAudioFromSec >= 0 && packet->pts != AV_NOPTS_VALUE) {
        const double sec = (packet->pts - offset) * av_q2d(track.stream->time_base);
        if (sec >= spec_.damagedAudioFromSec && sec < spec_.damagedAudioToSec &&
            av_packet_make_writable(packet) >= 0) {
            // Noise of the packet's own size: the container stays whole, the decoder refuses it.
            for (int i = 0; i < packet->size; ++i) {
                // Every byte is replaced by a fixed value worked out from its position. The size,
                // and so the container layout, stay the same.
                packet->data[i] = static_cast<uint8_t>((i * 7919 + 13) ^ 0xA5);
            }
        }
    }
    const int result = av_interleaved_write_frame(output_.get(), packet);
    // A successful write returns true without calling Fail.
    return result >= 0 || Fail("cannot write a packet", result);
}

bool FixtureWriter::Drain(OutputTrack& track, const AVFrame* frame) {
    // A null frame flushes the encoder. After that, the loop receives the packets it still holds.
    int result = avcodec_send_frame(track.encoder.get(), frame);
    if (result < 0) {
        return Fail("cannot encode", result);
    }
    while ((result = avcodec_receive_packet(track.encoder.get(), packet_.get())) >= 0) {
        if (!WritePacket(track, packet_.get())) {
            return false;
        }
    }
    // EAGAIN means the encoder wants more input; EOF means a flush is complete. Both count as
    // success.
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF || Fail("cannot encode", result);
}

bool FixtureWriter::EncodeVideoFrame() {
    int result = av_frame_make_writable(frame_.get());
    if (result < 0) {
        return Fail("frame buffer", result);
    }
    const int64_t index = video_.nextIndex++;
    if (converter_) {
        if ((result = av_frame_make_writable(drawFrame_.get())) < 0) {
            return Fail("frame buffer", result);
        }
        DrawPicture(drawFrame_.get(), index);
        sws_scale(converter_.get(), drawFrame_->data, drawFrame_->linesize, 0, spec_.height,
                  frame_->data, frame_->linesize);
    } else {
        DrawPicture(frame_.get(), index);
    }
    // Variable rate: alternately half and one and a half frame periods apart.
    frame_->pts = spec_.variableFrameRate ? 2 * index - (index & 1) : index;
    const int gop = video_.encoder->gop_size;
    // An open group is left to x264 (key frame interval = gop): a forced key frame would end the
    // group before it with a P-frame and leave no B-frames leading the key frame.
    const bool forceKey = index % gop == 0 && !spec_.openGop;
    frame_->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    return Drain(video_, frame_.get());
}

bool FixtureWriter::EncodeAudioFrame(OutputTrack& track) {
    AVCodecContext* encoder = track.encoder.get();
    const bool variable = encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    // AAC reports 1024 and gets it. PCM reports 0, or variable sizes, and gets kPcmFrameSamples.
    const int frameSize =
        encoder->frame_size > 0 && !variable ? encoder->frame_size : kPcmFrameSamples;
    // Encoders that cannot take a short last frame get a full one. The padding samples beyond
    // `samples` are written as silence, or index 0 when time-coded.
    const bool smallLast =
        variable || (encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    const int64_t left = track.total - track.nextIndex;
    const int samples = static_cast<int>(std::min<int64_t>(frameSize, left));

    AVFramePtr frame(av_frame_alloc());
    if (!frame) {
        return Fail("out of memory");
    }
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    frame->nb_samples = smallLast ? samples : frameSize;
    int result = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    if (result < 0 || (result = av_frame_get_buffer(frame.get(), 0)) < 0) {
        return Fail("audio frame", result);
    }
    const int channels = encoder->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(encoder->sample_fmt);
    const bool planar = av_sample_fmt_is_planar(format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    if (spec_.timeCodedAudio && (packed != AV_SAMPLE_FMT_S16 || channels != 2)) {
        return Fail("time-coded sound needs 16-bit stereo PCM");
    }
    for (int i = 0; i < frame->nb_samples; ++i) {
        if (spec_.timeCodedAudio) {
            // Real samples carry their own index. Padding carries 0.
            const int64_t n = i < samples ? track.nextIndex + i : 0;
            for (int c = 0; c < 2; ++c) {
                const int shift = c == 0 ? 0 : kTimeCodeBits;
                const int16_t value = static_cast<int16_t>((n >> shift) & kTimeCodeMask);
                reinterpret_cast<int16_t*>(frame->data[planar ? c : 0])[planar ? i : i * 2 + c] =
                    value;
            }
            continue;
        }
        double value = 0;
        if (i < samples) {
            const int64_t n = track.nextIndex + i;
            const int second = static_cast<int>(n / encoder->sample_rate);
            // Each track plays a multiple of the second's tone: in second 1, track 0 plays 330 Hz
            // and track 1 plays 660 Hz.
            const double frequency = FixtureToneForSecond(second) * (track.track + 1);
            // A level set for this second in toneLevels wins. Seconds past its end use the default
            // level.
            const double level = second < static_cast<int>(spec_.toneLevels.size())
                                     ? spec_.toneLevels[static_cast<size_t>(second)]
                                     : kFixtureToneLevel;
            value = level * std::sin(2 * std::numbers::pi * frequency * n / encoder->sample_rate);
        }
        for (int c = 0; c < channels; ++c) {
            const int plane = planar ? c : 0;
            const int slot = planar ? i : i * channels + c;
            uint8_t* data = frame->data[plane];
            switch (packed) {
                case AV_SAMPLE_FMT_S16:
                    // The sine, in −1…1, is scaled to the full range of the integer formats. The
                    // float formats take it as it is.
                    reinterpret_cast<int16_t*>(data)[slot] = static_cast<int16_t>(value * 32767);
                    break;
                case AV_SAMPLE_FMT_S32:
                    reinterpret_cast<int32_t*>(data)[slot] =
                        static_cast<int32_t>(value * 2147483647.0);
                    break;
                case AV_SAMPLE_FMT_FLT:
                    reinterpret_cast<float*>(data)[slot] = static_cast<float>(value);
                    break;
                case AV_SAMPLE_FMT_DBL:
                    reinterpret_cast<double*>(data)[slot] = value;
                    break;
                default:
                    return Fail(std::string("unsupported sample format ") +
                                av_get_sample_fmt_name(format));
            }
        }
    }
    // pts is the first sample's index. Only the real samples advance the track, so padding does
    // not move its time.
    frame->pts = track.nextIndex;
    track.nextIndex += samples;
    return Drain(track, frame.get());
}

bool FixtureWriter::WriteSubtitlesUpTo(double seconds) {
    if (!subtitle_) {
        return true;
    }
    // One subtitle per whole second before the end and not after `seconds`: for 3 s these are 0, 1
    // and 2.
    while (nextSubtitleSecond_ < spec_.durationSec && nextSubtitleSecond_ <= seconds) {
        if (!WriteSubtitle(nextSubtitleSecond_)) {
            return false;
        }
        ++nextSubtitleSecond_;
    }
    return true;
}

bool FixtureWriter::Write(const std::string& finalPath, const std::string& tempPath) {
    // The muxer is guessed from the final name. The temporary name ends in ".tmp…", which names no
    // container.
    const AVOutputFormat* format = spec_.muxer.empty()
                                       ? av_guess_format(nullptr, finalPath.c_str(), nullptr)
                                       : av_guess_format(spec_.muxer.c_str(), nullptr, nullptr);
    if (!format) {
        return Fail("no muxer for " + finalPath);
    }
    AVFormatContext* context = nullptr;
    int result = avformat_alloc_output_context2(&context, format, nullptr, tempPath.c_str());
    if (result < 0) {
        return Fail("output context", result);
    }
    output_.reset(context);
    packet_.reset(av_packet_alloc());
    if (!packet_) {
        return Fail("out of memory");
    }

    const bool hasVideo = spec_.videoCodec != 0;
    const bool hasAudio = spec_.audioCodec != 0;
    // Stream indexes follow creation order. With audioFirst, the audio tracks take the lowest
    // indexes and the video comes after them.
    auto openAudio = [&] {
        for (int track = 0; hasAudio && track < spec_.audioTracks; ++track) {
            if (!OpenAudio(track)) {
                return false;
            }
        }
        return true;
    };
    if (spec_.audioFirst && !openAudio()) {
        return false;
    }
    if (hasVideo && !OpenVideo()) {
        return false;
    }
    if (spec_.secondVideoStream && hasVideo && !OpenSecondVideo()) {
        return false;
    }
    if (spec_.subtitleTrack && !OpenSubtitle()) {
        return false;
    }
    if (!spec_.audioFirst && !openAudio()) {
        return false;
    }
    // The cover stream is made before the header, but its packet is written only after it.
    if (spec_.coverPicture && !WriteCover()) {
        return false;
    }
    // Chapters must be in the context before the header, because the muxer writes them from there.
    if (spec_.chapterIntervalSec > 0 && !AddChapters()) {
        return false;
    }

    if ((result = avio_open(&output_->pb, tempPath.c_str(), AVIO_FLAG_WRITE)) < 0) {
        return Fail("cannot create " + tempPath, result);
    }
    // Must be set after avio_open and before the header, as the muxer checks it while writing.
    if (spec_.unseekableOutput) {
        // As a live recorder writes it: the muxer cannot go back for an index or a duration.
        output_->pb->seekable = 0;
    }
    AVDictionary* muxerOptions = nullptr;
    if (spec_.indexAtFront) {
        av_dict_set(&muxerOptions, "movflags", "faststart", 0);
    }
    // The muxer takes the options it knows out of the dictionary. Whatever is left is freed here.
    result = avformat_write_header(output_.get(), &muxerOptions);
    av_dict_free(&muxerOptions);
    if (result < 0) {
        return Fail("cannot write the header", result);
    }
    if (coverPacket_) {
        if ((result = av_interleaved_write_frame(output_.get(), coverPacket_.get())) < 0) {
            return Fail("cannot write the cover picture", result);
        }
    }

    // Encode in time order so the interleaver never holds much.
    while (true) {
        // Always encodes the track whose next frame starts earliest. The comparisons are strict,
        // so on equal times the main video goes first.
        double nextTime = INFINITY;
        OutputTrack* next = nullptr;
        if (hasVideo && video_.nextIndex < video_.total) {
            nextTime = video_.nextIndex * av_q2d(video_.encoder->time_base);
            next = &video_;
        }
        if (video2_.encoder && video2_.nextIndex < video2_.total &&
            video2_.nextIndex * av_q2d(video2_.encoder->time_base) < nextTime) {
            nextTime = video2_.nextIndex * av_q2d(video2_.encoder->time_base);
            next = &video2_;
        }
        for (OutputTrack& track : audio_) {
            const double time = static_cast<double>(track.nextIndex) / spec_.audioSampleRate;
            if (track.nextIndex < track.total && time < nextTime) {
                nextTime = time;
                next = &track;
            }
        }
        if (!next) {
            break;
        }
        // Subtitles whose second has come go out before the frame that follows them, keeping the
        // packets in time order.
        if (!WriteSubtitlesUpTo(nextTime)) {
            return false;
        }
        const bool encoded = next == &video_    ? EncodeVideoFrame()
                             : next == &video2_ ? EncodeSecondVideoFrame()
                                                : EncodeAudioFrame(*next);
        if (!encoded) {
            return false;
        }
    }
    // Any seconds left over go out before the flush.
    if (!WriteSubtitlesUpTo(spec_.durationSec)) {
        return false;
    }
    // Each encoder is flushed so it gives up the frames it held back, such as those waiting for
    // B-frames, before the trailer.
    if (hasVideo && !Drain(video_, nullptr)) {
        return false;
    }
    if (video2_.encoder && !Drain(video2_, nullptr)) {
        return false;
    }
    for (OutputTrack& track : audio_) {
        if (!Drain(track, nullptr)) {
            return false;
        }
    }
    if ((result = av_write_trailer(output_.get())) < 0) {
        return Fail("cannot write the trailer", result);
    }
    if ((result = avio_closep(&output_->pb)) < 0) {
        return Fail("cannot close " + tempPath, result);
    }
    return true;
}

// The empty or unreadable tail after the data: zeros as a hole (no disk space), noise as bytes.
bool AppendTail(const FixtureSpec& spec, const std::string& path, std::string& error) {
    // Resizing makes the file longer with zeros. The noise, if any, comes after those zeros.
    std::error_code failed;
    if (spec.emptyTailBytes > 0) {
        const uintmax_t size = std::filesystem::file_size(path, failed);
        if (!failed) {
            std::filesystem::resize_file(path, size + static_cast<uintmax_t>(spec.emptyTailBytes),
                                         failed);
        }
    }
    if (!failed && spec.junkTailBytes > 0) {
        std::FILE* file = std::fopen(path.c_str(), "ab");
        if (!file) {
            error = "cannot append to " + path;
            return false;
        }
        // One block of noise written again and again: no byte pattern of a container repeats.
        constexpr size_t kBlock = 1 << 20;
        std::vector<uint8_t> block(kBlock);
        // A shift-and-xor generator fills the block once, with the same start state every time, so
        // equal specs get equal bytes.
        uint64_t state = 0x9e3779b97f4a7c15ull;
        for (uint8_t& byte : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<uint8_t>(state >> 24);
        }
        bool written = true;
        // Whole blocks, then the rest: 2.5 MiB is written as 1 MiB, 1 MiB and 0.5 MiB.
        for (int64_t left = spec.junkTailBytes; left > 0 && written;) {
            const size_t count = static_cast<size_t>(std::min<int64_t>(left, kBlock));
            written = std::fwrite(block.data(), 1, count, file) == count;
            left -= static_cast<int64_t>(count);
        }
        // Closed even after a failed write, and a failed close also counts as failure.
        written = std::fclose(file) == 0 && written;
        if (!written) {
            error = "cannot append to " + path;
            return false;
        }
    }
    // An error from reading the size or resizing is reported here. In that case the noise was not
    // written.
    if (failed) {
        error = "cannot extend " + path + ": " + failed.message();
        return false;
    }
    return true;
}

}  // namespace

// Builds a small PNG stream of three chunks whose header declares 16000 × 16000 pixels, that is
// 256 000 000 pixels. Each chunk is its length in big-endian, its type, its data and four more
// bytes.
std::string HugePngBytes() {
    auto be32 = [](uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<uint32_t>(data.size())) + type + data + be32(0);
    };
    constexpr uint32_t kSide = 16000;
    const std::string header = be32(kSide) + be32(kSide) + std::string{8, 2, 0, 0, 0};
    const std::string signature = "\x89PNG\r\n\x1a\n";
    return signature + chunk("IHDR", header) + chunk("IDAT", std::string("\x78\x9c\x03\x00", 4)) +
           chunk("IEND", "");
}

// The environment folder wins when it is set and not empty. An error while creating the folder is
// ignored here and shows up later, when the file cannot be written.
std::string FixtureDir() {
    const char* dir = std::getenv("TRIMBLY_FIXTURE_DIR");
    std::filesystem::path path = dir && *dir
                                     ? std::filesystem::path(dir)
                                     : std::filesystem::temp_directory_path() / "trimbly-fixtures";
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    return path.string();
}

// The stem is the name plus 16 hex digits of the spec hash, for example "fixture-" and then the
// hash, followed by the extension. An empty name is taken as "fixture".
std::string FixturePath(const FixtureSpec& spec) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(SpecKey(spec))));
    const std::string stem = (spec.name.empty() ? "fixture" : spec.name) + "-" + hash;
    return (std::filesystem::path(FixtureDir()) / (stem + "." + spec.extension)).string();
}

// An existing file is taken as it is, without being read. A changed spec or generator version
// gives a new key and so a new path.
bool TryMakeFixture(const FixtureSpec& spec, std::string& path, std::string& error) {
    path = FixturePath(spec);
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) {
        return true;
    }
    InstallFfmpegLog();
    // Written under a name of its own and renamed, so a parallel test never sees half a file.
    static std::atomic<int> counter{0};
    const std::string tempPath =
        path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    bool written = false;
    {
        // The writer is destroyed in this scope, which frees its FFmpeg objects before the rename.
        FixtureWriter writer(spec, error);
        written = writer.Write(path, tempPath) && AppendTail(spec, tempPath, error);
    }
    if (written) {
        std::filesystem::rename(tempPath, path, ignored);
        if (ignored) {
            error = "cannot rename " + tempPath + ": " + ignored.message();
            written = false;
        }
    }
    if (!written) {
        std::filesystem::remove(tempPath, ignored);
        // The path comes first, so a message names the fixture even when the step that failed
        // named only the temporary file.
        error = path + ": " + error;
    }
    return written;
}

// For tests that cannot go on without the file: a failure is printed and the process aborts.
std::string MakeFixture(const FixtureSpec& spec) {
    std::string path;
    std::string error;
    if (!TryMakeFixture(spec, path, error)) {
        std::fprintf(stderr, "fixture generation failed: %s\n", error.c_str());
        std::abort();
    }
    return path;
}

FixtureColour FixtureColourForSecond(int second) {
    constexpr int count = static_cast<int>(std::size(kPalette));
    // Works for negative seconds too: −1 gives ((−1 % 10) + 10) % 10 = 9.
    return kPalette[((second % count) + count) % count];
}

double FixtureToneForSecond(int second) {
    // Eight steps of 110 Hz from 220 Hz, repeating: second 3 gives 550 Hz, and second 8 gives 220
    // Hz again.
    return 220.0 + 110.0 * (((second % 8) + 8) % 8);
}

int64_t ReadFixtureSampleIndex(int16_t left, int16_t right) {
    // Undoes the split in EncodeAudioFrame: left 7232 and right 1 give 1 × 32768 + 7232 = 40000.
    return (static_cast<int64_t>(right & kTimeCodeMask) << kTimeCodeBits) | (left & kTimeCodeMask);
}

int ReadFixtureFrameNumber(const uint8_t* luma, int lineSize, int width, int height) {
    // The middle row of the bar: a height of 240 gives 14 bar rows, so row 7 is read.
    const int row = BarRows(height) / 2;
    const uint8_t* line = luma + row * lineSize;
    // The midpoint of the two bar values, 125. Values above it are read as set bits.
    const int threshold = (kBitOnLuma + kBitOffLuma) / 2;
    int number = 0;
    for (int bit = 0; bit < kFrameBits; ++bit) {
        // Sample the middle of each bar, away from edges the encoder blurs.
        const int x = (2 * bit + 1) * width / (2 * kFrameBits);
        const int value = line[x];
        // A value between 65 and 186 is more than 48 from both bar values. Such a picture has no
        // readable number and gives −1.
        if (std::abs(value - kBitOnLuma) > 48 && std::abs(value - kBitOffLuma) > 48) {
            return -1;
        }
        if (value > threshold) {
            number |= 1 << bit;
        }
    }
    return number;
}
