// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGHUP and SIGINT arrive as a Qt signal on the thread of the object, after the handler
// has returned; the process goes on.

#include <QSignalSpy>
#include <QtTest>
#include <csignal>

#include "platform/termination_signals.h"

class TestTerminationSignals : public QObject {
    Q_OBJECT

  private slots:
    void eachSignalArrivesOnTheObjectsThread_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void eachSignalArrivesOnTheObjectsThread() {
        QFETCH(int, signalNumber);
        TerminationSignals handlers;
        QVERIFY(handlers.Installed());
        QSignalSpy received(&handlers, &TerminationSignals::received);
        QVERIFY(std::raise(signalNumber) == 0);
        // The handler only writes into the pipe: nothing is told before the event loop runs.
        QCOMPARE(received.count(), 0);
        QVERIFY(received.wait(5000));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
    }

    // Signals that come together are each told, in order.
    void signalsInARowAreAllTold() {
        TerminationSignals handlers;
        QSignalSpy received(&handlers, &TerminationSignals::received);
        std::raise(SIGHUP);
        std::raise(SIGTERM);
        QTRY_COMPARE(received.count(), 2);
        QCOMPARE(received.at(0).at(0).toInt(), SIGHUP);
        QCOMPARE(received.at(1).at(0).toInt(), SIGTERM);
    }

    // Once the object is gone, the signals have their default handling again.
    void defaultHandlingComesBack() {
        { TerminationSignals handlers; }
        for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
            struct sigaction action = {};
            QCOMPARE(sigaction(signalNumber, nullptr, &action), 0);
            QVERIFY(action.sa_handler == SIG_DFL);
        }
    }
};

QTEST_MAIN(TestTerminationSignals)
#include "test_termination_signals.moc"
