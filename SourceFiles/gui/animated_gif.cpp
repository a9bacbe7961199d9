#include "gui/animated_gif.h"

#include "core/settings.h"
#include "gui/guihost.h"

#include <QMetaMethod>

AnimatedGif::AnimatedGif() = default;

AnimatedGif::~AnimatedGif() {
	stopPlayback(true);
}

bool AnimatedGif::readNextFrame() {
	if (!_reader || !_reader->read(&_image) || _image.isNull()) {
		return false;
	}
	if (_image.width() != _width || _image.height() != _height) {
		_image = _image.scaled(_width, _height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	}
	return true;
}

int AnimatedGif::heldFrames() const {
	auto result = 0;
	for (const auto &image : _images) {
		result += image.isNull() ? 0 : 1;
	}
	return result;
}

void AnimatedGif::startPlayback(HistoryItem *item, const QString &path) {
	stopPlayback(false);
	_path = path;
	_reader = std::make_unique<QImageReader>(path);
	if (!_reader->canRead() || !_reader->supportsAnimation()) {
		stopPlayback(false);
		return;
	}
	const auto size = _reader->size();
	_width = size.width();
	_height = size.height();
	_framesCount = _reader->imageCount();
	if (_width <= 0 || _height <= 0 || _framesCount <= 0
		|| _width > kMaxSide || _height > kMaxSide || qint64(_width) * _height > kMaxPixels) {
		stopPlayback(false);
		return;
	}
	_frames.reserve(_framesCount);
	_images.reserve(_framesCount);
	_delays.reserve(_framesCount);
	auto budget = kBudget;
	qint64 end = 0;
	while (readNextFrame()) {
		budget -= 4LL * _width * _height;
		_images.push_back(_image);
		_frames.push_back(QPixmap());
		const auto delay = _reader->nextImageDelay();
		end += (delay > 0) ? delay : 1;
		_delays.push_back(end);
		if (budget < 0) {
			break;
		}
	}
	if (_images.isEmpty()) {
		// Frames announced, none decoded: nothing to show.
		stopPlayback(false);
		return;
	}
	_held = _images.size();
	_item = item;
	anim::startAnimation(this);
	if (_item) {
		emit relayoutWanted(_item);
	}
}

void AnimatedGif::stopPlayback(bool itemRemoved) {
	if (!_reader) {
		return;
	}
	_reader.reset();
	const auto item = std::exchange(_item, nullptr);
	_frames.clear();
	_images.clear();
	_delays.clear();
	_duration = 0;
	_framesCount = _frame = _height = _width = _held = 0;
	anim::stopAnimation(this);
	if (item && !itemRemoved) {
		emit relayoutWanted(item);
	}
}

bool AnimatedGif::animStep(double ms) {
	if (!_reader || _images.isEmpty()) {
		return true;
	}
	auto f = _frame;
	while (f < _images.size() && double(_delays[f]) < ms) {
		++f;
		if (f == _images.size() && _images.size() < _framesCount) {
			if (readNextFrame()) {
				const auto delay = _reader->nextImageDelay();
				const auto end = _delays[f - 1] + ((delay > 0) ? delay : 1);
				_images.push_back(_image);
				_frames.push_back(QPixmap());
				_delays.push_back(end);
				for (auto i = 0; i < _images.size(); ++i) {
					if (!_images[i].isNull() || !_frames[i].isNull()) {
						_images[i] = QImage();
						_frames[i] = QPixmap();
						break;
					}
				}
			} else {
				_framesCount = _images.size();
			}
		}
		if (f == _images.size()) {
			if (!_duration) {
				_duration = _delays.isEmpty() ? 1 : _delays.back();
			}
			f = 0;
			for (auto &delay : _delays) {
				delay += _duration;
			}
			if (_images[f].isNull()) {
				_reader = std::make_unique<QImageReader>(_path);
			}
		}
		if (_images[f].isNull() && readNextFrame()) {
			_images[f] = _image;
			_frames[f] = QPixmap();
			// Keep the window on every loop: the oldest frame still held goes, so a long
			// animation never holds more than it did at the start.
			if (heldFrames() > _held) {
				for (auto k = 1; k < _images.size(); ++k) {
					const auto i = (f + k) % _images.size();
					if (!_images[i].isNull()) {
						_images[i] = QImage();
						_frames[i] = QPixmap();
						break;
					}
				}
			}
		}
	}
	if (f != _frame) {
		_frame = f;
		if (_item && isSignalConnected(QMetaMethod::fromSignal(&AnimatedGif::repaintWanted))) {
			emit repaintWanted(_item);
		} else {
			emit updated();
		}
	}
	return true;
}

const QPixmap &AnimatedGif::currentFrame(int width, int height, bool rounded) {
	static const QPixmap empty;
	if (_frame >= _frames.size()) {
		return empty;
	}
	if (!width) {
		width = _width;
	}
	if (!height) {
		height = _height;
	}
	auto &frame = _frames[_frame];
	const auto &image = _images[_frame];
	if ((frame.isNull() || frame.width() != width || frame.height() != height) && !image.isNull()) {
		auto copy = image;
		if (copy.width() != width || copy.height() != height) {
			copy = copy.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
		}
		if (rounded) {
			guiHost().roundPictureCorners(copy);
		}
		frame = QPixmap::fromImage(copy, Qt::ColorOnly);
		frame.setDevicePixelRatio(std::max(cRetinaFactor(), 1.));
	}
	return frame;
}
