/*
 * Computes and paints the moving pictures of a slide. start() sets the ranges, update() moves all
 * three values along one shared easing curve and finish() jumps to their ends. The paint functions
 * only read the current values, so pages and top bar stay in step when given the same SlideValues.
 */
#include "gui/slidepaint.h"

#include "core/settings.h"
#include "gui/painter.h"
#include "style/style.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

void paintSlideShadow(QPainter &p, int overX, double shadow, int height) {
	p.setOpacity(shadow);
	// The strip ends at overX, so it lies wholly outside the page over, and is stretched to the
	// full height.
	p.drawPixmap(QRect(overX - int(st::slideShadow.width()), 0, int(st::slideShadow.width()), height), spriteSheet(),
		st::slideShadow);
	p.setOpacity(1);
}

} // namespace

void SlideValues::start(bool back, int width) {
	const auto shift = int(std::floor(double(st::slideShift) * width));
	if (back) {
		under = anim::IntValue(-shift, 0);
		over = anim::IntValue(0, width);
		shadow = anim::FloatValue(1., 0.);
	} else {
		under = anim::IntValue(0, -shift);
		over = anim::IntValue(width, 0);
		shadow = anim::FloatValue(0., 1.);
	}
}

void SlideValues::update(double dt) {
	under.update(dt, st::slideFunction);
	over.update(dt, st::slideFunction);
	shadow.update(dt, st::slideFunction);
}

void SlideValues::finish() {
	under.finish();
	over.finish();
	shadow.finish();
}

void paintSlidePages(QPainter &p, const QPixmap &under, const QPixmap &over, const SlideValues &values, int height) {
	const auto underX = values.under.current();
	const auto overX = values.over.current();
	const auto shadow = values.shadow.current();
	const auto ratio = std::max(cRetinaFactor(), 1.);
	if (overX > 0) {
		// Only the part of the page under that is still uncovered is drawn. The source is in
		// device pixels: at ratio 2 with underX -50 and overX 200 it starts at 100 and is 400
		// wide.
		p.drawPixmap(QRect(0, 0, overX, height), under,
			QRect(int(-underX * ratio), 0, int(overX * ratio), int(height * ratio)));
		p.setOpacity(shadow * double(st::slideFadeOut));
		p.fillRect(0, 0, overX, height, st::black->brush);
		p.setOpacity(1);
	}
	p.drawPixmap(overX, 0, over);
	paintSlideShadow(p, overX, shadow, height);
}

void paintSlideTopBar(QPainter &p, const QPixmap &under, const QPixmap &over, const SlideValues &values, int height) {
	p.drawPixmap(values.under.current(), 0, under);
	p.drawPixmap(values.over.current(), 0, over);
	paintSlideShadow(p, values.over.current(), values.shadow.current(), height);
}
