#include "imagereader.h"
#include "heapuse.h"
#include "picturefixtures.h"
#include "testsupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

using namespace PictureTest;

namespace {

constexpr int kScansAtSmallBound = Images::kScanPasses;

// Where the pixel at (x, y) of a w x h picture lands for each orientation of the EXIF table.
QPoint landing(int orientation, int x, int y, int w, int h) {
	switch (orientation) {
	case 2: return { w - 1 - x, y };
	case 3: return { w - 1 - x, h - 1 - y };
	case 4: return { x, h - 1 - y };
	case 5: return { y, x };
	case 6: return { h - 1 - y, x };
	case 7: return { h - 1 - y, w - 1 - x };
	case 8: return { y, w - 1 - x };
	default: return { x, y };
	}
}

// The image fuzz target's input that passed the limit, without the target's choice byte.
QByteArray fuzzInput() {
	QFile file(TestSupport::sourcePath(QStringLiteral("fuzz/corpus/image/gif-screen-side-past-an-empty-extension-block")));
	return file.open(QIODevice::ReadOnly) ? file.readAll().mid(1) : QByteArray();
}

bool near(QRgb a, QRgb b) {
	return qAbs(qRed(a) - qRed(b)) < 48 && qAbs(qGreen(a) - qGreen(b)) < 48 && qAbs(qBlue(a) - qBlue(b)) < 48;
}

} // namespace

