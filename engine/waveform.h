// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sound of a whole file as peak levels, for the strip along the seek slider: the loudest
// sample (of any channel, 0 to 1) in every bucket of kWaveformBucketSec of file time. Computed
// once per file and kept in the user's cache folder, keyed by the file's identity, so the next
// load of the same file reads it instead of decoding.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/media_file.h"

// The length of file time one peak covers.
constexpr double kWaveformBucketSec = 0.01;

struct WaveformRequest {
    std::string path;
    // Where the peaks are kept; empty for the user's cache folder (UserCacheFolder). A folder
    // that cannot be written only means the next load decodes again.
    std::string cacheFolder;
};

struct Waveform {
    MediaRefusal refusal = MediaRefusal::kNone;  // kStopped, kCannotOpen, kNoStreamInfo
    int code = 0;
    bool hasSound = false;     // false: the file has no sound stream (no strip; not an error)
    std::vector<float> peaks;  // peak i covers [i, i + 1) * kWaveformBucketSec of file time
    bool fromCache = false;    // read from the cache; nothing was decoded
    bool ok() const { return refusal == MediaRefusal::kNone; }
};

// Called now and then with the share of the file done (0 to 1), on the computing thread.
using WaveformProgress = std::function<void(double done)>;

// The peaks of the file's sound stream (the stream every part plays). Decodes it (a damaged
// packet is passed over) unless the cache holds the peaks of this very file; a stop ends the
// decoding at once with kStopped and caches nothing.
Waveform ComputeWaveform(const WaveformRequest& request, std::stop_token stop = {},
                         const WaveformProgress& progress = {});

// $XDG_CACHE_HOME/trimbly, else ~/.cache/trimbly (created when needed); empty when neither is
// known.
std::string UserCacheFolder();

// The name the peaks of `path` are cached under in `cacheFolder`: it changes when the file's
// size, modification time or the bytes at its start and end change. Empty when the file cannot
// be read.
std::string WaveformCachePath(const std::string& path, const std::string& cacheFolder);

// The peaks of [fromSec, toSec) in `columns` equal columns (the loudest bucket each column
// covers), as a strip of that width draws them; a column past the sound's end is 0.
std::vector<float> WaveformColumns(const std::vector<float>& peaks, double fromSec, double toSec,
                                   int columns);
