#pragma once

// The base of the meeting window: a dialog without a system frame that does the window manager's
// work itself. Dragging the body moves it, dragging a border or corner resizes it (6 px borders,
// 12 px corner grips), hovering a border shows the resize cursor, and a one-bit mask rounds the
// corners.

#include <QDialog>

class FrameWindow : public QDialog {
public:
	enum DragType {
		DragNone = 0,
		DragClient = 1,
		DragTop = 2,
		DragLeft = 3,
		DragBottom = 4,
		DragRight = 5,
		DragTopLeft = 6,
		DragTopRight = 7,
		DragBottomLeft = 8,
		DragBottomRight = 9,
	};

	explicit FrameWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

	// true: the whole window is a move handle, never resized.
	void setMoveOnly(bool moveOnly) {
		_move_only = moveOnly;
	}
	bool moveOnly() const {
		return _move_only;
	}

	virtual DragType hitTest(int x, int y);
	static Qt::CursorShape cursorFor(DragType type);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	DragType _drag_type = DragNone;
	QPoint _down_pos;
	QRect _down_rc;
	int _round_radius = 1;
	bool _move_only = false;
};
