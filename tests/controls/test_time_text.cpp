// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>

#include "app/time_text.h"

// Each data row pairs a millisecond count with its text, and format and parse are checked against
// the same kind of table in both directions.
class TestTimeText : public QObject {
    Q_OBJECT

  private slots:
    // The rows follow hours = ms / 3600000 and then minutes, seconds and milliseconds from the
    // remainder. For example, 3723004 = 3600000 + 120000 + 3000 + 4 gives 01:02:03.004, and
    // 2147483647 gives 596 h, 31 min, 23 s and 647 ms. Hours widen past two digits from 360000000
    // (100 h) on.
    void format_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "00:00:00.000";
        QTest::newRow("one of each") << 3723004 << "01:02:03.004";
        QTest::newRow("two-digit ms") << 45 << "00:00:00.045";
        QTest::newRow("three-digit ms") << 999 << "00:00:00.999";
        QTest::newRow("last two-digit hours") << 359999999 << "99:59:59.999";
        QTest::newRow("hours written in full") << 360000000 << "100:00:00.000";
        QTest::newRow("int max") << 2147483647 << "596:31:23.647";
        QTest::newRow("negative shown as 0") << -1500 << "00:00:00.000";
    }
    void format() {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QCOMPARE(FormatTimeText(ms), text);
    }

    // "00:00:01.5" gives 1005, so the digits after the dot count as whole milliseconds, not as a
    // decimal fraction. 123:45:06.789 = 442800000 + 2700000 + 6000 + 789.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ms");
        QTest::newRow("zero") << "00:00:00.000" << 0;
        QTest::newRow("one of each") << "01:02:03.004" << 3723004;
        QTest::newRow("largest two-digit") << "99:59:59.999" << 359999999;
        QTest::newRow("hours of 100") << "100:00:00.000" << 360000000;
        QTest::newRow("minutes after long hours") << "123:45:06.789" << 445506789;
        QTest::newRow("short milliseconds") << "00:00:01.5" << 1005;
        QTest::newRow("no milliseconds") << "00:01:00" << 60000;
        QTest::newRow("letters read as 0") << "ab:cd:ef.gh" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("too large saturates") << "99999999999:00:00.000" << 2147483647;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(int, ms);
        QCOMPARE(ParseTimeText(text), ms);
    }

    // The values sit on edges: the last millisecond of a day, the step from two-digit to
    // three-digit hours, and int max. Negative values are left out because formatting turns them
    // into zero.
    void roundTrip() {
        for (const int ms : {0, 1, 59999, 3600000, 86399999, 359999999, 360000000, 2147483647}) {
            QCOMPARE(ParseTimeText(FormatTimeText(ms)), ms);
        }
    }
};

QTEST_MAIN(TestTimeText)
#include "test_time_text.moc"
