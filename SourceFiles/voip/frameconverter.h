#pragma once

// Decoded pictures of a call turned into images for its video window, on a thread of their own.
// The media engine runs its display filter under the lock of its ticker, which every stream of
// the call shares: a picture converted there, pixel by pixel, held them all for as long (on two
// loaded cores the call failed). The filter only copies the picture's planes here; a picture that
// waits is replaced by a newer one, so the conversion never falls behind the stream.

#include <QImage>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Voip {

// A YUV 4:2:0 picture in three planes, as the decoder gives it.
struct Yuv420 {
	int width = 0;
	int height = 0;
	const quint8 *planes[3] = {};
	int strides[3] = {};
};

// The picture as RGB (BT.601, limited range); null for a picture without planes.
QImage toImage(const Yuv420 &picture);

class FrameConverter {
public:
	using Deliver = std::function<void(quintptr surface, const QImage &frame)>;

	// deliver is called on the converter's thread with each image.
	explicit FrameConverter(Deliver deliver);
	// Waits for the picture being converted; one still waiting is dropped.
	~FrameConverter();

	// A copy of the picture for the surface; returns without waiting for any conversion.
	void put(quintptr surface, const Yuv420 &picture);

private:
	struct Frame {
		quintptr surface = 0;
		int width = 0;
		int height = 0;
		std::vector<quint8> planes[3];
	};

	void run();

	Deliver _deliver;
	std::mutex _mutex;
	std::condition_variable _wake;
	Frame _waiting;
	bool _hasWaiting = false;
	bool _stop = false;
	std::thread _thread;
};

} // namespace Voip
