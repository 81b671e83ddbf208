// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/dialog_timer.h"

#include <QTimerEvent>
#include <algorithm>
#include <vector>

namespace {

// The clock that timers bind to when they start. ManualDialogClock's constructor sets it, and its
// destructor clears it only while it is still the installed one.
ManualDialogClock* installedClock = nullptr;

// The timers running on the installed clock.
std::vector<DialogTimer*>& ManualTimers() {
    static std::vector<DialogTimer*> timers;
    return timers;
}

// Erase-remove drops every entry of timer from the manual list. It does nothing when the timer is
// absent, so Stop and the destructor can always call it.
void Forget(DialogTimer* timer) {
    auto& timers = ManualTimers();
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
}

}  // namespace

DialogTimer::DialogTimer(QObject* parent) : QObject(parent) {}

DialogTimer::~DialogTimer() {
    Forget(this);
}

// Stopping first drops any pending real tick or manual due time, so a restart counts a full new
// period. A period of 0 or below becomes 1 ms.
void DialogTimer::Start(int periodMs) {
    Stop();
    period = std::max(periodMs, 1);
    active = true;
    // The clock is chosen at Start, so a timer started before a clock was installed stays on
    // QBasicTimer.
    if (installedClock != nullptr) {
        dueMs = installedClock->now + period;
        ManualTimers().push_back(this);
    } else {
        realTimer.start(period, this);
    }
}

void DialogTimer::Stop() {
    active = false;
    realTimer.stop();
    Forget(this);
}

void DialogTimer::timerEvent(QTimerEvent* event) {
    // Only ticks from realTimer become Timeout; other timer ids go to QObject.
    if (event->timerId() != realTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    emit Timeout();
}

ManualDialogClock::ManualDialogClock() {
    installedClock = this;
}

ManualDialogClock::~ManualDialogClock() {
    if (installedClock == this) {
        installedClock = nullptr;
    }
    // Timers still on the list stay marked active, but no clock fires them afterwards.
    ManualTimers().clear();
}

void ManualDialogClock::Advance(int ms) {
    // A negative ms counts as 0. For example, with now at 0 and a 1000 ms timer, Advance(2500)
    // fires at 1000 and 2000, leaves dueMs at 3000 and ends with now at 2500.
    const long long target = now + std::max(ms, 0);
    for (;;) {
        // The earliest due timer; a timeout may stop, start or delete timers.
        DialogTimer* next = nullptr;
        for (DialogTimer* timer : ManualTimers()) {
            if (timer->dueMs <= target && (next == nullptr || timer->dueMs < next->dueMs)) {
                next = timer;
            }
        }
        if (next == nullptr) {
            break;
        }
        // now moves to the due time before the emit, so slots reading NowMs see the firing time.
        now = next->dueMs;
        next->dueMs += next->period;
        emit next->Timeout();
    }
    now = target;
}
