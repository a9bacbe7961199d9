// The one player of animated pictures in the message list: frames decoded within a memory budget,
// advanced from their delays on the animation timer, handed to the painter of the playing item.
#pragma once

#include "gui/animation.h"

#include <QImage>
#include <QImageReader>
#include <QObject>
#include <QPixmap>
#include <QVector>

#include <memory>

class HistoryItem;
// Items of the history layer travel by pointer only, in direct connections.
Q_DECLARE_OPAQUE_POINTER(HistoryItem*)

class AnimatedGif : public QObject, public Animated {
	Q_OBJECT

public:
	// Frames above this many pixels, or wider or taller than kMaxSide, are refused before decoding.
	static constexpr qint64 kMaxPixels = 64LL * 1024 * 1024;
	static constexpr int kMaxSide = 8192;
	static constexpr qint64 kBudget = 104857600;

	AnimatedGif();
	~AnimatedGif() override;

	void startPlayback(HistoryItem *item, const QString &path);
	void stopPlayback(bool itemRemoved = false);
	// The row it plays was replaced by another showing the same picture.
	void replaceItem(HistoryItem *item) {
		_item = item;
	}
	bool isIdle() const {
		return !_reader;
	}
	HistoryItem *item() const {
		return _item;
	}
	const QPixmap &currentFrame(int width = 0, int height = 0, bool rounded = false);
	// The picture's size in device pixels, 0 while idle.
	int frameWidth() const {
		return _width;
	}
	int frameHeight() const {
		return _height;
	}
	int frameIndex() const {
		return _frame;
	}
	int framesCount() const {
		return _framesCount;
	}
	// Frames decoded and held in memory right now.
	int heldFrames() const;

	bool animStep(double ms) override;

signals:
	// The item it plays in lays itself out again (playback started or stopped) and the lists
	// around it follow.
	void relayoutWanted(HistoryItem *item);
	// The item shows a new frame; without a receiver for it, updated() is emitted instead.
	void repaintWanted(HistoryItem *item);
	void updated();

private:
	bool readNextFrame();

	HistoryItem *_item = nullptr;
	QString _path;
	QImage _image;
	std::unique_ptr<QImageReader> _reader;
	int _width = 0;
	int _height = 0;
	int _frame = 0;
	QVector<QPixmap> _frames;
	QVector<QImage> _images;
	QVector<qint64> _delays;
	int _framesCount = 0;
	qint64 _duration = 0;
	int _held = 0; // frames held at the start; the window kept on every loop
};
