// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/picture_compare.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Decodes the preferred video stream of a file into per-picture summaries, each with its time, an
// MD5 of the pixel bytes, size, bit depth, full-precision luma and the fixture frame number, so
// two encodes can be compared picture by picture, for example with LumaPsnr. The same pass records
// when the first audio packet starts, after skipped samples. It also sums decoder errors from
// DecoderErrorCounter with failed send and receive calls. PlayWithGStreamer separately runs a
// gst-launch-1.0 pipeline on a file and counts the pictures reaching its sink.
std::string Digest(const AVFrame* frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // Copies the planes into one packed buffer with alignment 1, so the digest covers only pixel
    // bytes and not per-row padding, which can differ between decodes.
    const int size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
    av_image_copy_to_buffer(bytes.data(), size, frame->data, frame->linesize, format, frame->width,
                            frame->height, 1);
    uint8_t md5[16];
    av_md5_sum(md5, bytes.data(), size);
    std::string text;
    char hex[3];
    // The 16 MD5 bytes become 32 lowercase hex characters; hex holds two digits plus the
    // terminator.
    for (const uint8_t byte : md5) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

// Keeps luma at native depth for PSNR and an 8-bit copy, shifted right by depth minus 8, for
// reading the frame number. Example: the 10-bit value 940 becomes 235.
ComparedPicture Describe(const AVFrame* frame, AVRational timeBase) {
    ComparedPicture picture;
    picture.timeSec = static_cast<double>(frame->best_effort_timestamp) * av_q2d(timeBase);
    picture.digest = Digest(frame);
    picture.width = frame->width;
    picture.height = frame->height;
    const AVPixFmtDescriptor* descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // The depth of the first component is used, with 8 when the format has no descriptor.
    picture.bitDepth = descriptor ? descriptor->comp[0].depth : 8;
    picture.luma.resize(static_cast<size_t>(frame->width) * frame->height);
    std::vector<uint8_t> luma8(picture.luma.size());
    for (int y = 0; y < frame->height; ++y) {
        const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x) {
            // Samples deeper than 8 bits are read as little-endian 16-bit words, two bytes per
            // pixel.
            const int value = picture.bitDepth > 8 ? AV_RL16(row + 2 * x) : row[x];
            const size_t at = static_cast<size_t>(y) * frame->width + x;
            picture.luma[at] = value;
            luma8[at] = static_cast<uint8_t>(value >> (picture.bitDepth - 8));
        }
    }
    picture.frameNumber =
        ReadFixtureFrameNumber(luma8.data(), frame->width, frame->width, frame->height);
    return picture;
}

// Wraps text in single quotes for the shell, writing each embedded quote as close, escaped quote
// and reopen, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

