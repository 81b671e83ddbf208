// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/read_interrupt.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace {

int AskReadInterrupt(void* opaque) {
    return static_cast<const ReadInterrupt*>(opaque)->Requested() ? 1 : 0;
}

}  // namespace

void ReadInterrupt::Fill(AVIOInterruptCB& callback) const {
    callback.callback = AskReadInterrupt;
    // The callback's opaque field is not const; AskReadInterrupt only casts it back to a const
    // object and reads it, so the object is never changed through it.
    callback.opaque = const_cast<ReadInterrupt*>(this);
}

const ReadInterrupt* ReadInterrupt::Of(const AVIOInterruptCB& callback) {
    return callback.callback == AskReadInterrupt
               ? static_cast<const ReadInterrupt*>(callback.opaque)
               : nullptr;
}
