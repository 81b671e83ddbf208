// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_errors.h"
#include "engine/media_limits.h"
#include "engine/read_interrupt.h"
#include "engine/test_switches.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace {

constexpr const char* kAllowedProtocols = "file";

// Set when a decoder of this thread refused a picture above its max_pixels bound: FFmpeg says so
// only in its log, and the refusal reaches the caller as a plain "invalid argument".
thread_local bool pictureTooLargeSeen = false;
constexpr const char* kPictureBoundMessage = "max pixel count";
// The innermost capture of this thread; null when none lives.
thread_local FfmpegErrorCapture* errorCapture = nullptr;

// The error counters alive: a decoder's `opaque` field is taken as one only when it is here.
std::mutex countersMutex;
std::set<const DecoderErrorCounter*> liveCounters;

// The counter a logging context belongs to: a decoder (or one of its threads' copies, which share
// the `opaque` field) attached to a live counter.
DecoderErrorCounter* CounterOf(void* avcl) {
    if (!avcl || *static_cast<const AVClass**>(avcl) != avcodec_get_class()) {
        return nullptr;
    }
    auto* counter = static_cast<DecoderErrorCounter*>(static_cast<AVCodecContext*>(avcl)->opaque);
    std::lock_guard lock(countersMutex);
    return liveCounters.count(counter) ? counter : nullptr;
}

void WriteFfmpegLog(void* avcl, int level, const char* format, va_list args) {
    if (format && std::strstr(format, kPictureBoundMessage)) {
        pictureTooLargeSeen = true;
    }
    if (level <= AV_LOG_ERROR) {
        // A quiet counter's decoder errors are expected: neither logged nor taken as the cause.
        if (DecoderErrorCounter* counter = CounterOf(avcl)) {
            char line[1024];
            int printPrefix = 0;
            va_list copy;
            va_copy(copy, args);
            av_log_format_line2(avcl, level, format, copy, line, sizeof line, &printPrefix);
            va_end(copy);
            counter->Count(line);
            if (counter->quiet()) {
                return;
            }
        }
    }
    if (errorCapture && format && level <= AV_LOG_ERROR) {
        char message[1024];
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(message, sizeof message, format, copy);
        va_end(copy);
        std::string text(message);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        if (!text.empty()) {
            errorCapture->Keep(std::move(text));
        }
    }
    if (level > av_log_get_level()) {
        return;
    }
    // av_log_format_line2 keeps FFmpeg's "[component @ address]" prefix.
    char line[1024];
    thread_local int printPrefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
    std::fputs(line, stderr);
}

