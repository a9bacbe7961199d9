/*
 * Turns raw mouse events into window moves and resizes. A press stores the pointer position, the
 * window rectangle and the zone hit; each later move works out the geometry afresh from that
 * stored state, so errors do not add up; a release clears the zone. While no zone is held, moves
 * only choose the cursor. The rounded mask is separate and is rebuilt on resize.
 */
#include "tee3OEM/window/framewindow.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

FrameWindow::FrameWindow(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
	// Without tracking, Qt sends move events only while a button is down, and the resize cursors
	// would not appear on hover.
	setMouseTracking(true);
	setModal(false);
}

// Hover and press both ask here, so an override changes the cursor and the drag together. Corners
// are tested before borders because they overlap: in a 400 by 300 window, (3, 8) is the top-left
// corner, while (3, 100) is the left border.
FrameWindow::DragType FrameWindow::hitTest(int x, int y) {
	const auto w = width(), h = height();
	if (_move_only) {
		return rect().contains(x, y) ? DragClient : DragNone;
	}
	if (x <= 11 && y <= 11) {
		return DragTopLeft;
	} else if (x <= 11 && y > h - 12) {
		return DragBottomLeft;
	} else if (x > w - 12 && y <= 11) {
		return DragTopRight;
	} else if (x > w - 12 && y > h - 12) {
		return DragBottomRight;
	} else if (x <= 5) {
		return DragLeft;
	} else if (x > w - 6) {
		return DragRight;
	} else if (y <= 5) {
		return DragTop;
	} else if (y > h - 6) {
		return DragBottom;
	}
	return DragClient;
}

Qt::CursorShape FrameWindow::cursorFor(DragType type) {
	switch (type) {
	case DragTopLeft:
	case DragBottomRight: return Qt::SizeFDiagCursor;
	case DragTopRight:
	case DragBottomLeft: return Qt::SizeBDiagCursor;
	case DragLeft:
	case DragRight: return Qt::SizeHorCursor;
	case DragTop:
	case DragBottom: return Qt::SizeVerCursor;
	default: return Qt::ArrowCursor;
	}
}

void FrameWindow::mousePressEvent(QMouseEvent *e) {
	if (e->button() != Qt::LeftButton) {
		return;
	}
	_down_pos = e->globalPos();
	// Resizing hands this rectangle to setGeometry, which excludes any frame, so it relies on the
	// window having no system frame.
	_down_rc = frameGeometry();
	e->accept();
	activateWindow();
	setFocus();
	_drag_type = hitTest(e->pos().x(), e->pos().y());
	if (_drag_type != DragNone) {
		setCursor(cursorFor(_drag_type));
	}
}

void FrameWindow::mouseMoveEvent(QMouseEvent *e) {
	const auto leftOnly = (e->buttons() == Qt::LeftButton);
	if (_drag_type == DragNone) {
		setCursor(cursorFor(hitTest(e->pos().x(), e->pos().y())));
		return;
	}
	setCursor(cursorFor(_drag_type));
	if (!leftOnly) {
		return;
	}
	e->accept();
	// Global coordinates are needed because local ones shift as the window itself moves.
	const auto d = e->globalPos() - _down_pos;
	if (_drag_type == DragClient) {
		if (!isMaximized()) {
			move(_down_rc.topLeft() + d);
		}
		return;
	}
	const auto minW = minimumWidth(), minH = minimumHeight();
	const auto L = _down_rc.left(), T = _down_rc.top(), R = _down_rc.right(), B = _down_rc.bottom();
	const auto W = _down_rc.width(), H = _down_rc.height();
	auto left = L, top = T, width = W, height = H;
	const auto leftEdge = (_drag_type == DragLeft || _drag_type == DragTopLeft || _drag_type == DragBottomLeft);
	const auto rightEdge = (_drag_type == DragRight || _drag_type == DragTopRight || _drag_type == DragBottomRight);
	const auto topEdge = (_drag_type == DragTop || _drag_type == DragTopLeft || _drag_type == DragTopRight);
	const auto bottomEdge = (_drag_type == DragBottom || _drag_type == DragBottomLeft || _drag_type == DragBottomRight);
	if (leftEdge) {
		left = L + d.x();
		width = W - d.x();
		if (width < minW) {
			width = minW;
			// QRect's right is left + width - 1, hence the + 1 that pins the right edge. With L =
			// 100, W = 300, R = 399 and a minimum of 200, dragging by 150 gives left = 200, still
			// ending at 399.
			left = R - minW + 1;
		}
	} else if (rightEdge) {
		width = W + d.x();
		// The window system applies the minimum for the bottom-right grip.
		if (_drag_type != DragBottomRight) {
			width = std::max(width, minW);
		}
	}
	if (topEdge) {
		top = T + d.y();
		height = H - d.y();
		if (height < minH) {
			height = minH;
			top = B - minH + 1;
		}
	} else if (bottomEdge) {
		height = H + d.y();
		if (_drag_type != DragBottomRight) {
			height = std::max(height, minH);
		}
	}
	setGeometry(left, top, width, height);
}

void FrameWindow::mouseReleaseEvent(QMouseEvent *e) {
	releaseMouse();
	_drag_type = DragNone;
	setCursor(Qt::ArrowCursor);
	QDialog::mouseReleaseEvent(e);
}

void FrameWindow::resizeEvent(QResizeEvent *e) {
	QDialog::resizeEvent(e);
	const auto r = _round_radius;
	if (!r) {
		return;
	}
	QBitmap mask(size());
	mask.clear();
	QPainter p(&mask);
	p.setRenderHint(QPainter::Antialiasing);
	const auto rc = rect();
	const auto d = 2 * r;
	QPainterPath path;
	path.moveTo(rc.left(), rc.top() + rc.height() / 2);
	path.arcTo(QRectF(rc.left(), rc.top(), d, d), 180, -90);
	path.arcTo(QRectF(rc.right() - d + 1, rc.top(), d, d), 90, -90);
	// The + 1 again undoes QRect's inclusive edge. Negative sweeps run clockwise, and arcTo joins
	// the arcs with straight sides.
	path.arcTo(QRectF(rc.right() - d + 1, rc.bottom() - d + 1, d, d), 360, -90);
	path.arcTo(QRectF(rc.left(), rc.bottom() - d + 1, d, d), 270, -90);
	path.closeSubpath();
	p.fillPath(path, Qt::color1);
	// Painting has to be finished before the bitmap is used as the mask.
	p.end();
	setMask(mask);
}
