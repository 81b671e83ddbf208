// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/subtitle_conversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace {

// Subtitle times in milliseconds, as the text decoders and encoders count them.
constexpr AVRational kSubtitleTimeBase{1, 1000};
// Room for one converted event: the text grows by its markup at most a few times over.
constexpr int kMinEventBytes = 4096;
// Room for the re-encoded event is eight times the packet, but never under 4096 bytes: a 100-byte
// packet gets max(4096, 800) = 4096 bytes, a 1000-byte packet gets 8000.
constexpr int kGrowthFactor = 8;

// Frees a decoded subtitle's rectangles on every path.
struct DecodedSubtitle {
    // Starts zeroed, so the destructor has no rectangles to free when the decoder fills nothing,
    // and it runs on each return out of Convert, the early ones included.
    AVSubtitle subtitle = {};
    ~DecodedSubtitle() { avsubtitle_free(&subtitle); }
};

}  // namespace

// The decoder is opened first because its style header exists only after avcodec_open2, and the
// encoder must be given that header before it is opened itself. targetCodecId_ is set only when
// every step succeeds.
int TextSubtitleConverter::Open(const AVCodecParameters* input, int targetCodecId,
                                AVCodecParameters* output) {
    const AVCodec* decoderCodec = avcodec_find_decoder(input->codec_id);
    const AVCodec* encoderCodec = avcodec_find_encoder(static_cast<AVCodecID>(targetCodecId));
    if (!decoderCodec || !encoderCodec) {
        return AVERROR_DECODER_NOT_FOUND;
    }
    decoder_.reset(avcodec_alloc_context3(decoderCodec));
    encoder_.reset(avcodec_alloc_context3(encoderCodec));
    if (!decoder_ || !encoder_) {
        return AVERROR(ENOMEM);
    }
    int result = avcodec_parameters_to_context(decoder_.get(), input);
    if (result < 0) {
        return result;
    }
    // Packet times are read as milliseconds, the same unit as the encoder's time base below, so
    // event times pass from decoder to encoder without rescaling.
    decoder_->pkt_timebase = kSubtitleTimeBase;
    if ((result = avcodec_open2(decoder_.get(), decoderCodec, nullptr)) < 0) {
        return result;
    }
    // The encoder writes its styles from the decoder's style header (every text decoder makes
    // one).
    if (decoder_->subtitle_header && decoder_->subtitle_header_size > 0) {
        const auto size = static_cast<size_t>(decoder_->subtitle_header_size);
        // One extra byte, zeroed by av_mallocz, so the copied header also ends in a NUL like text.
        encoder_->subtitle_header = static_cast<uint8_t*>(av_mallocz(size + 1));
        if (!encoder_->subtitle_header) {
            return AVERROR(ENOMEM);
        }
        std::memcpy(encoder_->subtitle_header, decoder_->subtitle_header, size);
        encoder_->subtitle_header_size = decoder_->subtitle_header_size;
    }
    encoder_->time_base = kSubtitleTimeBase;
    encoder_->width = input->width;
    encoder_->height = input->height;
    if ((result = avcodec_open2(encoder_.get(), encoderCodec, nullptr)) < 0) {
        return result;
    }
    if ((result = avcodec_parameters_from_context(output, encoder_.get())) < 0) {
        return result;
    }
    targetCodecId_ = targetCodecId;
    return 0;
}

int TextSubtitleConverter::Convert(AVPacket* packet) {
    if (!decoder_ || !encoder_) {
        return AVERROR(EINVAL);
    }
    DecodedSubtitle decoded;
    int got = 0;
    const int used = avcodec_decode_subtitle2(decoder_.get(), &decoded.subtitle, &got, packet);
    if (used < 0) {
        return used;
    }
    // No complete event, or one without rectangles, gives 0, and the caller then drops the packet.
    if (!got || decoded.subtitle.num_rects == 0) {
        return 0;
    }
    const int room = std::max(kMinEventBytes, packet->size * kGrowthFactor);
    std::vector<uint8_t> text(static_cast<size_t>(room));
    const int size = avcodec_encode_subtitle(encoder_.get(), text.data(), room, &decoded.subtitle);
    if (size < 0) {
        return size;
    }
    // The encoder wrote nothing for this event; the packet is dropped like an empty one.
    if (size == 0) {
        return 0;
    }
    // The packet keeps its times and flags; only its bytes change.
    AVPacketPtr converted(av_packet_alloc());
    // The new packet is built and given the old one's properties before the old one is touched, so
    // on failure the caller's packet is left as it was.
    if (!converted || av_new_packet(converted.get(), size) < 0 ||
        av_packet_copy_props(converted.get(), packet) < 0) {
        return AVERROR(ENOMEM);
    }
    std::memcpy(converted->data, text.data(), static_cast<size_t>(size));
    converted->stream_index = packet->stream_index;
    converted->pos = packet->pos;
    // The caller's packet is emptied and then takes over the converted buffer; `converted` is left
    // empty and is freed by its holder.
    av_packet_unref(packet);
    av_packet_move_ref(packet, converted.get());
    return 1;
}