int LevelFromName(const char* name) {
    struct Level {
        const char* name;
        int level;
    };
    static constexpr Level kLevels[] = {{"quiet", AV_LOG_QUIET},     {"error", AV_LOG_ERROR},
                                        {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
                                        {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG}};
    for (const Level& level : kLevels) {
        if (name && std::strcmp(name, level.name) == 0) {
            return level.level;
        }
    }
    return AV_LOG_ERROR;
}

// How much of a file's end is read to find its last timestamps, doubled until packets are found.
constexpr int64_t kEndReadBytes = 1 << 20;
constexpr int64_t kMaxEndReadBytes = 64 << 20;
// Packets read from there at most (a file of tiny packets ends the measure early, not late).
constexpr int kMaxEndPackets = 100000;

bool IsMatroska(const AVFormatContext* input) {
    return input->iformat && input->iformat->name &&
           std::strstr(input->iformat->name, "matroska") != nullptr;
}

// The latest end (pts + duration, AV_TIME_BASE) of the packets from byte `from` to the end of the
// file; AV_NOPTS_VALUE when none has a time.
int64_t LatestPacketEndUs(AVFormatContext* input, int64_t from) {
    if (av_seek_frame(input, -1, from, AVSEEK_FLAG_BYTE) < 0) {
        return AV_NOPTS_VALUE;
    }
    AVPacketPtr owned(av_packet_alloc());
    AVPacket* packet = owned.get();
    if (!packet) {
        return AV_NOPTS_VALUE;
    }
    int64_t endUs = AV_NOPTS_VALUE;
    for (int read = 0; read < kMaxEndPackets && av_read_frame(input, packet) >= 0; ++read) {
        const AVStream* stream = input->streams[packet->stream_index];
        const int64_t shown = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const AVMediaType kind = stream->codecpar->codec_type;
        if (shown != AV_NOPTS_VALUE && (kind == AVMEDIA_TYPE_VIDEO || kind == AVMEDIA_TYPE_AUDIO)) {
            const int64_t end = shown + std::max<int64_t>(packet->duration, 0);
            endUs = std::max(endUs, av_rescale_q(end, stream->time_base, AV_TIME_BASE_Q));
        }
        av_packet_unref(packet);
    }
    return endUs;
}

// A file written as a stream (Matroska or WebM from a live recorder or through a pipe) states no
// duration; FFmpeg's own Matroska writer states the last timestamp as the duration, which is too
// long by the start time where the timestamps do not start at 0. The duration is then measured
// from the last packets of the file, read through a second opening of it so that `input` reads on
// from where it is.
void MeasureDurationFromTheEnd(AVFormatContext* input) {
    const bool missing = input->duration == AV_NOPTS_VALUE || input->duration <= 0;
    const bool endAsDuration =
        IsMatroska(input) && input->start_time != AV_NOPTS_VALUE && input->start_time > 0;
    if ((!missing && !endAsDuration) || !input->url || !input->pb ||
        !(input->pb->seekable & AVIO_SEEKABLE_NORMAL) ||
        (input->iformat->flags & AVFMT_NO_BYTE_SEEK)) {
        return;
    }
    AVInputFormatContextPtr end;
    if (OpenMediaInput(input->url, end, ReadInterrupt::Of(input->interrupt_callback)) < 0 ||
        end->nb_streams != input->nb_streams) {
        return;
    }
    const int64_t size = avio_size(end->pb);
    if (size <= 0) {
        return;
    }
    int64_t endUs = AV_NOPTS_VALUE;
    for (int64_t back = kEndReadBytes; back <= kMaxEndReadBytes; back *= 2) {
        const int64_t from = std::max<int64_t>(0, size - back);
        endUs = LatestPacketEndUs(end.get(), from);
        if (endUs != AV_NOPTS_VALUE || from == 0) {
            break;
        }
    }
    const int64_t startUs = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
    if (endUs != AV_NOPTS_VALUE && endUs > startUs) {
        input->duration = endUs - startUs;
    }
}

}  // namespace

DecoderErrorCounter::DecoderErrorCounter() {
    InstallFfmpegLog();
    std::lock_guard lock(countersMutex);
    liveCounters.insert(this);
}

DecoderErrorCounter::~DecoderErrorCounter() {
    std::lock_guard lock(countersMutex);
    liveCounters.erase(this);
}

void DecoderErrorCounter::Attach(AVCodecContext* decoder) {
    decoder->opaque = this;
}

std::string DecoderErrorCounter::firstError() const {
    std::lock_guard lock(mutex_);
    return first_;
}

void DecoderErrorCounter::Count(const char* line) {
    for (const std::string& ignored : ignored_) {
        if (std::strstr(line, ignored.c_str())) {
            return;
        }
    }
    std::lock_guard lock(mutex_);
    if (errors_++ == 0) {
        first_ = line;
        while (!first_.empty() && (first_.back() == '\n' || first_.back() == ' ')) {
            first_.pop_back();
        }
    }
}

int DecoderErrorCounter::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

FfmpegErrorCapture::FfmpegErrorCapture() : outer_(errorCapture) {
    InstallFfmpegLog();
    errorCapture = this;
}

FfmpegErrorCapture::~FfmpegErrorCapture() {
    errorCapture = outer_;
}

void InstallFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(LevelFromName(std::getenv("TRIMBLY_FFMPEG_LOG")));
        av_log_set_callback(WriteFfmpegLog);
    });
}

