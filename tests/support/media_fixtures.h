// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test media written on demand with the FFmpeg libraries into the build tree (no binary media in
// git, no ffmpeg command line). A fixture is generated once per spec and reused by later calls
// and later test runs (its file name encodes the spec).
//
// Content, so that tests can check pictures and sound by what they show:
// - the picture of second s (frames with pts in [s, s+1)) has a flat background colour that
//   FixtureColourForSecond(s) gives; the frame number is drawn as a bar pattern in the top rows
//   (ReadFixtureFrameNumber reads it back);
// - the sound is a sine tone whose frequency changes each second (FixtureToneForSecond); audio
//   track k (from 0) plays that frequency times k + 1;
// - with timeCodedAudio (16-bit PCM, stereo) every sample carries its own index instead, so the
//   sound says its own time as exactly as the frame number says the picture's
//   (ReadFixtureSampleIndex).
//
// Combinations that give the special cases:
// - PCM audio in an ".mp4" name: audioCodec 65536, muxer "mov", extension "mp4" (or "MP4");
// - container start time above 0: extension "ts", startTimeSec > 0;
// - unknown average frame rate: unknownAverageFrameRate with videoCodec 12 (MPEG-4 Part 2) in
//   "mkv" (no frame rate is stored and the demuxer derives none; r_frame_rate is still guessed);
// - MJPEG cover picture: coverPicture (an attached picture stream after the others);
// - MPEG program stream with a start offset: extension "mpg", videoCodec 1 or 2, audioCodec
//   86016 (MP2), startTimeSec > 0; a transport stream likewise with extension "ts";
// - Matroska without cues or a stated duration (written as a stream): unseekableOutput;
// - damaged sound: damagedAudioFromSec/ToSec (every audio packet starting in that range is
//   overwritten with noise of its own size);
// - two different video streams: secondVideoStream (half the size, after the first; its pictures
//   carry the frame numbers from kSecondVideoFirstFrame on);
// - other codecs: videoCodec 173 (HEVC, libx265), 167 (VP9, libvpx), 226 (AV1, libaom), 2 (MPEG-2),
//   147 (ProRes, 4:2:2 10 bits), 7 (MJPEG); audioCodec 86076 (Opus, 48 kHz only), 86019 (AC-3),
//   86028 (FLAC), 65536 (PCM); each encoder is set to its fastest settings;
// - text subtitles in other formats: subtitleCodec 94213 (mov_text, for MP4 and MOV), 94230 (ASS),
//   94226 (WebVTT); the default writes SubRip text as it is;
// - chapters: chapterIntervalSec > 0 ("Chapter 1" from 0, "Chapter 2" from the interval, ...);
// - variable frame rate: pictures alternately half and one and a half frame periods apart;
// - an empty tail (a pre-allocated download): emptyTailBytes of zeros after the data, written as a
//   hole so the file costs no disk space; junkTailBytes of noise after the data instead.

#include <cstdint>
#include <string>
#include <vector>

// The number drawn into the first picture of a second video stream (frame n shows this + n).
constexpr int kSecondVideoFirstFrame = 0x4000;

struct FixtureSpec {
    std::string name;  // file name stem; the extension below picks the container
    std::string extension = "mp4";
    std::string muxer;  // force a muxer ("mov" for PCM in an ".mp4" name); empty = by extension
    double durationSec = 3.0;

