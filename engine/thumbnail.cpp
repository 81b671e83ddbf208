// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/thumbnail.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "engine/conversion_job.h"
#include "engine/cut_seek.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/output_file.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr AVPixelFormat kJpegPixelFormat = AV_PIX_FMT_YUVJ420P;
constexpr int kQuarterTurn = 90;
constexpr int kFullTurn = 360;

// A stream that yields no picture after this many video packets is given up, so a corrupt file
// never makes the user-interface thread read all of a long file.
constexpr int kMaxVideoPacketsWithoutPicture = 1000;

constexpr int kFilterArgsSize = 256;

// Later times are sought as this one (past the end of any file), so the microsecond count of the
// seek never overflows.
constexpr double kLatestSeekSec = 1e9;

// Clockwise quarter turns, 0..3, nearest to a rotation in degrees.
int QuarterTurns(int rotationDegrees) {
    const int normalised = ((rotationDegrees % kFullTurn) + kFullTurn) % kFullTurn;
    return ((normalised + kQuarterTurn / 2) / kQuarterTurn) % 4;
}

// The layout a full-range ("J") format shares with its plain twin; swscale takes the range
// separately and warns about the "J" formats.
AVPixelFormat PlainTwin(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        default:
            return format;
    }
}

bool IsFullRange(const AVFrame* picture) {
    const auto format = static_cast<AVPixelFormat>(picture->format);
    return picture->color_range == AVCOL_RANGE_JPEG || PlainTwin(format) != format;
}

// The picture in the JPEG encoder's format: full-range 8-bit 4:2:0, whatever the decoder gave
// (4:2:2, 4:4:4, 10-bit, RGB, palette, limited range).
AVFramePtr ToJpegFormat(const AVFrame* picture) {
    AVFramePtr converted(av_frame_alloc());
    if (!converted) {
        return nullptr;
    }
    const AVPixelFormat source = PlainTwin(static_cast<AVPixelFormat>(picture->format));
    const AVPixelFormat target = PlainTwin(kJpegPixelFormat);
    const bool fullRange = IsFullRange(picture);
    if (source == target && fullRange) {
        if (av_frame_ref(converted.get(), picture) < 0) {
            return nullptr;
        }
        converted->format = kJpegPixelFormat;
        return converted;
    }
    converted->format = target;
    converted->width = picture->width;
    converted->height = picture->height;
    converted->sample_aspect_ratio = picture->sample_aspect_ratio;
    if (av_frame_get_buffer(converted.get(), 0) < 0) {
        return nullptr;
    }
    // The ranges are set before the scaler is initialised: with them equal it would pick a plain
    // copy for a 4:2:0 source. RGB sources are turned into YUV with the JPEG (BT.601) matrix.
    SwsContextPtr scaler(sws_alloc_context());
    if (!scaler) {
        return nullptr;
    }
    SwsContext* context = scaler.get();
    if (av_opt_set_int(context, "srcw", picture->width, 0) < 0 ||
        av_opt_set_int(context, "srch", picture->height, 0) < 0 ||
        av_opt_set_int(context, "src_format", source, 0) < 0 ||
        av_opt_set_int(context, "dstw", picture->width, 0) < 0 ||
        av_opt_set_int(context, "dsth", picture->height, 0) < 0 ||
        av_opt_set_int(context, "dst_format", target, 0) < 0 ||
        av_opt_set_int(context, "src_range", fullRange ? 1 : 0, 0) < 0 ||
        av_opt_set_int(context, "dst_range", 1, 0) < 0 ||
        av_opt_set_int(context, "sws_flags", SWS_BICUBIC, 0) < 0 ||
        sws_init_context(context, nullptr, nullptr) < 0) {
        return nullptr;
    }
    int* sourceTable = nullptr;
    int* targetTable = nullptr;
    int sourceRange = 0;
    int targetRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(context, &sourceTable, &sourceRange, &targetTable, &targetRange,
                                 &brightness, &contrast, &saturation) < 0 ||
        sws_setColorspaceDetails(context, sws_getCoefficients(picture->colorspace), sourceRange,
                                 sws_getCoefficients(SWS_CS_ITU601), targetRange, brightness,
                                 contrast, saturation) < 0) {
        return nullptr;
    }
    const int rows = sws_scale(scaler.get(), picture->data, picture->linesize, 0, picture->height,
                               converted->data, converted->linesize);
    if (rows != picture->height) {
        return nullptr;
    }
    converted->format = kJpegPixelFormat;
    converted->color_range = AVCOL_RANGE_JPEG;
    return converted;
}

