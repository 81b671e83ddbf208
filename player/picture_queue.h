// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A few decoded pictures, from the video decoding thread to the event loop, which shows each when
// the clocks say it is due. One producer, one consumer. A slot holds the decoder's own frame
// (a reference, not a copy) when SDL can take it as it is, else the frame converted into the
// slot's own buffer, which is made once and reused while the size stays.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/ffmpeg_ptr.h"
#include "player/player_constants.h"

struct PictureSlot {
    AVFramePtr frame;      // planar YUV 4:2:0: the decoder's frame or `converted`
    AVFramePtr converted;  // the slot's own buffer for a frame SDL cannot take as it is
    double ptsMs = 0;      // absolute media time
    int64_t serial = -1;   // the seek generation it was decoded in
};

class PictureQueue {
  public:
    // Makes every slot's frames; false when out of memory.
    bool Allocate();
    void Release();

    // Producer. A free slot to fill, waiting while all are full; null when `abandon` holds (it is
    // asked at least every kWaitSliceMs).
    PictureSlot* WaitWritable(const std::function<bool()>& abandon);
    // Producer. Hands the filled slot over and wakes a consumer waiting in WaitFor.
    void Push();
    // Producer. Waits until `done` holds; it is asked after each Pop and every kWaitSliceMs.
    void WaitUntil(const std::function<bool()>& done);

    // Consumer. The oldest picture, or null; it stays in place until Pop.
    PictureSlot* Peek();
    // Consumer. The picture after the oldest, or null.
    PictureSlot* PeekNext();
    // Consumer. Waits up to `ms`, or until a picture is pushed.
    void WaitFor(double ms);
    // Consumer. Drops the oldest picture (its reference to the decoder's frame goes with it).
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
