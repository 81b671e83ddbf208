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

void WriteFfmpegLog(void* avcl, int level, const char* format, va_list args) {
    if (format && std::strstr(format, kPictureBoundMessage)) {
        pictureTooLargeSeen = true;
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

void InstallFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(LevelFromName(std::getenv("TRIMBLY_FFMPEG_LOG")));
        av_log_set_callback(WriteFfmpegLog);
    });
}

namespace {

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

// Finds the demuxer from the first bytes and opens the input through it, reading from `io`.
// The input takes `io` over on success (and `owner`, a custom reader's owner, when given).
int OpenThroughReader(const std::string& utf8Path, AVIOContext* io,
                      std::unique_ptr<CustomInputIo> owner, const ReadInterrupt* interrupt,
                      AVInputFormatContextPtr& input) {
    const AVInputFormat* format = nullptr;
    int result = av_probe_input_buffer2(io, &format, utf8Path.c_str(), nullptr, 0, 0);
    if (result < 0) {
        return result;
    }
    if (format && !owner && std::string_view(format->name) == kImageDemuxer) {
        // A picture file that the image demuxer claims by its extension (a large JPEG): that
        // demuxer opens the file itself, so it is told to take the name as it is, never as a
        // numbered or wildcard pattern.
        avio_closep(&io);
        return OpenPicture(utf8Path, format, interrupt, input);
    }
    if (!format || !IsSingleFileDemuxer(format->name, format->flags)) {
        return kErrorReadsOtherFiles;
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
    if (owner) {
        context->opaque = owner.release();
    } else {
        // The reader was opened by avio_open2, as the demuxer would have opened it itself: the
        // input closes it.
        context->flags &= ~AVFMT_FLAG_CUSTOM_IO;
    }
    input.reset(context);
    return 0;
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
    // "file:" makes the file protocol take the rest as the path, colons and all.
    const std::string url = kFileProtocolPrefix + utf8Path;
    AVDictionaryPtr options = InputOptions();
    AVDictionary* raw = options.release();
    AVIOContext* io = nullptr;
    AVIOInterruptCB callback = {};
    if (interrupt) {
        interrupt->Fill(callback);
    }
    int result =
        avio_open2(&io, url.c_str(), AVIO_FLAG_READ, interrupt ? &callback : nullptr, &raw);
    options.reset(raw);
    if (result < 0) {
        return result;
    }
    result = OpenThroughReader(utf8Path, io, nullptr, interrupt, input);
    if (result < 0) {
        avio_closep(&io);
    }
    return result;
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
