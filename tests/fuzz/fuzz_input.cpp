// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fuzz/fuzz_input.h"

#include "engine/media_input.h"

extern "C" {
#include <libavutil/log.h>
}

FuzzInput::FuzzInput(const uint8_t* data, size_t size) {
    // A function-local static runs its lambda once per process, so FFmpeg's log is installed and
    // quieted before the first input, not per run.
    static const bool quiet = [] {
        InstallFfmpegLog();
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    SetMediaInputBytes(kFuzzInputName, data, size);
}

FuzzInput::~FuzzInput() {
    // Clears the name's bytes so later opens do not read this run's data.
    SetMediaInputBytes(kFuzzInputName, nullptr, 0);
}
