// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media_errors.h"

#include <cstdio>

#include "engine/media_limits.h"

extern "C" {
#include <libavutil/error.h>
}

// Turns numbers into words for a person. EmptyTailNote states a file's empty tail with its size in
// megabytes or gigabytes and the file's base name. MediaErrorText gives fixed phrases for the
// engine's own negative codes and hands any other code to FFmpeg's av_strerror. Neither keeps
// state between calls.
std::string EmptyTailNote(const std::string& path, int64_t bytes) {
    constexpr double kMegabyte = 1024.0 * 1024.0;
    constexpr double kGigabyte = 1024.0 * kMegabyte;
    char size[32];
    // Gigabytes from a whole gigabyte on, megabytes below: 1610612736 bytes gives "1.5 GB", and
    // 524288 bytes gives "0.5 MB".
    if (bytes >= kGigabyte) {
        std::snprintf(size, sizeof size, "%.1f GB", static_cast<double>(bytes) / kGigabyte);
    } else {
        std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(bytes) / kMegabyte);
    }
    // Only '/' separates folders here; a path without one is used whole as the name.
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return "the last " + std::string(size) + " of " + name +
           " hold no media (an unfinished download or recording); only the part before them is "
           "used";
}

std::string MediaErrorText(int code) {
    switch (code) {
        case kErrorNotRegularFile:
            return "it is not a regular file (a folder, FIFO, socket or device is never read)";
        case kErrorReadsOtherFiles:
            return "it is a playlist or sequence that would read other files; only single media "
                   "files are opened";
        // The bound in the text comes from the same kMaxPictureWidth and kMaxPictureHeight limits,
        // so the words follow any change to them.
        case kErrorPictureTooLarge:
            return "its pictures are larger than " + std::to_string(kMaxPictureWidth) + "x" +
                   std::to_string(kMaxPictureHeight) + " pixels";
        case kErrorMultiFileOutput:
            return "that container writes more than one file";
        case kErrorNothingWritten:
            return "no picture or sound of the clip could be read, so nothing was written";
        case kErrorStreamNotCarried:
            return "the output container cannot hold one of the streams without re-encoding";
        case kErrorImageName:
            return "a still frame is written as .jpg, .jpeg or .png";
        default:
            break;
    }
    // The zeroed buffer is sized by FFmpeg's own maximum for av_strerror, so the text always ends
    // within it.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
