// The display's conversion of decoded pictures (voip/frameconverter.h): the colours and the
// chroma blocks of a picture of odd size with padded rows, and the handing over that never waits
// for a conversion under way and converts only the newest picture. The fault: the media engine's
// ticker converted every picture itself, under the lock its streams share, and on two loaded
// cores the call failed.

#include "voip/frameconverter.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using Voip::FrameConverter;
using Voip::Yuv420;

// A picture of one colour, its rows padded past the width as decoders pad them.
struct Plain {
	Plain(int width, int height, quint8 y, quint8 u, quint8 v)
	: luma(size_t((width + 8) * height), y)
	, blue(size_t((width / 2 + 9) * ((height + 1) / 2)), u)
	, red(size_t((width / 2 + 9) * ((height + 1) / 2)), v) {
		picture.width = width;
		picture.height = height;
		picture.planes[0] = luma.data();
		picture.planes[1] = blue.data();
		picture.planes[2] = red.data();
		picture.strides[0] = width + 8;
		picture.strides[1] = picture.strides[2] = width / 2 + 9;
	}
	std::vector<quint8> luma, blue, red;
	Yuv420 picture;
};

} // namespace

class FrameConverterTest : public QObject {
	Q_OBJECT

private slots:
	void colours_data() {
		QTest::addColumn<int>("y");
		QTest::addColumn<int>("u");
		QTest::addColumn<int>("v");
		QTest::addColumn<QColor>("rgb");
		QTest::newRow("black") << 16 << 128 << 128 << QColor(0, 0, 0);
		QTest::newRow("white") << 235 << 128 << 128 << QColor(255, 255, 255);
		QTest::newRow("grey") << 126 << 128 << 128 << QColor(128, 128, 128);
		QTest::newRow("red") << 81 << 90 << 240 << QColor(255, 0, 0);
		QTest::newRow("green") << 145 << 54 << 34 << QColor(0, 255, 1);
		QTest::newRow("blue") << 41 << 240 << 110 << QColor(0, 0, 255);
		QTest::newRow("below black") << 0 << 128 << 128 << QColor(0, 0, 0);
	}
	void colours() {
		QFETCH(int, y);
		QFETCH(int, u);
		QFETCH(int, v);
		QFETCH(QColor, rgb);
		const Plain plain(4, 2, quint8(y), quint8(u), quint8(v));
		const auto image = Voip::toImage(plain.picture);
		QCOMPARE(image.size(), QSize(4, 2));
		const auto got = image.pixelColor(3, 1);
		QVERIFY2(qAbs(got.red() - rgb.red()) <= 1 && qAbs(got.green() - rgb.green()) <= 1
			&& qAbs(got.blue() - rgb.blue()) <= 1, qPrintable(got.name()));
	}

	// Each 2 x 2 block takes its own chroma, the odd last column and row included.
	void chromaBlocksOfAnOddPicture() {
		Plain plain(5, 3, 126, 128, 128);
		const auto stride = plain.picture.strides[2];
		for (auto by = 0; by != 2; ++by) {
			for (auto bx = 0; bx != 3; ++bx) {
				plain.red[size_t(by * stride + bx)] = quint8(128 + 20 * (by * 3 + bx));
			}
		}
		// Through the converter: what it copies is what it converts.
		QImage delivered;
		std::mutex mutex;
		{
			FrameConverter converter([&](quintptr, const QImage &frame) {
				std::lock_guard<std::mutex> lock(mutex);
				delivered = frame;
			});
			converter.put(1, plain.picture);
			QVERIFY(QTest::qWaitFor([&] {
				std::lock_guard<std::mutex> lock(mutex);
				return !delivered.isNull();
			}, 5000));
		}
		QCOMPARE(delivered, Voip::toImage(plain.picture));
		for (auto y = 0; y != 3; ++y) {
			for (auto x = 0; x != 5; ++x) {
				const auto block = (y / 2) * 3 + x / 2;
				const auto expected = qMin(255, (298 * 110 + 409 * 20 * block + 128) >> 8);
				QCOMPARE(delivered.pixelColor(x, y).red(), expected);
			}
		}
	}

	// While a conversion is under way (its window's thread busy), pictures are taken at once and
	// only the newest of them is converted next.
	void newestOnlyWhileBusy() {
		std::mutex mutex;
		std::condition_variable released;
		auto release = false;
		std::atomic<int> entered{ 0 };
		QList<int> seen;
		FrameConverter converter([&](quintptr surface, const QImage &frame) {
			std::unique_lock<std::mutex> lock(mutex);
			seen << int(surface) * 1000 + frame.pixelColor(0, 0).red();
			++entered;
			released.wait(lock, [&] { return release; });
		});
		const Plain first(320, 240, 16, 128, 128);
		converter.put(1, first.picture);
		QVERIFY(QTest::qWaitFor([&] { return entered == 1; }, 5000));
		QElapsedTimer timer;
		timer.start();
		for (auto i = 2; i <= 10; ++i) {
			const Plain next(320, 240, quint8(16 + 20 * i), 128, 128);
			converter.put(quintptr(i), next.picture);
		}
		QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
		{
			std::lock_guard<std::mutex> lock(mutex);
			release = true;
		}
		released.notify_all();
		QVERIFY(QTest::qWaitFor([&] { return entered == 2; }, 5000));
		QTest::qWait(100);
		std::lock_guard<std::mutex> lock(mutex);
		QCOMPARE(seen.size(), 2);
		QCOMPARE(seen[0], 1000);
		QCOMPARE(seen[1] / 1000, 10);
	}
};

QTEST_GUILESS_MAIN(FrameConverterTest)
#include "tst_frameconverter.moc"
