// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_errors.h"
#include "engine/media_probe.h"
#include "engine/read_interrupt.h"
#include "engine/still_picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Turns probe and decoder results into what callers receive. ProbeFile and ProbeFiles run the
// probe under a ReadInterrupt built from the stop token, and MediaRefusalText and
// DescribeRefusedFiles put refusals into words. For a still frame, GrabStillFrame has a
// StillPictureDecoder decode the picture at the asked time. StillFrameFromPicture then fits the
// upright size into the box, scales the decoded frame to RGB24 with swscale in the picture's own
// matrix and range, and turns the rows by the stream's rotation. Nothing is kept between calls.
constexpr int kRgbBytesPerPixel = 3;
constexpr int kQuarterTurn = 90;
constexpr int kFullTurn = 360;

// Clockwise quarter turns, 0..3, nearest to a rotation in degrees.
int QuarterTurns(int rotationDegrees) {
    // Brings any angle into 0..359 even when negative: -90 gives 270.
    const int normalised = ((rotationDegrees % kFullTurn) + kFullTurn) % kFullTurn;
    // Rounds to the nearest quarter: 44 gives 0, 45 gives 1, 270 gives 3, and 350 gives 4, which
    // wraps to 0.
    return ((normalised + kQuarterTurn / 2) / kQuarterTurn) % 4;
}

// The size a picture of width x height is reduced to so that it fits the box (aspect kept); a
// box side of 0 does not bound.
void FitInBox(int width, int height, int maxWidth, int maxHeight, int& fitWidth, int& fitHeight) {
    // The scale only shrinks, never enlarges: 1920x1080 in a 640x0 box gives 1/3, so 640x360.
    double scale = 1.0;
    if (maxWidth > 0 && width > maxWidth) {
        scale = std::min(scale, static_cast<double>(maxWidth) / width);
    }
    if (maxHeight > 0 && height > maxHeight) {
        scale = std::min(scale, static_cast<double>(maxHeight) / height);
    }
    fitWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    fitHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    // The clamps keep rounding from giving a side past the box, after the floor of 1 pixel.
    if (maxWidth > 0) {
        fitWidth = std::min(fitWidth, maxWidth);
    }
    if (maxHeight > 0) {
        fitHeight = std::min(fitHeight, maxHeight);
    }
}

// The full-range twin's plain layout; swscale takes the range apart.
AVPixelFormat PlainLayout(AVPixelFormat format, bool& fullRange) {
    // The YUVJ formats only mark full range; they map to their plain layout and set fullRange. Any
    // other format leaves fullRange as the caller set it from color_range.
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            fullRange = true;
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            fullRange = true;
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            fullRange = true;
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            fullRange = true;
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            fullRange = true;
            return AV_PIX_FMT_YUV411P;
        default:
            return format;
    }
}

// The picture scaled to width x height as 8-bit RGB rows (stride width * 3), in its own colours
// (its matrix and range). False when the scaler refuses it.
bool ScaleToRgb(const AVFrame* picture, int width, int height, std::vector<uint8_t>& rgb) {
    bool fullRange = picture->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat source =
        PlainLayout(static_cast<AVPixelFormat>(picture->format), fullRange);
    SwsContextPtr scaler(sws_getContext(picture->width, picture->height, source, width, height,
                                        AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) {
        return false;
    }
    int* sourceTable = nullptr;
    int* targetTable = nullptr;
    int sourceRange = 0;
    int targetRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    // The source coefficients and range are set only when the scaler's details can be read. The
    // target stays full-range RGB, and the scaler's own brightness, contrast and saturation are
    // kept.
    if (sws_getColorspaceDetails(scaler.get(), &sourceTable, &sourceRange, &targetTable,
                                 &targetRange, &brightness, &contrast, &saturation) >= 0) {
        sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(picture->colorspace),
                                 fullRange ? 1 : 0, targetTable, 1, brightness, contrast,
                                 saturation);
    }
    const int stride = width * kRgbBytesPerPixel;
    // The rows are packed with no padding, which TurnRgb and the StillFrame stride rely on.
    rgb.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    uint8_t* target[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {stride, 0, 0, 0};
    // Succeeds only when swscale reports every target row written.
    return sws_scale(scaler.get(), picture->data, picture->linesize, 0, picture->height, target,
                     targetStride) == height;
}

// Turns RGB rows clockwise by quarter turns; width and height become the turned picture's.
void TurnRgb(std::vector<uint8_t>& rgb, int& width, int& height, int quarterTurns) {
    if (quarterTurns == 0) {
        return;
    }
    // An odd number of turns swaps the sides.
    const int turnedWidth = quarterTurns % 2 == 0 ? width : height;
    const int turnedHeight = quarterTurns % 2 == 0 ? height : width;
    std::vector<uint8_t> turned(rgb.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int tx = x;
            int ty = y;
            switch (quarterTurns) {
                case 1:  // clockwise
                    // For a 3x2 picture, the top-left pixel (0,0) goes to (1,0), the top-right
                    // corner of the turned 2x3 picture.
                    tx = height - 1 - y;
                    ty = x;
                    break;
                case 2:
                    tx = width - 1 - x;
                    ty = height - 1 - y;
                    break;
                // QuarterTurns gives only 0..3, so this is the three-turn case.
                default:  // counter-clockwise
                    tx = y;
                    ty = width - 1 - x;
                    break;
            }
            const size_t from = (static_cast<size_t>(y) * width + x) * kRgbBytesPerPixel;
            const size_t to = (static_cast<size_t>(ty) * turnedWidth + tx) * kRgbBytesPerPixel;
            std::memcpy(&turned[to], &rgb[from], kRgbBytesPerPixel);
        }
    }
    rgb = std::move(turned);
    width = turnedWidth;
    height = turnedHeight;
}

}  // namespace