    // Video: none when videoCodec is 0.
    int videoCodec = 27;  // FFmpeg codec id (27 = H.264, 173 = HEVC, 12 = MPEG-4 Part 2, 7 = MJPEG)
    int width = 320;
    int height = 240;
    int frameRateNum = 25;
    int frameRateDen = 1;
    double keyFrameIntervalSec = 1.0;
    bool bFrames = true;
    // H.264 open groups: key frames after the first are recovery points (not IDR) placed by x264,
    // and B-frames shown before a key frame may be decoded after it. HEVC (videoCodec 173, x265):
    // key frames after the first are CRA pictures with leading pictures.
    bool openGop = false;
    int pixelFormat = 0;  // AVPixelFormat (0 = YUV 4:2:0)
    int rotation = 0;     // 90, -90, 180: display matrix side data plus "rotate" tag
    bool unknownAverageFrameRate = false;  // stream avg_frame_rate left 0/0
    int videoBitRate = 0;                  // 0 = encoder default
    std::string x264Params;     // more x264 settings ("cabac=0:ref=1"), after the fixture's own
    bool indexAtFront = false;  // MP4/MOV: the index (moov) before the data ("faststart")

    // Audio: none when audioCodec is 0.
    int audioCodec = 86018;  // 86018 = AAC, 86017 = MP3, 65536 = PCM S16LE
    int audioSampleRate = 44100;
    int audioChannels = 2;
    int audioTracks = 1;
    double audioShorterBySec = 0;  // audio ends this much before the video
    bool timeCodedAudio = false;   // PCM S16 stereo only: samples carry their index

    bool audioFirst = false;     // write the audio stream(s) before the video stream
    bool subtitleTrack = false;  // one text subtitle track (Matroska), placed before the audio
    bool coverPicture = false;   // an extra MJPEG attached picture (makes 3 streams with A+V)
    double startTimeSec = 0;     // container start time (use extension "ts")

    int encoderThreads = 1;  // 0 = as many as the encoder likes (big benchmark files)

    bool unseekableOutput = false;    // written as a stream: no index, no duration in the header
    double damagedAudioFromSec = -1;  // audio packets starting in [from, to) are noise
    double damagedAudioToSec = -1;
    bool secondVideoStream = false;  // a second video stream of half the size

    int subtitleCodec = 0;          // with subtitleTrack: FFmpeg codec id; 0 = SubRip
    double chapterIntervalSec = 0;  // chapters this long each; 0 = none
    bool variableFrameRate = false;
    int64_t emptyTailBytes = 0;  // zeros after the data (a hole in the file)
    int64_t junkTailBytes = 0;   // noise after the data
    int colourSpace = 0;         // AVColorSpace written in the stream headers; 0 = unstated
    std::string x265Params;      // more x265 settings ("ctu=16"), after the fixture's own
    bool grain = false;  // noise over the picture (files of a real bit rate, for benchmarks)

    // The tone's peak level (0 to 1) in second s is toneLevels[s]; seconds past the list keep the
    // usual level (kFixtureToneLevel).
    std::vector<double> toneLevels;
};

// The peak level of the fixture's tone where toneLevels does not set one.
constexpr double kFixtureToneLevel = 0.3;

// Path of the fixture folder (TRIMBLY_FIXTURE_DIR, else a folder under the temp directory).
std::string FixtureDir();

// The path MakeFixture writes for this spec (in FixtureDir()).
std::string FixturePath(const FixtureSpec& spec);

// Writes the file if it is not there yet and returns its path. Aborts the test on failure.
std::string MakeFixture(const FixtureSpec& spec);

// As MakeFixture, but reports a failure: returns false with a one-line reason in `error`.
bool TryMakeFixture(const FixtureSpec& spec, std::string& path, std::string& error);

// A PNG file whose header asks for a 16000x16000 picture; its data is a few bytes.
std::string HugePngBytes();

struct FixtureColour {
    uint8_t y, u, v;
};
FixtureColour FixtureColourForSecond(int second);
double FixtureToneForSecond(int second);

// The index of a sample of a timeCodedAudio fixture, from its left and right values.
int64_t ReadFixtureSampleIndex(int16_t left, int16_t right);

// The frame number drawn in the top rows of a decoded 8-bit luma plane; -1 when the rows do not
// show the pattern.
int ReadFixtureFrameNumber(const uint8_t* luma, int lineSize, int width, int height);
