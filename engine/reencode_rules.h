// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The arithmetic of the re-encode pipelines, apart from the FFmpeg calls so that it can be tested
// with tables: picture fitting, frame-rate choice, placement of pictures and samples on the output
// time line.

#include <cstddef>
#include <cstdint>

// A rational as FFmpeg writes it (num/den).
struct Ratio {
    int num = 0;
    int den = 0;
};

// n + 1 with the lowest bit cleared: the next even number at or above n.
constexpr int RoundUpEven(int n) {
    return (n + 1) & ~1;
}

// Where the scaled picture sits inside the output frame.
struct Letterbox {
    int scaledWidth = 0;
    int scaledHeight = 0;
    int padX = 0;  // left offset, even
    int padY = 0;  // top offset, even
};

// Fits a w x h picture into a W x H frame keeping its shape; sizes and offsets are even, the rest
// of the frame is a black border.
Letterbox FitLetterbox(int sourceWidth, int sourceHeight, int outWidth, int outHeight);

// Turns a plane of `width` x `height` bytes clockwise by `quarterTurns` (0..3) into `target`,
// which is `height` x `width` for an odd count.
void TurnPlaneClockwise(const uint8_t* source, int sourceStride, int width, int height,
                        uint8_t* target, int targetStride, int quarterTurns);

// Frame rates whose fraction has a numerator above this are rounded to two decimals.
constexpr int kMaxRateTerm = 65535;
// Decoder rates above this many frames per second are taken as a timestamp rate, not a picture
// rate, when the stream states an average.
constexpr int kMaxPictureRate = 100;

// A frame rate (num/den, frames per second) rounded to two decimals as the encoders accept it:
// the rate as a float printed with two decimals, times 100 over 100.
Ratio RoundRateToTwoDecimals(Ratio rate);

struct VideoRateInput {
    double chosenRate = 0;    // the job's frame rate; 0 keeps the source's
    Ratio decoderRate;        // the decoder's frame rate (guessed from the stream)
    Ratio streamAverageRate;  // the stream's average frame rate; 0/0 when unknown
    int codecId = 0;          // the video encoder's codec id
};

struct VideoRateChoice {
    Ratio timeBase;           // the encoder's time base: one picture per tick
    double reportedRate = 0;  // the rate the job reports: the chosen one, else the source's whole
                              // frames per second (29.97 fps reports 29)
};

// The encoder time base of a video stream: the chosen rate's table entry, else the source's rate
// (the stream average before a decoder rate, rounded when its terms are too large for the
// encoders).
VideoRateChoice ChooseVideoRate(const VideoRateInput& input);

// Places pictures on the output time line of an entry by their timestamps, at the encoder's rate:
// every picture goes to the tick nearest its time, and a tick no picture goes to repeats the one
// before. A picture is placed when the next one's time (or its own end) is known; one whose tick
// a later picture takes is dropped. So the video keeps its speed at any output rate, and a stream
// whose times lie a fraction of a tick off the ticks (its first picture a few milliseconds after
// the clip's start, times rounded to milliseconds) neither repeats nor loses a picture.
class PicturePlacer {
  public:
    explicit PicturePlacer(Ratio timeBase) : timeBase_(timeBase) {}

    // Ticks [from, to) show the picture in hand; empty when from == to.
    struct Span {
        int64_t from = 0;
        int64_t to = 0;
    };

    // The picture in hand is on screen until `untilSeconds` (from the entry's start), the time of
    // the next picture: the ticks before that picture's tick show it. A gap longer than a few
    // seconds (a broken timestamp) is left as a longer display instead of hours of repeats: the
    // span is cut short while the following pictures still go to their own ticks.
    Span ShowUntil(double untilSeconds);
    // The tick nearest this time (a time half way between two goes to the later one).
    int64_t NearestTick(double seconds) const;
    int64_t nextTick() const { return nextTick_; }
    double TickSeconds() const { return static_cast<double>(timeBase_.num) / timeBase_.den; }

  private:
    Ratio timeBase_;
    int64_t nextTick_ = 0;
};

// Which samples of a decoded audio block are kept for the output.
struct SampleSpan {
    int skip = 0;   // leading samples dropped
    int count = 0;  // samples kept after them; 0 drops the block
};

// The samples of a block of `samples` samples at `rate` Hz starting `secondsFromOrigin` from
// the entry's origin that lie in [0, lengthSec) (lengthSec <= 0: no end).
SampleSpan KeepSamples(double secondsFromOrigin, int samples, int rate, double lengthSec);

// Bits per second per pixel of a picture when a file states no usable bit rate (a 640x480
// picture gets about 0.9 Mb/s, 1920x1080 about 6 Mb/s).
constexpr int64_t kDefaultBitsPerPixelSecond = 3;

// The video bit rate a source plausibly has: the stream's declared rate only when it lies below
// the container's overall rate (a declared rate can be a buffer maximum, 104857 kb/s for MPEG-1),
// else the container's rate less the sound, else a rate from the picture size. 0 when nothing is
// known at all.
int64_t PlausibleVideoBitRate(int64_t streamRate, int64_t containerRate, int64_t audioRate,
                              int width, int height);
