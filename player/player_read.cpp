// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player_read.h"

#include <algorithm>
#include <chrono>

#include "player/player_constants.h"
#include "player/player_state.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// A time from a file may be anything; converting an out-of-range double is undefined.
int64_t ClampToInt64(double value) {
    constexpr double kLimit = 4.0e18;
    return std::isnan(value) ? 0 : static_cast<int64_t>(std::clamp(value, -kLimit, kLimit));
}

double QueuedSeconds(const StreamPacketQueue& queue, AVRational timeBase) {
    return static_cast<double>(queue.totalDuration.load(kRelaxed)) * av_q2d(timeBase);
}

// Read-ahead is bounded by time: 10 s of sound, or 5 s of picture without sound (10 s with it,
// so a sound track that ends early does not let the picture fill memory).
bool ReadAheadFull(const PlayerState& s) {
    if (HasAudio(s) && QueuedSeconds(s.audioQueue, s.audioTimeBase) >= kAudioReadAheadSec) {
        return true;
    }
    const double videoLimit = HasAudio(s) ? kAudioReadAheadSec : kVideoOnlyReadAheadSec;
    return HasVideo(s) && QueuedSeconds(s.videoQueue, s.videoTimeBase) >= videoLimit;
}

struct TakenSeek {
    int64_t generation = 0;
    double targetMs = 0;
    uint64_t pausesAtPost = 0;
};

// Takes the latest seek posted for this playback; false when none is pending. The latest
// generation is given either way, read under the same lock, so a seek posted just after is never
// mistaken for done.
bool TakeSeek(PlayerState& s, TakenSeek& taken) {
    std::lock_guard<std::mutex> guard(s.seek.lock);
    taken.generation = s.seek.generation.load(kRelaxed);
    if (!s.seek.pending || s.seek.playback != s.playback) {
        return false;
    }
    // An unknown duration (0) seeks to the beginning; nothing divides by it.
    taken.targetMs = s.seek.permille >= 0 ? static_cast<double>(s.seek.permille) / kPermilleMax *
                                                s.durationSec.load(kRelaxed) * 1000.0
                                          : s.seek.targetMs;
    taken.pausesAtPost = s.seek.pausesAtPost;
    s.seek.pending = false;
    return true;
}

// Waits up to one slice, or until a seek is posted.
void WaitForWork(PlayerState& s) {
    std::unique_lock<std::mutex> guard(s.seek.lock);
    if (!s.seek.pending || s.seek.playback != s.playback) {
        s.seek.posted.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs));
    }
}

// Gives both queues the serial `serial`, after the decoders can learn its target.
void RestartQueues(PlayerState& s, int64_t serial, double targetMs, bool fromSeek) {
    {
        std::lock_guard<std::mutex> guard(s.performed.lock);
        s.performed.serial = serial;
        s.performed.targetMs = targetMs;
        s.performed.fromSeek = fromSeek;
    }
    if (HasVideo(s)) {
        QueueRestart(&s.videoQueue, serial);
    }
    if (HasAudio(s)) {
        QueueRestart(&s.audioQueue, serial);
    }
}

void PerformSeek(PlayerState& s, const TakenSeek& seek) {
    const int64_t targetUs = ClampToInt64(seek.targetMs * 1000.0) + s.containerStartUs;
    const int result = avformat_seek_file(s.inputContext.get(), -1, INT64_MIN, targetUs, INT64_MAX,
                                          AVSEEK_FLAG_BACKWARD);
    // A failed seek goes on from where the input is, under the new generation, so the playback
    // never stalls on pictures that are all stale.
    const double targetMs = result >= 0 ? seek.targetMs + s.startMs : -INFINITY;
    RestartQueues(s, seek.generation, targetMs, true);
    // A seek leaves the player playing, unless a pause was asked for after it.
    std::lock_guard<std::mutex> guard(s.pause.lock);
    if (s.pause.requests == seek.pausesAtPost) {
        s.pauseState.store(kPauseStatePlaying, kRelaxed);
    }
}

}  // namespace

void ReadThread(PlayerState& s) {
    // A seek posted before the first read (the start position among them) is done first.
    TakenSeek seek;
    if (TakeSeek(s, seek)) {
        PerformSeek(s, seek);
    } else {
        RestartQueues(s, seek.generation, -INFINITY, false);
    }
    int64_t serial = seek.generation;
    AVPacket* packet = s.readPacket.get();
    while (!Stopping(s)) {
        if (TakeSeek(s, seek)) {
            PerformSeek(s, seek);
            serial = seek.generation;
        }
        if (ReadAheadFull(s) || s.inputEndedSerial.load(kRelaxed) == serial) {
            WaitForWork(s);
            continue;
        }
        const int result = av_read_frame(s.inputContext.get(), packet);
        if (result == 0) {
            if (packet->stream_index == s.videoStreamIndex) {
                QueuePut(&s.videoQueue, packet);
            } else if (packet->stream_index == s.audioStreamIndex) {
                QueuePut(&s.audioQueue, packet);
            } else {
                av_packet_unref(packet);
            }
        } else {
            // The end of the input, or a read error (treated alike); a later seek reads again.
            s.inputEndedSerial.store(serial, std::memory_order_release);
        }
    }
}

double SeekTargetFor(PlayerState& s, int64_t serial) {
    std::lock_guard<std::mutex> guard(s.performed.lock);
    return s.performed.serial == serial ? s.performed.targetMs : -INFINITY;
}
