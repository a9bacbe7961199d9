#include "settings/settingsslider.h"

#include "model/appart.h"

#include "core/settings.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

Slider::Slider(QWidget *parent, const style::slider &st, int32 count, int32 sel)
: QWidget(parent)
, _count(count)
, _selected(qBound(0, sel, count - 1))
, _reported(_selected)
, _st(st) {
	resize(int(_st.width), handleHeight());
	setCursor(Qt::PointingHandCursor);
}

int Slider::handleWidth() const {
	return _st.thumb.width() / cIntRetinaFactor();
}

int Slider::handleHeight() const {
	return _st.thumb.height() / cIntRetinaFactor();
}

void Slider::setSelected(int32 sel) {
	if (sel == _selected) {
		return;
	}
	_selected = sel;
	const auto reported = _reported;
	_reported = sel;
	emit changed(reported);
	update();
}

int Slider::handleLeft(int32 position) const {
	return int(std::floor(position * double(width() - handleWidth()) / (_count - 1)));
}

int32 Slider::positionAt(int x) const {
	const auto hw = handleWidth();
	const auto p = (_count - 1) * double(x - hw / 2) / (width() - hw);
	// Halves go up, for negative values too.
	return qBound(0, int32(std::floor(p + 0.5)), _count - 1);
}

void Slider::mousePressEvent(QMouseEvent *e) {
	_dragging = true;
	mouseMoveEvent(e);
}

void Slider::mouseMoveEvent(QMouseEvent *e) {
	if (!_dragging) {
		return;
	}
	const auto position = positionAt(e->pos().x());
	if (position != _selected) {
		_selected = position;
		update();
	}
}

void Slider::mouseReleaseEvent(QMouseEvent *e) {
	Q_UNUSED(e);
	_dragging = false;
	if (_selected != _reported) {
		const auto reported = _reported;
		_reported = _selected;
		emit changed(reported);
	}
}

void Slider::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	QPainter p(this);
	p.fillRect(0, int((height() - _st.thickness) / 2), width(), int(_st.thickness), _st.color->brush);
	p.drawPixmap(QPoint(handleLeft(_selected), (height() - handleHeight()) / 2), App::spriteSheet(), _st.thumb);
}

QString scaleLabel(int scale) {
	switch (scale) {
	case 1: return QStringLiteral("100%");
	case 2: return QStringLiteral("125%");
	case 3: return QStringLiteral("150%");
	case 4: return QStringLiteral("200%");
	}
	return QString();
}

bool isCurrentScale(int scale) {
	return scale == cRealScale() || (cRealScale() == 0 && scale == cScreenScale());
}
