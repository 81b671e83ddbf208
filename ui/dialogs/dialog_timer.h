// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The periodic timer the dialogs count seconds with (the message dialog's one-second close, the
// reminder's countdown). It runs on the real clock, or on a manual clock that a test installs
// and advances, so no test waits for real seconds.

#include <QBasicTimer>
#include <QObject>

class ManualDialogClock;

class DialogTimer : public QObject {
    Q_OBJECT

  public:
    explicit DialogTimer(QObject* parent = nullptr);
    ~DialogTimer() override;

    // Fires Timeout every periodMs until stopped; a restart begins a new period.
    void Start(int periodMs);
    void Stop();
    bool IsActive() const { return active; }

  signals:
    void Timeout();

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    friend class ManualDialogClock;

    QBasicTimer realTimer;
    bool active = false;
    int period = 0;
    long long dueMs = 0;  // on a manual clock: when it fires next
};

// While one exists, timers started from then on run on it; they fire only when Advance moves
// the clock past their due times, in order of those times.
class ManualDialogClock {
  public:
    ManualDialogClock();
    ~ManualDialogClock();
    ManualDialogClock(const ManualDialogClock&) = delete;
    ManualDialogClock& operator=(const ManualDialogClock&) = delete;

    void Advance(int ms);
    long long NowMs() const { return now; }

  private:
    friend class DialogTimer;

    long long now = 0;
};
