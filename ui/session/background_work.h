// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Work that must not run on the user-interface thread (a probe, a still frame, the merge check)
// runs on a small pool of the owner's own; its result comes back to the owner's thread as a
// queued call. Each piece of work carries a stop token: the owner stops a piece that a newer
// request has made stale, and the destructor stops every piece and waits for it (the engine's
// reads are interrupted through the token, so that wait is short), so a result never reaches an
// owner that is gone.
//
// Threads: Run, Busy and the destructor belong to the owner's thread.

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <stop_token>
#include <utility>

class BackgroundWork {
  public:
    // `busyChanged` hears when the first piece starts and the last one has come back.
    BackgroundWork(QObject* owner, int maxThreads, std::function<void(bool)> busyChanged = {});
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs work(token) on the pool and then done(result) on the owner's thread, unless `stop` was
    // asked to stop by then (the owner asks for it on its own thread, so a stale result is never
    // handed over).
    template <typename Work, typename Done>
    void Run(std::stop_source stop, Work work, Done done) {
        Started();
        pool_.start([this, stop, work = std::move(work), done = std::move(done)]() mutable {
            std::stop_source piece = stop;
            // The owner's end stops every piece.
            std::stop_callback onEnd(ending_.get_token(),
                                     [piece]() mutable { piece.request_stop(); });
            auto result = work(piece.get_token());
            QMetaObject::invokeMethod(
                owner_,
                [this, piece, done = std::move(done), result = std::move(result)]() mutable {
                    Finished();
                    if (!piece.stop_requested()) {
                        done(std::move(result));
                    }
                },
                Qt::QueuedConnection);
        });
    }

    // Stops every piece and waits for them (the program's end); later pieces are stopped at once.
    void StopAndWait();

    // Whether any piece has not come back yet.
    bool Busy() const { return running_ > 0; }

  private:
    void Started();
    void Finished();

    QObject* owner_;
    std::function<void(bool)> busyChanged_;
    std::stop_source ending_;
    int running_ = 0;  // pieces started and not yet come back; owner's thread only
    QThreadPool pool_;
};