namespace {

// Reads of a file go through a buffer of this size (a copy of a large file is mostly reading).
constexpr int kFileReadBufferBytes = 256 << 10;
// An empty tail is looked for in blocks of this size...
constexpr int64_t kEmptyTailProbeBytes = 64 << 10;
// ...and is one when zeros run this long: no packet of a media file is that many zeros. A
// transport stream's packets carry a sync byte every 188 bytes, so a stretch without them is no
// media from a megabyte on.
constexpr int64_t kMinZeroTailBytes = 16 << 20;
constexpr int64_t kMinUnreadableTransportTailBytes = 1 << 20;
// Blocks of a found tail checked to be empty, spread over it.
constexpr int kEmptyTailChecks = 33;
constexpr uint8_t kTransportSyncByte = 0x47;
constexpr std::array<size_t, 3> kTransportPacketSizes{188, 192, 204};
constexpr size_t kTransportSyncRun = 16;  // sync bytes in a row that make a block hold packets
constexpr std::string_view kTransportStreamDemuxer = "mpegts";

// A file read through our own reader: large reads, and an end of its own when the file's tail
// holds no media (reads stop there, so no demuxer scans gigabytes of an empty tail).
class FileInputIo final : public CustomInputIo {
  public:
    // Every read asks `interrupt` (when given) first, so a caller can give up a stalled file.
    explicit FileInputIo(const ReadInterrupt* interrupt) : interrupt_(interrupt) {}
    ~FileInputIo() override {
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // Opens a regular file. 0 or an FFmpeg or engine error.
    int Open(const std::string& path) {
        // Never blocks: a name that became a FIFO since it was looked at is refused below.
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) {
            return AVERROR(errno);
        }
        struct stat status = {};
        if (fstat(fd_, &status) != 0) {
            return AVERROR(errno);
        }
        if (!S_ISREG(status.st_mode)) {
            return kErrorNotRegularFile;
        }
        size_ = end_ = status.st_size;
        // Most reads run through the file from front to back (a copy, a probe): read ahead more.
        posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        return 0;
    }

    AVIOContext* Context() {
        if (io_) {
            return io_;
        }
        auto* buffer = static_cast<unsigned char*>(av_malloc(kFileReadBufferBytes));
        if (!buffer) {
            return nullptr;
        }
        io_ = avio_alloc_context(buffer, kFileReadBufferBytes, 0, this, Read, nullptr, Seek);
        if (!io_) {
            av_free(buffer);
        }
        return io_;
    }

    int fd() const { return fd_; }
    int64_t size() const { return size_; }
    int64_t end() const { return end_; }
    void LimitTo(int64_t end) { end_ = std::clamp<int64_t>(end, 0, size_); }

  private:
    static int Read(void* opaque, uint8_t* target, int size) {
        auto* self = static_cast<FileInputIo*>(opaque);
        if (self->interrupt_ && self->interrupt_->Requested()) {
            return AVERROR_EXIT;
        }
        const int64_t left = self->end_ - self->position_;
        if (left <= 0 || size <= 0) {
            return AVERROR_EOF;
        }
        const auto count = static_cast<size_t>(std::min<int64_t>(left, size));
        ssize_t got = 0;
        do {
            got = pread(self->fd_, target, count, self->position_);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return AVERROR(errno);
        }
        if (got == 0) {
            return AVERROR_EOF;
        }
        self->position_ += got;
        return static_cast<int>(got);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<FileInputIo*>(opaque);
        int64_t position = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return self->end_;
            case SEEK_SET:
                position = offset;
                break;
            case SEEK_CUR:
                position = self->position_ + offset;
                break;
            case SEEK_END:
                position = self->end_ + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (position < 0) {
            return AVERROR(EINVAL);
        }
        self->position_ = position;
        return position;
    }

