// SPDX-License-Identifier: GPL-3.0-or-later
// StreamPacketQueue: totals, the flush marker, closed and empty queues.

#include <gtest/gtest.h>

#include <cstring>

#include "player/packet_queue.h"
#include "player/player_constants.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

// A packet with its own buffer of `size` bytes (data is never null for a demuxed packet).
AVPacket* MakePacket(int size, int64_t duration) {
    // EXPECT_EQ rather than ASSERT_EQ, because gtest's fatal assertions can only be used in
    // functions that return void.
    AVPacket* packet = av_packet_alloc();
    EXPECT_EQ(av_new_packet(packet, size), 0);
    packet->duration = duration;
    return packet;
}

class PacketQueueTest : public ::testing::Test {
  protected:
    // After QueueInit the queue is closed (closed == 1), so each test calls QueueStart before it
    // puts or gets.
    void SetUp() override { ASSERT_EQ(QueueInit(&queue_), 0); }
    // Every test ends in QueueDestroy, so the emptied head and lock are checked whatever the test
    // left queued.
    void TearDown() override {
        QueueDestroy(&queue_);
        EXPECT_EQ(queue_.head, nullptr);
        EXPECT_EQ(queue_.lock, nullptr);
    }

    StreamPacketQueue queue_;
};

TEST_F(PacketQueueTest, StartedQueueHoldsOnlyTheFlushMarker) {
    EXPECT_EQ(queue_.closed, 1);
    QueueStart(&queue_);
    EXPECT_EQ(queue_.closed, 0);
    ASSERT_NE(queue_.head, nullptr);
    EXPECT_EQ(queue_.head, queue_.tail);
    // QueueStart queues the flush marker; it has no payload, so only one entry's overhead is
    // counted.
    EXPECT_EQ(queue_.byteSize.load(), kQueueEntryOverheadBytes);
    EXPECT_EQ(queue_.totalDuration.load(), 0);

    AVPacket* out = av_packet_alloc();
    // Block flag 0. The marker comes out as an ordinary entry with result 1; its null data is what
    // tells it apart from a demuxed packet.
    ASSERT_EQ(QueueGet(&queue_, out, 0), 1);
    EXPECT_EQ(out->data, FlushMarker.data);
    EXPECT_EQ(out->data, nullptr);
    EXPECT_EQ(queue_.byteSize.load(), 0);
    EXPECT_EQ(queue_.head, nullptr);
    EXPECT_EQ(queue_.tail, nullptr);
    av_packet_free(&out);
}

TEST_F(PacketQueueTest, PacketsComeOutInOrderWithRunningTotals) {
    QueueStart(&queue_);
    const int sizes[] = {10, 0, 300};
    for (int i = 0; i < 3; ++i) {
        AVPacket* packet = MakePacket(sizes[i], 40);
        packet->pts = i;
        ASSERT_EQ(QueuePut(&queue_, packet), 0);
        // The queue took the references; the caller's struct is blank and reusable.
        EXPECT_EQ(packet->buf, nullptr);
        av_packet_free(&packet);
    }
    // Three packets plus the marker make 4 entries of overhead, and the payloads add 10 + 0 + 300
    // = 310 bytes; the durations add 3 × 40 = 120.
    EXPECT_EQ(queue_.byteSize.load(), 4 * kQueueEntryOverheadBytes + 310);
    EXPECT_EQ(queue_.totalDuration.load(), 120);

    AVPacket* out = av_packet_alloc();
    // Entries leave in put order, so the marker queued by QueueStart comes out first.
    ASSERT_EQ(QueueGet(&queue_, out, 0), 1);  // the marker
    EXPECT_EQ(out->data, nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QueueGet(&queue_, out, 0), 1);
        EXPECT_EQ(out->pts, i);
        EXPECT_EQ(out->size, sizes[i]);
        EXPECT_NE(out->data, nullptr);
        av_packet_unref(out);
    }
    EXPECT_EQ(queue_.byteSize.load(), 0);
    EXPECT_EQ(queue_.totalDuration.load(), 0);
    av_packet_free(&out);
}

