/*
 * Reports mouse crossings between a child and its TWidget parent, and renders widgets into
 * pixmaps. A crossing reaches the parent before the widget's own Qt handling. A grab first
 * delivers outstanding resize events, so the geometry it reads and paints is settled.
 */
#include "gui/twidget.h"

#include "core/settings.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>

void TWidget::enterEvent(QEvent *e) {
	if (const auto parent = parentTWidget()) {
		parent->mouseLeftToChild(e);
	}
	QWidget::enterEvent(e);
}

void TWidget::leaveEvent(QEvent *e) {
	if (const auto parent = parentTWidget()) {
		parent->mouseEnteredFromChild(e);
	}
	QWidget::leaveEvent(e);
}

void PlainShadow::paintEvent(QPaintEvent *e) {
	if (_color->isNull()) {
		return;
	}
	QPainter(this).fillRect(e->rect(), (*_color)->brush);
}

namespace {

void sendPendingResizes(QWidget *target) {
	// A widget not yet created natively counts as unsized too. The invalid old size in the event
	// says there was no earlier one.
	if (target->testAttribute(Qt::WA_PendingResizeEvent) || !target->testAttribute(Qt::WA_WState_Created)) {
		QResizeEvent e(target->size(), QSize());
		QApplication::sendEvent(target, &e);
		target->setAttribute(Qt::WA_PendingResizeEvent, false);
	}
	for (const auto child : target->children()) {
		const auto widget = qobject_cast<QWidget *>(child);
		if (widget && !widget->isWindow() && widget->testAttribute(Qt::WA_PendingResizeEvent)) {
			sendPendingResizes(widget);
		}
	}
}

} // namespace

void ensureWidgetResized(QWidget *target) {
	if (target) {
		sendPendingResizes(target);
	}
}

QPixmap grabWidget(TWidget *target, QRect rect) {
	ensureWidgetResized(target);
	if (rect.isNull()) {
		rect = target->rect();
	}
	// The ratio never falls below 1: at ratio 2 a 100 by 50 rect gives a 200 by 100 pixmap.
	const auto ratio = std::max(cRetinaFactor(), 1.);
	QPixmap result(rect.size() * ratio);
	result.setDevicePixelRatio(ratio);
	result.fill(Qt::transparent);
	target->prepareForGrab();
	target->render(&result, QPoint(), QRegion(rect), QWidget::DrawChildren | QWidget::IgnoreMask);
	target->finishGrab();
	return result;
}
