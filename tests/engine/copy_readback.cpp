/*
 * Opens a written media file and reads back each stream's kind, codec, rotation and start, with
 * every packet's pts, dts and duration in seconds (NaN where the container gave none).
 * StreamReadback and MediaReadback then answer queries over that record. FirstFrameNumber decodes
 * the first video picture and reads the number drawn into it, and FileBytes returns the raw bytes
 * for a byte-for-byte comparison. A file that fails to open or probe gives an unopened, empty
 * readback or -1.
 */
#include "tests/engine/copy_readback.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/stream_rules.h"
#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// NaN marks a missing time, so callers must test it with std::isnan, because every ordered
// comparison with NaN is false.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// For example, 3000 ticks at a time base of 1/1000 gives 3.0 s, and AV_NOPTS_VALUE gives NaN.
double Seconds(int64_t ticks, AVRational timeBase) {
    return ticks == AV_NOPTS_VALUE ? kMissing : static_cast<double>(ticks) * av_q2d(timeBase);
}

}  // namespace

double StreamReadback::FirstPts() const {
    // Starts at +infinity, so a stream with no packets, or only NaN pts, returns +infinity and not
    // 0.
    double first = std::numeric_limits<double>::infinity();
    for (const PacketTimes& packet : packets) {
        if (!std::isnan(packet.pts)) {
            first = std::min(first, packet.pts);
        }
    }
    return first;
}

double StreamReadback::EndSec() const {
    // Starts at -infinity and returns it when no packet has a pts. A NaN duration makes the sum
    // NaN, and std::max then keeps its first argument, so that packet leaves end unchanged.
    double end = -std::numeric_limits<double>::infinity();
    for (const PacketTimes& packet : packets) {
        if (!std::isnan(packet.pts)) {
            end = std::max(end, packet.pts + packet.duration);
        }
    }
    return end;
}

// Returns a pointer into streams; it is invalid once that vector grows or is destroyed.
const StreamReadback* MediaReadback::FirstOf(int kind) const {
    for (const StreamReadback& stream : streams) {
        if (stream.kind == kind) {
            return &stream;
        }
    }
    return nullptr;
}

int MediaReadback::CountOf(int kind) const {
    return static_cast<int>(
        std::count_if(streams.begin(), streams.end(),
                      [kind](const StreamReadback& s) { return s.kind == kind; }));
}

MediaReadback ReadPacketTimes(const std::string& path) {
    MediaReadback media;
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) {
        return media;
    }
    // Set only after both the open and the stream probe succeed, so tests can tell "unreadable"
    // from "no packets".
    media.opened = true;
    // The container duration is in AV_TIME_BASE units, not in any stream's time base.
    media.durationSec = Seconds(input->duration, AV_TIME_BASE_Q);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        // Streams are added in index order, so a packet's stream_index selects its entry in
        // media.streams directly.
        StreamReadback& out = media.streams.emplace_back();
        out.kind = stream->codecpar->codec_type;
        out.codecId = stream->codecpar->codec_id;
        out.rotation = ReadStreamRotation(stream);
        out.startSec = Seconds(stream->start_time, stream->time_base);
    }
    AVPacketPtr packet(av_packet_alloc());
    // Any read error, end of file included, ends the loop. The packet is unreferenced each time so
    // its buffer is released before the next read.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const AVRational timeBase = input->streams[packet->stream_index]->time_base;
        PacketTimes times;
        times.pts = Seconds(packet->pts, timeBase);
        times.dts = Seconds(packet->dts, timeBase);
        times.duration = Seconds(packet->duration, timeBase);
        times.key = packet->flags & AV_PKT_FLAG_KEY;
        times.size = packet->size;
        media.streams[static_cast<size_t>(packet->stream_index)].packets.push_back(times);
        av_packet_unref(packet.get());
    }
    return media;
}

int FirstFrameNumber(const std::string& path) {
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) {
        return -1;
    }
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        return -1;
    }
    const AVCodecParameters* par = input->streams[video]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return -1;
    }
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    // Once reading ends, a null packet is sent one time to flush the decoder; after that only
    // receive runs. Packets of other streams are dropped but still unreferenced.
    bool draining = false;
    while (true) {
        if (!draining) {
            if (av_read_frame(input.get(), packet.get()) < 0) {
                draining = true;
                avcodec_send_packet(decoder.get(), nullptr);
            } else {
                if (packet->stream_index == video) {
                    avcodec_send_packet(decoder.get(), packet.get());
                }
                av_packet_unref(packet.get());
            }
        }
        const int result = avcodec_receive_frame(decoder.get(), frame.get());
        if (result >= 0) {
            return ReadFixtureFrameNumber(frame->data[0], frame->linesize[0], frame->width,
                                          frame->height);
        }
        // EAGAIN means feed another packet. AVERROR_EOF after the flush, or any decode error,
        // gives -1.
        if (result != AVERROR(EAGAIN)) {
            return -1;
        }
    }
}

// A file that cannot be opened reads as an empty string.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
