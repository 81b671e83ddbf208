// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

namespace {

constexpr std::array kTerminationSignals = {SIGTERM, SIGHUP, SIGINT};

// The pipe's ends; -1 while no object is installed. Written on the owner's thread before the
// handlers are installed and after they are removed, read by the handler.
volatile sig_atomic_t gWriteEnd = -1;
int gReadEnd = -1;

void OnSignal(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    if (gWriteEnd >= 0) {
        // A full pipe drops the byte: the window is ending already.
        [[maybe_unused]] const ssize_t written = write(gWriteEnd, &number, 1);
    }
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    gReadEnd = ends[0];
    gWriteEnd = ends[1];
    notifier_ = new QSocketNotifier(gReadEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::ReadPipe);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kTerminationSignals) {
        sigaction(signalNumber, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals() {
    if (notifier_ == nullptr) {
        return;
    }
    for (int signalNumber : kTerminationSignals) {
        std::signal(signalNumber, SIG_DFL);
    }
    const int writeEnd = gWriteEnd;
    gWriteEnd = -1;
    close(writeEnd);
    close(gReadEnd);
    gReadEnd = -1;
}

void TerminationSignals::ReadPipe() {
    unsigned char number = 0;
    while (read(gReadEnd, &number, 1) == 1) {
        emit received(number);
    }
}
