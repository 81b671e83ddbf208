#pragma once

// Time-line state of the re-encode pipelines, part of the worker's state.
struct ReencodeState {
    void ResetForJob() { *this = ReencodeState{}; }
    // Per-entry counters and markers, cleared at the head of every entry.
    void ResetForEntry() {}
};
