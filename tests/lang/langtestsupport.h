#pragma once

#include "langloader.h"

#include <QRegularExpression>
#include <QStringList>

namespace LangTest {

// The four units that stand for a tag in a stored text.
inline QString tagMarker(LangTag tag) {
	const QChar units[] = { QChar(0x10), QChar(0x20), QChar(0x20 + tag), QChar(0x10) };
	return QString(units, 4);
}

// The text with every {name} turned into the marker of that tag, as stored texts hold it.
inline QString marked(const QString &text) {
	static const QRegularExpression tag(QStringLiteral("\\{([a-z_]+)\\}"));
	QString result;
	int from = 0;
	auto it = tag.globalMatch(text);
	while (it.hasNext()) {
		const auto m = it.next();
		result += text.mid(from, m.capturedStart() - from);
		const LangTag number = LangFileLoader::langTagOf(m.captured(1).toLatin1());
		Q_ASSERT(number < LangTagCount);
		result += tagMarker(number);
		from = m.capturedEnd();
	}
	return result + text.mid(from);
}

// The tags whose markers a text holds, in order.
inline QList<LangTag> markers(const QString &text) {
	QList<LangTag> result;
	for (int i = 0; i + 3 < text.size(); ++i) {
		if (text.at(i).unicode() == 0x10 && text.at(i + 1).unicode() == 0x20 && text.at(i + 3).unicode() == 0x10) {
			result.push_back(LangTag(text.at(i + 2).unicode() - 0x20));
			i += 3;
		}
	}
	return result;
}

// Warnings raised while reading, without the list of keys that got no value.
inline QStringList readWarnings(const LangLoadBase &loader) {
	QStringList result;
	const QString text = loader.warningText();
	for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
		if (!line.startsWith(QLatin1String("No value found for key"))) {
			result.push_back(line);
		}
	}
	return result;
}

// Keys reported as having no value.
inline QStringList missingKeys(const LangLoadBase &loader) {
	static const QRegularExpression missing(QStringLiteral("^No value found for key '(.*)'$"));
	QStringList result;
	for (const QString &line : loader.warningText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
		const auto m = missing.match(line);
		if (m.hasMatch()) {
			result.push_back(m.captured(1));
		}
	}
	return result;
}

} // namespace LangTest
