#include "gui/inputs/phone_corrections.h"

#include "gui/inputs/country_table.h"
#include "style/phone_groups.h"

namespace {

constexpr int kMaxCallingCodeDigits = 4;
constexpr int kMaxPhonePartDigits = 18;
constexpr int kMaxPhoneNumberDigits = 22;
constexpr int kMaxUsername = 32;
constexpr int kMaxPort = 65535;
constexpr ushort kMinus = 0x2212;

bool isSeparator(QChar ch) {
	return ch == ' ' || ch == '-' || ch == '(' || ch == ')';
}

QString digitsOf(const QString &text) {
	QString result;
	result.reserve(text.size());
	for (const auto ch : text) {
		if (ch.isDigit()) {
			result.append(ch);
		}
	}
	return result;
}

void trimEnd(QString &text) {
	auto size = text.size();
	while (size > 0 && text.at(size - 1).isSpace()) {
		--size;
	}
	text.truncate(size);
}

// Walks digits and separators into groups of a pattern: a digit past a full group opens the next
// one with a space, a separator at a group boundary opens it itself, one inside a group is
// dropped; past the pattern everything is copied.
class Grouper {
public:
	// Either before the first group (the first digit opens it), or inside the first group.
	Grouper(const QVector<int> &pattern, bool insideFirst) : _pattern(pattern), _inPattern(!pattern.isEmpty()) {
		if (insideFirst && _inPattern) {
			_part = 0;
			_left = pattern.front();
		}
	}

	// True when a space was inserted before the digit.
	bool digit(QString &text, QChar ch) {
		auto spaced = false;
		if (_inPattern) {
			if (_left > 0) {
				--_left;
			} else {
				text.append(QChar(' '));
				next(1);
				spaced = true;
			}
		}
		text.append(ch);
		return spaced;
	}

	void separator(QString &text, QChar ch) {
		if (!_inPattern) {
			text.append(ch);
		} else if (_left == 0) {
			text.append(ch);
			next(0);
		}
	}

private:
	// The next group; a digit that opens it already fills one place.
	void next(int taken) {
		++_part;
		_inPattern = _part < _pattern.size();
		_left = _inPattern ? (_pattern[_part] - taken) : 0;
	}

	const QVector<int> &_pattern;
	bool _inPattern = false;
	int _part = -1;
	int _left = 0;
};

} // namespace

CorrectedCallingCode correctCallingCode(const QString &now, int cursor) {
	CorrectedCallingCode result;
	auto newPos = -1;
	auto &text = result.text;
	text = QStringLiteral("+");
	auto room = kMaxCallingCodeDigits + 1;
	for (auto i = now.startsWith('+') ? 1 : 0; i < now.size(); ++i) {
		const auto ch = now.at(i);
		if (ch.isDigit()) {
			if (!room || !--room) {
				result.overflow.append(ch);
			} else {
				text.append(ch);
			}
		}
		if (i == cursor) {
			newPos = text.size();
		}
	}
	if (!result.overflow.isEmpty()) {
		const auto digits = text.mid(1);
		const auto code = longestKnownCallingCode(digits);
		result.overflow = digits.mid(code.size()) + result.overflow;
		text = QStringLiteral("+") + code;
	}
	result.cursor = (newPos < 0 || newPos > text.size()) ? text.size() : newPos;
	return result;
}

QVector<int> phonePartPattern(const QString &code) {
	auto result = phoneNumberGroups(code);
	if (result.isEmpty() || result.front() != code.size()) {
		return {};
	}
	result.removeFirst();
	return result;
}

QString phonePartMask(const QVector<int> &pattern) {
	QString result;
	for (const auto length : pattern) {
		result.append(QChar(' ')).append(QString(length, QChar(kMinus)));
	}
	return result;
}

