#pragma once

// A few decoded pictures, already scaled to the preview size, from the video decoding thread to
// the event loop, which shows each when the clocks say it is due. One producer, one consumer;
// every slot's picture buffer is made once per playback.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/ffmpeg_ptr.h"
#include "player/player_constants.h"

struct PictureSlot {
    AVMemoryPtr<uint8_t> buffer;  // one YUV 4:2:0 picture of the preview size
    uint8_t* planes[4] = {};
    int pitches[4] = {};
    double ptsMs = 0;     // absolute media time
    int64_t serial = -1;  // the seek generation it was decoded in
};

class PictureQueue {
  public:
    // Makes every slot's buffer; false when out of memory.
    bool Allocate();
    void Release();

    // Producer. A free slot to fill, waiting while all are full; null when `abandon` holds (it is
    // asked at least every kWaitSliceMs).
    PictureSlot* WaitWritable(const std::function<bool()>& abandon);
    // Producer. Hands the filled slot over and wakes a consumer waiting in WaitFor.
    void Push();

    // Consumer. The oldest picture, or null; it stays in place until Pop.
    PictureSlot* Peek();
    // Consumer. The picture after the oldest, or null.
    PictureSlot* PeekNext();
    // Consumer. Waits up to `ms`, or until a picture is pushed.
    void WaitFor(double ms);
    void Pop();

    int Count();

  private:
    std::mutex lock_;
    std::condition_variable popped_;  // wakes the producer
    std::condition_variable pushed_;  // wakes the consumer
    std::array<PictureSlot, kPictureQueueSize> slots_;
    int readIndex_ = 0;   // consumer
    int writeIndex_ = 0;  // producer
    int count_ = 0;       // under lock_
};
