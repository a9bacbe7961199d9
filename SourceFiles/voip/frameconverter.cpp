#include "voip/frameconverter.h"

#include <cstring>

namespace Voip {
namespace {

quint8 clamped(int value) {
	return quint8(qBound(0, value, 255));
}

// The planes' sizes of a width x height picture: the chroma planes hold a value for each 2 x 2 block.
int planeWidth(int plane, int width) {
	return plane ? (width + 1) / 2 : width;
}

int planeHeight(int plane, int height) {
	return plane ? (height + 1) / 2 : height;
}

} // namespace

QImage toImage(const Yuv420 &picture) {
	if (picture.width <= 0 || picture.height <= 0 || !picture.planes[0] || !picture.planes[1] || !picture.planes[2]) {
		return QImage();
	}
	QImage result(picture.width, picture.height, QImage::Format_RGB32);
	for (auto y = 0; y != picture.height; ++y) {
		const auto luma = picture.planes[0] + y * picture.strides[0];
		const auto u = picture.planes[1] + (y / 2) * picture.strides[1];
		const auto v = picture.planes[2] + (y / 2) * picture.strides[2];
		auto line = reinterpret_cast<QRgb*>(result.scanLine(y));
		for (auto x = 0; x != picture.width; ++x) {
			const auto c = 298 * (int(luma[x]) - 16);
			const auto d = int(u[x / 2]) - 128;
			const auto e = int(v[x / 2]) - 128;
			line[x] = qRgb(clamped((c + 409 * e + 128) >> 8), clamped((c - 100 * d - 208 * e + 128) >> 8),
				clamped((c + 516 * d + 128) >> 8));
		}
	}
	return result;
}

FrameConverter::FrameConverter(Deliver deliver)
: _deliver(std::move(deliver))
, _thread([this] { run(); }) {
}

FrameConverter::~FrameConverter() {
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_stop = true;
	}
	_wake.notify_one();
	_thread.join();
}

void FrameConverter::put(quintptr surface, const Yuv420 &picture) {
	if (picture.width <= 0 || picture.height <= 0 || !picture.planes[0] || !picture.planes[1] || !picture.planes[2]) {
		return;
	}
	{
		// The converter holds the lock only to take the waiting picture, never while it converts.
		std::lock_guard<std::mutex> lock(_mutex);
		_waiting.surface = surface;
		_waiting.width = picture.width;
		_waiting.height = picture.height;
		for (auto plane = 0; plane != 3; ++plane) {
			const auto width = planeWidth(plane, picture.width);
			const auto height = planeHeight(plane, picture.height);
			auto &copy = _waiting.planes[plane];
			copy.resize(size_t(width) * size_t(height));
			// A decoder's rows may be shorter than the picture says; never read past one.
			const auto bytes = size_t(qBound(0, picture.strides[plane], width));
			for (auto row = 0; row != height; ++row) {
				std::memcpy(copy.data() + size_t(row) * size_t(width),
					picture.planes[plane] + ptrdiff_t(row) * picture.strides[plane], bytes);
			}
		}
		_hasWaiting = true;
	}
	_wake.notify_one();
}

void FrameConverter::run() {
	Frame frame;
	while (true) {
		{
			std::unique_lock<std::mutex> lock(_mutex);
			_wake.wait(lock, [this] { return _hasWaiting || _stop; });
			if (_stop) {
				return;
			}
			// The buffers go back and forth: no allocation per picture.
			std::swap(frame, _waiting);
			_hasWaiting = false;
		}
		Yuv420 picture;
		picture.width = frame.width;
		picture.height = frame.height;
		for (auto plane = 0; plane != 3; ++plane) {
			picture.planes[plane] = frame.planes[plane].data();
			picture.strides[plane] = planeWidth(plane, frame.width);
		}
		const auto image = toImage(picture);
		if (_deliver && !image.isNull()) {
			_deliver(frame.surface, image);
		}
	}
}

} // namespace Voip
