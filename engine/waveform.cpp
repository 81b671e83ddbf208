// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/waveform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/read_interrupt.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// The cache file: this magic, the format version, the file's identity, then the peaks as 16-bit
// levels, and a checksum of all before it, every number little-endian.
constexpr char kCacheMagic[8] = {'T', 'R', 'B', 'L', 'P', 'E', 'A', 'K'};
// Checked on read: a cache file of any other version counts as missing, so the sound is decoded
// again and the file rewritten.
constexpr uint32_t kCacheVersion = 1;
constexpr const char* kCacheExtension = ".peaks";
constexpr const char* kCacheFolderName = "trimbly";
// Bytes read at each end of the file for its identity.
constexpr std::streamsize kIdentitySampleBytes = 64 * 1024;
// A cache file never claims more peaks than this (a day of sound), so a damaged one cannot make
// the reader allocate without bound.
constexpr uint64_t kMaxCachedPeaks = 24ull * 3600 * 100;
// Peaks from 0 to 1 are stored as 0 to 65535; for example 0.5 × 65535 = 32767.5 rounds to 32768,
// which reads back as 32768 / 65535 ≈ 0.500008.
constexpr double kPeakLevels = 65535.0;
// Progress is reported at most this often (share of the file).
constexpr double kProgressStep = 0.01;

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Each byte is XORed in and then multiplied by the prime, wrapping modulo 2^64. Passing an earlier
// result as `hash` continues one hash over a second buffer, as ReadIdentity does for the file's
// tail.
uint64_t Fnv1a(const void* data, size_t size, uint64_t hash = kFnvOffset) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * kFnvPrime;
    }
    return hash;
}

// Each field tells one state of a file from another: a moved, resized, re-saved or rewritten file
// gets a new identity and so a new cache name.
struct FileIdentity {
    std::string path;  // absolute
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    uint64_t contentHash = 0;  // of the bytes at its start and end
};

// Fails for a missing path and for anything that is not a regular file, such as a folder. The path
// is made absolute and normalised, so "a/../b.mp4" and "b.mp4" given from the same folder share
// one cache entry.
bool ReadIdentity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    std::error_code error;
    identity.path = std::filesystem::absolute(path, error).lexically_normal().string();
    if (error) {
        return false;
    }
    identity.size = static_cast<uint64_t>(status.st_size);
    // st_mtim carries nanoseconds, so two saves within the same second still give different
    // identities.
    identity.modifiedNs =
        static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::vector<char> bytes(static_cast<size_t>(kIdentitySampleBytes));
    file.read(bytes.data(), kIdentitySampleBytes);
    // gcount limits the hash to the bytes actually read, which covers files shorter than 64 KiB.
    uint64_t hash = Fnv1a(bytes.data(), static_cast<size_t>(file.gcount()));
    // Only files over 64 KiB get their last 64 KiB hashed too. For a 100 KiB file the two samples
    // overlap by 28 KiB, which only means some bytes are hashed twice.
    if (identity.size > static_cast<uint64_t>(kIdentitySampleBytes)) {
        file.clear();
        file.seekg(-kIdentitySampleBytes, std::ios::end);
        file.read(bytes.data(), kIdentitySampleBytes);
        hash = Fnv1a(bytes.data(), static_cast<size_t>(file.gcount()), hash);
    }
    identity.contentHash = hash;
    return true;
}

// The newlines keep fields from running together: path "x1" with size 2 and path "x" with size 12
// give different keys.
std::string IdentityKey(const FileIdentity& identity) {
    return identity.path + '\n' + std::to_string(identity.size) + '\n' +
           std::to_string(identity.modifiedNs) + '\n' + std::to_string(identity.contentHash);
}

// The file name is the key's 64-bit hash as 16 lowercase hex digits plus ".peaks"; `name` holds
// those 16 digits and the terminating NUL.
std::string CachePathFor(const FileIdentity& identity, const std::string& folder) {
    const std::string key = IdentityKey(identity);
    char name[17];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(key.data(), key.size())));
    return (std::filesystem::path(folder) / (std::string(name) + kCacheExtension)).string();
}

