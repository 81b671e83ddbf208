// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player_sync.h"

#include <algorithm>
#include <cmath>

#include "player/player_constants.h"
#include "player/player_state.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Nothing of `generation` is left in the FIFO.
bool FifoEmpty(PlayerState& s, int64_t generation) {
    std::lock_guard<std::mutex> guard(s.fifoLock);
    return !s.sampleFifo || s.fifoSerial != generation ||
           av_audio_fifo_size(s.sampleFifo.get()) <= 0;
}

// All the sound of `generation` has played, or nothing is coming: the decoder is drained, the
// queue and the FIFO are empty, and the device has played what it was handed.
bool SoundRanDry(PlayerState& s, int64_t nowUs, int64_t generation) {
    if (s.audioQueue.byteSize.load(kRelaxed) > 0 || !FifoEmpty(s, generation)) {
        return false;
    }
    if (s.audioClock.Serial() != generation) {
        return s.audioFinishedSerial.load(std::memory_order_acquire) == generation;
    }
    return s.audioClock.Standing(nowUs);
}

bool PicturesDone(PlayerState& s, int64_t generation) {
    return s.videoFinishedSerial.load(std::memory_order_acquire) == generation &&
           s.pictures.Count() == 0;
}

double RequestedTargetMs(PlayerState& s) {
    std::lock_guard<std::mutex> guard(s.seek.lock);
    return s.seek.targetMs;
}

// Within the file: a clock that runs on after the sound (a picture late on a loaded machine)
// never shows a position past the end. A playback that a newer one replaces publishes nothing.
void Publish(PlayerState& s, double positionMs) {
    if (s.durationMs > 0) {
        positionMs = std::min(positionMs, s.durationMs);
    }
    if (s.startedPlaybacks.load(kRelaxed) != s.playback || positionMs == s.notifiedPositionMs) {
        return;
    }
    s.notifiedPositionMs = positionMs;
    s.positionMs.store(positionMs, kRelaxed);
    if (s.listener) {
        s.listener->PositionChanged(s.playback, positionMs);
    }
}

// The position of the picture on the screen, when it belongs to the latest seek and pictures
// are still coming; NAN otherwise (the sound or the wall clock then tells the position).
double ShownPictureMs(PlayerState& s, int64_t generation) {
    if (!HasVideo(s) || s.shownSerial != generation || PicturesDone(s, generation)) {
        return NAN;
    }
    return s.shownPtsMs - s.startMs;
}

}  // namespace

bool SoundLeads(const PlayerState& s) {
    return HasAudio(s) && !s.wallClockMaster.load(kRelaxed);
}

double MasterClockMs(const PlayerState& s, int64_t nowUs, int64_t generation) {
    return SoundLeads(s) ? s.audioClock.Read(nowUs, generation)
                         : s.externalClock.Read(nowUs, generation);
}

double FrameTimeMs(const AVFrame* frame, AVRational timeBase, bool* timed) {
    *timed = frame->pts != AV_NOPTS_VALUE && frame->pts >= 0;
    if (*timed) {
        return static_cast<double>(frame->pts) * av_q2d(timeBase) * 1000.0;
    }
    double ms = frame->pts == AV_NOPTS_VALUE
                    ? 0
                    : static_cast<double>(frame->pts) * av_q2d(timeBase) * 1000.0;
    if (frame->best_effort_timestamp > 0 && timeBase.den > 0) {
        ms = static_cast<double>(av_rescale_rnd(frame->best_effort_timestamp,
                                                int64_t{1000} * timeBase.num, timeBase.den,
                                                AV_ROUND_ZERO));
    }
    return ms;
}

void UpdatePlayback(PlayerState& s) {
    const int64_t nowUs = NowUs();
    const int64_t generation = LatestGeneration(s);
    bool settled;
    bool fromSeek;
    {
        std::lock_guard<std::mutex> guard(s.performed.lock);
        settled = s.performed.serial == generation;
        fromSeek = s.performed.fromSeek;
    }
    const bool paused = IsPaused(s);
    if (paused != s.externalPaused) {
        if (paused) {
            s.externalClock.Stand(nowUs);
        } else {
            s.externalClock.Run(nowUs);
        }
        s.externalPaused = paused;
    }
    // Without picture and sound device, the external clock runs from where the read thread went.
    if (!HasVideo(s) && !SoundLeads(s) && settled && s.externalClock.Serial() != generation) {
        const double targetMs = fromSeek ? RequestedTargetMs(s) : 0;
        s.externalClock.Set(targetMs + s.startMs, nowUs, paused ? 0 : INFINITY, generation);
    }
    // A sound track that ends before the picture: the wall clock leads from where the sound
    // stopped (or from the picture shown, when no sound came), for the rest of the playback.
    if (settled && !paused && SoundLeads(s) && HasVideo(s) && s.shownSerial == generation &&
        !PicturesDone(s, generation) && SoundRanDry(s, nowUs, generation)) {
        double fromMs = s.audioClock.Read(nowUs, generation);
        if (std::isnan(fromMs)) {
            fromMs = s.shownPtsMs;
        }
        s.externalClock.Set(fromMs, nowUs, INFINITY, generation);
        s.wallClockMaster.store(1, kRelaxed);
    }

    const double masterMs = settled ? MasterClockMs(s, nowUs, generation) : NAN;
    const double pictureMs = settled ? ShownPictureMs(s, generation) : NAN;
    if (!std::isnan(pictureMs)) {
        Publish(s, pictureMs);
    } else if (!std::isnan(masterMs)) {
        Publish(s, masterMs - s.startMs);
    } else if (!settled || fromSeek) {
        Publish(s, RequestedTargetMs(s));  // a seek on its way: its target
    }
    if (!settled || paused) {
        return;
    }

    const bool videoDone = !HasVideo(s) || PicturesDone(s, generation);
    const bool audioDone = !HasAudio(s) || SoundRanDry(s, nowUs, generation);
    bool ended = videoDone && audioDone;
    if (!HasVideo(s) && !HasAudio(s)) {
        // Only the wall clock: the end is the duration, or the end of the input when unknown.
        ended = s.durationMs > 0 ? masterMs - s.startMs >= s.durationMs
                                 : s.inputEndedSerial.load(kRelaxed) == generation;
    }
    if (ended) {
        // A seek past the end played nothing: the position is the end of the file.
        if (std::isnan(masterMs) && s.durationMs > 0) {
            Publish(s, std::min(RequestedTargetMs(s), s.durationMs));
        }
        if (s.startedPlaybacks.load(kRelaxed) == s.playback) {
            s.mediaEnded.store(1, kRelaxed);
        }
        if (s.listener) {
            s.listener->MediaEnded(s.playback);
        }
        EndPlayback(s);
    }
}
