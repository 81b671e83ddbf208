// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/media_readback.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/stream_rules.h"
#include "tests/support/media_fixtures.h"

// Opens a written media file with libavformat and reads it back for tests in several ways.
// ReadPacketTimes demuxes every packet into per-stream times in seconds, and ReadBackMediaFile
// condenses that into one span per stream. DecodePictures copies raw 8-bit planes of decoded
// video. ReadPictureNumbers reads the frame number the fixtures draw into each picture, which
// MeasureSoundLeadSec then pairs with tone changes found in the decoded audio after it is mixed
// down to mono. Missing timestamps become NaN throughout, and each reader returns an empty or
// unopened result when the file cannot be opened or probed.
const ReadBackStream* ReadBackMedia::First(int mediaType) const {
    for (const ReadBackStream& stream : streams) {
        if (stream.mediaType == mediaType) {
            return &stream;
        }
    }
    return nullptr;
}

const ReadBackStream* ReadBackMedia::Video() const {
    return First(AVMEDIA_TYPE_VIDEO);
}

const ReadBackStream* ReadBackMedia::Audio() const {
    return First(AVMEDIA_TYPE_AUDIO);
}

namespace {

// NaN marks a time the container did not supply; callers must test it with std::isnan, since NaN
// compares unequal even to itself.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// Converts a count of ticks in timeBase to seconds, mapping AV_NOPTS_VALUE to NaN rather than to a
// huge negative time. Example: 90000 ticks at 1/90000 give 1.0 s.
double Seconds(int64_t ticks, AVRational timeBase) {
    return ticks == AV_NOPTS_VALUE ? kMissing : static_cast<double>(ticks) * av_q2d(timeBase);
}

}  // namespace

double StreamReadback::FirstPts() const {
    // Starts at +infinity so the first valid pts always replaces it; with no valid pts the result
    // stays +infinity, which ReadBackMediaFile avoids by checking its packet count first.
    double first = std::numeric_limits<double>::infinity();
    for (const PacketTimes& packet : packets) {
        if (!std::isnan(packet.pts)) {
            first = std::min(first, packet.pts);
        }
    }
    return first;
}

double StreamReadback::EndSec() const {
    // Scans all packets because file order need not be presentation order. A NaN duration
    // contributes nothing, since std::max keeps its first argument when the comparison with NaN is
    // false. Example: pts 1.0 with duration 0.04 gives 1.04.
    double end = -std::numeric_limits<double>::infinity();
    for (const PacketTimes& packet : packets) {
        if (!std::isnan(packet.pts)) {
            end = std::max(end, packet.pts + packet.duration);
        }
    }
    return end;
}

// Returns the first stream of the given AVMediaType in file order, or null when there is none; the
// pointer stays valid only while streams is not resized.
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
    // Stream info is probed before reading so codec parameters such as width, sample rate and
    // channel layout are filled in; a file that fails either step gives opened false and no
    // streams.
    if (OpenMediaInput(path, input) < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) {
        return media;
    }
    media.opened = true;
    media.formatName = input->iformat->name;
    // Container duration and start are in AV_TIME_BASE units. An unknown duration stays NaN, but
    // an unknown start becomes 0 so callers can subtract it directly.
    media.durationSec = Seconds(input->duration, AV_TIME_BASE_Q);
    media.startSec =
        input->start_time == AV_NOPTS_VALUE ? 0 : Seconds(input->start_time, AV_TIME_BASE_Q);
    // One entry per stream is added in index order, so media.streams[i] matches input->streams[i]
    // and packets can be filed by their stream_index below.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        StreamReadback& out = media.streams.emplace_back();
        out.kind = stream->codecpar->codec_type;
        out.codecId = stream->codecpar->codec_id;
        out.width = stream->codecpar->width;
        out.height = stream->codecpar->height;
        out.sampleRate = stream->codecpar->sample_rate;
        out.channels = stream->codecpar->ch_layout.nb_channels;
        out.frameRateNum = stream->avg_frame_rate.num;
        out.frameRateDen = stream->avg_frame_rate.den;
        out.rotation = ReadStreamRotation(stream);
        out.startSec = Seconds(stream->start_time, stream->time_base);
    }
    AVPacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // Each packet's timestamps are converted with its own stream's time base, since streams in
        // one file may count in different units, for example 1/90000 and 1/48000.
        const AVRational timeBase = input->streams[packet->stream_index]->time_base;
        PacketTimes times;
        times.pts = Seconds(packet->pts, timeBase);
        times.dts = Seconds(packet->dts, timeBase);
        times.duration = Seconds(packet->duration, timeBase);
        // Only the key-frame bit of the packet flags is kept.
        times.key = packet->flags & AV_PKT_FLAG_KEY;
        times.size = packet->size;
        media.streams[static_cast<size_t>(packet->stream_index)].packets.push_back(times);
        // Unreferencing releases the packet's data so the same packet object can be refilled by
        // the next av_read_frame.
        av_packet_unref(packet.get());
    }
    return media;
}

