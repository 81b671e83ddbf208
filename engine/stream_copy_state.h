#pragma once

// Time-line state of the stream copy (cut and join), part of the worker's state.
struct StreamCopyState {};
