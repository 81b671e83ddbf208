// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Qt ends the process with exit() when the connection to the display breaks (an X kill of the
// window, a display server that goes away). exit() destroys the program's static state while
// the playback's, the job's and the still frames' threads may still run, which crashes. The
// action set here runs first, from an exit handler: it ends those threads in order; then the
// process ends at once with status 0, without running the rest.
//
// Exit handlers run in the reverse order of their registration, so the action runs before
// whatever registered its own handler or made its static state before the action's latest
// registration: renew it when a playback or a job starts. All of it belongs to the main thread.

#include <functional>

// Sets the action (empty: none) and registers the exit handler.
void SetOrderlyExitAction(std::function<void()> action);
// Registers the exit handler again; it acts once, at its latest registration.
void RenewOrderlyExitAction();
