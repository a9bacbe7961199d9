// Texts of values shown in messages, inputs and boxes: durations of voice notes and recordings, and
// file sizes.
#pragma once

#include <QString>

// "h:mm:ss" from an hour on, else "m:ss"; a negative count shows as 0:00.
QString durationToText(qint64 seconds);

// "1023 B", "1.4 KB", "1.0 MB": one decimal, cut, not rounded.
QString sizeToText(qint64 bytes);
