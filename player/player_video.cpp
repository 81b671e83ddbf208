// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player_video.h"

#include <algorithm>
#include <cmath>

#include "player/player_constants.h"
#include "player/player_output.h"
#include "player/player_state.h"
#include "player/player_sync.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

// A frame in another format than planar YUV 4:2:0, or bigger than the preview, is converted
// once into the slot's own buffer. Fast bilinear: the library's default (bicubic) took more CPU
// time than everything else in the player, for a picture that is only a preview. Named explicitly,
// so the cached scaler is reused (the library writes the default it picks back into the flags).
constexpr int kPictureScalerFlags = SWS_FAST_BILINEAR;

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// SDL takes planar YUV 4:2:0 as it is (an IYUV texture of the picture's size); the full-range
// variant differs only in how its values are meant. A picture bigger than the preview is
// reduced to the preview size, as a software renderer would otherwise convert every pixel of it
// before dropping most of them.
bool TextureTakes(const AVFrame* frame) {
    return (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) &&
           ShownAtOwnSize(frame->width, frame->height);
}

// Puts the decoded frame into the slot: a reference when SDL takes it as it is, else converted
// into the slot's own buffer.
bool TakePicture(PlayerState& s, AVFrame* frame, PictureSlot& slot) {
    av_frame_unref(slot.frame.get());
    if (TextureTakes(frame)) {
        return av_frame_ref(slot.frame.get(), frame) >= 0;
    }
    const bool ownSize = ShownAtOwnSize(frame->width, frame->height);
    const int width = ownSize ? frame->width : kPreviewWidth;
    const int height = ownSize ? frame->height : kPreviewHeight;
    AVFrame* converted = slot.converted.get();
    if (converted->width != width || converted->height != height || !converted->buf[0]) {
        av_frame_unref(converted);
        converted->format = AV_PIX_FMT_YUV420P;
        converted->width = width;
        converted->height = height;
        if (av_frame_get_buffer(converted, 0) < 0) {
            return false;
        }
    }
    // The scaler follows the frame's size and format, so a size change never overruns it.
    s.pictureScaler = sws_getCachedContext(
        s.pictureScaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
        width, height, AV_PIX_FMT_YUV420P, kPictureScalerFlags, nullptr, nullptr, nullptr);
    s.scalerOwner.release();
    s.scalerOwner.reset(s.pictureScaler);
    if (!s.pictureScaler) {
        return false;
    }
    sws_scale(s.pictureScaler, frame->data, frame->linesize, 0, frame->height, converted->data,
              converted->linesize);
    return av_frame_ref(slot.frame.get(), converted) >= 0;
}

// Puts one decoded frame into the picture queue, unless it lies before the seek target or a
// newer seek has made it stale while it waited for room.
void QueuePicture(PlayerState& s, AVFrame* frame, int64_t serial) {
    bool timed = false;
    const double ptsMs = FrameTimeMs(frame, s.videoTimeBase, &timed);
    if (timed && ptsMs < SeekTargetFor(s, serial)) {
        return;  // before the target: decoded, not shown
    }
    // Already late when decoded (a loaded machine): not scaled and not shown, so the picture
    // catches up with the sound instead of falling further behind.
    if (timed && s.shownGeneration.load(std::memory_order_acquire) == serial &&
        ptsMs < MasterClockMs(s, NowUs(), serial) - kLateDecodeDropMs) {
        s.diagnostics.framesDropped.fetch_add(1, kRelaxed);
        return;
    }
    PictureSlot* slot = s.pictures.WaitWritable(
        [&s, serial] { return Stopping(s) || LatestGeneration(s) != serial; });
    if (!slot || !slot->frame || !TakePicture(s, frame, *slot)) {
        return;
    }
    slot->ptsMs = ptsMs;
    slot->serial = serial;
    const bool first = s.queuedGeneration != serial;
    s.queuedGeneration = serial;
    s.pictures.Push();
    if (first) {
        // The first picture of a start or a seek is shown before the decoder runs ahead: on two
        // cores, decoding the next pictures (and growing the decoder's frame pool for them) would
        // hold the first one up.
        s.pictures.WaitUntil([&s, serial] {
            return Stopping(s) || LatestGeneration(s) != serial ||
                   s.shownGeneration.load(std::memory_order_acquire) == serial;
        });
    }
}

// Takes every frame the decoder has after a send (or the drain at the end of the input).
void ReceivePictures(PlayerState& s, int64_t serial) {
    AVFrame* frame = s.videoDecodeFrame.get();
    while (avcodec_receive_frame(s.videoDecoderContext.get(), frame) >= 0) {
        if (!Stopping(s) && LatestGeneration(s) == serial) {
            QueuePicture(s, frame, serial);
        }
        av_frame_unref(frame);
    }
}

