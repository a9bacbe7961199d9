#include "gui/text/text_elide.h"

#include "gui/text/text.h"

namespace TextElide {
namespace {

const QString &ellipsis() {
	static const QString result = QStringLiteral("...");
	return result;
}

class Measurer {
public:
	explicit Measurer(const style::font &font) : _font(font), _text(0x7fffff) {
	}
	int width(const QString &text) {
		_text.setText(_font, text, _defaultOptions);
		return _text.maxWidth();
	}
	bool fits(const QString &text, int width) {
		return this->width(text) <= width;
	}

private:
	const style::font &_font;
	Text _text;
};

} // namespace

int measureRichText(const QString &text, const style::font &font) {
	return Measurer(font).width(text);
}

QString elideTextLeft(const QString &text, int width, const style::font &font) {
	Measurer measure(font);
	if (text.isEmpty() || measure.fits(text, width)) {
		return text;
	} else if (!measure.fits(ellipsis(), width - 1)) {
		return QString();
	}
	for (auto i = 0; i < text.size(); ++i) {
		const auto candidate = ellipsis() + text.mid(i);
		if (measure.fits(candidate, width)) {
			return candidate;
		}
	}
	return QString();
}

QString elideTextRight(const QString &text, int width, const style::font &font) {
	Measurer measure(font);
	if (text.isEmpty() || measure.fits(text, width)) {
		return text;
	} else if (!measure.fits(ellipsis(), width - 1)) {
		return QString();
	}
	for (auto n = text.size() - 1; n >= 0; --n) {
		const auto candidate = text.left(n) + ellipsis();
		if (measure.fits(candidate, width)) {
			return candidate;
		}
	}
	return QString();
}

QString elideTextMiddle(const QString &text, int width, const style::font &font, int keepFrom) {
	Measurer measure(font);
	if (text.isEmpty() || measure.fits(text, width)) {
		return text;
	} else if (!measure.fits(ellipsis(), width - 1)) {
		return QString();
	}
	const auto length = text.size();
	keepFrom = qBound(-1, keepFrom, length - 1);
	const auto tail = text.mid(keepFrom + 1);
	if (!measure.fits(tail, width)) {
		const auto head = text.left(2);
		for (auto i = keepFrom + 1; i < length; ++i) {
			const auto candidate = head + ellipsis() + text.mid(i);
			if (measure.fits(candidate, width)) {
				return candidate;
			}
		}
	} else {
		for (auto n = keepFrom; n >= 0; --n) {
			const auto candidate = text.left(n) + ellipsis() + tail;
			if (measure.fits(candidate, width)) {
				return candidate;
			}
		}
	}
	for (auto j = keepFrom + 1; j < length; ++j) {
		const auto candidate = ellipsis() + text.mid(j);
		if (measure.fits(candidate, width)) {
			return candidate;
		}
	}
	return QString();
}

} // namespace TextElide
