#include "engine/stream_rules.h"

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

bool IsIgnoredCodec(int codecId) {
    return codecId == kCodecIdPng || codecId == kCodecIdDvdNav;
}

bool IsCoverPicture(int codecId, unsigned streamCount) {
    return codecId == kCodecIdMjpeg && streamCount >= kCoverPictureStreamCount;
}

int ReadStreamRotation(const AVStream* stream) {
    if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
        return static_cast<int>(std::strtol(tag->value, nullptr, 10));
    }
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) {
        return 0;
    }
    // The display matrix gives the counter-clockwise angle; the tag's convention is clockwise.
    const double counterClockwise =
        av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise)) {
        return 0;
    }
    int clockwise = static_cast<int>(std::lround(-counterClockwise));
    clockwise %= 360;
    if (clockwise > 180) {
        clockwise -= 360;
    } else if (clockwise <= -180) {
        clockwise += 360;
    }
    return clockwise;
}
