// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/orderly_exit.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

std::function<void()>& ExitAction() {
    // Never destroyed: exit handlers registered before it was made must still find it.
    static auto* action = new std::function<void()>();
    return *action;
}

void RunExitAction() {
    std::function<void()> action = std::exchange(ExitAction(), {});
    if (!action) {
        return;
    }
    action();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

void SetOrderlyExitAction(std::function<void()> action) {
    ExitAction() = std::move(action);
    RenewOrderlyExitAction();
}

void RenewOrderlyExitAction() {
    if (ExitAction()) {
        std::atexit(RunExitAction);
    }
}