// Least significant byte first; for example 0x0102 written in 2 bytes appends 0x02 and then 0x01.
void PutNumber(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// A cursor over the cache bytes. Each read first checks that enough bytes remain and, when they do
// not, fails without moving. It holds a reference, so the string must outlive the reader.
class CacheReader {
  public:
    explicit CacheReader(const std::string& bytes) : bytes_(bytes) {}
    bool Number(uint64_t& value, int bytes) {
        if (at_ + static_cast<size_t>(bytes) > bytes_.size()) {
            return false;
        }
        value = 0;
        for (int i = 0; i < bytes; ++i) {
            value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        }
        at_ += static_cast<size_t>(bytes);
        return true;
    }
    bool Text(std::string& text, size_t size) {
        if (at_ + size > bytes_.size()) {
            return false;
        }
        text.assign(bytes_, at_, size);
        at_ += size;
        return true;
    }
    size_t At() const { return at_; }

  private:
    const std::string& bytes_;
    size_t at_ = 0;
};

// The fields in order: magic (8), version (4), bucket length in microseconds (4), size (8),
// modification time (8), content hash (8), path length (4), path, peak count (8), 2 bytes per
// peak, then an 8-byte hash of everything before it. DecodeCache reads them in this same order.
std::string EncodeCache(const FileIdentity& identity, const std::vector<float>& peaks) {
    std::string out(kCacheMagic, sizeof kCacheMagic);
    PutNumber(out, kCacheVersion, 4);
    // The bucket length is stored so that files made with another kWaveformBucketSec no longer
    // match, rather than being read at the wrong scale.
    PutNumber(out, static_cast<uint64_t>(std::llround(kWaveformBucketSec * 1e6)), 4);
    PutNumber(out, identity.size, 8);
    PutNumber(out, static_cast<uint64_t>(identity.modifiedNs), 8);
    PutNumber(out, identity.contentHash, 8);
    PutNumber(out, identity.path.size(), 4);
    out += identity.path;
    PutNumber(out, peaks.size(), 8);
    for (const float peak : peaks) {
        // Peaks are clamped to 0..1 before scaling, so every level fits in 16 bits.
        PutNumber(
            out, static_cast<uint64_t>(std::lround(std::clamp(peak, 0.0f, 1.0f) * kPeakLevels)), 2);
    }
    PutNumber(out, Fnv1a(out.data(), out.size()), 8);
    return out;
}

// The peaks of a cache file that belongs to this very file and is whole; false otherwise.
bool DecodeCache(const std::string& bytes, const FileIdentity& identity,
                 std::vector<float>& peaks) {
    // Too short to hold the magic and the checksum, or the wrong magic: not a cache file.
    if (bytes.size() < sizeof kCacheMagic + 8 ||
        std::memcmp(bytes.data(), kCacheMagic, sizeof kCacheMagic) != 0) {
        return false;
    }
    // The checksum over the whole body is checked before any field is parsed, so a torn or
    // truncated file is refused before it is read.
    const size_t body = bytes.size() - 8;
    CacheReader checksum(bytes);
    uint64_t stored = 0;
    std::string skipped;
    if (!checksum.Text(skipped, body) || !checksum.Number(stored, 8) ||
        stored != Fnv1a(bytes.data(), body)) {
        return false;
    }
    CacheReader reader(bytes);
    std::string text;
    uint64_t version = 0, bucketUs = 0, size = 0, modified = 0, hash = 0, pathSize = 0, count = 0;
    if (!reader.Text(text, sizeof kCacheMagic) || !reader.Number(version, 4) ||
        version != kCacheVersion || !reader.Number(bucketUs, 4) ||
        bucketUs != static_cast<uint64_t>(std::llround(kWaveformBucketSec * 1e6)) ||
        !reader.Number(size, 8) || !reader.Number(modified, 8) || !reader.Number(hash, 8) ||
        !reader.Number(pathSize, 4) || !reader.Text(text, pathSize) || !reader.Number(count, 8)) {
        return false;
    }
    // The identity must match field by field. The count is bounded before count * 2 is formed,
    // which keeps the product small. The peaks must end exactly where the checksum starts, with no
    // byte missing or left over.
    if (size != identity.size || static_cast<int64_t>(modified) != identity.modifiedNs ||
        hash != identity.contentHash || text != identity.path || count > kMaxCachedPeaks ||
        reader.At() + count * 2 != body) {
        return false;
    }
    peaks.resize(count);
    for (float& peak : peaks) {
        uint64_t level = 0;
        // Cannot fail here: the exact-length check above guarantees count * 2 bytes remain.
        reader.Number(level, 2);
        peak = static_cast<float>(static_cast<double>(level) / kPeakLevels);
    }
    return true;
}

// A missing cache file fails here, and the caller then decodes the sound.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Written under a hidden name of its own and renamed, so a reader never sees half a file.
void WriteCache(const std::string& cachePath, const std::string& bytes) {
    std::error_code error;
    const std::filesystem::path target(cachePath);
    // Errors go into `error` instead of being thrown; a folder that could not be made shows up as
    // a failed open below.
    std::filesystem::create_directories(target.parent_path(), error);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + std::string.
    std::string hiddenName(1, '.');
    hiddenName += target.filename().string();
    hiddenName += '.';
    hiddenName += std::to_string(::getpid());
    hiddenName += ".tmp";
    const std::filesystem::path temporary = target.parent_path() / hiddenName;
    {
        // The stream is closed at the end of this block, so all bytes are flushed before the
        // rename.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file || !file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            file.close();
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    // Writing the cache is best effort and reports no error. The rename swaps in the whole file at
    // once; if it fails, the temporary file is removed and any earlier cache file stays as it was.
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
    }
}

// One sample of any of FFmpeg's sample formats, as -1 to 1.
template <typename Sample>
float Level(Sample value) {
    if constexpr (std::is_same_v<Sample, uint8_t>) {
        // Unsigned 8-bit samples are centred on 128: 0 gives -1, 128 gives 0, and 255 gives
        // 127/128 ≈ 0.992.
        return static_cast<float>(static_cast<int>(value) - 128) / 128.0f;
    } else if constexpr (std::is_floating_point_v<Sample>) {
        // Floating-point samples are taken as they are, even beyond ±1; AddSamples caps the peak
        // at 1.
        return static_cast<float>(value);
    } else {
        // Signed integers are divided by minus their minimum: int16 -32768 gives -1 and 32767
        // gives ≈ 0.99997.
        return static_cast<float>(static_cast<double>(value) /
                                  -static_cast<double>(std::numeric_limits<Sample>::min()));
    }
}

// Folds the samples of one decoded frame into the peaks, starting at bucket position `start`
// (in samples from the file's start).
template <typename Sample>
void AddSamples(const AVFrame* frame, bool planar, int channels, int64_t startSample,
                double samplesPerBucket, std::vector<float>& peaks) {
    // In a planar format each plane holds one channel, one value per sample. In a packed format
    // plane 0 interleaves all channels, `channels` values per sample.
    const int planes = planar ? channels : 1;
    const int perSample = planar ? 1 : channels;
    // Each pass scans all of the frame's samples that fall in one bucket, so the bucket lookup is
    // done once per bucket, not once per sample.
    for (int i = 0; i < frame->nb_samples;) {
        const int64_t position = startSample + i;
        // Samples placed before the container's start time have a negative position and are
        // skipped one by one.
        if (position < 0) {
            ++i;
            continue;
        }
        // For example, with samplesPerBucket = 480, startSample = 900 and i = 100: the position is
        // 1000, the bucket is 2, bucketEnd is ceil(3 × 480) = 1440, so end = 540 and samples
        // 100..539 are scanned together.
        const auto bucket = static_cast<size_t>(static_cast<double>(position) / samplesPerBucket);
        const auto bucketEnd =
            static_cast<int64_t>(std::ceil(static_cast<double>(bucket + 1) * samplesPerBucket));
        const int end =
            static_cast<int>(std::min<int64_t>(frame->nb_samples, bucketEnd - startSample));
        float peak = 0;
        for (int plane = 0; plane < planes; ++plane) {
            const auto* data = reinterpret_cast<const Sample*>(frame->extended_data[plane]);
            // max(end, i + 1) makes each pass cover at least one sample even if rounding puts
            // `end` at or before `i`, so the loop always advances.
            for (int s = i * perSample; s < std::max(end, i + 1) * perSample; ++s) {
                peak = std::max(peak, std::fabs(Level(data[s])));
            }
        }
        // `peaks` grows on demand, and any bucket no frame reaches is filled with 0, so gaps read
        // as silence.
        if (bucket >= peaks.size()) {
            peaks.resize(bucket + 1, 0.0f);
        }
        // max keeps the loudest of all frames that share a bucket; min caps float samples that go
        // above 1.
        peaks[bucket] = std::max(peaks[bucket], std::min(peak, 1.0f));
        i = std::max(end, i + 1);
    }
}

void AddFrame(const AVFrame* frame, int64_t startSample, double samplesPerBucket,
              std::vector<float>& peaks) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int channels = frame->ch_layout.nb_channels;
    // Planar and packed forms of a format share one case through av_get_packed_sample_fmt, and
    // `planar` tells AddSamples how to walk the data. Formats not listed add nothing.
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            AddSamples<uint8_t>(frame, planar, channels, startSample, samplesPerBucket, peaks);
            break;
        case AV_SAMPLE_FMT_S16:
            AddSamples<int16_t>(frame, planar, channels, startSample, samplesPerBucket, peaks);
            break;
        case AV_SAMPLE_FMT_S32:
            AddSamples<int32_t>(frame, planar, channels, startSample, samplesPerBucket, peaks);
            break;
        case AV_SAMPLE_FMT_S64:
            AddSamples<int64_t>(frame, planar, channels, startSample, samplesPerBucket, peaks);
            break;
        case AV_SAMPLE_FMT_FLT:
            AddSamples<float>(frame, planar, channels, startSample, samplesPerBucket, peaks);
            break;
        case AV_SAMPLE_FMT_DBL:
            AddSamples<double>(frame, planar, channels, startSample, samplesPerBucket, peaks);
            break;
        default:
            break;
    }
}

}  // namespace