ReadBackMedia ReadBackMediaFile(const std::string& path) {
    // Builds on ReadPacketTimes, so the file is demuxed only once here; a NaN container duration
    // is reported as 0.
    const MediaReadback packets = ReadPacketTimes(path);
    ReadBackMedia media;
    media.opened = packets.opened;
    media.formatName = packets.formatName;
    media.containerDurationSec = std::isnan(packets.durationSec) ? 0 : packets.durationSec;
    for (const StreamReadback& stream : packets.streams) {
        ReadBackStream info;
        info.index = static_cast<int>(media.streams.size());
        info.mediaType = stream.kind;
        info.codecId = stream.codecId;
        info.width = stream.width;
        info.height = stream.height;
        info.sampleRate = stream.sampleRate;
        info.channels = stream.channels;
        info.frameRateNum = stream.frameRateNum;
        info.frameRateDen = stream.frameRateDen;
        info.rotation = stream.rotation;
        for (const PacketTimes& packet : stream.packets) {
            // Only packets with a pts are counted. A stream whose packets all lack one reports
            // zero packets and keeps startSec and endSec at 0 rather than the infinities FirstPts
            // and EndSec would return.
            info.packets += std::isnan(packet.pts) ? 0 : 1;
        }
        if (info.packets > 0) {
            info.startSec = stream.FirstPts();
            info.endSec = stream.EndSec();
        }
        media.streams.push_back(info);
    }
    return media;
}

std::vector<ReadBackPicture> DecodePictures(const std::string& path, int step, int limit,
                                            int* decodedCount) {
    std::vector<ReadBackPicture> pictures;
    int count = 0;
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) {
        return pictures;
    }
    // Uses the video stream av_find_best_stream prefers. Any open or decoder failure returns
    // before anything is decoded, so the result is empty.
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        return pictures;
    }
    const AVStream* stream = input->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return pictures;
    }
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    // Drains every frame the decoder has ready. count numbers all decoded pictures, and a picture
    // is kept only when count is a multiple of step and fewer than limit are held. Example: step 3
    // with limit 2 keeps decoded pictures 0 and 3.
    auto take = [&]() {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            if (count % step == 0 && static_cast<int>(pictures.size()) < limit) {
                ReadBackPicture picture;
                picture.width = frame->width;
                picture.height = frame->height;
                picture.timeSec = frame->best_effort_timestamp * av_q2d(stream->time_base);
                // Planes are copied row by row because linesize may exceed the width. Only Y and
                // the first chroma plane are kept, sized for 4:2:0 subsampling, and samples are
                // copied as single bytes.
                picture.luma.resize(static_cast<size_t>(frame->width) * frame->height);
                picture.chromaU.resize(static_cast<size_t>(frame->width / 2) * (frame->height / 2));
                for (int y = 0; y < frame->height; ++y) {
                    std::copy_n(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                                frame->width,
                                picture.luma.begin() + static_cast<ptrdiff_t>(y) * frame->width);
                }
                for (int y = 0; y < frame->height / 2; ++y) {
                    std::copy_n(
                        frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1],
                        frame->width / 2,
                        picture.chromaU.begin() + static_cast<ptrdiff_t>(y) * (frame->width / 2));
                }
                pictures.push_back(std::move(picture));
            }
            ++count;
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            // The send result is not checked; whatever frames the packet yields are collected
            // right after it by take.
            avcodec_send_packet(decoder.get(), packet.get());
            take();
        }
        av_packet_unref(packet.get());
        // Without decodedCount, reading stops once limit pictures are held. With it, the whole
        // stream is decoded so the reported total covers every picture.
        if (!decodedCount && static_cast<int>(pictures.size()) >= limit) {
            return pictures;
        }
    }
    // A null packet puts the decoder into draining mode, so pictures it still holds, such as those
    // kept back for reordering, come out in the final take.
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    if (decodedCount) {
        *decodedCount = count;
    }
    return pictures;
}

