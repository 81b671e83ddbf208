// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/packet_queue.h"

#include "player/player_constants.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

// Zero-initialised at namespace scope. Only its address and its null data pointer mark it, and it
// is never unreferenced or filled.
AVPacket FlushMarker{};

namespace {

// Takes no lock: its callers hold lock or have none. The next pointer is read before av_freep
// clears the entry, and both counters return to zero.
void FreeEntries(StreamPacketQueue* queue) {
    QueuedPacket* entry = queue->head;
    while (entry) {
        QueuedPacket* next = entry->next;
        av_packet_unref(&entry->packet);
        av_freep(&entry);
        entry = next;
    }
    queue->head = nullptr;
    queue->tail = nullptr;
    queue->byteSize.store(0, std::memory_order_relaxed);
    queue->totalDuration.store(0, std::memory_order_relaxed);
}

}  // namespace

int QueueInit(StreamPacketQueue* queue) {
    // Entries left by a queue that was never destroyed are released, not leaked.
    FreeEntries(queue);
    queue->closed = 0;
    queue->available.reset();
    queue->lock.reset(SDL_CreateMutex());
    if (!queue->lock) {
        av_log(nullptr, AV_LOG_FATAL, "SDL_CreateMutex(): %s\n", SDL_GetError());
        return AVERROR(ENOMEM);
    }
    queue->available.reset(SDL_CreateCond());
    if (!queue->available) {
        av_log(nullptr, AV_LOG_FATAL, "SDL_CreateCond(): %s\n", SDL_GetError());
        return AVERROR(ENOMEM);
    }
    // The queue is left closed until QueueStart or QueueRestart, so puts and QueueGet return -1 in
    // the meantime.
    queue->closed = 1;
    return 0;
}

void QueueStart(StreamPacketQueue* queue) {
    SdlLockGuard guard(queue->lock.get());
    queue->closed = 0;
    // The marker is put under the same lock as the opening, so it is the first entry a consumer
    // takes after the start.
    QueuePutUnlocked(queue, &FlushMarker);
}

int QueuePutUnlocked(StreamPacketQueue* queue, AVPacket* packet) {
    if (queue->closed) {
        return -1;
    }
    auto* entry = static_cast<QueuedPacket*>(av_malloc(sizeof(QueuedPacket)));
    if (!entry) {
        // Nothing has been taken from the packet yet; QueuePut unreferences it on this -1.
        return -1;
    }
    if (packet == &FlushMarker) {
        entry->packet = FlushMarker;  // the marker itself stays all zero
    } else {
        av_packet_move_ref(&entry->packet, packet);
    }
    entry->serial = queue->serial.load(std::memory_order_relaxed);
    entry->next = nullptr;
    if (!queue->tail) {
        queue->head = entry;
    } else {
        queue->tail->next = entry;
    }
    queue->tail = entry;
    // A marker has size and duration zero, so it adds only kQueueEntryOverheadBytes to byteSize; a
    // real packet adds its size plus that overhead.
    queue->byteSize.store(queue->byteSize.load(std::memory_order_relaxed) + entry->packet.size +
                              kQueueEntryOverheadBytes,
                          std::memory_order_relaxed);
    queue->totalDuration.store(
        queue->totalDuration.load(std::memory_order_relaxed) + entry->packet.duration,
        std::memory_order_relaxed);
    SDL_CondSignal(queue->available.get());
    return 0;
}

int QueuePut(StreamPacketQueue* queue, AVPacket* packet) {
    int result;
    {
        SdlLockGuard guard(queue->lock.get());
        result = QueuePutUnlocked(queue, packet);
    }
    // The caller's packet is consumed either way: moved into an entry on success, unreferenced on
    // failure. The marker is left alone.
    if (packet != &FlushMarker && result < 0) {
        av_packet_unref(packet);
    }
    return result;
}

namespace {

// The caller holds lock. Takes the head entry; false when the queue is empty.
bool TakeHead(StreamPacketQueue* queue, AVPacket* out, int64_t* serial) {
    QueuedPacket* entry = queue->head;
    if (!entry) {
        return false;
    }
    queue->head = entry->next;
    // Clearing tail when the last entry goes makes the next put set head again.
    if (!queue->head) {
        queue->tail = nullptr;
    }
    queue->byteSize.store(queue->byteSize.load(std::memory_order_relaxed) - entry->packet.size -
                              kQueueEntryOverheadBytes,
                          std::memory_order_relaxed);
    queue->totalDuration.store(
        queue->totalDuration.load(std::memory_order_relaxed) - entry->packet.duration,
        std::memory_order_relaxed);
    // out is overwritten without being unreferenced, so it must hold no references when passed in.
    av_packet_move_ref(out, &entry->packet);
    if (serial) {
        *serial = entry->serial;
    }
    av_free(entry);
    return true;
}

}  // namespace

int QueueGet(StreamPacketQueue* queue, AVPacket* out, int block, int64_t* serial) {
    SdlLockGuard guard(queue->lock.get());
    for (;;) {
        // Checked before taking, so a closed queue returns -1 even while entries remain.
        if (queue->closed) {
            return -1;
        }
        if (TakeHead(queue, out, serial)) {
            return 1;
        }
        if (!block) {
            return 0;
        }
        // The wait releases lock; the loop checks closed and the head again after each wake-up.
        SDL_CondWait(queue->available.get(), queue->lock.get());
    }
}

int QueueGetWithin(StreamPacketQueue* queue, AVPacket* out, int timeoutMs, int64_t* serial) {
    SdlLockGuard guard(queue->lock.get());
    if (queue->closed || !queue->head) {
        // A queue not started yet is waited on too: the start signals like a put.
        SDL_CondWaitTimeout(queue->available.get(), queue->lock.get(),
                            static_cast<Uint32>(timeoutMs));
        // Only one wait: a timeout, or a wake-up that finds the queue open but still empty, falls
        // through to return 0.
        if (queue->closed) {
            return -1;
        }
    }
    return TakeHead(queue, out, serial) ? 1 : 0;
}

void QueueRestart(StreamPacketQueue* queue, int64_t serial) {
    SdlLockGuard guard(queue->lock.get());
    FreeEntries(queue);
    queue->closed = 0;
    // The serial is stored before the marker is put, so the marker carries the new serial and
    // marks where the fresh packets begin.
    queue->serial.store(serial, std::memory_order_relaxed);
    QueuePutUnlocked(queue, &FlushMarker);
}

void QueueFlush(StreamPacketQueue* queue) {
    SdlLockGuard guard(queue->lock.get());
    FreeEntries(queue);
}

void QueueDestroy(StreamPacketQueue* queue) {
    // lock is null when QueueInit never ran or failed to make it, and the entries are then freed
    // without locking. After this, QueueInit is needed again before the queue is used.
    if (queue->lock) {
        QueueFlush(queue);
    } else {
        FreeEntries(queue);
    }
    queue->lock.reset();
    queue->available.reset();
}