std::string UserCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path folder;
    // XDG_CACHE_HOME is used only when it is an absolute path; otherwise $HOME/.cache is used.
    // With neither set, the result is empty, which turns caching off in ComputeWaveform and
    // WaveformCachePath.
    if (cache && *cache == '/') {
        folder = cache;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = std::filesystem::path(home) / ".cache";
    } else {
        return {};
    }
    return (folder / kCacheFolderName).string();
}

std::string WaveformCachePath(const std::string& path, const std::string& cacheFolder) {
    FileIdentity identity;
    // Empty when caching is off or the file cannot be identified; otherwise the same name
    // ComputeWaveform reads and writes for this file.
    if (cacheFolder.empty() || !ReadIdentity(path, identity)) {
        return {};
    }
    return CachePathFor(identity, cacheFolder);
}

// A cache hit returns at once, without decoding and without progress calls. Otherwise the chosen
// audio stream is decoded from start to end, its peaks are folded into buckets, and the result is
// cached whenever a cache path exists. Refusals return before the cache write, so they are never
// cached.
Waveform ComputeWaveform(const WaveformRequest& request, std::stop_token stop,
                         const WaveformProgress& progress) {
    Waveform waveform;
    const std::string folder =
        request.cacheFolder.empty() ? UserCacheFolder() : request.cacheFolder;
    FileIdentity identity;
    const bool identified = ReadIdentity(request.path, identity);
    const std::string cachePath =
        identified && !folder.empty() ? CachePathFor(identity, folder) : std::string();
    if (!cachePath.empty()) {
        std::string bytes;
        if (ReadWholeFile(cachePath, bytes) && DecodeCache(bytes, identity, waveform.peaks)) {
            waveform.hasSound = true;
            waveform.fromCache = true;
            return waveform;
        }
    }

    const ReadInterrupt interrupt(std::move(stop));
    // A refusal that happens while a stop is requested is reported as kStopped, since the
    // interrupt, not the file, cut the read short.
    const auto refuse = [&](MediaRefusal refusal, int code) {
        Waveform refused;
        refused.refusal = interrupt.Requested() ? MediaRefusal::kStopped : refusal;
        refused.code = code;
        return refused;
    };
    AVInputFormatContextPtr input;
    int error = OpenMediaInput(request.path, input, &interrupt);
    if (error < 0) {
        return refuse(MediaRefusal::kCannotOpen, error);
    }
    if ((error = FindMediaStreamInfo(input.get())) < 0) {
        return refuse(MediaRefusal::kNoStreamInfo, error);
    }
    const int audio = ChooseStreams(input.get()).audio;
    if (audio < 0) {
        // Without audio, hasSound stays false and nothing is cached, so every later call probes
        // the file again.
        return waveform;  // no sound: no strip
    }
    // Discarding the other streams lets the demuxer drop their packets; the stream_index check
    // below still passes over any that do arrive.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != audio) {
            input->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    AVStream* stream = input->streams[audio];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) {
        return refuse(MediaRefusal::kOutOfMemory, AVERROR(ENOMEM));
    }
    if ((error = avcodec_parameters_to_context(decoder.get(), stream->codecpar)) < 0 ||
        (error = avcodec_open2(decoder.get(), codec, nullptr)) < 0) {
        return refuse(MediaRefusal::kDecoder, error);
    }
    // Frame timestamps then come out in the stream's time base, the unit that tickSec converts to
    // seconds.
    decoder->pkt_timebase = stream->time_base;
    const double tickSec = av_q2d(stream->time_base);
    // Positions are counted from the container's start time, so a file that starts at 10 s still
    // puts its first sample in bucket 0.
    const double startSec = input->start_time != AV_NOPTS_VALUE
                                ? static_cast<double>(input->start_time) / AV_TIME_BASE
                                : 0.0;
    const double durationSec =
        input->duration > 0 ? static_cast<double>(input->duration) / AV_TIME_BASE : 0.0;
    waveform.hasSound = true;
    if (durationSec > 0) {
        waveform.peaks.reserve(static_cast<size_t>(durationSec / kWaveformBucketSec) + 1);
    }

    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    if (!packet || !frame) {
        return refuse(MediaRefusal::kOutOfMemory, AVERROR(ENOMEM));
    }
    // Samples are placed by their frame's time; a frame without one follows the one before.
    int64_t nextSample = 0;
    double reported = 0;
    const auto receive = [&]() {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            // The frame's own rate is used, or else the decoder's; a frame with no known rate is
            // left out of the peaks.
            const int rate = frame->sample_rate > 0 ? frame->sample_rate : decoder->sample_rate;
            if (rate > 0) {
                const int64_t shown = frame->best_effort_timestamp;
                if (shown != AV_NOPTS_VALUE) {
                    // For example, a time base of 1/90000, a timestamp of 180000, a start time of
                    // 0 and a rate of 44100 give (2.0 − 0) × 44100 = sample 88200.
                    nextSample =
                        std::llround((static_cast<double>(shown) * tickSec - startSec) * rate);
                }
                // Samples per bucket are the rate times the bucket length, so buckets stay the
                // same length in seconds at any sample rate.
                AddFrame(frame.get(), nextSample, rate * kWaveformBucketSec, waveform.peaks);
                nextSample += frame->nb_samples;
            }
            av_frame_unref(frame.get());
        }
    };
    while (true) {
        if (interrupt.Requested()) {
            return refuse(MediaRefusal::kStopped, AVERROR_EXIT);
        }
        const int result = av_read_frame(input.get(), packet.get());
        if (result < 0) {
            if (interrupt.Requested()) {
                return refuse(MediaRefusal::kStopped, result);
            }
            break;  // the end, or a read error: the sound up to there
        }
        if (packet->stream_index == audio) {
            if (progress && durationSec > 0 && packet->pts != AV_NOPTS_VALUE) {
                const double done = std::clamp(
                    (static_cast<double>(packet->pts) * tickSec - startSec) / durationSec, 0.0,
                    1.0);
                // Reports come in steps of at least 1%: with a 200 s duration, a packet at 50 s
                // reports 0.25, and nothing more is reported until 0.26.
                if (done >= reported + kProgressStep) {
                    reported = done;
                    progress(done);
                }
            }
            // A damaged packet is passed over; the decoder goes on with the next.
            if (avcodec_send_packet(decoder.get(), packet.get()) == AVERROR(EAGAIN)) {
                receive();
                avcodec_send_packet(decoder.get(), packet.get());
            }
            receive();
        }
        av_packet_unref(packet.get());
    }
    // A null packet flushes the decoder, so its last buffered frames reach the peaks.
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    if (progress) {
        progress(1.0);
    }
    if (!cachePath.empty()) {
        // Peaks are cached whenever the loop ends without a stop, including when it ended on a
        // read error.
        WriteCache(cachePath, EncodeCache(identity, waveform.peaks));
    }
    return waveform;
}