    int fd_ = -1;
    int64_t size_ = 0;
    int64_t end_ = 0;  // reads end here: the file's size, or where its empty tail starts
    int64_t position_ = 0;
    AVIOContext* io_ = nullptr;
    const ReadInterrupt* interrupt_;
};

// Demuxers that find their way by scanning the bytes (no index tells them where the data ends):
// they would read through an empty tail byte by byte looking for the next packet.
constexpr std::array<std::string_view, 4> kScanningDemuxers{"matroska", "mpegts", "mpeg", "flv"};

bool IsScanningDemuxer(const char* names) {
    const std::string_view list(names ? names : "");
    size_t begin = 0;
    while (begin < list.size()) {
        const size_t comma = std::min(list.find(',', begin), list.size());
        if (std::find(kScanningDemuxers.begin(), kScanningDemuxers.end(),
                      list.substr(begin, comma - begin)) != kScanningDemuxers.end()) {
            return true;
        }
        begin = comma + 1;
    }
    return false;
}

// What a demuxer cannot read in a block of a file's tail: zeros (a pre-allocated download, a
// recording cut short), and for a transport stream anything without its packets' sync bytes.
enum class TailKind { kZeros, kNoTransportPackets };

bool AllZero(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
}

// Whether the bytes hold transport stream packets: a run of sync bytes one packet apart, for any
// of the packet sizes in use.
bool HoldsTransportPackets(const std::vector<uint8_t>& bytes) {
    for (const size_t size : kTransportPacketSizes) {
        for (size_t first = 0; first < size; ++first) {
            size_t run = 0;
            for (size_t at = first; at < bytes.size() && bytes[at] == kTransportSyncByte;
                 at += size) {
                if (++run == kTransportSyncRun) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Whether the block of `count` bytes at `offset` holds nothing the demuxer can read.
bool EmptyBlockAt(int fd, int64_t offset, int64_t count, TailKind kind,
                  std::vector<uint8_t>& buffer) {
    buffer.resize(static_cast<size_t>(count));
    ssize_t got = 0;
    do {
        got = pread(fd, buffer.data(), buffer.size(), offset);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(count)) {
        return false;
    }
    return kind == TailKind::kZeros ? AllZero(buffer) : !HoldsTransportPackets(buffer);
}

// Where a stretch that ends the file and holds no media starts, when it is long enough to be an
// empty tail rather than media; the file's size otherwise. Reads a few blocks: backwards in
// growing steps to a block that holds data, then halves the gap between the last such block and
// the first empty one, then checks the tail at spread points.
int64_t FindEmptyTail(int fd, int64_t size, TailKind kind) {
    const int64_t block = kEmptyTailProbeBytes;
    const int64_t minTail =
        kind == TailKind::kZeros ? kMinZeroTailBytes : kMinUnreadableTransportTailBytes;
    if (size < minTail + block) {
        return size;
    }
    std::vector<uint8_t> buffer;
    int64_t empty = size - block;  // the earliest block known to be empty
    if (!EmptyBlockAt(fd, empty, block, kind, buffer)) {
        return size;
    }
    int64_t full = -1;  // a block known to hold data
    for (int64_t step = block; full < 0; step *= 2) {
        const int64_t at = std::max<int64_t>(0, size - block - step);
        if (!EmptyBlockAt(fd, at, block, kind, buffer)) {
            full = at;
        } else if (at == 0) {
            return size;  // nothing to read at all: left to the demuxer to refuse
        } else {
            empty = at;
        }
    }
    while (empty - full > block) {
        const int64_t middle = full + (empty - full) / 2 / block * block;
        if (middle <= full) {
            break;
        }
        (EmptyBlockAt(fd, middle, block, kind, buffer) ? empty : full) = middle;
    }
    // Zeros end exactly after the last byte of data; other junk at the end of the last block
    // that holds packets is left to the demuxer.
    int64_t dataEnd = std::min(full + block, size);
    if (kind == TailKind::kZeros) {
        buffer.resize(static_cast<size_t>(dataEnd - full));
        if (pread(fd, buffer.data(), buffer.size(), full) != static_cast<ssize_t>(buffer.size())) {
            return size;
        }
        while (dataEnd > full && buffer[static_cast<size_t>(dataEnd - full - 1)] == 0) {
            --dataEnd;
        }
    }
    if (size - dataEnd < minTail) {
        return size;
    }
    // Data between the points looked at would be lost: enough of the tail is checked that a media
    // file's data cannot pass for it.
    const int64_t checkFrom = full + block;
    const int64_t checkTo = std::max(checkFrom, size - block);
    for (int k = 0; k < kEmptyTailChecks; ++k) {
        const int64_t at = checkFrom + (checkTo - checkFrom) * k / (kEmptyTailChecks - 1);
        if (!EmptyBlockAt(fd, at, std::min(block, size - at), kind, buffer)) {
            return size;
        }
    }
    return dataEnd;
}

// Demuxers that open further files (segments, listed files, numbered images, a VobSub index's
// ".sub") or scripts.
constexpr std::array<std::string_view, 10> kMultiFileDemuxers{
    "hls", "dash", "concat",   "imf",         "webm_dash_manifest",
    "sdp", "rtsp", "avisynth", "vapoursynth", "vobsub"};

constexpr const char* kFileProtocolPrefix = "file:";
// The image demuxer reads numbered or wildcard sequences of pictures, unless told not to.
constexpr std::string_view kImageDemuxer = "image2";

// A file's bytes in memory, read through a custom AVIOContext.
class MemoryInputIo final : public CustomInputIo {
  public:
    MemoryInputIo(const uint8_t* data, size_t size, int64_t unreadableFrom)
        : data_(data), size_(size), unreadableFrom_(unreadableFrom) {}
    ~MemoryInputIo() override {
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }

    AVIOContext* Open() {
        constexpr int kBufferSize = 4096;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        if (!buffer) {
            return nullptr;
        }
        io_ = avio_alloc_context(buffer, kBufferSize, 0, this, Read, nullptr, Seek);
        if (!io_) {
            av_free(buffer);
        }
        return io_;
    }

  private:
    static int Read(void* opaque, uint8_t* target, int size) {
        auto* self = static_cast<MemoryInputIo*>(opaque);
        size_t left = self->size_ - self->position_;
        if (self->unreadableFrom_ >= 0) {
            const auto readable = static_cast<size_t>(self->unreadableFrom_);
            if (self->position_ >= readable) {
                return AVERROR(EIO);
            }
            left = std::min(left, readable - self->position_);
        }
        if (left == 0) {
            return AVERROR_EOF;
        }
        const size_t count = std::min(left, static_cast<size_t>(std::max(size, 0)));
        std::memcpy(target, self->data_ + self->position_, count);
        self->position_ += count;
        return static_cast<int>(count);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<MemoryInputIo*>(opaque);
        const auto size = static_cast<int64_t>(self->size_);
        int64_t position = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return size;
            case SEEK_SET:
                position = offset;
                break;
            case SEEK_CUR:
                position = static_cast<int64_t>(self->position_) + offset;
                break;
            case SEEK_END:
                position = size + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (position < 0 || position > size) {
            return AVERROR(EINVAL);
        }
        self->position_ = static_cast<size_t>(position);
        return position;
    }

    const uint8_t* data_;
    size_t size_;
    int64_t unreadableFrom_;
    size_t position_ = 0;
    AVIOContext* io_ = nullptr;
};

// The file read through the engine's own reader, each read waiting first (the slow-reader test
// switch, engine/test_switches.h): a file on a slow network share, to show that nothing waits
// for it where it must not and that every such wait can be interrupted.
class SlowFileInputIo final : public CustomInputIo {
  public:
    SlowFileInputIo(int fd, int delayMs, const ReadInterrupt* interrupt)
        : fd_(fd), delay_(std::chrono::milliseconds(delayMs)), interrupt_(interrupt) {}
    ~SlowFileInputIo() override {
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        close(fd_);
    }

    AVIOContext* Open() {
        constexpr int kBufferSize = 32768;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        if (!buffer) {
            return nullptr;
        }
        io_ = avio_alloc_context(buffer, kBufferSize, 0, this, Read, nullptr, Seek);
        if (!io_) {
            av_free(buffer);
        }
        return io_;
    }

  private:
    static int Read(void* opaque, uint8_t* target, int size) {
        auto* self = static_cast<SlowFileInputIo*>(opaque);
        // Waits in short steps, so that an interrupt ends the wait at once.
        constexpr auto kStep = std::chrono::milliseconds(2);
        const auto until = std::chrono::steady_clock::now() + self->delay_;
        while (std::chrono::steady_clock::now() < until) {
            if (self->interrupt_ && self->interrupt_->Requested()) {
                return AVERROR_EXIT;
            }
            std::this_thread::sleep_for(kStep);
        }
        ssize_t count = 0;
        do {
            count = read(self->fd_, target, static_cast<size_t>(std::max(size, 0)));
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            return AVERROR(errno);
        }
        return count == 0 ? AVERROR_EOF : static_cast<int>(count);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<SlowFileInputIo*>(opaque);
        if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) {
            struct stat status = {};
            return fstat(self->fd_, &status) == 0 ? status.st_size : AVERROR(errno);
        }
        const off_t position = lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
        return position < 0 ? AVERROR(errno) : position;
    }

    int fd_;
    std::chrono::milliseconds delay_;
    const ReadInterrupt* interrupt_;
    AVIOContext* io_ = nullptr;
};

struct MemoryInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
    int64_t unreadableFrom = -1;
};

std::mutex memoryInputsMutex;
std::map<std::string, MemoryInput>& MemoryInputs() {
    static std::map<std::string, MemoryInput> inputs;
    return inputs;
}

std::optional<MemoryInput> FindMemoryInput(const std::string& name) {
    std::lock_guard lock(memoryInputsMutex);
    const auto found = MemoryInputs().find(name);
    if (found == MemoryInputs().end()) {
        return std::nullopt;
    }
    return found->second;
}

AVDictionaryPtr InputOptions() {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kAllowedProtocols, 0);
    return AVDictionaryPtr(options);
}

// A new input that asks `interrupt` (when given) before its reads.
AVFormatContext* AllocateInput(const ReadInterrupt* interrupt) {
    AVFormatContext* context = avformat_alloc_context();
    if (context && interrupt) {
        interrupt->Fill(context->interrupt_callback);
    }
    return context;
}

int OpenPicture(const std::string& utf8Path, const AVInputFormat* format,
                const ReadInterrupt* interrupt, AVInputFormatContextPtr& input) {
    AVDictionaryPtr options = InputOptions();
    AVDictionary* raw = options.release();
    av_dict_set(&raw, "pattern_type", "none", 0);
    AVFormatContext* context = AllocateInput(interrupt);
    if (!context) {
        return AVERROR(ENOMEM);
    }
    const std::string url = kFileProtocolPrefix + utf8Path;
    const int result = avformat_open_input(&context, url.c_str(), format, &raw);
    options.reset(raw);
    if (result < 0) {
        return result;
    }
    input.reset(context);
    return 0;
}

// Finds the demuxer from the first bytes and opens the input through it, reading from `io`,
// which `owner` owns. The input takes both over on success.
int OpenThroughReader(const std::string& utf8Path, AVIOContext* io,
                      std::unique_ptr<CustomInputIo> owner, const ReadInterrupt* interrupt,
                      AVInputFormatContextPtr& input) {
    const AVInputFormat* format = nullptr;
    int result = av_probe_input_buffer2(io, &format, utf8Path.c_str(), nullptr, 0, 0);
    if (result < 0) {
        return result;
    }
    auto* file = dynamic_cast<FileInputIo*>(owner.get());
    if (format && file && std::string_view(format->name) == kImageDemuxer) {
        // A picture file that the image demuxer claims by its extension (a large JPEG): that
        // demuxer opens the file itself, so it is told to take the name as it is, never as a
        // numbered or wildcard pattern.
        owner.reset();
        return OpenPicture(utf8Path, format, interrupt, input);
    }
    if (!format || !IsSingleFileDemuxer(format->name, format->flags)) {
        return kErrorReadsOtherFiles;
    }
    if (file && IsScanningDemuxer(format->name)) {
        const bool transport = std::string_view(format->name) == kTransportStreamDemuxer;
        file->LimitTo(FindEmptyTail(file->fd(), file->size(),
                                    transport ? TailKind::kNoTransportPackets : TailKind::kZeros));
    }
    AVFormatContext* context = AllocateInput(interrupt);
    if (!context) {
        return AVERROR(ENOMEM);
    }
    context->pb = io;
    AVDictionaryPtr options = InputOptions();
    AVDictionary* raw = options.release();
    // A failure frees the context, but never a reader that the caller gave.
    result = avformat_open_input(&context, utf8Path.c_str(), format, &raw);
    options.reset(raw);
    if (result < 0) {
        return result;
    }
    context->opaque = owner.release();
    input.reset(context);
    return 0;
}

FileInputIo* FileReaderOf(const AVFormatContext* input) {
    if (!input || !(input->flags & AVFMT_FLAG_CUSTOM_IO)) {
        return nullptr;
    }
    return dynamic_cast<FileInputIo*>(static_cast<CustomInputIo*>(input->opaque));
}

}  // namespace

bool IsSingleFileDemuxer(const char* demuxerName, int demuxerFlags) {
    if (!demuxerName || (demuxerFlags & AVFMT_NOFILE)) {
        return false;
    }
    // A demuxer name may list several names ("mov,mp4,m4a,3gp,3g2,mj2").
    const std::string_view names(demuxerName);
    size_t begin = 0;
    while (begin <= names.size()) {
        const size_t comma = std::min(names.find(',', begin), names.size());
        const std::string_view name = names.substr(begin, comma - begin);
        if (std::find(kMultiFileDemuxers.begin(), kMultiFileDemuxers.end(), name) !=
            kMultiFileDemuxers.end()) {
            return false;
        }
        begin = comma + 1;
    }
    return true;
}

void SetMediaInputBytes(const std::string& name, const uint8_t* data, size_t size,
                        int64_t unreadableFrom) {
    std::lock_guard lock(memoryInputsMutex);
    if (data) {
        MemoryInputs()[name] = MemoryInput{data, size, unreadableFrom};
    } else {
        MemoryInputs().erase(name);
    }
}

int OpenMediaInput(const std::string& utf8Path, AVInputFormatContextPtr& input,
                   const ReadInterrupt* interrupt) {
    InstallFfmpegLog();
    input.reset();
    if (interrupt && interrupt->Requested()) {
        return AVERROR_EXIT;
    }
    if (const std::optional<MemoryInput> memory = FindMemoryInput(utf8Path)) {
        auto owner =
            std::make_unique<MemoryInputIo>(memory->data, memory->size, memory->unreadableFrom);
        AVIOContext* io = owner->Open();
        if (!io) {
            return AVERROR(ENOMEM);
        }
        return OpenThroughReader(utf8Path, io, std::move(owner), interrupt, input);
    }
    // Checked before opening: opening a FIFO blocks until a writer comes.
    struct stat status = {};
    if (stat(utf8Path.c_str(), &status) != 0) {
        return AVERROR(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return kErrorNotRegularFile;
    }
    if (const int delayMs = TestReadDelayMs(); delayMs > 0) {
        const int fd = open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return AVERROR(errno);
        }
        auto owner = std::make_unique<SlowFileInputIo>(fd, delayMs, interrupt);
        AVIOContext* io = owner->Open();
        if (!io) {
            return AVERROR(ENOMEM);
        }
        return OpenThroughReader(utf8Path, io, std::move(owner), interrupt, input);
    }
    auto file = std::make_unique<FileInputIo>(interrupt);
    int result = file->Open(utf8Path);
    if (result < 0) {
        return result;
    }
    AVIOContext* io = file->Context();
    if (!io) {
        return AVERROR(ENOMEM);
    }
    return OpenThroughReader(utf8Path, io, std::move(file), interrupt, input);
}

int64_t EmptyTailBytes(const AVFormatContext* input) {
    const FileInputIo* file = FileReaderOf(input);
    return file ? file->size() - file->end() : 0;
}

void LimitDecoderPictures(AVCodecContext* decoder) {
    decoder->max_pixels = kMaxPicturePixels;
}

int FindMediaStreamInfo(AVFormatContext* input) {
    InstallFfmpegLog();
    pictureTooLargeSeen = false;
    const unsigned count = input->nb_streams;
    std::vector<AVDictionary*> options(count, nullptr);
    for (AVDictionary*& streamOptions : options) {
        av_dict_set_int(&streamOptions, "max_pixels", kMaxPicturePixels, 0);
    }
    const int result = avformat_find_stream_info(input, count > 0 ? options.data() : nullptr);
    for (AVDictionary*& streamOptions : options) {
        av_dict_free(&streamOptions);
    }
    // Too large when no video stream is left with pictures of a size within the bound.
    bool usableVideo = false;
    bool tooLarge = pictureTooLargeSeen;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO) {
            continue;
        }
        const long long pixels = static_cast<long long>(par->width) * par->height;
        if (pixels > kMaxPicturePixels) {
            tooLarge = true;
        } else if (pixels > 0) {
            usableVideo = true;
        }
    }
    if (tooLarge && !usableVideo) {
        return kErrorPictureTooLarge;
    }
    if (result >= 0) {
        MeasureDurationFromTheEnd(input);
    }
    return result;
}