int FirstFrameNumber(const std::string& path) {
    // Decodes only until the first picture is kept. The luma plane's width is passed as its stride
    // because the copied plane has no row padding.
    const std::vector<ReadBackPicture> first = DecodePictures(path, 1, 1);
    if (first.empty()) {
        return -1;
    }
    const ReadBackPicture& picture = first.front();
    return ReadFixtureFrameNumber(picture.luma.data(), picture.width, picture.width,
                                  picture.height);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    // Binary mode keeps bytes exact for comparison; a file that cannot be opened yields an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int PictureNumbers::Repeats() const {
    // Counts neighbours with equal numbers: 5, 5, 6, 6 gives 2.
    int repeats = 0;
    for (size_t i = 1; i < numbers.size(); ++i) {
        repeats += numbers[i] == numbers[i - 1] ? 1 : 0;
    }
    return repeats;
}

int PictureNumbers::Gaps() const {
    // Counts steps that are neither a repeat nor +1, so 3, 5, 4 gives two gaps (one jump forward,
    // one back). A -1 from an unreadable picture also counts when next to a readable number.
    int gaps = 0;
    for (size_t i = 1; i < numbers.size(); ++i) {
        gaps += numbers[i] != numbers[i - 1] && numbers[i] != numbers[i - 1] + 1 ? 1 : 0;
    }
    return gaps;
}

namespace {

// A decoder for one stream of an opened input; null when none can be opened.
AVCodecContextPtr OpenStreamDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        return nullptr;
    }
    // pkt_timebase has to be set before avcodec_open2; it tells the decoder which units the packet
    // timestamps use.
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return decoder;
}

}  // namespace

PictureNumbers ReadPictureNumbers(const std::string& path) {
    PictureNumbers result;
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) {
        return result;
    }
    // Takes the video stream ChooseStreams picks rather than av_find_best_stream's choice.
    const int index = ChooseStreams(input.get()).video;
    if (index < 0) {
        return result;
    }
    const AVStream* stream = input->streams[index];
    AVCodecContextPtr decoder = OpenStreamDecoder(stream);
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    AVFramePtr gray(av_frame_alloc());
    // opened is set only once the decoder, the packet and both frames exist.
    if (!decoder || !packet || !frame || !gray) {
        return result;
    }
    result.opened = true;
    SwsContextPtr converter;
    // Counts as a decode error each frame flagged damaged, and any final receive result that is
    // neither EAGAIN (needs more input) nor EOF (fully drained).
    auto take = [&]() {
        int received = 0;
        while ((received = avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
            if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                ++result.decodeErrors;
            }
            // The number is read from 8-bit luma: other formats (10 bits, RGB) are converted.
            const uint8_t* luma = frame->data[0];
            int stride = frame->linesize[0];
            const auto format = static_cast<AVPixelFormat>(frame->format);
            // These planar 8-bit formats begin with an 8-bit luma plane that can be read directly.
            // Any other format is converted to GRAY8 at the same size with point sampling.
            if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P &&
                format != AV_PIX_FMT_YUV422P && format != AV_PIX_FMT_YUVJ422P &&
                format != AV_PIX_FMT_YUV444P && format != AV_PIX_FMT_GRAY8) {
                // The converter and gray buffer are built from the first frame that needs them and
                // then reused, so later frames are expected to share that frame's size and format.
                if (!converter) {
                    converter.reset(sws_getContext(frame->width, frame->height, format,
                                                   frame->width, frame->height, AV_PIX_FMT_GRAY8,
                                                   SWS_POINT, nullptr, nullptr, nullptr));
                    gray->format = AV_PIX_FMT_GRAY8;
                    gray->width = frame->width;
                    gray->height = frame->height;
                    // On failure the frame is counted as an error and skipped, so numbers and
                    // timesSec stay the same length.
                    if (!converter || av_frame_get_buffer(gray.get(), 0) < 0) {
                        ++result.decodeErrors;
                        av_frame_unref(frame.get());
                        continue;
                    }
                }
                sws_scale(converter.get(), frame->data, frame->linesize, 0, frame->height,
                          gray->data, gray->linesize);
                luma = gray->data[0];
                stride = gray->linesize[0];
            }
            // numbers and timesSec are appended together, so index i in each refers to the same
            // picture.
            result.numbers.push_back(
                ReadFixtureFrameNumber(luma, stride, frame->width, frame->height));
            result.timesSec.push_back(frame->best_effort_timestamp == AV_NOPTS_VALUE
                                          ? kMissing
                                          : frame->best_effort_timestamp *
                                                av_q2d(stream->time_base));
            av_frame_unref(frame.get());
        }
        if (received != AVERROR(EAGAIN) && received != AVERROR_EOF) {
            ++result.decodeErrors;
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            // A failed send is counted, but take still runs to collect any frames already
            // buffered.
            if (avcodec_send_packet(decoder.get(), packet.get()) < 0) {
                ++result.decodeErrors;
            }
            take();
        }
        av_packet_unref(packet.get());
    }
    // Draining with a null packet returns the pictures the decoder still holds.
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    return result;
}

