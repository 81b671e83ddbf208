// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A queue of compressed packets from the read thread to one decoder. Besides packets it carries
// the FlushMarker, put in after every seek: the decoder flushes what it holds from before.
// Every entry also carries the queue's serial (the seek generation it was read in); a seek gives
// the queue a new serial, so a consumer recognises anything from before it by its serial alone.

#include <atomic>
#include <cstdint>

#include "player/sdl_ptr.h"

extern "C" {
#include <libavcodec/packet.h>
}

struct QueuedPacket {
    AVPacket packet;  // holds the buffer references of the packet that was put in
    int64_t serial;   // the queue's serial when it was put in
    QueuedPacket* next;
};

struct StreamPacketQueue {
    // Guarded by lock.
    QueuedPacket* head = nullptr;
    QueuedPacket* tail = nullptr;
    int32_t closed = 0;  // 1 from QueueInit until QueueStart
    // Written under lock; read without it by the player as thresholds (relaxed).
    std::atomic<int32_t> byteSize{0};       // sum of packet sizes plus 100 per entry
    std::atomic<int64_t> totalDuration{0};  // sum of packet durations, stream time-base units
    // Written under lock (QueueRestart); read without it by the consumers to recognise stale
    // packets and frames.
    std::atomic<int64_t> serial{0};
    SdlMutexPtr lock;
    SdlCondPtr available;
};

// The one marker packet: all fields zero, so its data pointer is null. Recognised on insertion
// by identity, by consumers by a null data pointer (a demuxed packet always has data).
extern AVPacket FlushMarker;

// 0, or AVERROR(ENOMEM) when the mutex or the condition cannot be made.
int QueueInit(StreamPacketQueue* queue);
void QueueStart(StreamPacketQueue* queue);
// The caller holds lock. 0, or -1 when the queue is closed or out of memory.
int QueuePutUnlocked(StreamPacketQueue* queue, AVPacket* packet);
// Takes over the packet's references. On failure the packet is unreferenced (unless it is the
// marker), so the caller never leaks a packet it failed to hand over.
int QueuePut(StreamPacketQueue* queue, AVPacket* packet);
// 1 with a packet in `out` (the caller unreferences it), 0 when empty and block is 0 (`out` is
// left as it was), -1 when the queue is closed. `serial`, when given, receives the entry's serial.
int QueueGet(StreamPacketQueue* queue, AVPacket* out, int block, int64_t* serial = nullptr);
// As QueueGet, but waits up to timeoutMs for a packet (0 when none came), also while the queue is
// not started yet (-1 then after the wait).
int QueueGetWithin(StreamPacketQueue* queue, AVPacket* out, int timeoutMs, int64_t* serial);
// In one step: drops every entry, opens the queue, gives it `serial` and puts the FlushMarker.
// Used at the start of the read thread and after every seek.
void QueueRestart(StreamPacketQueue* queue, int64_t serial);
void QueueFlush(StreamPacketQueue* queue);
void QueueDestroy(StreamPacketQueue* queue);
