// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/session/background_work.h"

BackgroundWork::BackgroundWork(QObject* owner, int maxThreads,
                               std::function<void(bool)> busyChanged)
    : owner_(owner), busyChanged_(std::move(busyChanged)) {
    pool_.setMaxThreadCount(maxThreads);
}

BackgroundWork::~BackgroundWork() {
    StopAndWait();
}

void BackgroundWork::StopAndWait() {
    // This fires each running piece's stop callback, so its work sees the token stopped;
    // waitForDone then blocks until every pool task returns.
    ending_.request_stop();
    pool_.waitForDone();
}

void BackgroundWork::Started() {
    // Only going from zero to one running piece, or back to zero in Finished, reaches
    // busyChanged_.
    if (running_++ == 0 && busyChanged_) {
        busyChanged_(true);
    }
}

void BackgroundWork::Finished() {
    if (--running_ == 0 && busyChanged_) {
        busyChanged_(false);
    }
}