// The filter text that turns a picture by the given clockwise quarter turns.
const char* TurnFilter(int quarterTurns) {
    switch (quarterTurns) {
        case 1:
            return "transpose=1";  // clockwise
        case 2:
            return "hflip,vflip";
        case 3:
            return "transpose=2";  // counter-clockwise
        default:
            return nullptr;
    }
}

// Turns a JPEG-format picture through a "buffer" -> filters -> "buffersink" graph.
AVFramePtr TurnPicture(AVFrame* picture, int quarterTurns) {
    AVFilterGraphPtr graph(avfilter_graph_alloc());
    AVFilterInOutPtr outputs(avfilter_inout_alloc());
    AVFilterInOutPtr inputs(avfilter_inout_alloc());
    AVFramePtr turned(av_frame_alloc());
    if (!graph || !outputs || !inputs || !turned) {
        return nullptr;
    }
    const AVRational aspect =
        picture->sample_aspect_ratio.num > 0 ? picture->sample_aspect_ratio : AVRational{1, 1};
    char args[kFilterArgsSize];
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", picture->width,
                  picture->height, picture->format, kThumbnailTimeBaseNum, kThumbnailTimeBaseDen,
                  aspect.num, aspect.den);
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                     graph.get()) < 0 ||
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "ou", nullptr,
                                     nullptr, graph.get()) < 0) {
        return nullptr;
    }
    const AVPixelFormat sinkFormats[] = {kJpegPixelFormat, AV_PIX_FMT_NONE};
    if (av_opt_set_int_list(sink, "pix_fmts", sinkFormats, AV_PIX_FMT_NONE,
                            AV_OPT_SEARCH_CHILDREN) < 0) {
        return nullptr;
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    if (!outputs->name || !inputs->name) {
        return nullptr;
    }
    // The parser takes the lists and hands back what it did not link.
    AVFilterInOut* inputList = inputs.release();
    AVFilterInOut* outputList = outputs.release();
    const int parsed = avfilter_graph_parse_ptr(graph.get(), TurnFilter(quarterTurns), &inputList,
                                                &outputList, nullptr);
    inputs.reset(inputList);
    outputs.reset(outputList);
    if (parsed < 0 || avfilter_graph_config(graph.get(), nullptr) < 0 ||
        av_buffersrc_add_frame_flags(source, picture, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersink_get_frame(sink, turned.get()) < 0) {
        return nullptr;
    }
    return turned;
}

// One JPEG image of a JPEG-format picture.
AVPacketPtr EncodeJpeg(AVFrame* picture) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) {
        return nullptr;
    }
    AVCodecContextPtr encoder(avcodec_alloc_context3(codec));
    AVPacketPtr packet(av_packet_alloc());
    if (!encoder || !packet) {
        return nullptr;
    }
    encoder->codec_type = AVMEDIA_TYPE_VIDEO;
    encoder->pix_fmt = kJpegPixelFormat;
    encoder->width = picture->width;
    encoder->height = picture->height;
    encoder->time_base = {kThumbnailTimeBaseNum, kThumbnailTimeBaseDen};
    encoder->sample_aspect_ratio = picture->sample_aspect_ratio;
    encoder->color_range = AVCOL_RANGE_JPEG;
    // A fixed quantiser: the encoder's default bit rate makes a large picture blocky.
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * kThumbnailJpegQuantiser;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    picture->quality = encoder->global_quality;
    picture->pts = 0;
    picture->pict_type = AV_PICTURE_TYPE_I;
    if (avcodec_send_frame(encoder.get(), picture) < 0 ||
        avcodec_send_frame(encoder.get(), nullptr) < 0 ||
        avcodec_receive_packet(encoder.get(), packet.get()) < 0 || packet->size <= 0) {
        return nullptr;
    }
    return packet;
}

