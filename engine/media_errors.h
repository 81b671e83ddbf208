// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Failures the engine finds itself, as FFmpeg-style negative codes so that they travel through
// the same result fields (`lastError`, `failureCode`) as FFmpeg's own, and the one function that
// turns any such code into words for a person.

#include <cstdint>
#include <string>

namespace media_errors_detail {
constexpr int Tag(char a, char b, char c, char d) {
    return -static_cast<int>(static_cast<unsigned>(static_cast<unsigned char>(a)) |
                             (static_cast<unsigned>(static_cast<unsigned char>(b)) << 8) |
                             (static_cast<unsigned>(static_cast<unsigned char>(c)) << 16) |
                             (static_cast<unsigned>(static_cast<unsigned char>(d)) << 24));
}
}  // namespace media_errors_detail

// The path names a folder, a FIFO, a socket or a device: only regular files are read.
constexpr int kErrorNotRegularFile = media_errors_detail::Tag('T', 'N', 'R', 'F');
// The file is a playlist, manifest or sequence that would read other files.
constexpr int kErrorReadsOtherFiles = media_errors_detail::Tag('T', 'R', 'O', 'F');
// A picture of the file is larger than the decoders are allowed to allocate.
constexpr int kErrorPictureTooLarge = media_errors_detail::Tag('T', 'P', 'T', 'L');
// The output name asks for a container that writes more than one file.
constexpr int kErrorMultiFileOutput = media_errors_detail::Tag('T', 'M', 'F', 'O');
// The job ended with nothing in the output (no picture and no sound).
constexpr int kErrorNothingWritten = media_errors_detail::Tag('T', 'N', 'W', 'R');
// The output container cannot hold a stream of the input by copy.
constexpr int kErrorStreamNotCarried = media_errors_detail::Tag('T', 'S', 'N', 'C');

// A still frame's image name asks for neither JPEG nor PNG.
constexpr int kErrorImageName = media_errors_detail::Tag('T', 'I', 'M', 'N');

// Words for an engine or FFmpeg error code.
std::string MediaErrorText(int code);

// A note for a person about a file's empty tail: "the last 1.9 GB of a.mkv hold no media (...)".
std::string EmptyTailNote(const std::string& path, int64_t bytes);
