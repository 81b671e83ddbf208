#pragma once

// Time-line state of the stream copy (cut and join), part of the worker's state.
struct StreamCopyState {
    void ResetForJob() { *this = StreamCopyState{}; }
    // Per-entry markers and anchors, cleared at the head of every entry.
    void ResetForEntry() {}
};
