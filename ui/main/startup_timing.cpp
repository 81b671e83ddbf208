// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/startup_timing.h"

#include <unistd.h>

#include <QFile>
#include <QMetaObject>
#include <QWidget>
#include <cstdio>
#include <ctime>

#include "ui/main/main_constants.h"

namespace {

// Field 22 of /proc/self/stat: the start time in clock ticks since boot. The command name
// (field 2) may hold blanks, so the fields are counted from field 3, after its parenthesis.
constexpr int kStartTimeFieldAfterName = 19;
constexpr double kMillisecondsPerSecond = 1000.0;

}  // namespace

double MillisecondsSinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    const int nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0) {
        return -1;
    }
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    if (fields.size() <= kStartTimeFieldAfterName) {
        return -1;
    }
    const double startTicks = fields[kStartTimeFieldAfterName].toDouble();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return -1;
    }
    const double nowMs = static_cast<double>(now.tv_sec) * kMillisecondsPerSecond +
                         static_cast<double>(now.tv_nsec) / 1e6;
    return nowMs - startTicks * kMillisecondsPerSecond / static_cast<double>(ticksPerSecond);
}

void ReportFirstPaint(QWidget* window) {
    const QByteArray request = qgetenv(kFirstPaintReportVariable);
    if (request.isEmpty()) {
        return;
    }
    std::printf("first paint: %.0f ms\n", MillisecondsSinceProcessStart());
    std::fflush(stdout);
    if (request == kFirstPaintReportExit) {
        // After this paint has ended, through the close button's path.
        QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
    }
}
