// Touch screens over the message list: a tap clicks, a long press selects and ends in the
// context menu, a swipe scrolls and coasts on after the finger is lifted.
#include "chatscreen/historyinner.h"

#include "gui/popupmenu.h"
#include "gui/scrollarea.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QTouchEvent>

namespace {

// Kinetic speed limits in pixels per second: while coasting, and while the finger drives.
constexpr int kMaxCoastSpeed = 4000;
constexpr int kMaxFingerSpeed = 2500;
// Slower speed samples are noise.
constexpr int kMinSpeedComponent = 4;
constexpr int kTouchScrollStepMs = 15;
// A touch during coasting that stays still this long stops the coasting.
constexpr int kAccelerationWaitMs = 40;

} // namespace

// Only touches from a real touch screen are taken here and answered with true. Those of other
// touch devices, such as touchpads, fall through with the rest of the events to TWidget::event().
bool HistoryInnerBase::event(QEvent *e) {
	switch (e->type()) {
	case QEvent::TouchBegin:
	case QEvent::TouchUpdate:
	case QEvent::TouchEnd:
	case QEvent::TouchCancel: {
		const auto touch = static_cast<QTouchEvent*>(e);
		if (touch->device() && touch->device()->type() == QTouchDevice::TouchScreen) {
			touchEvent(touch);
			return true;
		}
	} break;
	default: break;
	}
	return TWidget::event(e);
}

void HistoryInnerBase::touchEvent(QTouchEvent *e) {
	if (e->type() == QEvent::TouchCancel) {
		if (!touchInProgress) {
			return;
		}
		touchInProgress = false;
		touchSelectTimer.stop();
		touchScroll = touchSelect = false;
		touchScrollState = TouchScrollManual;
		dragActionCancel();
		return;
	}
	// The last position moves to touchPrevPos before the new one is read, so their difference is
	// this event's step. An event without points leaves both as they were.
	if (!e->touchPoints().isEmpty()) {
		touchPrevPos = touchPos;
		touchPos = e->touchPoints().cbegin()->screenPos().toPoint();
	}
	switch (e->type()) {
	case QEvent::TouchBegin: {
		if (menu) {
			e->accept();
			return;
		}
		if (touchInProgress || e->touchPoints().isEmpty()) {
			return;
		}
		touchInProgress = true;
		// A touch during coasting does not stop the list at once. touchScroll is still true from
		// the swipe, so the next move feeds the speed, and onTouchScrollTimer() stops the list if
		// no move comes within kAccelerationWaitMs. TouchEnd left touchPrevPosValid false, so
		// touchUpdateSpeed() only notes place and time here and the coasting speed survives.
		if (touchScrollState == TouchScrollAuto) {
			touchScrollState = TouchScrollAcceleration;
			touchWaitingAcceleration = true;
			touchAccelerationTime = getms();
			touchUpdateSpeed();
			touchStart = touchPos;
		} else {
			touchScroll = false;
			touchSelectTimer.start(QApplication::startDragTime());
		}
		touchSelect = false;
		touchStart = touchPrevPos = touchPos;
	} break;

	case QEvent::TouchUpdate: {
		if (!touchInProgress) {
			return;
		}
		if (touchSelect) {
			dragActionUpdate(touchPos);
		} else if (!touchScroll && (touchPos - touchStart).manhattanLength() >= QApplication::startDragDistance()) {
			// Past the drag distance the touch is a swipe, so the long press must not fire any
			// more. touchUpdateSpeed() also sets touchPrevPos to touchPos, so the scroll step
			// below is zero and the list does not jump by the distance already covered.
			touchSelectTimer.stop();
			touchScroll = true;
			touchUpdateSpeed();
		}
		if (touchScroll) {
			if (touchScrollState == TouchScrollManual) {
				touchScrollUpdated(touchPos);
			} else if (touchScrollState == TouchScrollAcceleration) {
				touchUpdateSpeed();
				touchAccelerationTime = getms();
				if (touchSpeed.isNull()) {
					touchScrollState = TouchScrollManual;
				}
			}
		}
	} break;

	case QEvent::TouchEnd: {
		if (!touchInProgress) {
			return;
		}
		touchInProgress = false;
		if (touchSelect) {
			dragActionFinish(touchPos, Qt::RightButton);
			QContextMenuEvent contextEvent(QContextMenuEvent::Mouse, mapFromGlobal(touchPos), touchPos);
			showContextMenu(&contextEvent, true);
			touchScroll = false;
		} else if (touchScroll) {
			// The list coasts on with the speed gathered while the finger moved. touchTime is set
			// now so that the first timer step covers only the time since the finger left.
			if (touchScrollState == TouchScrollManual) {
				touchScrollState = TouchScrollAuto;
				touchPrevPosValid = false;
				touchScrollTimer.start(kTouchScrollStepMs);
				touchTime = getms();
			} else if (touchScrollState == TouchScrollAuto) {
				touchScrollState = TouchScrollManual;
				touchScroll = false;
				touchResetSpeed();
			} else if (touchScrollState == TouchScrollAcceleration) {
				touchScrollState = TouchScrollAuto;
				touchWaitingAcceleration = false;
				touchPrevPosValid = false;
			}
		} else {
			// A tap is a left click.
			dragActionStart(touchPos);
			dragActionFinish(touchPos);
		}
		touchSelectTimer.stop();
		touchSelect = false;
	} break;

	default: break;
	}
}

