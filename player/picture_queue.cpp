// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/picture_queue.h"

#include <chrono>

extern "C" {
#include <libavutil/frame.h>
}

// A fixed ring of picture slots passed from one producer thread to one consumer, all indices and
// the count guarded by one mutex. Allocate readies the slots first. The producer fills the slot
// from WaitWritable, then Push publishes it. The consumer reads with Peek/PeekNext, sleeps in
// WaitFor and frees with Pop. Each Push or Pop signals the other side's condition variable.
bool PictureQueue::Allocate() {
    std::lock_guard<std::mutex> guard(lock_);
    for (PictureSlot& slot : slots_) {
        slot.frame.reset(av_frame_alloc());
        slot.converted.reset(av_frame_alloc());
        slot.serial = -1;
        // Returns at the first failed slot; frames already made stay until Release.
        if (!slot.frame || !slot.converted) {
            return false;
        }
    }
    readIndex_ = 0;
    writeIndex_ = 0;
    count_ = 0;
    return true;
}

void PictureQueue::Release() {
    std::lock_guard<std::mutex> guard(lock_);
    for (PictureSlot& slot : slots_) {
        slot.frame.reset();
        slot.converted.reset();
        slot.serial = -1;
    }
    readIndex_ = 0;
    writeIndex_ = 0;
    count_ = 0;
}

PictureSlot* PictureQueue::WaitWritable(const std::function<bool()>& abandon) {
    std::unique_lock<std::mutex> guard(lock_);
    // The count, not the indices, tells full from empty: both leave readIndex_ equal to
    // writeIndex_.
    while (count_ >= kPictureQueueSize) {
        if (abandon()) {
            return nullptr;
        }
        // A timed wait, so `abandon` is asked again each slice even when no Pop signals.
        popped_.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs));
    }
    // The consumer cannot see this slot until Push raises count_.
    return &slots_[writeIndex_];
}

void PictureQueue::WaitUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> guard(lock_);
    while (!done()) {
        popped_.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs));
    }
}

void PictureQueue::Push() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        writeIndex_ = (writeIndex_ + 1) % kPictureQueueSize;
        ++count_;
    }
    pushed_.notify_one();
}

void PictureQueue::WaitFor(double ms) {
    std::unique_lock<std::mutex> guard(lock_);
    // 2.5 ms becomes 2500 µs; a Push or a spurious wakeup returns early.
    pushed_.wait_for(guard, std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0)));
}

PictureSlot* PictureQueue::Peek() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_ > 0 ? &slots_[readIndex_] : nullptr;
}

PictureSlot* PictureQueue::PeekNext() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_ > 1 ? &slots_[(readIndex_ + 1) % kPictureQueueSize] : nullptr;
}

void PictureQueue::Pop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Pop on an empty queue does nothing and signals no one.
        if (count_ == 0) {
            return;
        }
        // The decoder's frame goes back to its pool now, not when the slot is filled again.
        av_frame_unref(slots_[readIndex_].frame.get());
        readIndex_ = (readIndex_ + 1) % kPictureQueueSize;
        --count_;
    }
    popped_.notify_one();
}

int PictureQueue::Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
}
