/*
 * Formats durations and byte counts with integer arithmetic alone, so fractions are cut and no
 * floating-point rounding can carry a value into the next unit. The two-part texts take their word
 * order from language strings, and the duration and size line reuses the single-value functions.
 */
#include "gui/text/format_text.h"

#include "core/text_utilities.h"
#include "lang/lang.h"

#include <QStringList>

QString durationToText(qint64 seconds) {
	seconds = qMax(seconds, qint64(0));
	const auto hours = seconds / 3600;
	const auto minutes = (seconds % 3600) / 60;
	const auto rest = seconds % 60;
	const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QChar('0')); };
	// 3725 seconds give 1 hour, 2 minutes and 5 seconds, shown as "1:02:05"; 65 seconds take the
	// short form.
	if (hours > 0) {
		return QStringLiteral("%1:%2:%3").arg(hours).arg(two(minutes), two(rest));
	}
	// Minutes without a leading zero below an hour, as every screen showing a duration has it.
	return QStringLiteral("%1:%2").arg(minutes).arg(two(rest));
}

// Tenths come from the remainder: bytes * 10 overflows for the sizes a server may send.
QString sizeToText(qint64 bytes) {
	if (bytes >= 1048576) {
		return QStringLiteral("%1.%2 MB").arg(bytes / 1048576).arg((bytes % 1048576) * 10 / 1048576);
	} else if (bytes < 1024) {
		return QStringLiteral("%1 B").arg(bytes);
	}
	// 1536 bytes give 1 and 512 * 10 / 1024 = 5, so "1.5 KB". One byte below a megabyte is still
	// "1023.9 KB".
	return QStringLiteral("%1.%2 KB").arg(bytes / 1024).arg((bytes % 1024) * 10 / 1024);
}

QString sizeToTextWithUnits(qint64 bytes) {
	static const QStringList units = { QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB") };
	// A negative size (an unsigned one past the signed range) reads as none.
	const auto size = qMax(bytes, qint64(0));
	auto unit = 0;
	qint64 divisor = 1;
	// Stops at the last unit, so larger sizes stay in GB: 5 * 1024 GB reads "5120.0GB".
	while (unit + 1 < units.size() && size / divisor >= 1024) {
		divisor *= 1024;
		++unit;
	}
	return QStringLiteral("%1.%2%3").arg(size / divisor).arg((size % divisor) * 10 / divisor).arg(units[unit]);
}

QString downloadProgressText(qint64 ready, qint64 total) {
	ready = qBound(qint64(0), ready, qMax(total, qint64(0)));
	QString readyText, totalText, unit;
	// The total alone picks the unit, so both numbers share it: 524288 bytes ready of 5 MB show as
	// 0.5, not as 512 KB.
	if (total >= 1048576) {
		const auto tenths = [](qint64 value) {
			return QStringLiteral("%1.%2").arg(value / 1048576).arg((value % 1048576) * 10 / 1048576);
		};
		readyText = tenths(ready);
		totalText = tenths(total);
		unit = QStringLiteral("MB");
	} else if (total < 1024) {
		readyText = QString::number(ready);
		totalText = QString::number(total);
		unit = QStringLiteral("B");
	} else {
		readyText = QString::number(ready / 1024);
		totalText = QString::number(total / 1024);
		unit = QStringLiteral("KB");
	}
	return lng_save_downloaded(lt_ready, readyText, lt_total, totalText, lt_mb, unit);
}

QString durationAndSizeText(qint64 seconds, qint64 bytes) {
	return lng_duration_and_size(lt_duration, durationToText(seconds), lt_size, sizeToText(bytes));
}

QString peerFileName(const QString &name) {
	return withoutDirectionControls(name);
}
