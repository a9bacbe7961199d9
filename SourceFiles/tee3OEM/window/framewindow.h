#pragma once

// The base of the meeting window: a dialog without a system frame that moves itself when its body
// is dragged. For now it only moves; resizing by the borders grows here.

#include <QDialog>

class FrameWindow : public QDialog {
public:
	explicit FrameWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

	// true: the whole window is a move handle, never resized.
	void setFixedFrame(bool fixed) {
		_move_only = fixed;
	}
	bool fixedFrame() const {
		return _move_only;
	}

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;

private:
	bool _dragging = false;
	QPoint _down_pos;
	QPoint _down_topLeft;
	bool _move_only = false;
};
