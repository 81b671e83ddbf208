// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the re-encode outputs can be: the format entries and the codecs they name, the codec
// names the cut and join handlers know, the frame rates the lists offer with the encoder time
// base of each, and the options every encoder gets. The main window, trimbly-cli and the worker
// share these tables; the texts of the lists the user picks from live with the windows.

#include <array>
#include <optional>
#include <string_view>

struct AVCodecContext;
struct AVFormatContext;

// FFmpeg codec ids named by the tables.
constexpr int kCodecIdMpeg1Video = 1;
constexpr int kCodecIdMpeg2Video = 2;
constexpr int kCodecIdH263 = 4;
constexpr int kCodecIdMpeg4 = 12;
constexpr int kCodecIdMsmpeg4v3 = 16;
constexpr int kCodecIdWmv1 = 17;
constexpr int kCodecIdWmv2 = 18;
constexpr int kCodecIdFlv1 = 21;
constexpr int kCodecIdH264 = 27;
constexpr int kCodecIdMp2 = 86016;
constexpr int kCodecIdMp3 = 86017;
constexpr int kCodecIdAac = 86018;
constexpr int kCodecIdAc3 = 86019;
constexpr int kCodecIdVorbis = 86021;
constexpr int kCodecIdWmav1 = 86023;
constexpr int kCodecIdWmav2 = 86024;

// The format entries of the settings dialogs, by index, and the codec names each one names.
struct OutputFormatEntry {
    std::string_view videoCodecName;
    std::string_view audioCodecName;
};
constexpr std::array<OutputFormatEntry, 7> kOutputFormats{{
    {"H.264", "AAC"},
    {"MPEG4", "AAC"},
    {"MPEG4", "MP3"},
    {"FLV", "MP3"},
    {"WMV2", "WMA8"},
    {"MPEG4", "AAC"},
    {"H.264", "VORBIS"},
}};
// The extension of a re-encoded output (the one format entry the lists offer names it).
constexpr std::string_view kReencodeExtension = ".mp4";

// Codec names of a format index; nothing for an index outside the table.
std::optional<OutputFormatEntry> OutputFormatCodecs(int formatIndex);

// Which settings handler turns a codec name into an id: the cut (Convert) or the join (Merge).
enum class CodecHandler { kCut, kJoin };

struct CodecName {
    std::string_view name;
    int codecId;
    bool video;
    bool knownToCut;
    bool knownToJoin;
};
constexpr std::array<CodecName, 16> kCodecNames{{
    {"MPEG4", kCodecIdMpeg4, true, true, true},
    {"H.264", kCodecIdH264, true, true, true},
    {"FLV", kCodecIdFlv1, true, true, true},
    {"WMV2", kCodecIdWmv2, true, true, true},
    {"MPEG2VIDEO", kCodecIdMpeg2Video, true, true, true},
    {"H.263", kCodecIdH263, true, false, true},
    {"DivX", kCodecIdMsmpeg4v3, true, false, true},
    {"WMV1", kCodecIdWmv1, true, false, true},
    {"MPEG1VIDEO", kCodecIdMpeg1Video, true, false, true},
    {"AAC", kCodecIdAac, false, true, true},
    {"AC3", kCodecIdAc3, false, true, true},
    {"MP3", kCodecIdMp3, false, true, true},
    {"VORBIS", kCodecIdVorbis, false, true, true},
    {"WMA8", kCodecIdWmav2, false, true, true},
    {"MP2", kCodecIdMp2, false, true, false},
    {"WMA7", kCodecIdWmav1, false, false, true},
}};

// The codec id of a name as the handler knows it (case-sensitive); nothing when the handler does
// not know the name, so the job field keeps its value.
std::optional<int> CodecIdForName(std::string_view name, CodecHandler handler);

// The frame rates the lists offer and the encoder time base each one is encoded with.
struct FrameRateEntry {
    double rate;
    int timeBaseNum;
    int timeBaseDen;
};
constexpr std::array<FrameRateEntry, 14> kFrameRates{{
    {8.0, 1001, 8008},
    {10.0, 1001, 10010},
    {12.0, 1001, 12012},
    {14.985, 1001, 15000},
    {15.0, 1001, 15015},
    {18.0, 1, 18},
    {20.0, 1001, 20020},
    {23.975, 1001, 24000},
    {24.0, 1001, 24024},
    {25.0, 1001, 25025},
    {29.97, 1001, 30000},
    {30.0, 1001, 30030},
    {50.0, 1, 50},
    {60.0, 1, 60},
}};

// The table row of a rate that equals one of the offered rates exactly; nothing otherwise.
std::optional<FrameRateEntry> FrameRateEntryFor(double rate);

// The options every encoder gets before it is opened: a global header when the muxer wants one,
// as many frame threads as the machine has processors.
void ApplyCommonEncoderOptions(AVCodecContext* encoder, const AVFormatContext* output);

// Opens an encoder with the common options dictionary ("preset" = "veryfast"; encoders without
// that option ignore it). Returns 0 or the FFmpeg error.
int OpenEncoder(AVCodecContext* encoder);
