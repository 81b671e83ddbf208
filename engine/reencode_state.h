#pragma once

// Time-line state of the re-encode pipelines, part of the worker's state.
struct ReencodeState {};
