// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The conversion worker's own state: one instance per running job, owned by the worker thread;
// nothing else touches it.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_probe.h"
#include "engine/output_file.h"
#include "engine/read_interrupt.h"
#include "engine/reencode_state.h"
#include "engine/stream_copy_state.h"
#include "engine/subtitle_conversion.h"

// Stream maps of the stream copy cover input stream indices 0 to 15.
constexpr int kStreamMapSize = 16;
constexpr int kUnmapped = -1;

// Per input stream of the entry, zeroed per entry.
struct StreamSlot {
    AVCodecContextPtr decoder;
    AVCodecContextPtr encoder;     // re-encode
    AVAudioFifoPtr fifo;           // re-encode, audio
    int64_t samplesSent = 0;       // re-encode, audio: samples handed to the encoder so far
    int32_t outIndex = kUnmapped;  // stream copy: output stream of this input stream
    // Stream copy: a text subtitle written in the output's text format; null when copied as is.
    std::unique_ptr<TextSubtitleConverter> subtitleConverter;
};

struct WorkerState {
    explicit WorkerState(const RelaxedAtomic<uint8_t>& stopRequested) : interrupt(stopRequested) {}

    // Ends the inputs' blocking reads when the job is asked to stop; declared first, so that it
    // outlives every input opened with it.
    ReadInterrupt interrupt;
    AVInputFormatContextPtr inputFormat;  // the entry's input, opened per entry
    // The hidden file the output is written to; declared before the output context so that it
    // is removed (when not placed) after the context has closed it.
    OutputFile outputFile;
    AVOutputFormatContextPtr outputFormat;  // created at entry 0, kept until the last entry
    bool outputFileOpened = false;          // the output file was opened (header attempted)
    bool headerWritten = false;             // the output has a header, so it can be finished
    std::vector<StreamSlot> streamSlots;    // one per input stream known when the entry opened
    AnalysedInput analysedInput;            // the first entry's input, opened by the caller
    int32_t inVideoStream = -1;             // re-encode: the chosen video stream (ChooseStreams)
    int32_t inAudioStream = -1;             // re-encode: the chosen audio stream
    int32_t outVideoStream = -1;            // re-encode: first video output stream, set at entry 0
    int32_t outAudioStream = -1;            // re-encode: first audio output stream, set at entry 0
    int32_t videoEncoderId = 0;             // taken from the job at entry 0
    int32_t audioEncoderId = 0;
    int32_t rotationDegrees = 0;         // the input's rotation, per entry
    AVMemoryPtr<uint8_t> pictureBuffer;  // re-encode: one output picture (W x H x 1.5 bytes)
    std::array<int32_t, kStreamMapSize> videoStreamMap{};  // stream copy, filled at entry 0
    std::array<int32_t, kStreamMapSize> audioStreamMap{};

    StreamCopyState copy;    // stream copy: job time line and per-entry anchors
    ReencodeState reencode;  // re-encode: job time line and per-entry counters
};