PictureDecode DecodePicturesForComparison(const std::string& path) {
    PictureDecode decode;
    // firstSoundSec starts as NaN so the first qualifying audio packet sets it exactly once.
    decode.firstSoundSec = std::numeric_limits<double>::quiet_NaN();
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || FindMediaStreamInfo(input.get()) < 0) {
        return decode;
    }
    if (input->start_time != AV_NOPTS_VALUE) {
        // start_time is in AV_TIME_BASE units, so dividing by it gives seconds.
        decode.containerStartSec = static_cast<double>(input->start_time) / AV_TIME_BASE;
    }
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video < 0) {
        return decode;
    }
    const AVStream* stream = input->streams[video];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    DecoderErrorCounter errors;
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        return decode;
    }
    // The time base is set and the error counter attached before avcodec_open2, so both apply from
    // the first packet.
    decoder->pkt_timebase = stream->time_base;
    errors.Attach(decoder.get());
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return decode;
    }
    decode.opened = true;
    if (audio >= 0) {
        const AVCodecParameters* par = input->streams[audio]->codecpar;
        if (par->frame_size > 0 && par->sample_rate > 0) {
            // Example: 1024 samples per frame at 48000 Hz give about 0.0213 s.
            decode.soundFrameSec = static_cast<double>(par->frame_size) / par->sample_rate;
        }
    }
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    int returnedErrors = 0;
    auto receive = [&] {
        int result = 0;
        while ((result = avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
            decode.pictures.push_back(Describe(frame.get(), stream->time_base));
            av_frame_unref(frame.get());
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
            ++returnedErrors;
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // Only the first audio packet that is not marked discard and has a pts sets firstSoundSec.
        // The skip-samples side data's first little-endian 32-bit field counts samples dropped
        // from its start, and their duration is added. Example: pts 0 with 1024 skipped at 48000
        // Hz gives about 0.0213 s.
        if (packet->stream_index == audio && std::isnan(decode.firstSoundSec) &&
            !(packet->flags & AV_PKT_FLAG_DISCARD) && packet->pts != AV_NOPTS_VALUE) {
            const AVCodecParameters* par = input->streams[audio]->codecpar;
            double skipped = 0;
            size_t sideSize = 0;
            const uint8_t* side =
                av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            if (side && sideSize >= 4 && par->sample_rate > 0) {
                skipped = static_cast<double>(AV_RL32(side)) / par->sample_rate;
            }
            decode.firstSoundSec =
                static_cast<double>(packet->pts) * av_q2d(input->streams[audio]->time_base) +
                skipped;
        }
        if (packet->stream_index == video) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            // EAGAIN on send only means output must be received first, so it is not counted as an
            // error.
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                ++returnedErrors;
            }
            receive();
        }
        av_packet_unref(packet.get());
    }
    // Draining with a null packet returns the pictures the decoder still holds.
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    // Errors the counter saw through the decoder are added to those returned by send and receive
    // calls.
    decode.decoderErrors = errors.errors() + returnedErrors;
    decode.firstError = errors.firstError();
    return decode;
}

double LumaPsnr(const ComparedPicture& a, const ComparedPicture& b) {
    // Returns 0 for pictures of different sizes or without luma, and infinity when they match
    // exactly.
    if (a.luma.size() != b.luma.size() || a.luma.empty()) {
        return 0;
    }
    double squares = 0;
    for (size_t i = 0; i < a.luma.size(); ++i) {
        const double difference = a.luma[i] - b.luma[i];
        squares += difference * difference;
    }
    if (squares == 0) {
        return std::numeric_limits<double>::infinity();
    }
    const double peak = (1 << a.bitDepth) - 1;
    const double meanSquare = squares / static_cast<double>(a.luma.size());
    // 10·log10(peak²/MSE), with peak taken from a's bit depth. Example: 8-bit with MSE 1 gives
    // about 48.13 dB.
    return 10 * std::log10(peak * peak / meanSquare);
}

GStreamerPlay PlayWithGStreamer(const std::string& path, const std::string& demuxer,
                                const std::string& parser, const std::string& decoder) {
    GStreamerPlay play;
    // Asked once per process for each element.
    static std::map<std::string, bool> installed;
    for (const std::string& element : {demuxer, parser, decoder}) {
        auto found = installed.find(element);
        if (found == installed.end()) {
            const std::string check = "gst-inspect-1.0 " + element + " >/dev/null 2>&1";
            found = installed.emplace(element, std::system(check.c_str()) == 0).first;
        }
        if (!found->second) {
            return play;
        }
    }
    play.available = true;
    // -v prints property changes, and fakesink with silent=false reports a last-message for each
    // buffer it receives; stderr is merged into the pipe.
    const std::string command = "gst-launch-1.0 -v filesrc location=" + Quoted(path) + " ! " +
                                demuxer + " ! " + parser + " ! " + decoder +
                                " ! fakesink silent=false 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return play;
    }
    char line[4096];
    bool troubled = false;
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text = line;
        // Each last-message chain line counts as one picture and is left out of output.
        if (text.find("last-message = chain") != std::string::npos) {
            ++play.pictures;
            continue;
        }
        // Any ERROR or WARNING line makes ok false even when the process exits with 0.
        if (text.find("ERROR") != std::string::npos || text.find("WARNING") != std::string::npos) {
            troubled = true;
        }
        // Lines naming /GstPipeline are left out of output.
        if (text.find("/GstPipeline") == std::string::npos) {
            play.output += text;
        }
    }
    // pclose returns the command's wait status, and ok needs it to be exactly 0.
    const int status = pclose(pipe);
    play.ok = status == 0 && !troubled;
    return play;
}
