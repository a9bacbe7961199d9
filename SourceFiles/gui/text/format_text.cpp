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

QString sizeToText(qint64 bytes) {
	if (bytes >= 1048576) {
		return QStringLiteral("%1.%2 MB").arg(bytes / 1048576).arg((bytes * 10 / 1048576) % 10);
	} else if (bytes < 1024) {
		return QStringLiteral("%1 B").arg(bytes);
	}
	return QStringLiteral("%1.%2 KB").arg(bytes / 1024).arg((bytes * 10 / 1024) % 10);
}