// Writes the bytes to a hidden new file beside `path`, then renames it over `path` (kReplace) or
// moves it to `path` or the next free counter name (kNewFile), so a reader sees the old file or
// the whole new one, never a part. The name written goes to `placed`.
int WriteWholeFile(const std::string& path, const uint8_t* data, size_t size,
                   ThumbnailTarget target, std::string& placed) {
    OutputFile file;
    int result = file.Create(path);
    if (result < 0) {
        return result;
    }
    const std::string temporary = file.TemporaryPath();
    const int fd = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return AVERROR(errno);
    }
    int error = 0;
    while (size > 0) {
        const ssize_t count = write(fd, data, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            error = count < 0 ? AVERROR(errno) : AVERROR(EIO);
            break;
        }
        data += count;
        size -= static_cast<size_t>(count);
    }
    if (close(fd) != 0 && error == 0) {
        error = AVERROR(errno);
    }
    if (error < 0) {
        return error;
    }
    if (target == ThumbnailTarget::kNewFile) {
        return file.Place(placed);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        return AVERROR(errno);
    }
    file.Discard();  // nothing left to remove: forgets the moved name
    placed = path;
    return 0;
}

// Turns, encodes and writes the picture; 0 or the error that stopped it.
int WriteJpeg(const AVFrame* picture, int rotationDegrees, const std::string& path,
              ThumbnailTarget target, std::string& placed) {
    if (!picture || picture->width <= 0 || picture->height <= 0 || picture->format < 0 ||
        path.empty()) {
        return AVERROR(EINVAL);
    }
    AVFramePtr jpegPicture = ToJpegFormat(picture);
    if (!jpegPicture) {
        return AVERROR(ENOMEM);
    }
    const int quarterTurns = QuarterTurns(rotationDegrees);
    if (quarterTurns != 0) {
        jpegPicture = TurnPicture(jpegPicture.get(), quarterTurns);
        if (!jpegPicture) {
            return AVERROR(ENOMEM);
        }
    }
    const AVPacketPtr image = EncodeJpeg(jpegPicture.get());
    if (!image) {
        return AVERROR_ENCODER_NOT_FOUND;
    }
    return WriteWholeFile(path, image->data, static_cast<size_t>(image->size), target, placed);
}

// Decodes pictures of one video stream from the input's read position.
class PictureReader {
  public:
    PictureReader(ConversionJob* job, AVFormatContext* input, AVCodecContext* decoder,
                  int videoStream)
        : job_(job), input_(input), decoder_(decoder), videoStream_(videoStream) {}

    // Fills `picture` with the first picture from the read position. True when one was decoded.
    bool ReadFirstPicture(AVFrame* picture) {
        avcodec_flush_buffers(decoder_);
        shownFrom_ = AV_NOPTS_VALUE;
        return DecodeOnward(picture);
    }