namespace {

// Power of one frequency in a stretch of samples (the Goertzel filter).
double TonePower(const float* samples, int count, double frequency, int rate) {
    // Goertzel recurrence s[n] = x[n] + coefficient·s[n-1] − s[n-2]; after count samples, s1² +
    // s2² − coefficient·s1·s2 is the squared magnitude at that frequency. Example: 1000 Hz at
    // 48000 Hz gives coefficient 2cos(2π/48) ≈ 1.983.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0;
    double beforePrevious = 0;
    for (int i = 0; i < count; ++i) {
        const double next = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = next;
    }
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

}  // namespace

// Decodes the whole chosen audio stream into one mono float track first. Picture numbers are then
// gathered by decoding the file again through ReadPictureNumbers.
double MeasureSoundLeadSec(const std::string& path, double frameRate) {
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) {
        return kMissing;
    }
    const ChosenStreams chosen = ChooseStreams(input.get());
    if (chosen.video < 0 || chosen.audio < 0) {
        return kMissing;
    }
    const AVStream* audioStream = input->streams[chosen.audio];
    AVCodecContextPtr audio = OpenStreamDecoder(audioStream);
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    if (!audio || !packet || !frame) {
        return kMissing;
    }
    // The sound as one mono track of floats; its first sample's time.
    const int rate = audio->sample_rate;
    std::vector<float> sound;
    double soundStartSec = kMissing;
    SwrContext* rawResampler = nullptr;
    SwrContextPtr resampler;
    auto take = [&]() {
        while (avcodec_receive_frame(audio.get(), frame.get()) >= 0) {
            // The start comes from the first frame with a timestamp, less the duration of samples
            // already gathered, so earlier samples stay correctly placed. Example: 960 samples
            // held at 48000 Hz and a frame stamped 1.02 s give a start of 1.00 s.
            if (std::isnan(soundStartSec) && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                soundStartSec = frame->best_effort_timestamp * av_q2d(audioStream->time_base) -
                                static_cast<double>(sound.size()) / rate;
            }
            // The resampler is made from the first frame's layout and format and keeps the sample
            // rate, only mixing down to mono float. If it cannot be made, take returns before this
            // frame's samples are added.
            if (!resampler) {
                AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                if (swr_alloc_set_opts2(
                        &rawResampler, &mono, AV_SAMPLE_FMT_FLT, rate, &frame->ch_layout,
                        static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr) < 0) {
                    return;
                }
                resampler.reset(rawResampler);
                if (swr_init(resampler.get()) < 0) {
                    return;
                }
            }
            // Room for nb_samples is reserved since the rate does not change, then trimmed to what
            // swr_convert wrote; a negative result adds nothing.
            const size_t at = sound.size();
            sound.resize(at + static_cast<size_t>(frame->nb_samples));
            uint8_t* target = reinterpret_cast<uint8_t*>(sound.data() + at);
            const int got =
                swr_convert(resampler.get(), &target, frame->nb_samples,
                            const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            sound.resize(at + static_cast<size_t>(std::max(got, 0)));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // Audio packets that fail to send are skipped without decoding.
        if (packet->stream_index == chosen.audio &&
            avcodec_send_packet(audio.get(), packet.get()) >= 0) {
            take();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(audio.get(), nullptr);
    take();
    // Without samples or a known start time, no sound position can be placed, so the result is
    // NaN.
    if (sound.empty() || std::isnan(soundStartSec)) {
        return kMissing;
    }
    const PictureNumbers pictures = ReadPictureNumbers(path);
    if (pictures.numbers.empty()) {
        return kMissing;
    }
    // The fixture's second s shows picture numbers from s * rate on and plays its own tone.
    const int firstSecond = static_cast<int>(std::ceil(pictures.First() / frameRate));
    const int lastSecond = static_cast<int>(std::floor(pictures.Last() / frameRate));
    // At 48000 Hz this window is 960 samples.
    const int window = rate / 50;  // 20 ms
    double leadSum = 0;
    int measured = 0;
    for (int second = std::max(firstSecond, 1); second <= lastSecond; ++second) {
        // Example: at 29.97 fps second 2 begins at number lround(59.94) = 60.
        const int firstNumber = static_cast<int>(std::lround(second * frameRate));
        double pictureSec = kMissing;
        // The picture time is that of the first picture in decoded order whose number reaches
        // firstNumber; none found, or a NaN time, skips this second.
        for (size_t i = 0; i < pictures.numbers.size(); ++i) {
            if (pictures.numbers[i] >= firstNumber) {
                pictureSec = pictures.timesSec[i];
                break;
            }
        }
        if (std::isnan(pictureSec)) {
            continue;
        }
        // The tone changes where the next second's frequency first outweighs the last one's,
        // looked for within a few tenths of a second of the picture's change.
        const double before = FixtureToneForSecond(second - 1);
        const double after = FixtureToneForSecond(second);
        // The search spans 0.3 s either side of the picture change, converted to sample offsets
        // from the start of the sound track.
        const auto from = static_cast<int64_t>((pictureSec - soundStartSec - 0.3) * rate);
        const auto to = static_cast<int64_t>((pictureSec - soundStartSec + 0.3) * rate);
        // Steps rate/4000 samples at a time (12 at 48000 Hz) and stops where a full window no
        // longer fits; the first window where the new tone is stronger marks the change.
        for (int64_t i = std::max<int64_t>(from, 0);
             i < to && i + window < static_cast<int64_t>(sound.size()); i += rate / 4000) {
            const float* stretch = sound.data() + i;
            if (TonePower(stretch, window, after, rate) >
                TonePower(stretch, window, before, rate)) {
                // The change is placed at the window's centre. Lead is picture time minus sound
                // time, so positive means the sound changed first. Example: picture at 2.000 s and
                // centre at 1.960 s give +0.040 s.
                const double soundSec = soundStartSec + (i + window / 2.0) / rate;
                leadSum += pictureSec - soundSec;
                ++measured;
                break;
            }
        }
    }
    // The lead is averaged over every second where a change was found, or NaN when none was.
    return measured > 0 ? leadSum / measured : kMissing;
}

std::vector<ReadBackChapter> ReadBackChapters(const std::string& path) {
    std::vector<ReadBackChapter> chapters;
    AVInputFormatContextPtr input;
    // Stream info is not probed here because only the chapter list is read.
    if (OpenMediaInput(path, input) < 0) {
        return chapters;
    }
    for (unsigned i = 0; i < input->nb_chapters; ++i) {
        const AVChapter* chapter = input->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(chapter->metadata, "title", nullptr, 0);
        // Each chapter's times use that chapter's own time base, and a missing title becomes an
        // empty string.
        chapters.push_back({static_cast<double>(chapter->start) * av_q2d(chapter->time_base),
                            static_cast<double>(chapter->end) * av_q2d(chapter->time_base),
                            title != nullptr ? title->value : ""});
    }
    return chapters;
}
