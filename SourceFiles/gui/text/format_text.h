// Texts of values shown in messages and inputs: durations of voice notes and recordings.
#pragma once

#include <QString>

// "h:mm:ss" from an hour on, else "m:ss"; a negative count shows as 0:00.
QString durationToText(qint64 seconds);
