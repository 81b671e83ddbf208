// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player_audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "player/player_constants.h"
#include "player/player_state.h"
#include "player/player_sync.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kMsPerSample = 1000.0 / kOutputSampleRate;

// Appends converted samples that start at the absolute time `startMs`, dropping those before
// the seek target. Samples of a newer generation replace whatever the FIFO held.
void WriteToFifo(PlayerState& s, const AVFrame* output, double startMs, int64_t serial) {
    int skip = 0;
    const double targetMs = SeekTargetFor(s, serial);
    if (startMs < targetMs) {
        skip = static_cast<int>(std::lround((targetMs - startMs) / kMsPerSample));
    }
    const int count = output->nb_samples - skip;
    if (count <= 0) {
        return;
    }
    void* data[] = {output->data[0] + static_cast<ptrdiff_t>(skip) * kOutputBytesPerSample};
    std::lock_guard<std::mutex> guard(s.fifoLock);
    if (s.fifoSerial != serial || av_audio_fifo_size(s.sampleFifo.get()) <= 0) {
        av_audio_fifo_reset(s.sampleFifo.get());
        s.fifoSerial = serial;
        s.fifoStartMs = startMs + skip * kMsPerSample;
    }
    av_audio_fifo_write(s.sampleFifo.get(), data, count);
}

// Converts one decoded frame and appends it to the FIFO.
void QueueDecodedAudio(PlayerState& s, AVFrame* decoded, int64_t serial) {
    if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && decoded->ch_layout.nb_channels > 0) {
        av_channel_layout_default(&decoded->ch_layout, decoded->ch_layout.nb_channels);
    }
    bool timed = false;
    const double startMs = FrameTimeMs(decoded, s.audioTimeBase, &timed);
    AVFramePtr output = NewOutputAudioFrame(0);
    if (!output) {
        return;
    }
    int result = swr_convert_frame(s.sampleConverter.get(), output.get(), decoded);
    if (result == AVERROR_INPUT_CHANGED || result == AVERROR_OUTPUT_CHANGED) {
        // The stream changed its format: configure the converter again from this frame.
        swr_close(s.sampleConverter.get());
        av_frame_unref(output.get());
        output = NewOutputAudioFrame(0);
        result = output ? swr_convert_frame(s.sampleConverter.get(), output.get(), decoded) : -1;
    }
    if (result >= 0 && output->nb_samples > 0) {
        WriteToFifo(s, output.get(), startMs, serial);
    }
}

void ReceiveSound(PlayerState& s, int64_t serial) {
    AVFrame* decoded = s.audioDecodeFrame.get();
    while (avcodec_receive_frame(s.audioDecoderContext.get(), decoded) >= 0) {
        if (LatestGeneration(s) == serial) {
            QueueDecodedAudio(s, decoded, serial);
        }
        av_frame_unref(decoded);
    }
}

// Waits while the FIFO holds enough of the current generation (5 s counted at the source rate).
bool FifoFull(PlayerState& s) {
    const double limit = kSampleFifoLimitSec * s.audioDecoderContext->sample_rate;
    std::unique_lock<std::mutex> guard(s.fifoLock);
    if (s.fifoSerial != LatestGeneration(s) || av_audio_fifo_size(s.sampleFifo.get()) < limit) {
        return false;
    }
    s.fifoSpace.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs));
    return true;
}

// The sound of a start or a seek begins once its first picture is shown and the pictures after it
// are decoded ahead, so the picture keeps up with the sound from its first sample on.
bool SoundMayStart(PlayerState& s, int64_t generation) {
    if (!HasVideo(s) || s.callbackStartedSerial == generation) {
        return true;
    }
    const bool shown = s.shownGeneration.load(std::memory_order_acquire) == generation;
    const bool finished = s.videoFinishedSerial.load(std::memory_order_acquire) == generation;
    if (finished || (shown && s.pictures.Count() >= kPicturesAheadAtStart)) {
        s.callbackStartedSerial = generation;
        return true;
    }
    return false;
}

}  // namespace

void AudioDecodeThread(PlayerState& s) {
    AVPacketPtr packet(av_packet_alloc());
    if (!packet) {
        EndPlayback(s);
        return;
    }
    AVCodecContext* decoder = s.audioDecoderContext.get();
    int64_t serial = -1;  // of the last flush marker: the generation being decoded
    bool drained = false;
    while (!Stopping(s)) {
        if (FifoFull(s)) {
            continue;
        }
        int64_t packetSerial = -1;
        const int got = QueueGetWithin(&s.audioQueue, packet.get(), kWaitSliceMs, &packetSerial);
        if (got != 1) {
            if (got == 0 && !drained && serial == s.audioQueue.serial.load(kRelaxed) &&
                s.inputEndedSerial.load(std::memory_order_acquire) == serial) {
                drained = true;
                avcodec_send_packet(decoder, nullptr);
                ReceiveSound(s, serial);
                s.audioFinishedSerial.store(serial, std::memory_order_release);
            }
            continue;
        }
        if (packet->data == nullptr) {
            avcodec_flush_buffers(decoder);
            serial = packetSerial;
            drained = false;
            continue;
        }
        if (packetSerial == serial && LatestGeneration(s) == serial &&
            avcodec_send_packet(decoder, packet.get()) >= 0) {
            ReceiveSound(s, serial);
        }
        av_packet_unref(packet.get());
    }
}

void FillAudioBuffer(PlayerState& s, uint8_t* stream, int len) {
    const int64_t nowUs = NowUs();
    SDL_memset(stream, 0, static_cast<size_t>(len));
    // A stopped playback is silent at once, before its threads have wound down.
    if (!s.sampleFifo || IsPaused(s) || Stopping(s)) {
        s.audioClock.Stand(nowUs);  // silence, and the clock stands where the sound stopped
        return;
    }
    const int samples = len / kOutputBytesPerSample;
    if (!s.callbackFrame || s.callbackFrameSamples < samples) {
        s.callbackFrame = NewOutputAudioFrame(samples);
        s.callbackFrameSamples = s.callbackFrame ? samples : 0;
        if (!s.callbackFrame) {
            return;
        }
    }
    const int64_t generation = LatestGeneration(s);
    if (!SoundMayStart(s, generation)) {
        s.audioClock.Stand(nowUs);
        return;
    }
    int taken = 0;
    double startMs = 0;
    {
        std::lock_guard<std::mutex> guard(s.fifoLock);
        if (s.fifoSerial == generation) {
            startMs = s.fifoStartMs;
            taken = std::max(
                0, av_audio_fifo_read(s.sampleFifo.get(),
                                      reinterpret_cast<void**>(s.callbackFrame->data), samples));
            s.fifoStartMs += taken * kMsPerSample;
        } else {
            av_audio_fifo_reset(s.sampleFifo.get());  // from before the latest seek
        }
    }
    s.fifoSpace.notify_one();
    if (taken <= 0) {
        s.audioClock.Stand(nowUs);
        return;
    }
    SDL_MixAudioFormat(stream, s.callbackFrame->data[0], s.obtainedSpec.format,
                       static_cast<Uint32>(taken * kOutputBytesPerSample), kMixMaxVolume);
    // The device plays this buffer from now on (SDL asks for the next one when it has played the
    // one before): the sound at the device is the buffer's start plus the time since, up to its
    // end. In other words the time of the samples handed over minus what the device still holds.
    s.audioClock.Set(startMs, nowUs, taken * kMsPerSample, generation);
    if (PlayerObserver* observer = s.observer.load(std::memory_order_acquire)) {
        observer->SoundHanded(reinterpret_cast<const int16_t*>(stream), taken, generation, nowUs);
    }
}
