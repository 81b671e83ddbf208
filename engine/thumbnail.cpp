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
#include "engine/ffmpeg_ptr.h"
#include "engine/media_errors.h"
#include "engine/output_file.h"
#include "engine/read_interrupt.h"
#include "engine/still_picture.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr AVPixelFormat kJpegPixelFormat = AV_PIX_FMT_YUVJ420P;

constexpr const char* kJpegExtensions[] = {"jpg", "jpeg"};
constexpr const char* kPngExtension = "png";

enum class ImageKind { kNone, kJpeg, kPng };

// The image an output name asks for, by its extension (any letter case).
ImageKind ImageKindOfName(const std::string& path) {
    for (const char* extension : kJpegExtensions) {
        if (HasExtension(path, extension)) {
            return ImageKind::kJpeg;
        }
    }
    return HasExtension(path, kPngExtension) ? ImageKind::kPng : ImageKind::kNone;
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

// Turns a JPEG-format picture by the given clockwise quarter turns, plane by plane. Its chroma
// is subsampled alike in both directions, so every plane turns as the whole picture does. A
// sideways turn swaps the pixel aspect too.
AVFramePtr TurnPicture(const AVFrame* picture, int quarterTurns) {
    const AVPixFmtDescriptor* layout =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    AVFramePtr turned(av_frame_alloc());
    if (layout == nullptr || layout->log2_chroma_w != layout->log2_chroma_h || !turned ||
        (layout->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) {
        return nullptr;
    }
    const bool sideways = quarterTurns % 2 != 0;
    turned->format = picture->format;
    turned->width = sideways ? picture->height : picture->width;
    turned->height = sideways ? picture->width : picture->height;
    turned->color_range = picture->color_range;
    turned->sample_aspect_ratio =
        sideways && picture->sample_aspect_ratio.num > 0
            ? AVRational{picture->sample_aspect_ratio.den, picture->sample_aspect_ratio.num}
            : picture->sample_aspect_ratio;
    if (av_frame_get_buffer(turned.get(), 0) < 0) {
        return nullptr;
    }
    for (int plane = 0; plane < layout->nb_components; ++plane) {
        const int shift = plane == 0 ? 0 : layout->log2_chroma_w;
        const int width = AV_CEIL_RSHIFT(picture->width, shift);
        const int height = AV_CEIL_RSHIFT(picture->height, shift);
        const uint8_t* from = picture->data[plane];
        uint8_t* to = turned->data[plane];
        const ptrdiff_t fromStride = picture->linesize[plane];
        const ptrdiff_t toStride = turned->linesize[plane];
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int toX = 0;
                int toY = 0;
                switch (quarterTurns) {
                    case 1:  // the top-left corner goes to the top right
                        toX = height - 1 - y;
                        toY = x;
                        break;
                    case 2:
                        toX = width - 1 - x;
                        toY = height - 1 - y;
                        break;
                    default:  // three turns: the top-left corner goes to the bottom left
                        toX = y;
                        toY = width - 1 - x;
                        break;
                }
                to[toY * toStride + toX] = from[y * fromStride + x];
            }
        }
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

// One PNG image of an RGB picture.
AVPacketPtr EncodePng(AVFrame* picture) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) {
        return nullptr;
    }
    AVCodecContextPtr encoder(avcodec_alloc_context3(codec));
    AVPacketPtr packet(av_packet_alloc());
    if (!encoder || !packet) {
        return nullptr;
    }
    encoder->codec_type = AVMEDIA_TYPE_VIDEO;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    encoder->width = picture->width;
    encoder->height = picture->height;
    encoder->time_base = {kThumbnailTimeBaseNum, kThumbnailTimeBaseDen};
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    picture->pts = 0;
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
    const int quarterTurns = ClockwiseQuarterTurns(rotationDegrees);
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
    StillPicture picture;
    StillPictureDecoder decoder(nullptr);
    if (decoder.Open(job->inputPath, picture)) {
        // The key frame a copy cut from this time starts at: the same seek and the same choice.
        picture = decoder.At(job->clipStartSec[entry], StillFrameKind::kKeyFrame);
    }
    job->lastError = picture.code;
    if (!picture.ok()) {
        return kThumbnailNotWritten;
    }
    // A picture that cannot be written says why in lastError.
    const int written = WriteJpeg(picture.frame.get(), picture.rotationDegrees, job->thumbnailPath,
                                  target, job->thumbnailWritten);
    job->lastError = written;
    return written < 0 ? kThumbnailNotWritten : kThumbnailWritten;
}

bool IsStillImageName(const std::string& path) {
    return ImageKindOfName(path) != ImageKind::kNone;
}

WrittenStillFrame WriteStillFrameImage(const StillFrameRequest& request, const std::string& path,
                                       ThumbnailTarget target, std::stop_token stop) {
    WrittenStillFrame result;
    const ImageKind kind = ImageKindOfName(path);
    if (kind == ImageKind::kNone) {
        result.code = kErrorImageName;
        return result;
    }
    const ReadInterrupt interrupt(std::move(stop));
    StillPicture picture;
    StillPictureDecoder decoder(&interrupt);
    if (decoder.Open(request.path, picture)) {
        picture = decoder.At(request.timeSec, request.kind);
    }
    if (!picture.ok()) {
        result.refusal = picture.refusal;
        result.code = picture.code;
        return result;
    }
    result.pictureTimeSec = picture.pictureTimeSec;
    result.keyFrameTimeSec = picture.keyFrameTimeSec;
    if (kind == ImageKind::kJpeg) {
        result.code =
            WriteJpeg(picture.frame.get(), picture.rotationDegrees, path, target, result.written);
        return result;
    }
    const StillFrame still = StillFrameFromPicture(picture, 0, 0);
    if (!still.ok()) {
        result.refusal = still.refusal;
        result.code = still.code;
        return result;
    }
    // The rows are borrowed, not copied: the frame only points at them.
    AVFramePtr rgb(av_frame_alloc());
    if (!rgb) {
        result.code = AVERROR(ENOMEM);
        return result;
    }
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = still.width;
    rgb->height = still.height;
    rgb->data[0] = const_cast<uint8_t*>(still.rgb.data());
    rgb->linesize[0] = still.stride;
    const AVPacketPtr image = EncodePng(rgb.get());
    if (!image) {
        result.code = AVERROR_ENCODER_NOT_FOUND;
        return result;
    }
    result.code =
        WriteWholeFile(path, image->data, static_cast<size_t>(image->size), target, result.written);
    if (result.code < 0) {
        result.written.clear();
    }
    return result;
}
