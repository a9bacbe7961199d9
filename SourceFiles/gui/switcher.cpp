/*
 * Runs the switch: mouse events turn a position into a button index, setHovered() starts the two
 * colour fades and animStep() advances them. A press only remembers its button; the choice is made
 * on release, through setCurrentIndex(), which emits changed() and clears the hover state.
 * Painting reads the indices and the current colours.
 */
#include "gui/switcher.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// A null style colour becomes transparent, so it can be filled with or faded like the others.
QColor colorOf(const style::color &color) {
	return color.isNull() ? QColor(Qt::transparent) : color->color;
}

} // namespace

Switcher::Switcher(QWidget *parent, const style::switcher &st)
: TWidget(parent)
, _st(st)
, _hoverColor(colorOf(st.bgColor))
, _unhoverColor(colorOf(st.bgOver)) {
	resize(width(), int(_st.height));
}

void Switcher::setLabels(const QStringList &labels) {
	_labels = labels;
	update();
}

void Switcher::setCurrentIndex(int index) {
	// The signal goes out before the hover state is reset, so a slot still sees the old hovered
	// and pressed indices. An unchanged index emits nothing but still resets them.
	if (_current != index) {
		_current = index;
		emit changed();
	}
	_previousHovered = _hovered = _pressed = -1;
	anim::stopAnimation(this);
	setCursor(Qt::ArrowCursor);
	update();
}

QRect Switcher::buttonRect(int i) const {
	const auto count = _labels.size();
	if (count <= 0) {
		return QRect();
	}
	// Neighbours share a rounded edge, so no gap or overlap appears: width 100 with three labels
	// gives edges 0, 33, 67, 100 and widths 33, 34, 33.
	const auto step = double(width()) / count;
	const auto left = qRound(i * step);
	const auto right = qRound((i + 1) * step);
	return QRect(left, 0, right - left, height());
}

void Switcher::setHovered(int index) {
	if (index == _hovered) {
		return;
	}
	// Read before _hoverColor is replaced below: the button being left fades out from the shade it
	// had reached.
	const auto was = _hoverColor.current();
	// Back on the button still fading out: fade in again from where it got to.
	const auto from = (index == _previousHovered) ? _unhoverColor.current() : colorOf(_st.bgColor);
	_hoverColor = anim::ColorValue(from, colorOf(_st.bgOver));
	_unhoverColor = anim::ColorValue(was, colorOf(_st.bgColor));
	_previousHovered = _hovered;
	_hovered = index;
	anim::startAnimation(this);
	setCursor((_hovered >= 0 && _hovered != _current) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool Switcher::animStep(double ms) {
	// A duration of zero counts as finished at once, which also avoids dividing by it.
	const auto dt = (_st.duration > 0) ? ms / _st.duration : 1.;
	auto result = true;
	if (dt >= 1) {
		_hoverColor.finish();
		_unhoverColor.finish();
		result = false;
	} else {
		_hoverColor.update(dt, anim::linear);
		_unhoverColor.update(dt, anim::linear);
	}
	update();
	return result;
}

void Switcher::enterEvent(QEvent *e) {
	setMouseTracking(true);
	TWidget::enterEvent(e);
}

void Switcher::leaveEvent(QEvent *e) {
	setHovered(-1);
	// While a button is held the release still needs the moves and the parent keeps us.
	if (_pressed < 0) {
		setMouseTracking(false);
		TWidget::leaveEvent(e);
	}
}

void Switcher::mouseMoveEvent(QMouseEvent *e) {
	if (rect().contains(e->pos())) {
		if (width()) {
			// 64-bit product: a wide widget with many labels must not overflow.
			setHovered(int(qint64(e->pos().x()) * _labels.size() / width()));
		}
	} else {
		setHovered(-1);
	}
}

void Switcher::mousePressEvent(QMouseEvent *e) {
	if (!(e->buttons() & Qt::LeftButton)) {
		return;
	}
	// Brings _hovered up to date with the press position, as no move need have come before it.
	mouseMoveEvent(e);
	if (_hovered != _pressed) {
		_pressed = _hovered;
		e->accept();
	}
}

void Switcher::mouseReleaseEvent(QMouseEvent *e) {
	if (_pressed >= 0) {
		if (_pressed == _hovered && _pressed != _current) {
			setCurrentIndex(_pressed);
		} else {
			// Released elsewhere or on the current button: passing the current index emits nothing
			// and just clears the hover and the press.
			setCurrentIndex(_current);
		}
	} else {
		leaveEvent(e);
	}
}

void Switcher::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(rect(), colorOf(_st.bgColor));
	if (!_labels.isEmpty()) {
		p.setFont(_st.font->qfont);
		for (auto i = 0, count = int(_labels.size()); i != count; ++i) {
			const auto button = buttonRect(i);
			if (i == _current) {
				p.fillRect(button, colorOf(_st.activeFill));
			} else if (i == _hovered) {
				p.fillRect(button, _hoverColor.current());
			} else if (i == _previousHovered) {
				p.fillRect(button, _unhoverColor.current());
			}
			p.setPen(colorOf((i == _current) ? _st.activeFg : _st.textColor));
			p.drawText(button, Qt::AlignCenter, _labels[i]);
		}
	}
	if (_st.border != 0) {
		const auto b = int(_st.border), w = width(), h = height();
		const auto color = colorOf(_st.borderColor);
		// Each strip leaves one corner to the next, so no pixel is filled twice and a translucent
		// border keeps an even shade.
		p.fillRect(0, 0, w - b, b, color);
		p.fillRect(w - b, 0, b, h - b, color);
		p.fillRect(b, h - b, w - b, b, color);
		p.fillRect(0, b, b, h - b, color);
	}
}
