#include "gui/text/format_text.h"

QString durationToText(qint64 seconds) {
	seconds = qMax(seconds, qint64(0));
	const auto hours = seconds / 3600;
	const auto minutes = (seconds % 3600) / 60;
	const auto rest = seconds % 60;
	const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QChar('0')); };
	if (hours > 0) {
		return QStringLiteral("%1:%2:%3").arg(hours).arg(two(minutes), two(rest));
	}
	return QStringLiteral("%1:%2").arg(minutes).arg(two(rest));
}