TEST_F(PacketQueueTest, EmptyQueueDoesNotTouchTheOutputPacket) {
    QueueStart(&queue_);
    AVPacket* out = av_packet_alloc();
    ASSERT_EQ(QueueGet(&queue_, out, 0), 1);  // the marker
    out->pts = 1234;
    out->stream_index = 7;
    // With the queue open but empty and no blocking, the result is 0, and `out` keeps the values
    // set above.
    EXPECT_EQ(QueueGet(&queue_, out, 0), 0);
    EXPECT_EQ(out->pts, 1234);
    EXPECT_EQ(out->stream_index, 7);
    av_packet_free(&out);
}

TEST_F(PacketQueueTest, ClosedQueueRefusesAndReportsClosed) {
    // Initialised but not started: closed, whatever it holds.
    AVPacket* packet = MakePacket(64, 10);
    // A put on a closed queue returns -1 and still unreferences the caller's packet.
    EXPECT_EQ(QueuePut(&queue_, packet), -1);
    EXPECT_EQ(packet->buf, nullptr) << "a refused packet is unreferenced";
    EXPECT_EQ(packet->data, nullptr);
    av_packet_free(&packet);

    // A copy of the shared static marker, to check byte for byte that a refused put leaves it
    // unchanged.
    const AVPacket before = FlushMarker;
    EXPECT_EQ(QueuePut(&queue_, &FlushMarker), -1);
    EXPECT_EQ(std::memcmp(&before, &FlushMarker, sizeof(AVPacket)), 0);
    EXPECT_EQ(queue_.byteSize.load(), 0);

    AVPacket* out = av_packet_alloc();
    out->pts = 99;
    EXPECT_EQ(QueueGet(&queue_, out, 0), -1);
    // A closed queue gives -1 even when blocking is asked for, and `out` is left as it was.
    EXPECT_EQ(QueueGet(&queue_, out, 1), -1) << "a closed queue never blocks";
    EXPECT_EQ(out->pts, 99);
    av_packet_free(&out);
}

TEST_F(PacketQueueTest, FlushEmptiesAndKeepsTheQueueOpen) {
    QueueStart(&queue_);
    for (int i = 0; i < 5; ++i) {
        AVPacket* packet = MakePacket(1000, 512);
        ASSERT_EQ(QueuePut(&queue_, packet), 0);
        av_packet_free(&packet);
    }
    // QueueFlush drops every entry and zeroes both totals, but it leaves the queue open.
    QueueFlush(&queue_);
    EXPECT_EQ(queue_.head, nullptr);
    EXPECT_EQ(queue_.tail, nullptr);
    EXPECT_EQ(queue_.byteSize.load(), 0);
    EXPECT_EQ(queue_.totalDuration.load(), 0);
    EXPECT_EQ(queue_.closed, 0);

    // After a flush, the marker can be queued again as the only entry, at the overhead cost alone.
    ASSERT_EQ(QueuePut(&queue_, &FlushMarker), 0);
    EXPECT_EQ(queue_.byteSize.load(), kQueueEntryOverheadBytes);
    EXPECT_EQ(queue_.head, queue_.tail);
    EXPECT_EQ(FlushMarker.data, nullptr);
    EXPECT_EQ(FlushMarker.size, 0);
}

TEST_F(PacketQueueTest, EmptyPacketStillCountsAsAnEntry) {
    QueueStart(&queue_);
    AVPacket* out = av_packet_alloc();
    ASSERT_EQ(QueueGet(&queue_, out, 0), 1);  // the marker
    AVPacket* packet = MakePacket(0, 0);
    ASSERT_EQ(QueuePut(&queue_, packet), 0);
    av_packet_free(&packet);
    // A zero-byte packet still carries the per-entry overhead, so byteSize rises above
    // kQueueNotEmptyBytes.
    EXPECT_GT(queue_.byteSize.load(), kQueueNotEmptyBytes);
    ASSERT_EQ(QueueGet(&queue_, out, 0), 1);
    EXPECT_NE(out->data, nullptr);
    av_packet_unref(out);
    // Taking the last entry brings byteSize back to 0 or below.
    EXPECT_LE(queue_.byteSize.load(), 0);
    av_packet_free(&out);
}

TEST_F(PacketQueueTest, DestroyReleasesPacketsStillQueued) {
    // Leak checkers (the sanitizer build) see a packet that is not released here.
    QueueStart(&queue_);
    // This packet stays queued when the test ends, so TearDown's QueueDestroy must release it.
    AVPacket* packet = MakePacket(4096, 1);
    ASSERT_EQ(QueuePut(&queue_, packet), 0);
    av_packet_free(&packet);
}

}  // namespace
