// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media_errors.h"

#include "engine/media_limits.h"

extern "C" {
#include <libavutil/error.h>
}

std::string MediaErrorText(int code) {
    switch (code) {
        case kErrorNotRegularFile:
            return "it is not a regular file (a folder, FIFO, socket or device is never read)";
        case kErrorReadsOtherFiles:
            return "it is a playlist or sequence that would read other files; only single media "
                   "files are opened";
        case kErrorPictureTooLarge:
            return "its pictures are larger than " + std::to_string(kMaxPictureWidth) + "x" +
                   std::to_string(kMaxPictureHeight) + " pixels";
        case kErrorMultiFileOutput:
            return "that container writes more than one file";
        case kErrorNothingWritten:
            return "no picture or sound of the clip could be read, so nothing was written";
        case kErrorImageName:
            return "a still frame is written as .jpg, .jpeg or .png";
        default:
            break;
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
