#pragma once

// Choosing a square part of a picture for a profile or group photo: the picture scaled into the
// box with a square selection moved by dragging and resized by its corners. Save emits the square,
// 320 to 1280 pixels wide, and uploads it for the peer when asked to.

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"

#include <QImage>

class PhotoCropBox : public AbstractBox {
	Q_OBJECT

public:
	enum Drag {
		DragNone = 0,
		DragTopLeft = 1,
		DragTopRight = 2,
		DragBottomRight = 3,
		DragBottomLeft = 4,
		DragMove = 5,
	};

	PhotoCropBox(const QImage &img, const QString &peer, bool upload);

	void hideChildren() override;
	void showChildren() override;

	// The drag state a press at pos (box coordinates) starts.
	int hitTest(const QPoint &pos) const;

	const QString &caption() const {
		return _caption;
	}
	QRect pictureRect() const {
		return QRect(_thumbx, _thumby, _thumbw, _thumbh);
	}
	// The selection, relative to the scaled picture.
	QRect cropRect() const {
		return QRect(_cropx, _cropy, _cropw, _cropw);
	}
	BoxButton *saveButton() {
		return &_done;
	}
	BoxButton *cancelButton() {
		return &_cancel;
	}

signals:
	void ready(const QImage &tosend);

public slots:
	void onSend();
	void onReady(const QImage &tosend);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void setCrop(int x, int y, int side);
	// The shift d of a corner drag after the rule that the side never goes below the minimum.
	int minimumRule(int d, int fromSide) const;

	QString _caption;
	int _downState = DragNone;
	int _thumbx = 0;
	int _thumby = 0;
	int _thumbw = 0;
	int _thumbh = 0;
	int _cropx = 0;
	int _cropy = 0;
	int _cropw = 0;
	int _fromposx = 0;
	int _fromposy = 0;
	int _fromcropx = 0;
	int _fromcropy = 0;
	int _fromcropw = 0;
	BoxButton _done;
	BoxButton _cancel;
	QImage _img;
	QPixmap _thumb;
	QString _peer;
};
