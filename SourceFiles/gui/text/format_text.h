// Texts of values shown in messages, inputs and boxes: durations of voice notes and recordings, and
// file sizes.
#pragma once

#include <QString>

// "h:mm:ss" from an hour on, else "m:ss" ("1:05"); a negative count shows as 0:00.
QString durationToText(qint64 seconds);

// "1023 B", "1.4 KB", "1.0 MB": one decimal, cut, not rounded.
QString sizeToText(qint64 bytes);

// "1023.0B", "1.0KB", up to GB: one decimal, no space before the unit.
QString sizeToTextWithUnits(qint64 bytes);

// "3.0 / 5.5 MB" of a transfer: ready is kept within 0..total; whole KB, or bytes below 1 KB.
QString downloadProgressText(qint64 ready, qint64 total);

// "1:05, 1.4 KB" of a media file.
QString durationAndSizeText(qint64 seconds, qint64 bytes);

// A peer's file name as it is shown and saved: without the controls that embed, override or
// isolate the direction of the text (U+202A..U+202E, U+2066..U+2069), with which
// "photo\u202Egnp.exe" shows as "photoexe.png".
QString peerFileName(const QString &name);
