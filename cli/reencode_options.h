// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The re-encode options of `trimbly-cli cut` and `join` and how they fill a request's method and
// encoding choices.

#include <cstddef>
#include <string>
#include <vector>

#include "engine/job.h"

// The re-encode options as the usage texts of `cut` and `join` list them (a literal, so that it
// joins the commands' own usage literals).
#define TRIMBLY_REENCODE_USAGE                                                           \
    "  re-encode (mp4 output): --reencode [--video-codec NAME] [--video-bitrate KBPS]\n" \
    "    [--size W*H] [--fps RATE] [--audio-codec NAME] [--audio-bitrate KBPS]\n"        \
    "    [--sample-rate HZ] [--channels 1|2|6]\n"

struct ReencodeOptions {
    bool reencode = false;  // --reencode given
    std::string videoCodec = "H.264";
    int videoBitRateKbps = 0;  // 0 = the source's
    int width = -2;            // -2 = not given: cut 0*0 (the source's), join the first file's
    int height = -2;
    double frameRate = 0;  // 0 = the source's
    std::string audioCodec = "AAC";
    int audioBitRateKbps = 128;
    int sampleRate = 44100;
    int channels = 2;
    std::string firstReencodeOption;  // the first valued re-encode option given ("--size")
};

// Takes the option at args[index] when it is a re-encode option ("--reencode", "--fps 25", ...).
// Returns how many arguments it took (0 = not a re-encode option), or -1 after printing a message
// that names the accepted values when the value is not accepted.
int ParseReencodeOption(const std::vector<std::string>& args, size_t index,
                        ReencodeOptions& options);

// Sets the method and, for a re-encode, the codec ids and output choices of a cut (isJoin false)
// or a join request, as the settings dialogs offer them. False (message printed) when a choice
// cannot be honoured.
bool ApplyReencodeOptions(const ReencodeOptions& options, bool isJoin, Method& method,
                          EncodingChoices& encoding);
