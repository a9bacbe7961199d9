#pragma once

// Pictures of a slide between two screens: the page under drifts out to the left under a growing
// shade while the page over comes in from the right, its shadow on its left edge.

#include "gui/animation.h"

#include <QPixmap>

class QPainter;

// Where the two pictures stand and how dark the shade is, over one slide of a page of this width.
struct SlideValues {
	void start(bool back, int width);
	void update(double dt);
	void finish();

	anim::IntValue under, over;
	anim::FloatValue shadow;
};

void paintSlidePages(QPainter &p, const QPixmap &under, const QPixmap &over, const SlideValues &values, int height);
// The top bar's pictures of the same slide: no shade over the bar under.
void paintSlideTopBar(QPainter &p, const QPixmap &under, const QPixmap &over, const SlideValues &values, int height);