CorrectedText correctPhonePart(const QString &now, int cursor, const QVector<int> &pattern) {
	auto oldPos = cursor;
	auto newPos = -1;
	auto budget = qMin(int(digitsOf(now).size()), kMaxPhonePartDigits);
	QString text;
	Grouper grouper(pattern, false);
	for (auto i = 0; i < now.size(); ++i) {
		if (i == oldPos && newPos < 0) {
			newPos = text.size();
		}
		const auto ch = now.at(i);
		if (ch.isDigit()) {
			if (!budget) {
				break;
			}
			--budget;
			if (grouper.digit(text, ch)) {
				++oldPos;
			}
		} else if (isSeparator(ch)) {
			grouper.separator(text, ch);
		}
	}
	trimEnd(text);
	return { text, (newPos < 0) ? int(text.size()) : newPos };
}

CorrectedPhoneNumber correctPhoneNumber(const QString &now, int cursor) {
	CorrectedPhoneNumber result;
	const auto digits = digitsOf(now);
	result.pattern = phoneNumberGroups(digits);

	auto oldPos = cursor;
	auto newPos = -1;
	auto digitCount = qMin(int(digits.size()), kMaxPhoneNumberDigits);
	auto plusFound = false;
	auto &text = result.text;
	text = QStringLiteral("+");
	Grouper grouper(result.pattern, true);
	for (auto i = 0; i < now.size(); ++i) {
		if (i == oldPos && newPos < 0) {
			newPos = text.size();
		}
		const auto ch = now.at(i);
		if (ch.isDigit()) {
			if (!digitCount) {
				break;
			}
			--digitCount;
			if (grouper.digit(text, ch)) {
				++oldPos;
			}
		} else if (isSeparator(ch)) {
			grouper.separator(text, ch);
		} else if (ch == '+') {
			plusFound = true;
		}
	}
	if (!plusFound && text == QStringLiteral("+")) {
		text = QString();
		newPos = 0;
	}
	trimEnd(text);
	result.cursor = (newPos < 0) ? text.size() : newPos;
	return result;
}

QString phoneNumberPlaceholder(const QVector<int> &pattern, const QString &digits, const QString &noNumber) {
	if (pattern.isEmpty()) {
		return noNumber;
	} else if (pattern.size() == 1 && pattern.front() == digits.size()) {
		return QString(pattern.front() + 2, QChar(' ')) + noNumber;
	}
	QString result;
	for (auto i = 0; i != pattern.size(); ++i) {
		if (i == 0) {
			result.append(QChar('+')).append(digits.left(pattern[0]));
		} else {
			result.append(QChar(' ')).append(QString(pattern[i], QChar(kMinus)));
		}
	}
	return result;
}

CorrectedText correctPort(const QString &was, int wasCursor, const QString &now, int nowCursor) {
	CorrectedText result;
	result.cursor = nowCursor;
	for (auto i = 0; i != now.size(); ++i) {
		if (now.at(i).isDigit()) {
			result.text.append(now.at(i));
		} else if (i < nowCursor) {
			--result.cursor;
		}
	}
	// A number too long to read is over the limit too: the edit is undone, not the field emptied.
	auto ok = false;
	const auto value = result.text.toInt(&ok, 10);
	if (result.text.isEmpty() || (ok && !value)) {
		return { QString(), 0 };
	} else if (!ok || value > kMaxPort) {
		return { was, wasCursor };
	}
	return result;
}

CorrectedText correctUsername(const QString &now, int nowCursor) {
	auto cursor = nowCursor;
	auto from = 0;
	while (from < now.size() && now.at(from).isSpace()) {
		++from;
		if (cursor > 0) {
			--cursor;
		}
	}
	auto length = now.size() - from;
	if (length > kMaxUsername) {
		length = (now.at(from) == '@') ? (kMaxUsername + 1) : kMaxUsername;
	}
	while (length > 0 && now.at(from + length - 1).isSpace()) {
		--length;
	}
	return { now.mid(from, length), qMin(cursor, int(length)) };
}
