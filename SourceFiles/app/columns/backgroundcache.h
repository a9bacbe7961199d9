#pragma once

// The chat background behind the right column while no chat screen covers it, scaled (or tiled)
// to that area once the area kept its size for a moment, so that a resize scales it once.

#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QTimer>

class BackgroundCache final : public QObject {
	Q_OBJECT

public:
	explicit BackgroundCache(QObject *parent = nullptr);

	// The picture made for area and its offset in it; null while none fits (one is made soon).
	QPixmap cached(const QRect &area, int &x, int &y);
	// Makes the picture for the area last asked about now.
	void make();
	void drop();
	// The part of the background (from) drawn into the area (to, in the area's coordinates),
	// keeping its aspect and centred; empty without a background or an area.
	static void params(const QRect &area, QRect &to, QRect &from);

signals:
	// A picture was made or dropped: what shows it draws again.
	void changed();

private:
	QPixmap _picture;
	QRect _target;
	QRect _pendingTarget;
	int _offsetX = 0;
	int _offsetY = 0;
	QTimer _timer;
};
