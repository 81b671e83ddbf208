// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The time text of the main window: milliseconds as HH:MM:SS.mmm.

#include <QString>

// "%02d:%02d:%02d.%03d"; hours of 100 and more are written in full. A negative time is shown
// as 0.
QString FormatTimeText(int ms);

// Milliseconds from HH:MM:SS.mmm: the hours before the first ':', the minutes in the two
// characters after it (also after hours of 100 and more), the
// seconds after the last ':', the milliseconds after the first '.'. Each number is read from
// its leading digits (0 when there are none); the sum saturates at the int range.
int ParseTimeText(const QString& text);