    // After a key-frame seek: fills `picture` with the key frame `choice` picks (the one a cut
    // from the same time starts at). Packets are kept from the candidate on until the choice is
    // known, then decoded; pictures shown before the key frame (leading pictures of an open group
    // refer to pictures the decoder never saw) are dropped. True when a picture was decoded.
    bool ReadKeyFrame(KeyFrameAtOrBefore& choice, AVFrame* picture) {
        avcodec_flush_buffers(decoder_);
        shownFrom_ = AV_NOPTS_VALUE;
        std::deque<AVPacketPtr> kept;
        bool chosen = false;
        for (int read = 0; !chosen && read < kMaxVideoPacketsWithoutPicture;) {
            AVPacketPtr packet(av_packet_alloc());
            if (!packet) {
                job_->lastError = AVERROR(ENOMEM);
                return false;
            }
            const int result = av_read_frame(input_, packet.get());
            if (result < 0) {
                job_->lastError = result;
                if (!choice.Finish()) {
                    return false;
                }
                break;
            }
            if (packet->stream_index != videoStream_) {
                continue;
            }
            job_->packetStream = packet->stream_index;
            ++read;
            switch (choice.Offer(packet.get())) {
                case KeyFrameAtOrBefore::Step::kSkip:
                    break;
                case KeyFrameAtOrBefore::Step::kCandidate:
                    kept.clear();
                    kept.push_back(std::move(packet));
                    break;
                case KeyFrameAtOrBefore::Step::kKeep:
                    kept.push_back(std::move(packet));
                    break;
                case KeyFrameAtOrBefore::Step::kChosen:
                    kept.push_back(std::move(packet));
                    chosen = true;
                    break;
            }
        }
        if (kept.empty()) {
            return false;
        }
        shownFrom_ = choice.ChosenPts();
        for (const AVPacketPtr& packet : kept) {
            if (Decode(packet.get(), picture)) {
                return true;
            }
        }
        return DecodeOnward(picture);
    }

  private:
    // Reads and decodes the stream's packets until a picture comes out, or the input ends.
    bool DecodeOnward(AVFrame* picture) {
        AVPacketPtr packet(av_packet_alloc());
        if (!packet) {
            job_->lastError = AVERROR(ENOMEM);
            return false;
        }
        for (int read = 0; read < kMaxVideoPacketsWithoutPicture;) {
            const int result = av_read_frame(input_, packet.get());
            if (result < 0) {
                job_->lastError = result;
                return Drain(picture);
            }
            if (packet->stream_index != videoStream_) {
                av_packet_unref(packet.get());
                continue;
            }
            job_->packetStream = packet->stream_index;
            ++read;
            const bool decoded = Decode(packet.get(), picture);
            av_packet_unref(packet.get());
            if (decoded) {
                return true;
            }
        }
        return false;
    }

    // Feeds one packet; true when a picture came out. A packet the decoder refuses (corrupt
    // data) is passed over, so a stream whose first packets are damaged still gives a picture.
    bool Decode(const AVPacket* packet, AVFrame* picture) {
        int sent = avcodec_send_packet(decoder_, packet);
        if (sent == AVERROR(EAGAIN)) {
            // The decoder holds pictures: take them before the packet is sent again.
            if (Receive(picture)) {
                return true;
            }
            sent = avcodec_send_packet(decoder_, packet);
        }
        job_->lastError = sent;
        return sent >= 0 && Receive(picture);
    }

    // End of input: the decoder gives up the pictures it still holds.
    bool Drain(AVFrame* picture) {
        const int sent = avcodec_send_packet(decoder_, nullptr);
        job_->lastError = sent;
        return sent >= 0 && Receive(picture);
    }

    // Takes pictures until one is shown at or after the key frame; false when the decoder has
    // none left for now.
    bool Receive(AVFrame* picture) {
        while (true) {
            const int received = avcodec_receive_frame(decoder_, picture);
            job_->lastError = received;
            if (received < 0) {
                return false;
            }
            const int64_t shown = picture->best_effort_timestamp;
            if (shownFrom_ == AV_NOPTS_VALUE || shown == AV_NOPTS_VALUE || shown >= shownFrom_) {
                return true;
            }
            av_frame_unref(picture);
        }
    }

    ConversionJob* job_;
    AVFormatContext* input_;
    AVCodecContext* decoder_;
    int videoStream_;
    int64_t shownFrom_ = AV_NOPTS_VALUE;  // after a seek: the key frame's presentation time
};

