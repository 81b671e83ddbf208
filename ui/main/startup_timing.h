// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The time from the process's start to the main window's first paint, printed when the
// environment asks for it (kFirstPaintReportVariable), for the start-up benchmark.

class QWidget;

// Milliseconds since this process was started by the system; negative when unknown.
double MillisecondsSinceProcessStart();

// Called by the main window's first paint: prints "first paint: N ms" when asked, and with
// the value kFirstPaintReportExit then closes the window the orderly way.
void ReportFirstPaint(QWidget* window);
