// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// SIGTERM, SIGHUP and SIGINT reach the program as a Qt signal on the thread that made this
// object (the user-interface thread), so the window can end in its orderly way. The handler only
// writes the signal's number into a pipe; a socket notifier reads it on that thread.
//
// One object at a time; its destructor gives the three signals their default handling again.

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT

  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place (a pipe could be made).
    bool Installed() const { return notifier_ != nullptr; }

  signals:
    void received(int signalNumber);

  private:
    void ReadPipe();

    QSocketNotifier* notifier_ = nullptr;
};