// Opens the decoder of the chosen stream; null (with `lastError`) when it cannot be opened.
AVCodecContextPtr OpenVideoDecoder(ConversionJob* job, AVFormatContext* input, int streamIndex) {
    AVStream* stream = input->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) {
        job->lastError = AVERROR(ENOMEM);
        return nullptr;
    }
    job->lastError = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (job->lastError < 0) {
        return nullptr;
    }
    decoder->framerate = av_guess_frame_rate(input, stream, nullptr);
    decoder->pkt_timebase = stream->time_base;
    LimitDecoderPictures(decoder.get());
    job->lastError = avcodec_open2(decoder.get(), codec, nullptr);
    if (job->lastError < 0) {
        return nullptr;
    }
    return decoder;
}

}  // namespace

int WriteThumbnailJpeg(const AVFrame* picture, int rotationDegrees, const std::string& path,
                       ThumbnailTarget target, std::string* placed) {
    std::string written;
    if (WriteJpeg(picture, rotationDegrees, path, target, written) < 0) {
        return kThumbnailNotWritten;
    }
    if (placed) {
        *placed = written;
    }
    return kThumbnailWritten;
}

int GrabThumbnail(ConversionJob* job, ThumbnailTarget target) {
    job->decodedFrame.reset();
    job->thumbnailWritten.clear();
    const int entry = job->currentFile;
    if (entry < 0 || entry >= kMaxJobFiles) {
        job->lastError = AVERROR(EINVAL);
        return kThumbnailNotWritten;
    }

    AVInputFormatContextPtr input;
    job->lastError = OpenMediaInput(job->inputPath, input);
    if (job->lastError < 0) {
        return kThumbnailNotWritten;
    }
    job->lastError = FindMediaStreamInfo(input.get());
    if (job->lastError < 0) {
        return kThumbnailNotWritten;
    }
    // The stream the probe, the worker and the player take.
    const int videoStream = ChooseStreams(input.get()).video;
    job->streamCursor = videoStream;
    if (videoStream < 0) {
        return kThumbnailNotWritten;
    }
    AVCodecContextPtr decoder = OpenVideoDecoder(job, input.get(), videoStream);
    if (!decoder) {
        return kThumbnailNotWritten;
    }
    const AVStream* stream = input->streams[videoStream];
    const int rotationDegrees = ReadStreamRotation(stream);
    av_dump_format(input.get(), 0, job->inputPath.c_str(), 0);

    job->decodedFrame.reset(av_frame_alloc());
    if (!job->decodedFrame) {
        job->lastError = AVERROR(ENOMEM);
        return kThumbnailNotWritten;
    }
    job->containerStartSec = input->start_time != AV_NOPTS_VALUE
                                 ? static_cast<double>(input->start_time) / AV_TIME_BASE
                                 : 0.0;
    job->seekByBytes = (input->iformat->flags & AVFMT_TS_DISCONT) ? 1 : 0;

    PictureReader reader(job, input.get(), decoder.get(), videoStream);
    // File time: the container's start time is added here, never written back.
    const double clipStartSec = job->clipStartSec[entry];
    bool gotPicture = false;
    if (!(clipStartSec > 0)) {
        // The first picture of the file, without a seek.
        gotPicture = reader.ReadFirstPicture(job->decodedFrame.get());
    } else {
        // The key frame a copy cut from this time starts at: the same seek and the same choice.
        // A failed seek reads on from where the input is (its start), which finds it as well.
        const double startSec = std::min(clipStartSec, kLatestSeekSec) + job->containerStartSec;
        SeekToKeyFrameAtOrBefore(input.get(), videoStream, startSec, 0);
        KeyFrameAtOrBefore choice(startSec, stream->time_base);
        gotPicture = reader.ReadKeyFrame(choice, job->decodedFrame.get());
    }

    int result = kThumbnailNotWritten;
    if (gotPicture) {
        // A picture that cannot be written says why in lastError.
        const int written = WriteJpeg(job->decodedFrame.get(), rotationDegrees, job->thumbnailPath,
                                      target, job->thumbnailWritten);
        job->lastError = written;
        result = written < 0 ? kThumbnailNotWritten : kThumbnailWritten;
    }
    job->decodedFrame.reset();
    return result;
}
