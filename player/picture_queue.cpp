#include "player/picture_queue.h"

#include <chrono>

extern "C" {
#include <libavutil/imgutils.h>
}

bool PictureQueue::Allocate() {
    for (PictureSlot& slot : slots_) {
        uint8_t* planes[4] = {};
        if (av_image_alloc(planes, slot.pitches, kPreviewWidth, kPreviewHeight, AV_PIX_FMT_YUV420P,
                           kPreviewAlign) < 0) {
            Release();
            return false;
        }
        slot.buffer.reset(planes[0]);
        for (int i = 0; i < 4; ++i) {
            slot.planes[i] = planes[i];
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    readIndex_ = 0;
    writeIndex_ = 0;
    count_ = 0;
    return true;
}

void PictureQueue::Release() {
    std::lock_guard<std::mutex> guard(lock_);
    for (PictureSlot& slot : slots_) {
        slot.buffer.reset();
        for (int i = 0; i < 4; ++i) {
            slot.planes[i] = nullptr;
            slot.pitches[i] = 0;
        }
        slot.serial = -1;
    }
    readIndex_ = 0;
    writeIndex_ = 0;
    count_ = 0;
}

PictureSlot* PictureQueue::WaitWritable(const std::function<bool()>& abandon) {
    std::unique_lock<std::mutex> guard(lock_);
    while (count_ >= kPictureQueueSize) {
        if (abandon()) {
            return nullptr;
        }
        popped_.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs));
    }
    return &slots_[writeIndex_];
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
        if (count_ == 0) {
            return;
        }
        readIndex_ = (readIndex_ + 1) % kPictureQueueSize;
        --count_;
    }
    popped_.notify_one();
}

int PictureQueue::Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
}