// Runs when the finger has stayed near its start for the drag time. From here TouchUpdate extends
// the selection instead of scrolling, and TouchEnd opens the menu.
void HistoryInnerBase::onTouchSelectTimer() {
	touchSelect = true;
	dragActionStart(touchPos);
}

void HistoryInnerBase::touchScrollUpdated(const QPoint &screenPos) {
	touchPos = screenPos;
	touchScrollBy(touchPos - touchPrevPos);
	touchUpdateSpeed();
}

// Turns the last step into pixels per second and mixes it into touchSpeed. 12 pixels in 15 ms give
// 12 * (1000 / 15) = 12 * 66 = 792. If the next sample is 924, the speed becomes 792 / 4 + 924 * 3
// / 4 = 891. Without a valid previous position it only records where and when to measure from.
void HistoryInnerBase::touchUpdateSpeed() {
	const auto now = getms();
	if (touchPrevPosValid) {
		const auto elapsed = int(now - touchSpeedTime);
		if (elapsed) {
			const auto delta = touchPos - touchPrevPos;
			auto sample = delta * (1000 / elapsed);
			if (qAbs(sample.x()) < kMinSpeedComponent) {
				sample.setX(0);
			}
			if (qAbs(sample.y()) < kMinSpeedComponent) {
				sample.setY(0);
			}
			if (touchScrollState == TouchScrollAuto) {
				const auto oldX = touchSpeed.x(), oldY = touchSpeed.y();
				const auto newX = sample.x(), newY = sample.y();
				if ((oldY <= 0 && newY <= 0) || ((oldY >= 0 && newY >= 0) && ((oldX <= 0 && newX <= 0) || (oldX >= 0 && newX >= 0)))) {
					touchSpeed.setY(qBound(-kMaxCoastSpeed, oldY + (newY / 4), kMaxCoastSpeed));
					touchSpeed.setX(qBound(-kMaxCoastSpeed, oldX + (newX / 4), kMaxCoastSpeed));
				} else {
					touchSpeed = QPoint();
				}
			} else {
				// Averaged, so that one jerk does not throw the list.
				if (touchSpeed.isNull()) {
					touchSpeed = sample;
				} else {
					touchSpeed.setX(qBound(-kMaxFingerSpeed, touchSpeed.x() / 4 + sample.x() * 3 / 4, kMaxFingerSpeed));
					touchSpeed.setY(qBound(-kMaxFingerSpeed, touchSpeed.y() / 4 + sample.y() * 3 / 4, kMaxFingerSpeed));
				}
			}
		}
	} else {
		touchPrevPosValid = true;
	}
	touchSpeedTime = now;
	touchPrevPos = touchPos;
}

void HistoryInnerBase::touchResetSpeed() {
	touchSpeed = QPoint();
	touchPrevPosValid = false;
}

// Moves the list against the finger: from position 500 a delta of -10 leads to 510. False means
// that nothing moved, at either end or for a zero step, and the coasting timer takes that as its
// signal to stop.
bool HistoryInnerBase::touchScrollBy(const QPoint &delta) {
	if (!scrollArea) {
		return false;
	}
	const auto was = scrollArea->scrollPosition();
	const auto now = qBound(0, was - delta.y(), scrollArea->maxScrollPosition());
	if (now == was) {
		return false;
	}
	scrollArea->scrollToY(now);
	return true;
}

void HistoryInnerBase::onTouchScrollTimer() {
	const auto now = getms();
	if (touchScrollState == TouchScrollAcceleration && touchWaitingAcceleration
		&& (now - touchAccelerationTime) > uint64(kAccelerationWaitMs)) {
		touchScrollState = TouchScrollManual;
		touchResetSpeed();
	} else if (touchScrollState == TouchScrollAuto || touchScrollState == TouchScrollAcceleration) {
		const auto elapsed = int(now - touchTime);
		const QPoint delta(qRound(touchSpeed.x() * elapsed / 1000.), qRound(touchSpeed.y() * elapsed / 1000.));
		const auto scrolled = touchScrollBy(delta);
		// At 1000 pixels per second a 15 ms step moves 15 pixels and leaves a speed of 985. A step
		// that rounds to zero also counts as not scrolled, so at that interval a coast ends once
		// it is slower than about 34 pixels per second.
		if (touchSpeed.isNull() || !scrolled) {
			touchScrollState = TouchScrollManual;
			touchScroll = false;
			touchScrollTimer.stop();
		} else {
			touchTime = now;
		}
		// Slows by a pixel per second for every elapsed millisecond, never past standing still.
		const auto slow = [&](int speed) {
			return (speed > 0) ? qMax(0, speed - elapsed) : (speed < 0) ? qMin(0, speed + elapsed) : 0;
		};
		touchSpeed = QPoint(slow(touchSpeed.x()), slow(touchSpeed.y()));
	}
}
