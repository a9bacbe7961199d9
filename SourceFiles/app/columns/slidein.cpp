#include "app/columns/slidein.h"

#include "core/settings.h"
#include "style/style.h"

#include <QDateTime>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace {

qint64 nowMs() {
	return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

SlideIn::SlideIn(QWidget *area, Steps steps)
: _area(area)
, _steps(std::move(steps)) {
	_timer.setInterval(7);
	QObject::connect(&_timer, &QTimer::timeout, _area, [this] { step(double(nowMs() - _started)); });
}

void SlideIn::start(const QPixmap &oldPicture, bool back) {
	(back ? _newPicture : _oldPicture) = oldPicture;
	_timer.stop();
	_steps.showAll();
	(back ? _oldPicture : _newPicture) = _area->grab();
	_steps.hideAll();
	_back = back;
	_progress = 0.;
	_started = nowMs();
	_timer.start();
	_area->show();
	_area->update();
}

bool SlideIn::step(double ms) {
	const auto dt = ms / st::slideDuration;
	if (dt >= 1.) {
		_timer.stop();
		_progress = 1.;
		_oldPicture = _newPicture = QPixmap();
		_steps.finished();
		_area->update();
		return false;
	}
	_progress = anim::easeOutCirc(1., dt);
	_area->update();
	return true;
}

void SlideIn::finish() {
	if (running()) {
		step(st::slideDuration);
	}
}

bool SlideIn::paint(QPainter &p) const {
	if (!running()) {
		return false;
	}
	const auto width = _area->width();
	const auto height = _area->height();
	const auto shift = int(std::floor(st::slideShift * width));
	const auto progress = _back ? 1. - _progress : _progress;
	const auto oldX = int(-shift * progress);
	const auto newX = int(width * (1. - progress));
	if (newX > 0) {
		const auto factor = cRetinaFactor();
		p.drawPixmap(QRect(0, 0, newX, height), _oldPicture,
			QRect(int(-oldX * factor), 0, int(newX * factor), int(height * factor)));
		// What goes is shaded as it goes.
		p.setOpacity(progress * st::slideFadeOut);
		p.fillRect(0, 0, newX, height, st::black->brush);
		p.setOpacity(1.);
	}
	p.drawPixmap(newX, 0, _newPicture);
	return true;
}