ProbeOutcome ProbeFile(const std::string& path, std::stop_token stop) {
    const ReadInterrupt interrupt(std::move(stop));
    return ProbeMediaFile(path, &interrupt, nullptr, true);
}

ProbedFiles ProbeFiles(const std::vector<std::string>& paths, std::stop_token stop) {
    ProbedFiles files;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Checked before each file; a stop during a file is caught through its kStopped refusal.
        // Files after the stop are neither usable nor refused.
        if (stop.stop_requested()) {
            files.stopped = true;
            break;
        }
        ProbeOutcome outcome = ProbeFile(paths[i], stop);
        if (outcome.refusal == MediaRefusal::kStopped) {
            files.stopped = true;
            break;
        }
        if (outcome.usable()) {
            files.usable.push_back(std::move(outcome.media));
            files.usableIndex.push_back(static_cast<int>(i));
        } else {
            // The refused entry keeps the file's position, so callers can match it to the list
            // they gave.
            files.refused.push_back(
                RefusedFile{static_cast<int>(i), paths[i], outcome.refusal, outcome.code});
        }
    }
    return files;
}

std::string DescribeRefusedFiles(const std::vector<RefusedFile>& refused) {
    std::string text;
    for (const RefusedFile& file : refused) {
        // "; " goes only between entries, and an empty list gives an empty string.
        text += (text.empty() ? "" : "; ") + file.path + ": " +
                MediaRefusalText(file.refusal, file.code);
    }
    return text;
}

std::string MediaRefusalText(MediaRefusal refusal, int code) {
    // The engine's own reasons (not a regular file, a playlist, pictures too large) say it best.
    if (code == kErrorNotRegularFile || code == kErrorReadsOtherFiles ||
        code == kErrorPictureTooLarge) {
        return MediaErrorText(code);
    }
    // The error's text is added only for a negative code, so a code of 0 gives the words alone.
    const auto withCode = [code](const char* words) {
        return code < 0 ? std::string(words) + ": " + MediaErrorText(code) : std::string(words);
    };
    switch (refusal) {
        case MediaRefusal::kNone:
            return {};
        case MediaRefusal::kStopped:
            return "its reading was stopped";
        case MediaRefusal::kCannotOpen:
            return withCode("it cannot be opened");
        case MediaRefusal::kNoVideo:
            return "it holds no video stream";
        case MediaRefusal::kNoStreamInfo:
            return withCode("its streams cannot be read");
        case MediaRefusal::kDecoder:
            return withCode("its decoder cannot be opened");
        case MediaRefusal::kOutOfMemory:
            return "out of memory while probing it";
        case MediaRefusal::kNoPlayableDuration:
            return "it has no playable duration";
        case MediaRefusal::kNoPicture:
            return withCode("no picture can be decoded there");
    }
    // Reached only for a value outside the enum's named ones.
    return "it cannot be used";
}

StillFrame StillFrameFromPicture(const StillPicture& picture, int maxWidth, int maxHeight) {
    StillFrame still;
    // A picture that is ok but holds no frame becomes kNoPicture, keeping the picture's code.
    if (!picture.ok() || !picture.frame) {
        still.refusal = picture.ok() ? MediaRefusal::kNoPicture : picture.refusal;
        still.code = picture.code;
        return still;
    }
    const AVFrame* frame = picture.frame.get();
    const int quarterTurns = QuarterTurns(picture.rotationDegrees);
    const bool sideways = quarterTurns % 2 == 1;
    // The box bounds the upright picture.
    int fitWidth = 0;
    int fitHeight = 0;
    // Upright sides go to FitInBox and come back swapped for scaling. For 1920x1080 turned one
    // quarter in a 640x640 box, the upright 1080x1920 fits as 360x640. It is scaled to 640x360 as
    // stored, then turned to 360x640.
    FitInBox(sideways ? frame->height : frame->width, sideways ? frame->width : frame->height,
             maxWidth, maxHeight, fitWidth, fitHeight);
    int width = sideways ? fitHeight : fitWidth;
    int height = sideways ? fitWidth : fitHeight;
    if (!ScaleToRgb(frame, width, height, still.rgb)) {
        still.rgb.clear();
        still.refusal = MediaRefusal::kNoPicture;
        // A scaler refusal is given the code AVERROR(EINVAL).
        still.code = AVERROR(EINVAL);
        return still;
    }
    TurnRgb(still.rgb, width, height, quarterTurns);
    still.width = width;
    still.height = height;
    // Width is the turned width here, so the stride matches the packed rows.
    still.stride = width * kRgbBytesPerPixel;
    still.pictureTimeSec = picture.pictureTimeSec;
    still.keyFrameTimeSec = picture.keyFrameTimeSec;
    return still;
}

StillFrame GrabStillFrame(const StillFrameRequest& request, std::stop_token stop) {
    const ReadInterrupt interrupt(std::move(stop));
    StillPicture picture;
    StillPictureDecoder decoder(&interrupt);
    // When Open fails, the picture goes on as Open left it, and StillFrameFromPicture reports its
    // refusal, or kNoPicture when it has no frame.
    if (decoder.Open(request.path, picture)) {
        picture = decoder.At(request.timeSec, request.kind);
    }
    return StillFrameFromPicture(picture, request.maxWidth, request.maxHeight);
}