// The one image reader: orientation, declared sizes refused before decoding, damaged bytes,
// transparency, files and use from several threads.
class ImageReaderTest : public QObject {
	Q_OBJECT

private slots:
	// A picture is decoded to the box it is shown in: fitted into it or covering it, its aspect
	// kept, never larger than it is, a JPEG turned by its orientation after the scaled decode.
	void readScaledToTheShownBox_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QSize>("box");
		QTest::addColumn<bool>("cover");
		QTest::addColumn<QSize>("size");
		const auto halves = PictureTest::pngOfHalves(2000, 1000, qRgb(255, 0, 0), qRgb(0, 0, 255));
		QTest::newRow("PNG fitted") << halves << QSize(320, 320) << false << QSize(320, 160);
		QTest::newRow("PNG covering") << halves << QSize(600, 160) << true << QSize(600, 300);
		QTest::newRow("PNG smaller than the box") << PictureTest::pngOfHalves(200, 100, qRgb(255, 0, 0), qRgb(0, 0, 255))
			<< QSize(320, 320) << false << QSize(200, 100);
		QTest::newRow("JPEG fitted") << PictureTest::encode(PictureTest::quarters(1600, 1200), "JPEG", 95)
			<< QSize(320, 320) << false << QSize(320, 240);
		QTest::newRow("JPEG turned a quarter") << PictureTest::jpegWithOrientation(PictureTest::quarters(1600, 1200), 6)
			<< QSize(320, 100) << false << QSize(75, 100);
		// Its reader decodes only whole pictures, and tells the size of a large one as its first
		// frame's: the picture is stepped down after.
		QTest::newRow("GIF fitted") << PictureTest::gifDeclaring(4000, 2000) << QSize(320, 320) << false << QSize(320, 160);
		QTest::newRow("GIF covering") << PictureTest::gifDeclaring(4000, 2000) << QSize(600, 160) << true << QSize(600, 300);
		QTest::newRow("no box") << halves << QSize() << false << QSize(2000, 1000);
	}
	void readScaledToTheShownBox() {
		QFETCH(QByteArray, bytes);
		QFETCH(QSize, box);
		QFETCH(bool, cover);
		QFETCH(QSize, size);
		QByteArray format;
		const auto image = Images::readScaled(bytes, box, cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio,
			&format);
		QCOMPARE(image.size(), size);
		QVERIFY(!format.isEmpty());
		if (format == "png") {
			QCOMPARE(QColor(image.pixel(2, size.height() / 2)), QColor(255, 0, 0));
			QCOMPARE(QColor(image.pixel(size.width() - 3, size.height() / 2)), QColor(0, 0, 255));
		}
	}

	void cleanup() {
		Images::setMaxPixels(Images::kDefaultMaxPixels);
	}

	void orientation_data() {
		QTest::addColumn<int>("orientation");
		QTest::addColumn<bool>("bigEndian");
		for (int o = 0; o <= 9; ++o) {
			QTest::addRow("%d", o) << o << false;
		}
		QTest::addRow("6 big-endian") << 6 << true;
		QTest::addRow("8 big-endian") << 8 << true;
	}
	void orientation() {
		QFETCH(int, orientation);
		QFETCH(bool, bigEndian);
		const int w = 40, h = 20;
		const QImage source = quarters(w, h);
		QByteArray format;
		const QImage read = Images::read(jpegWithOrientation(source, orientation, bigEndian), &format);
		QCOMPARE(format.toLower(), QByteArray("jpeg"));
		const bool swapped = orientation >= 5 && orientation <= 8;
		QCOMPARE(read.size(), swapped ? QSize(h, w) : QSize(w, h));
		for (const QPoint p : { QPoint(10, 5), QPoint(30, 5), QPoint(10, 15), QPoint(30, 15) }) {
			const QPoint to = landing(orientation, p.x(), p.y(), w, h);
			QVERIFY2(near(read.pixel(to), source.pixel(p)),
				qPrintable(QString("(%1,%2) -> (%3,%4)").arg(p.x()).arg(p.y()).arg(to.x()).arg(to.y())));
		}
	}

	// Only JPEG pictures are turned; a PNG keeps its pixels as stored.
	void pngNeverTurned() {
		const QImage source = quarters(40, 20);
		QByteArray format;
		const QImage read = Images::read(encode(source, "PNG"), &format);
		QCOMPARE(format, QByteArray("png"));
		QCOMPARE(read.size(), source.size());
		QCOMPARE(read.pixel(0, 0), source.pixel(0, 0));
	}

	void declaredTooLarge_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QByteArray>("hint");
		const QByteArray none;
		QTest::addRow("png 16000 x 16000") << pngDeclaring(16000, 16000) << none;
		QTest::addRow("jpeg 16000 x 16000") << jpegDeclaring(16000, 16000) << none;
		QTest::addRow("png 12000 x 12000") << pngDeclaring(12000, 12000) << none;
		QTest::addRow("bmp 12000 x 12000") << bmpDeclaring(12000, 12000) << none;
		// Stored top-down, its height is negative and the decoder uses its magnitude.
		QTest::addRow("top-down bmp 12000 x 12000") << bmpDeclaring(12000, -12000) << none;
		QTest::addRow("top-down bmp 8 x 33554432") << bmpDeclaring(8, -33554432) << none;
		// A one-pixel frame on a screen of 256 Mi pixels: the decoder allocates the screen.
		QTest::addRow("gif screen 16000 x 16000") << gifDeclaring(16000, 16000) << none;
		QTest::addRow("gif screen 65535 x 2049") << gifDeclaring(65535, 2049) << none;
		// A side of 0 is the first frame's: the reader's size says 1 x 65535 here.
		QTest::addRow("gif screen 65535 x 0, frame 1 x 65535") << gifDeclaring(65535, 0, 0, 0, 1, 65535) << none;
		QTest::addRow("gif screen 0 x 65535, frame at 16000") << gifDeclaring(0, 65535, 16000, 0, 1, 1) << none;
		// Bytes the decoder skips before the first frame, which it then places 17 538 rows down.
		QTest::addRow("gif screen 4097 x 0, frame past unknown bytes") << QByteArray::fromBase64(
			"R0lGODlhARAAAAAAACH5AAAsAACCRCwAODlhAQAAAAAAACG5AAAsAACCRCwAAAAAAgACAkQBAAQCAAMBAAAAIfkAACwAAIJELAAAAAACAAAAAAIAAgJEAQAEAgADAQAAACH5AAAsAACCRCwAAAAAAgACAkQBAEdJRjg5YQEAAAAAAAAh+QAALAAAgkQsADg5YQEAAAAAAAAhuQAALAAAgkQsAAAAAAIAAgJEAQAEAgADAQAAACH5AAAsAACCRCwAAAAAAgAAAAACAAICRAEABAIAAwEAAAAh+QAALAAAgkQsAAAAAAIAAgJEAQAAOw==")
			<< none;
		// The first block of its graphic control extension is empty: the decoder reads on, skips
		// the frame the format would find next and takes the missing side from the one after it
		// (found by the image fuzz target: 573 bytes decoded to 4097 x 42370).
		QTest::addRow("gif screen 4097 x 0, frame past an empty extension block") << fuzzInput() << none;
		QTest::addRow("gif without its signature, named as one") << QByteArray("XXXXXX")
			+ gifDeclaring(16000, 16000).mid(6) << QByteArray("gif");
		// 81 Mi pixels, at 16 bits a channel 648 MB decoded.
		QTest::addRow("png of 9000 x 9000, 16 bits a channel") << pngDeclaring(9000, 9000, 16) << none;
		QTest::addRow("icon holding a png of 9000 x 9000, 16 bits a channel")
			<< iconHolding({ { 0, 0, pngDeclaring(9000, 9000, 16) } }) << none;
		// A side its directory leaves at 0 comes from the bitmap's own header.
		QTest::addRow("icon holding a bitmap of 12000 x 12000") << iconHolding({ { 0, 0, iconBitmapDeclaring(12000, 24000) } })
			<< none;
		QTest::addRow("cursor holding a bitmap of 12000 x 12000")
			<< iconHolding({ { 0, 0, iconBitmapDeclaring(12000, 24000) } }, 2) << none;
		QTest::addRow("icon holding a bitmap of 40 x 12000000") << iconHolding({ { 40, 0, iconBitmapDeclaring(12000, 24000000) } })
			<< none;
		// An icon's directory says 256 x 256; the PNG it holds is decoded at its own size.
		const auto huge = pngDeclaring(12000, 12000);
		const auto small = encode(quarters(16, 16), "PNG");
		QTest::addRow("icon holding a png of 12000 x 12000") << iconHolding({ { 0, 0, huge } }) << none;
		// Sides of 2^32 - 1: their product passes what 64 bits hold.
		QTest::addRow("icon holding a png of the largest sides") << iconHolding({ { 0, 0, pngDeclaring(0xFFFFFFFFU, 0xFFFFFFFFU) } })
			<< none;
		QTest::addRow("apple icon holding a png of the largest sides")
			<< icnsHolding({ { "ic10", pngDeclaring(0xFFFFFFFFU, 0xFFFFFFFFU) } }) << none;
		QTest::addRow("cursor holding a png of 12000 x 12000") << iconHolding({ { 0, 0, huge } }, 2) << none;
		QTest::addRow("icon whose second picture is 12000 x 12000") << iconHolding({ { 16, 16, small }, { 0, 0, huge } })
			<< none;
		QTest::addRow("icon named as such") << iconHolding({ { 0, 0, huge } }) << QByteArray("ico");
		QTest::addRow("icon named as a format none reads") << iconHolding({ { 0, 0, huge } }) << QByteArray("heic");
		QTest::addRow("apple icon holding a png of 12000 x 12000") << icnsHolding({ { "ic10", huge } }) << none;
		QTest::addRow("apple icon, large png after a small one") << icnsHolding({ { "ic07", small }, { "ic10", huge } })
			<< none;
		QTest::addRow("tiff 12000 x 12000") << tiffDeclaring(12000, 12000) << none;
		QTest::addRow("tga 65535 x 65535") << tgaDeclaring(65535, 65535) << QByteArray("tga");
		QTest::addRow("webp 16383 x 16383") << webpDeclaring(16383, 16383) << none;
		QTest::addRow("wbmp 12000 x 12000") << wbmpDeclaring(12000, 12000) << QByteArray("wbmp");
		QTest::addRow("ppm 12000 x 12000") << QByteArray("P6\n12000 12000\n255\n") + QByteArray(64, '\0') << none;
		QTest::addRow("xpm 12000 x 12000") << QByteArray("/* XPM */\nstatic char *x[] = {\n\"12000 12000 1 1\",\n"
			"\"a c #000000\",\n\"aaaa\"};\n") << none;
		// Formats whose size is not known before they decode: refused whatever they declare.
		QTest::addRow("mng 12000 x 12000") << mngDeclaring(12000, 12000) << none;
		QTest::addRow("svg 12000 x 12000") << svgDeclaring(12000, 12000) << none;
		QTest::addRow("svg drawing a png of 12000 x 12000") << svgDeclaring(16, 16, huge) << none;
	}
	void declaredTooLarge() {
		QFETCH(QByteArray, bytes);
		QFETCH(QByteArray, hint);
		QVERIFY(!Images::declaredRefusal(bytes, hint).isEmpty());
		QByteArray format = hint.isEmpty() ? QByteArray("untouched") : hint;
		const auto given = format;
		bool animated = true;
		QElapsedTimer timer;
		timer.start();
		const QImage read = Images::read(bytes, &format, false, &animated);
		const auto elapsed = timer.elapsed();
		QVERIFY(read.isNull());
		QCOMPARE(format, given);
		QVERIFY(!animated);
		// Decoding 144 Mi pixels or more would take seconds and a gigabyte; the header alone takes nothing.
		QVERIFY2(elapsed < 500, qPrintable(QString::number(elapsed)));
	}

	// Every format read still reads at its size, icons at the size of the picture they hold.
	void formatsRead_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QByteArray>("hint");
		QTest::addColumn<QSize>("size");
		QTest::addColumn<QByteArray>("format");
		const QByteArray none;
		const auto picture = quarters(20, 10);
		QTest::addRow("png") << encode(picture, "PNG") << none << QSize(20, 10) << QByteArray("png");
		QTest::addRow("jpeg") << encode(picture, "JPEG") << none << QSize(20, 10) << QByteArray("jpeg");
		QTest::addRow("bmp") << encode(picture, "BMP") << none << QSize(20, 10) << QByteArray("bmp");
		QTest::addRow("gif") << gifDeclaring(20, 10) << none << QSize(20, 10) << QByteArray("gif");
		QTest::addRow("icon") << encode(quarters(16, 16), "ICO") << none << QSize(16, 16) << QByteArray("ico");
		QTest::addRow("cursor") << encode(quarters(16, 16), "CUR") << QByteArray("cur") << QSize(16, 16)
			<< QByteArray("cur");
		QTest::addRow("icon holding a png of 300 x 200") << iconHolding({ { 0, 0, encode(quarters(300, 200), "PNG") } })
			<< none << QSize(300, 200) << QByteArray("ico");
		QTest::addRow("apple icon") << encode(quarters(16, 16), "ICNS") << none << QSize(16, 16) << QByteArray("icns");
		QTest::addRow("apple icon holding a png") << icnsHolding({ { "ic07", encode(quarters(128, 128), "PNG") } })
			<< none << QSize(128, 128) << QByteArray("icns");
		QTest::addRow("tiff") << encode(picture, "TIFF") << none << QSize(20, 10) << QByteArray("tiff");
		QTest::addRow("tga") << tgaDeclaring(3, 2, true) << QByteArray("tga") << QSize(3, 2) << QByteArray("tga");
		QTest::addRow("webp") << encode(picture, "WEBP") << none << QSize(20, 10) << QByteArray("webp");
		QTest::addRow("wbmp") << encode(picture, "WBMP") << QByteArray("wbmp") << QSize(20, 10) << QByteArray("wbmp");
		QTest::addRow("ppm") << encode(picture, "PPM") << none << QSize(20, 10) << QByteArray("ppm");
		QTest::addRow("xbm") << encode(picture, "XBM") << none << QSize(20, 10) << QByteArray("xbm");
		QTest::addRow("xpm") << encode(picture, "XPM") << none << QSize(20, 10) << QByteArray("xpm");
	}
	void formatsRead() {
		QFETCH(QByteArray, bytes);
		QFETCH(QByteArray, hint);
		QFETCH(QSize, size);
		QFETCH(QByteArray, format);
		QVERIFY2(!bytes.isEmpty(), "no writer of the format");
		QVERIFY(Images::declaredRefusal(bytes, hint).isEmpty());
		auto detected = hint;
		QCOMPARE(Images::read(bytes, &detected).size(), size);
		QCOMPARE(detected.toLower(), format);
	}

	// Drawings and animations (MNG) are not read at any size.
	void formatsWithoutAKnownSizeRefused() {
		for (const auto &bytes : { svgDeclaring(16, 16), mngDeclaring(16, 16) }) {
			QVERIFY(!Images::declaredRefusal(bytes).isEmpty());
			QVERIFY(Images::read(bytes).isNull());
		}
	}

	// The limit holds for a format whose reader has a lower limit of its own, and for the picture
	// an icon holds rather than the size its directory lists.
	void lowerLimitHoldsForEveryFormat() {
		const auto icon = iconHolding({ { 2, 2, encode(quarters(3, 2), "PNG") } });
		Images::setMaxPixels(5);
		QVERIFY(!Images::declaredRefusal(tgaDeclaring(3, 2, true), "tga").isEmpty());
		QVERIFY(!Images::declaredRefusal(icon).isEmpty());
		Images::setMaxPixels(6);
		QByteArray tga("tga");
		QCOMPARE(Images::read(tgaDeclaring(3, 2, true), &tga).size(), QSize(3, 2));
		QCOMPARE(Images::read(icon).size(), QSize(3, 2));
	}

	// The size a decode gives is known before it, as the decoder takes it: a GIF's screen where its
	// reader tells the first frame's, a side of 0 from the frame the decoder meets first, a JPEG
	// turned by its orientation, an icon's picture rather than its directory's size.
	void decodedSizeKnownBefore_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QSize>("size");
		QTest::addRow("png") << encode(quarters(20, 10), "PNG") << QSize(20, 10);
		QTest::addRow("gif screen 2500 x 2500, frame 1 x 1") << gifDeclaring(2500, 2500) << QSize(2500, 2500);
		QTest::addRow("gif screen 300 x 0, frame past an empty extension block") << gifPastAnEmptyBlock(300, 200)
			<< QSize(300, 200);
		QTest::addRow("jpeg turned a quarter") << jpegWithOrientation(quarters(40, 20), 6) << QSize(20, 40);
		QTest::addRow("icon holding a png of 300 x 200") << iconHolding({ { 0, 0, encode(quarters(300, 200), "PNG") } })
			<< QSize(300, 200);
		QTest::addRow("no picture") << QByteArray("not a picture") << QSize();
		QTest::addRow("refused") << pngDeclaring(16000, 16000) << QSize();
	}
	void decodedSizeKnownBefore() {
		QFETCH(QByteArray, bytes);
		QFETCH(QSize, size);
		QCOMPARE(Images::decodedSize(bytes), size);
		const auto decoded = Images::read(bytes);
		QCOMPARE(decoded.isNull() ? QSize() : decoded.size(), size);
	}

	// The fuzz target's input is the fixture's GIF behind the target's choice byte.
	void fuzzInputIsTheFixture() {
		QCOMPARE(fuzzInput(), gifPastAnEmptyBlock(4097, 42370));
	}

	// A picture shown small whose decoder reads only whole pictures takes what its decoder allocates
	// at its own depth, not a whole copy at four bytes a pixel (537 MB for these 16 KB), and only the
	// shown size is kept.
	void shownSmallTakesTheDecodersOwnDepth_data() {
		QTest::addColumn<QByteArray>("bytes");
		const auto png = pngOfOneBit(11585, 11585);
		QTest::addRow("png of one bit") << png;
		QTest::addRow("tiff of one bit") << tiffOfOneBit(11585, 11585);
		QTest::addRow("icon holding a png of one bit") << iconHolding({ { 0, 0, png } });
	}
	void shownSmallTakesTheDecodersOwnDepth() {
		QFETCH(QByteArray, bytes);
		QVERIFY2(bytes.size() < 64 * 1024, qPrintable(QString::number(bytes.size())));
		const auto before = Images::decodeCount();
		TestSupport::HeapPeak peak;
		const auto image = Images::readScaled(bytes, QSize(320, 320), Qt::KeepAspectRatio);
		peak.stop();
		QCOMPARE(image.size(), QSize(320, 320));
		QCOMPARE(QColor(image.pixel(160, 160)), QColor(Qt::black));
		QCOMPARE(Images::decodeCount() - before, 1);
		qInfo("peak %lld MB", peak.grownBy() >> 20);
		QVERIFY2(peak.grownBy() < 48LL * 1024 * 1024, qPrintable(QString::number(peak.grownBy())));
	}

	// Large decodes on other threads take turns: four threads decoding GIFs of 36 MB whole, shown small,
	// hold one decode at a time (41 MB; 162 MB when all four decode at once). Small ones and the main
	// thread's never wait. What a caller keeps after its turn is its own, so the pictures kept are
	// small: a thread held up before it drops a whole one would count as a decode.
	void largeDecodesTakeTurns() {
		const auto bytes = gifDeclaring(3000, 3000);
		std::atomic<int> good{ 0 };
		TestSupport::HeapPeak peak;
		std::vector<std::thread> threads;
		for (int i = 0; i != 4; ++i) {
			threads.emplace_back([&] {
				for (int j = 0; j != 3; ++j) {
					const auto image = Images::readScaled(bytes, QSize(300, 300), Qt::KeepAspectRatio);
					good += (image.size() == QSize(300, 300)) ? 1 : 0;
				}
			});
		}
		// The main thread's small reads go on meanwhile.
		for (int i = 0; i != 20; ++i) {
			QCOMPARE(Images::read(gifDeclaring(300, 300)).size(), QSize(300, 300));
		}
		for (auto &thread : threads) {
			thread.join();
		}
		peak.stop();
		QCOMPARE(good.load(), 12);
		qInfo("peak %lld MB", peak.grownBy() >> 20);
		// Two decodes at once take 72 MB.
		QVERIFY2(peak.grownBy() < 60LL * 1024 * 1024, qPrintable(QString::number(peak.grownBy())));
	}

	// A GIF within the limit reads at its screen's size, a side of 0 taken from the first frame.
	void gifReadAtItsScreensSize_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QSize>("size");
		QTest::addRow("screen 64 x 48") << gifDeclaring(64, 48) << QSize(64, 48);
		QTest::addRow("frame larger than the screen") << gifDeclaring(64, 48, 0, 0, 300, 300) << QSize(64, 48);
		QTest::addRow("screen 0 x 0") << gifDeclaring(0, 0, 0, 2, 255, 514) << QSize(255, 516);
		QTest::addRow("screen 4000 x 0") << gifDeclaring(4000, 0, 0, 2, 255, 514) << QSize(4000, 516);
	}
	void gifReadAtItsScreensSize() {
		QFETCH(QByteArray, bytes);
		QFETCH(QSize, size);
		QVERIFY(Images::declaredRefusal(bytes).isEmpty());
		QByteArray format;
		const auto image = Images::read(bytes, &format, false, nullptr);
		QCOMPARE(image.size(), size);
		QCOMPARE(format.toLower(), QByteArray("gif"));
	}

	// What a PNG's chunks declare is checked against the bytes that follow: a 48-byte picture whose
	// text chunk declares about a gigabyte is refused at once instead of being allocated.
	void chunkLengthsChecked_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<bool>("refused");
		const QByteArray png = encode(quarters(8, 8), "PNG");
		const QByteArray head = png.left(8 + 25); // signature and the header chunk
		const auto declaring = [&](quint32 length) {
			char b[4];
			qToBigEndian(length, b);
			QByteArray bytes = head + QByteArray(b, 4) + "tEXt" + QByteArray("a\0bc", 4);
			return bytes + QByteArray(48 - bytes.size(), '\0');
		};
		QTest::addRow("text chunk declaring 0x3C000000 bytes") << declaring(0x3C000000U) << true;
		QTest::addRow("chunk longer than any") << declaring(0x80000000U) << true;
		QByteArray longer = png;
		const int data = png.indexOf("IDAT") - 4;
		qToBigEndian(qFromBigEndian<quint32>(png.constData() + data) + 1, longer.data() + data);
		QTest::addRow("picture data one byte longer than the file") << longer << true;
		QTest::addRow("text chunk within the bytes") << head + pngChunk("tEXt", QByteArray("Comment\0hello", 13)) + png.mid(head.size())
			<< false;
		QTest::addRow("bytes after the end chunk") << png + QByteArray(100, '\xff') << false;
	}
	void chunkLengthsChecked() {
		QFETCH(QByteArray, bytes);
		QFETCH(bool, refused);
		QCOMPARE(!Images::declaredRefusal(bytes).isEmpty(), refused);
		QElapsedTimer timer;
		timer.start();
		const QImage read = Images::read(bytes);
		const auto elapsed = timer.elapsed();
		QCOMPARE(read.isNull(), refused);
		if (!refused) {
			QCOMPARE(read.size(), QSize(8, 8));
		}
		QVERIFY2(elapsed < 500, qPrintable(QString::number(elapsed)));
	}

	// An Apple icon's raw entries are decoded at a size taken from the length their block declares,
	// whatever follows: each block and table entry must lie within the bytes, and a raw entry's
	// pixels within the limit.
	void appleIconBlocksChecked_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<qint64>("maxPixels");
		QTest::addColumn<QSize>("read"); // none: refused
		const auto declaring = [](QByteArray bytes, int at, quint32 length) {
			qToBigEndian(length, bytes.data() + at);
			return bytes;
		};
		const auto limit = Images::kDefaultMaxPixels;
		// 8192 x 8192 from 58 bytes before the check.
		QTest::addRow("raw block declaring 16 MB of 40 bytes")
			<< declaring(icnsHolding({ { "ZZZZ", QByteArray(40, '\x55') } }), 12, 0x01000008) << limit << QSize();
		QTest::addRow("table of contents entry declaring 16 MB")
			<< icnsHolding({ { "TOC ", QByteArray("ZZZZ\x01\0\0\x08", 8) }, { "ZZZZ", QByteArray(40, '\x55') } }) << limit
			<< QSize();
		QTest::addRow("raw icon and mask of 16 x 16") << icnsHolding({ { "ics#", QByteArray(64, '\xF0') } }) << limit
			<< QSize(16, 16);
		const auto raw = [](int bytes) { return icnsHolding({ { "ZZZZ", QByteArray(bytes, '\x55') } }); };
		QTest::addRow("raw block of 32 x 32 within a lower limit") << raw(256) << qint64(4096) << QSize(32, 32);
		QTest::addRow("raw block past a lower limit") << raw(1024) << qint64(4096) << QSize();
	}
	void appleIconBlocksChecked() {
		QFETCH(QByteArray, bytes);
		QFETCH(qint64, maxPixels);
		QFETCH(QSize, read);
		Images::setMaxPixels(maxPixels);
		QCOMPARE(Images::declaredRefusal(bytes).isEmpty(), read.isValid());
		const auto image = Images::read(bytes);
		QCOMPARE(image.size(), read.isValid() ? read : QSize(0, 0));
	}

	// The limit is a setting: the same picture is refused below it and read at or above it.
	void limitIsSettable() {
		const QByteArray bytes = encode(quarters(20, 20), "PNG");
		Images::setMaxPixels(399);
		QVERIFY(Images::read(bytes).isNull());
		Images::setMaxPixels(400);
		QCOMPARE(Images::read(bytes).size(), QSize(20, 20));
	}

	void damaged_data() {
		QTest::addColumn<QByteArray>("bytes");
		const QByteArray png = encode(quarters(64, 64), "PNG");
		const QByteArray jpeg = encode(quarters(64, 64), "JPEG");
		QTest::addRow("png header only") << png.left(33);
		QTest::addRow("png half") << png.left(png.size() / 2);
		QTest::addRow("jpeg header only") << jpeg.left(20);
		QTest::addRow("no picture") << QByteArray("plain text, not a picture");
		QTest::addRow("empty") << QByteArray();
	}
	void damaged() {
		QFETCH(QByteArray, bytes);
		QByteArray format("untouched");
		const QImage read = Images::read(bytes, &format);
		QVERIFY(read.isNull());
		QCOMPARE(format, QByteArray("untouched"));
	}

	// A JPEG cut inside its picture data decodes as far as the data goes (the rest grey), at its
	// declared size and upright, as viewers show a picture still arriving; nothing past the bytes
	// is read. The top rows, which arrived, keep their colours.
	void truncatedJpeg() {
		QImage source = quarters(256, 128);
		for (int y = 0; y != source.height(); ++y) {
			for (int x = 0; x != source.width(); ++x) {
				if ((x * 7 + y * 13) % 5 == 0) {
					source.setPixel(x, y, qRgb(x % 256, y * 2 % 256, (x + y) % 256));
				}
			}
		}
		const QByteArray jpeg = encode(source, "JPEG", 95);
		const QImage read = Images::read(jpeg.left(jpeg.size() * 2 / 3));
		QCOMPARE(read.size(), QSize(256, 128));
		QVERIFY(near(read.pixel(120, 2), source.pixel(120, 2)) || near(read.pixel(121, 2), source.pixel(121, 2)));
		const QImage turned = Images::read(jpegWithOrientation(source, 6).left(jpeg.size() * 2 / 3));
		QCOMPARE(turned.size(), QSize(128, 256));
	}

	// A JPEG is also held to the work of its scans: each passes over every block of the picture,
	// coded or not. The generated bomb (ten bytes a scan) is refused at once, whatever its size in
	// pixels; the usual progressive files, and a picture at the bound, are read.
	void scansAreBounded_data() {
		QTest::addColumn<QByteArray>("jpeg");
		QTest::addColumn<qint64>("maxPixels"); // 0: the default
		QTest::addColumn<bool>("read");
		const auto row = [](const char *name, const QByteArray &jpeg, qint64 pixels, bool read) {
			QTest::newRow(name) << jpeg << pixels << read;
		};
		row("ten empty scans", jpegOfScans(2000, 2000, 10), 0, true);
		row("a thousand empty scans", jpegOfScans(2000, 2000, 1000), 0, false);
		row("a thousand empty scans of 10000 x 10000", jpegOfScans(10000, 10000, 1000), 0, false);
		row("ten thousand empty scans", jpegOfScans(2000, 2000, 10000), 0, false);
		// 64 x 64 is 64 blocks; the bound of a 4096-pixel limit is 16 passes over them.
		row("at the bound", jpegOfScans(64, 64, kScansAtSmallBound), 4096, true);
		row("one scan past the bound", jpegOfScans(64, 64, kScansAtSmallBound + 1), 4096, false);
		row("baseline at the limit's size", jpegDeclaring(64, 64), 4096, true);
		QImage colours = quarters(800, 600);
		QByteArray progressive;
		{
			QBuffer buffer(&progressive);
			QImageWriter writer(&buffer, "jpeg");
			writer.setProgressiveScanWrite(true);
			QVERIFY(writer.write(colours));
		}
		row("a progressive photo", progressive, 0, true);
		row("a progressive photo near the lower limit", progressive, 800 * 600, true);
	}

	void scansAreBounded() {
		QFETCH(QByteArray, jpeg);
		QFETCH(qint64, maxPixels);
		QFETCH(bool, read);
		if (maxPixels) {
			Images::setMaxPixels(maxPixels);
		}
		QElapsedTimer timer;
		timer.start();
		const auto refusal = Images::declaredRefusal(jpeg);
		QCOMPARE(refusal.isEmpty(), read);
		if (!read) {
			QVERIFY2(refusal.contains(QStringLiteral("scans")), qPrintable(refusal));
			QVERIFY(Images::read(jpeg).isNull());
			// Told by the bytes: nothing was decoded.
			QVERIFY2(timer.elapsed() < TestSupport::scaledMs(1000), qPrintable(QString::number(timer.elapsed())));
			return;
		}
		QVERIFY(!Images::read(jpeg).isNull());
	}

	void opaque() {
		QImage source(8, 8, QImage::Format_ARGB32);
		source.fill(Qt::transparent);
		source.setPixel(1, 1, qRgba(255, 0, 0, 255));
		const QByteArray png = encode(source, "PNG");
		const QImage kept = Images::read(png, nullptr, false);
		QCOMPARE(qAlpha(kept.pixel(5, 5)), 0);
		const QImage flat = Images::read(png, nullptr, true);
		QCOMPARE(flat.pixel(5, 5), qRgb(255, 255, 255));
		QCOMPARE(flat.pixel(1, 1), qRgb(255, 0, 0));
	}

	void files() {
		TestSupport::TempDir dir;
		const QString path = dir.path() + "/picture.jpg";
		const QByteArray bytes = jpegWithOrientation(quarters(40, 20), 8);
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write(bytes);
		file.close();
		QByteArray content, format;
		bool animated = true;
		QCOMPARE(Images::readFile(path, &format, false, &animated, &content).size(), QSize(20, 40));
		QCOMPARE(content, bytes);
		QVERIFY(!animated);

		QByteArray untouched("kept");
		animated = true;
		QVERIFY(Images::readFile(dir.path() + "/missing.jpg", &format, false, &animated, &untouched).isNull());
		QCOMPARE(untouched, QByteArray("kept"));
		QVERIFY(!animated);
	}

	// Worker threads decode at the same time as the test's own thread.
	void severalThreads() {
		const QByteArray bytes = jpegWithOrientation(quarters(64, 32), 6);
		std::vector<std::thread> threads;
		std::atomic<int> good{ 0 };
		for (int i = 0; i != 4; ++i) {
			threads.emplace_back([&] {
				for (int j = 0; j != 5; ++j) {
					if (Images::read(bytes).size() == QSize(32, 64)) {
						++good;
					}
				}
			});
		}
		for (auto &thread : threads) {
			thread.join();
		}
		QCOMPARE(good.load(), 20);
	}
};

QTEST_GUILESS_MAIN(ImageReaderTest)
#include "tst_imagereader.moc"
