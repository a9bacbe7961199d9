// Reading words on a screenshot with tesseract, for X tests that click what the user reads.
#pragma once

#include "clientsession.h"

#include <QImage>
#include <QRect>
#include <QStringList>
#include <QVector>

namespace ScreenWords {

// Where tesseract reads a phrase (its words one after the other) on the picture, in the picture's
// pixels: the place of its first word; null when it reads none. The picture is enlarged first
// (small interface text reads badly); path is where the enlarged picture goes.
// The same below a height of the picture: the first place where the phrase starts under it.
inline QRect findBelow(const QImage &image, const QStringList &phrase, const QString &path, int top);

inline QRect find(const QImage &image, const QStringList &phrase, const QString &path) {
	return findBelow(image, phrase, path, -1);
}

inline QRect findBelow(const QImage &image, const QStringList &phrase, const QString &path, int top) {
	constexpr auto kScale = 3;
	auto picture = image.convertToFormat(QImage::Format_Grayscale8);
	if (!picture.scaled(picture.size() * kScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(path)) {
		return QRect();
	}
	// One thread: on a busy machine tesseract's threads wait on each other for a minute and more
	// (measured 3 to 16 s and a 60 s time-out, against 0.7 s with one thread).
	if (qEnvironmentVariableIsEmpty("OMP_THREAD_LIMIT")) {
		qputenv("OMP_THREAD_LIMIT", "1");
	}
	const auto tsv = QString::fromUtf8(ClientSession::run("tesseract", { path, "stdout", "--psm", "11", "tsv" }, 60000));
	QStringList words;
	QVector<QRect> places;
	for (const auto &line : tsv.split('\n')) {
		const auto fields = line.split('\t');
		if (fields.size() >= 12 && !fields[11].trimmed().isEmpty()) {
			words.append(fields[11].trimmed());
			places.append(QRect(fields[6].toInt() / kScale, fields[7].toInt() / kScale, fields[8].toInt() / kScale,
				fields[9].toInt() / kScale));
		}
	}
	for (auto i = 0; i + phrase.size() <= words.size(); ++i) {
		if (places[i].y() > top && words.mid(i, phrase.size()) == phrase) {
			return places[i];
		}
	}
	return QRect();
}

} // namespace ScreenWords