// How long the picture is to wait, in milliseconds (0 or less: show it now).
double PictureWaitMs(PlayerState& s, const PictureSlot& picture, int64_t nowUs,
                     int64_t generation) {
    if (s.shownSerial != generation) {
        return 0;  // the first picture of a start or a seek is shown at once
    }
    const double masterMs = MasterClockMs(s, nowUs, generation);
    if (!std::isnan(masterMs)) {
        return picture.ptsMs - masterMs;
    }
    const double sinceShownMs = static_cast<double>(nowUs - s.shownAtUs) / 1000.0;
    if (SoundLeads(s) && sinceShownMs < kAudioStartWaitMs) {
        return kAudioStartWaitMs - sinceShownMs;  // the sound starts soon: the picture waits
    }
    // No clock runs: the pictures keep their own pace.
    return (picture.ptsMs - s.shownPtsMs) - sinceShownMs;
}

void ShowPicture(PlayerState& s, const PictureSlot& picture, int64_t checkedUs) {
    const AVFrame* frame = picture.frame.get();
    PresentPicture(s, frame);
    const int64_t nowUs = NowUs();
    const double positionMs = picture.ptsMs - s.startMs;
    if (s.shownSerial != picture.serial) {
        std::lock_guard<std::mutex> guard(s.performed.lock);
        if (s.performed.serial == picture.serial && s.performed.fromSeek) {
            s.diagnostics.firstFrameAfterSeekMs.store(positionMs, kRelaxed);
        }
    }
    if (s.shownSerial != picture.serial && !SoundLeads(s)) {
        s.externalClock.Set(picture.ptsMs, nowUs, IsPaused(s) ? 0 : INFINITY, picture.serial);
    }
    if (s.shownSerial != picture.serial) {
        s.shownGeneration.store(picture.serial, std::memory_order_release);
    }
    s.shownSerial = picture.serial;
    s.shownAtUs = nowUs;
    s.shownPtsMs = picture.ptsMs;
    s.diagnostics.framesPresented.fetch_add(1, kRelaxed);
    s.diagnostics.lastShownGeneration.store(picture.serial, kRelaxed);
    if (PlayerObserver* observer = s.observer.load(std::memory_order_acquire)) {
        observer->PicturePresented(frame->data[0], frame->linesize[0], frame->width, frame->height,
                                   positionMs, picture.serial, checkedUs);
    }
}

}  // namespace

void VideoDecodeThread(PlayerState& s) {
    AVPacketPtr packet(av_packet_alloc());
    if (!packet) {
        EndPlayback(s);
        return;
    }
    AVCodecContext* decoder = s.videoDecoderContext.get();
    int64_t serial = -1;  // of the last flush marker: the generation being decoded
    bool drained = false;
    while (!Stopping(s)) {
        int64_t packetSerial = -1;
        const int got = QueueGetWithin(&s.videoQueue, packet.get(), kWaitSliceMs, &packetSerial);
        if (got != 1) {
            if (got == 0 && !drained && serial == s.videoQueue.serial.load(kRelaxed) &&
                s.inputEndedSerial.load(std::memory_order_acquire) == serial) {
                // The frames the decoder still holds are the last of the input.
                drained = true;
                avcodec_send_packet(decoder, nullptr);
                ReceivePictures(s, serial);
                s.videoFinishedSerial.store(serial, std::memory_order_release);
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
            ReceivePictures(s, serial);
        }
        av_packet_unref(packet.get());
    }
}

double RefreshVideo(PlayerState& s) {
    for (;;) {
        const PictureSlot* picture = s.pictures.Peek();
        if (!picture) {
            return kWaitSliceMs;
        }
        // Read before the generation, so a picture shown after a seek call returned is never
        // from before it.
        const int64_t checkedUs = NowUs();
        const int64_t generation = LatestGeneration(s);
        if (picture->serial != generation) {
            s.pictures.Pop();  // from before the latest seek
            continue;
        }
        // Paused, the first picture of a seek is still shown: the picture at the new position.
        if (IsPaused(s) && s.shownSerial == generation) {
            return kWaitSliceMs;
        }
        const double waitMs = PictureWaitMs(s, *picture, checkedUs, generation);
        if (waitMs > kPresentWithinMs) {
            return std::min<double>(kWaitSliceMs, waitMs);
        }
        // Late, with the next picture due as well (the player was held up): showing both in the
        // same instant shows nothing, so the later one is shown alone.
        const PictureSlot* next = s.pictures.PeekNext();
        if (next && next->serial == generation && s.shownSerial == generation &&
            next->ptsMs - picture->ptsMs + waitMs <= kPresentWithinMs) {
            s.diagnostics.framesDropped.fetch_add(1, kRelaxed);
            s.pictures.Pop();
            continue;
        }
        ShowPicture(s, *picture, checkedUs);
        s.pictures.Pop();
    }
}
