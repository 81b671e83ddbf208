// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ffmpeg_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

void AVCodecContextDeleter::operator()(AVCodecContext* context) const noexcept {
    avcodec_free_context(&context);
}

void AVInputFormatContextDeleter::operator()(AVFormatContext* context) const noexcept {
    // The custom reader is read from `opaque` before closing, because avformat_close_input frees
    // the context and sets the pointer to null; only inputs flagged AVFMT_FLAG_CUSTOM_IO yield
    // one, all others give nullptr.
    CustomInputIo* io = (context->flags & AVFMT_FLAG_CUSTOM_IO)
                            ? static_cast<CustomInputIo*>(context->opaque)
                            : nullptr;
    avformat_close_input(&context);
    // Deleting nullptr does nothing, so inputs without a reader of their own need no separate
    // branch.
    delete io;
}

void AVOutputFormatContextDeleter::operator()(AVFormatContext* context) const noexcept {
    // A writer of our own (engine/output_file.h) is closed by its owner.
    if (context->oformat && !(context->oformat->flags & AVFMT_NOFILE) &&
        !(context->flags & AVFMT_FLAG_CUSTOM_IO)) {
        // Only a muxer that writes to a file (no AVFMT_NOFILE) and has no writer of ours owns
        // `pb`; avio_closep closes it and sets `pb` to null before the context is freed.
        avio_closep(&context->pb);
    }
    avformat_free_context(context);
}

void AVFrameDeleter::operator()(AVFrame* frame) const noexcept {
    av_frame_free(&frame);
}

void AVPacketDeleter::operator()(AVPacket* packet) const noexcept {
    av_packet_free(&packet);
}

void AVAudioFifoDeleter::operator()(AVAudioFifo* fifo) const noexcept {
    av_audio_fifo_free(fifo);
}

void SwrContextDeleter::operator()(SwrContext* context) const noexcept {
    swr_free(&context);
}

void SwsContextDeleter::operator()(SwsContext* context) const noexcept {
    sws_freeContext(context);
}

void AVCodecParametersDeleter::operator()(AVCodecParameters* parameters) const noexcept {
    avcodec_parameters_free(&parameters);
}

void AVDictionaryDeleter::operator()(AVDictionary* dictionary) const noexcept {
    av_dict_free(&dictionary);
}

void AVMemoryDeleter::operator()(void* memory) const noexcept {
    av_free(memory);
}

void SamplePlanes::reset() noexcept {
    // Every plane points into the one allocation that starts at the first plane, so only that one
    // is freed; av_freep on null does nothing, so an empty or already reset set is fine.
    av_freep(&planes_[0]);
    // The other planes are cleared too, so operator bool and a later reset or destructor see an
    // empty set.
    planes_.fill(nullptr);
}
