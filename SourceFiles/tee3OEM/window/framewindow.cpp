#include "tee3OEM/window/framewindow.h"

#include <QMouseEvent>

FrameWindow::FrameWindow(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
}

void FrameWindow::mousePressEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton) {
		_dragging = true;
		_down_pos = e->globalPos();
		_down_topLeft = frameGeometry().topLeft();
	}
	QDialog::mousePressEvent(e);
}

void FrameWindow::mouseMoveEvent(QMouseEvent *e) {
	if (_dragging && (e->buttons() & Qt::LeftButton)) {
		move(_down_topLeft + (e->globalPos() - _down_pos));
	}
	QDialog::mouseMoveEvent(e);
}

void FrameWindow::mouseReleaseEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton) {
		_dragging = false;
	}
	QDialog::mouseReleaseEvent(e);
}