std::vector<float> WaveformColumns(const std::vector<float>& peaks, double fromSec, double toSec,
                                   int columns) {
    // Each column takes the loudest bucket within its time span; the result is all zeros for no
    // columns, an empty or reversed span, or a span beyond the peaks.
    std::vector<float> out(static_cast<size_t>(std::max(columns, 0)), 0.0f);
    if (columns <= 0 || !(toSec > fromSec)) {
        return out;
    }
    const double perColumn = (toSec - fromSec) / columns;
    for (int c = 0; c < columns; ++c) {
        // For example, if a bucket were 0.25 s, then fromSec 0, toSec 10 and 20 columns give 0.5 s
        // per column, and column 3 spans 1.5/0.25 = 6 to 2.0/0.25 = 8, which is buckets 6 and 7.
        const double begin = (fromSec + perColumn * c) / kWaveformBucketSec;
        const double end = (fromSec + perColumn * (c + 1)) / kWaveformBucketSec;
        auto first = static_cast<int64_t>(std::floor(begin));
        // A column narrower than a bucket still shows the bucket it lies in.
        auto last = std::max(first + 1, static_cast<int64_t>(std::ceil(end)));
        // Buckets are clamped to the stored peaks, so parts of a span before 0 or past the end
        // read as 0.
        first = std::max<int64_t>(first, 0);
        last = std::min<int64_t>(last, static_cast<int64_t>(peaks.size()));
        for (int64_t b = first; b < last; ++b) {
            out[static_cast<size_t>(c)] =
                std::max(out[static_cast<size_t>(c)], peaks[static_cast<size_t>(b)]);
        }
    }
    return out;
}
