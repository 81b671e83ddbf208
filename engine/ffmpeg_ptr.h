// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Owners for FFmpeg objects: one std::unique_ptr per object, with a deleter that calls the
// matching free function. The deleters are defined in ffmpeg_ptr.cpp so that this header
// needs no FFmpeg header and can be seen by code that must not depend on FFmpeg.

#include <array>
#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwrContext;
struct SwsContext;
struct AVDictionary;
struct AVCodecParameters;

// The owner of a byte reader that the program gave an input itself (bytes in memory): stored in
// the input's `opaque` field, it is deleted after the demuxer is closed.
class CustomInputIo {
  public:
    CustomInputIo() = default;
    CustomInputIo(const CustomInputIo&) = delete;
    CustomInputIo& operator=(const CustomInputIo&) = delete;
    virtual ~CustomInputIo() = default;
};

struct AVCodecContextDeleter {
    void operator()(AVCodecContext* context) const noexcept;
};
// Closes an input opened with avformat_open_input, and its CustomInputIo when it has one.
struct AVInputFormatContextDeleter {
    void operator()(AVFormatContext* context) const noexcept;
};
// Closes the output file (when the muxer has one) and frees an output context.
struct AVOutputFormatContextDeleter {
    void operator()(AVFormatContext* context) const noexcept;
};
struct AVFrameDeleter {
    void operator()(AVFrame* frame) const noexcept;
};
struct AVPacketDeleter {
    void operator()(AVPacket* packet) const noexcept;
};
struct AVAudioFifoDeleter {
    void operator()(AVAudioFifo* fifo) const noexcept;
};
struct SwrContextDeleter {
    void operator()(SwrContext* context) const noexcept;
};
struct SwsContextDeleter {
    void operator()(SwsContext* context) const noexcept;
};
struct AVCodecParametersDeleter {
    void operator()(AVCodecParameters* parameters) const noexcept;
};
struct AVDictionaryDeleter {
    void operator()(AVDictionary* dictionary) const noexcept;
};
// av_malloc'ed memory.
struct AVMemoryDeleter {
    void operator()(void* memory) const noexcept;
};

using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextDeleter>;
using AVInputFormatContextPtr = std::unique_ptr<AVFormatContext, AVInputFormatContextDeleter>;
using AVOutputFormatContextPtr = std::unique_ptr<AVFormatContext, AVOutputFormatContextDeleter>;
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;
using AVAudioFifoPtr = std::unique_ptr<AVAudioFifo, AVAudioFifoDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using AVDictionaryPtr = std::unique_ptr<AVDictionary, AVDictionaryDeleter>;
using AVCodecParametersPtr = std::unique_ptr<AVCodecParameters, AVCodecParametersDeleter>;
template <typename T>
using AVMemoryPtr = std::unique_ptr<T, AVMemoryDeleter>;

// Sample planes made by av_samples_alloc: one allocation, pointed to by the first plane.
constexpr int kMaxAudioPlanes = 8;
class SamplePlanes {
  public:
    SamplePlanes() = default;
    SamplePlanes(const SamplePlanes&) = delete;
    SamplePlanes& operator=(const SamplePlanes&) = delete;
    ~SamplePlanes() { reset(); }

    void reset() noexcept;
    uint8_t** data() noexcept { return planes_.data(); }
    explicit operator bool() const noexcept { return planes_[0] != nullptr; }

  private:
    std::array<uint8_t*, kMaxAudioPlanes> planes_{};
};
