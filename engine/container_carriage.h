// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which streams an output container can carry by stream copy, decided before anything is written:
// FFmpeg's own answer (avformat_query_codec) where the container keeps a table of the codecs it
// takes, a table of our own where it keeps none (MPEG-TS, MPEG-PS, Ogg, ...) or where its answer
// is wrong. Both are checked by copying every generated codec into every container and reading
// the file back (tests/engine/test_format_matrix.cpp).

#include <string>

struct AVOutputFormat;
struct AVCodecParameters;
struct AVStream;

// What a stream copy does with one input stream in an output container.
enum class Carriage {
    kCopy,         // the packets are copied as they are
    kConvertText,  // a text subtitle, written in the container's own text format
    kLeaveOut,     // a subtitle the container has no format for: left out, with a note
    kRefuse,       // a picture or sound stream the container cannot hold: the copy is refused
};

struct CarriageDecision {
    Carriage carriage = Carriage::kCopy;
    int targetCodecId = 0;  // kConvertText: the text format written
};

// What becomes of a stream of `codecpar` in `container`.
CarriageDecision DecideCarriage(const AVOutputFormat* container, const AVCodecParameters* codecpar);

// Whether the container holds the codec by copy.
bool ContainerCarries(const AVOutputFormat* container, int codecId);

// The container's name for a person: "MP4", "Matroska", "AVI", "MPEG-TS", ...
std::string ContainerName(const AVOutputFormat* container);

// The extensions of the common containers that hold the codec by copy (".mkv, .mp4, .mov"); empty
// when none does.
std::string ContainersCarrying(int codecId);

// The codec's name for a person: "hevc", "prores", "subrip", ...
std::string CodecWord(int codecId);

// Words for a person: the stream a container refuses and what to do instead ("stream 1 (hevc
// video): AVI cannot hold hevc without re-encoding; re-encode it, or write .mkv, .mp4, ..."), a
// subtitle left out, a subtitle converted.
std::string DescribeRefusedStream(const AVStream& stream, const AVOutputFormat* container);
std::string DescribeLeftOutSubtitle(const AVStream& stream, const AVOutputFormat* container);
std::string DescribeConvertedSubtitle(const AVStream& stream, const AVOutputFormat* container,
                                      int targetCodecId);
