// Images with their pixmap caches, the count of bytes they hold and the budget that makes the media
// records forget their pictures; pictures from peers go through the one image reader.
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/images.h"
#include "model/peerpictures.h"
#include "model/structs.h"

#include "core/stall_probe.h"
#include "storage/filelocation.h"
#include "storage/imagereader.h"
#include "storage/localdb.h"
#include "heapuse.h"

#include "guitestsupport.h"
#include "gui/art_pictures.h"
#include "gui/painter.h"
#include "gui/programart.h"
#include "picturefixtures.h"
#include "storagetestutil.h"
#include "style/style.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

namespace {

QByteArray pngOf(int w, int h, QRgb color) {
	QImage image(w, h, QImage::Format_ARGB32);
	image.fill(color);
	return PictureTest::encode(image, "PNG");
}

// The filter spelled out: 1-2-3-4-3-2-1 per channel with edges repeated, >> 4 after each pass.
QImage referenceBlur(const QImage &source) {
	const auto w = source.width(), h = source.height();
	const int weights[7] = { 1, 2, 3, 4, 3, 2, 1 };
	QVector<int> temp(w * h * 4);
	for (auto y = 0; y < h; ++y) {
		for (auto x = 0; x < w; ++x) {
			for (auto c = 0; c < 4; ++c) {
				auto sum = 0;
				for (auto k = -3; k <= 3; ++k) {
					const auto px = source.constScanLine(y) + qBound(0, x + k, w - 1) * 4;
					sum += weights[k + 3] * px[c];
				}
				temp[(y * w + x) * 4 + c] = sum >> 4;
			}
		}
	}
	QImage result(source.size(), source.format());
	for (auto y = 0; y < h; ++y) {
		for (auto x = 0; x < w; ++x) {
			for (auto c = 0; c < 4; ++c) {
				auto sum = 0;
				for (auto k = -3; k <= 3; ++k) {
					sum += weights[k + 3] * temp[(qBound(0, y + k, h - 1) * w + x) * 4 + c];
				}
				result.scanLine(y)[x * 4 + c] = uchar(sum >> 4);
			}
		}
	}
	return result;
}

} // namespace

class ImagesTest : public QObject {
	Q_OBJECT

	decltype(style::_fontFamilies) _familiesBeforeMedia;

private slots:
	void initTestCase() {
		initProgramArt();
		QVERIFY(GuiTest::startWidgetLayer());
		_familiesBeforeMedia = style::_fontFamilies;
		App::initMedia();
	}

	// Setting up the media looks for no font family beyond those the styles made: the monospace
	// one is found when code is first laid out.
	void mediaLooksForNoFont() {
		QCOMPARE(style::_fontFamilies, _familiesBeforeMedia);
		const auto monospace = App::monospaceFont();
		QVERIFY(monospace.valid());
		QCOMPARE(style::_fontFamilies.size(), _familiesBeforeMedia.size() + 1);
	}

	void cleanupTestCase() {
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}

	void cleanup() {
		App::allHistories().clearAll();
	}

	// After any sequence of requests, forgets, restores and deletions the count equals the bytes of
	// the pictures and pixmaps alive.
	void countStaysExact() {
		const auto before = imageCacheSize();
		QVector<Image*> images;
		for (auto i = 0; i != 4; ++i) {
			images.push_back(getImage(pngOf(20 + 3 * i, 10 + i, qRgb(10 * i, 0, 0)), QByteArray()));
		}
		images.push_back(getImage(QPixmap(12, 9), "PNG"));
		auto expected = [&] {
			int64 total = 0;
			for (const auto image : images) {
				if (!image->forgotten()) {
					total += int64(image->dataWidth()) * image->dataHeight() * 4;
				}
			}
			return total;
		};
		auto random = QRandomGenerator(7);
		for (auto step = 0; step != 300; ++step) {
			const auto image = images[random.bounded(images.size())];
			switch (random.bounded(5)) {
			case 0: image->pixmap(random.bounded(1, 30), random.bounded(0, 30)); break;
			case 1: image->roundedPixmap(random.bounded(8, 30), random.bounded(8, 30)); break;
			case 2: image->forget(); break;
			case 3: image->restore(); break;
			case 4: image->invalidateSizeCache(); break;
			}
		}
		for (const auto image : images) {
			image->invalidateSizeCache();
		}
		QCOMPARE(imageCacheSize() - before, expected());
		qDeleteAll(images);
		QCOMPARE(imageCacheSize(), before);
	}

	// A cloud picture drawn small (an avatar, a link preview's picture) is decoded off the window's
	// thread at the size it is drawn and only that is kept, whatever size the picture itself has.
	void cloudPicturesKeepTheirShownSize_data() {
		QTest::addColumn<bool>("avatar");
		QTest::addColumn<bool>("gif");
		QTest::newRow("avatar") << true << false;
		QTest::newRow("link preview") << false << false;
		QTest::newRow("avatar, GIF") << true << true;
		QTest::newRow("link preview, GIF") << false << true;
	}
	void cloudPicturesKeepTheirShownSize() {
		QFETCH(bool, avatar);
		QFETCH(bool, gif);
		TestSupport::TempDir dir;
		QVERIFY(dir.isValid());
		StorageTest::useWorkingDir(dir.path());
		QVERIFY(Local::DB::initDB(QStringLiteral("images@example.test"), StorageTest::testKey()));
		// 6000 x 6000: 144 MB decoded, in a file of a few hundred kilobytes; a GIF, whose reader
		// decodes only whole pictures, of 11585 x 11585: 537 MB decoded, in a file of 41 bytes.
		const auto side = gif ? 11585 : 6000;
		const auto bytes = gif ? PictureTest::gifDeclaring(side, side)
			: PictureTest::pngOfHalves(side, side, qRgb(255, 0, 0), qRgb(0, 0, 255));
		const auto path = dir.filePath(QStringLiteral("picture.png"));
		{
			QFile file(path);
			QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
		}
		const auto owner = QStringLiteral("u2001");
		const auto key = avatar ? QStringLiteral("kavatar") : QStringLiteral("kpreview");
		Local::writeFileLocation(owner + ':' + key, Local::FileLocation(Local::kStorageUnknownType, path));
		// What one decode of the whole picture takes on this machine now.
		QElapsedTimer timer;
		timer.start();
		QCOMPARE(Images::read(bytes).width(), side);
		const auto whole = timer.elapsed();

		const auto before = qint64(TestSupport::heapInUse());
		StallProbe probe;
		QImage shown;
		Xmpp::PeerImagePtr picture;
		CloudImage *image = nullptr;
		if (avatar) {
			picture = App::peerCloudPicture(owner, key);
			picture->load();
			QTRY_VERIFY_WITH_TIMEOUT(picture->isLoaded(), TestSupport::scaledMs(20000));
			shown = picture->circleImage(40, 40);
		} else {
			image = new CloudImage(owner, key, 0, false, QString(), 0, 0);
			image->setShownBox(QSize(600, 320), Qt::KeepAspectRatioByExpanding);
			image->load();
			QTRY_VERIFY_WITH_TIMEOUT(image->isLoaded(), TestSupport::scaledMs(20000));
			QCOMPARE(QSize(image->dataWidth(), image->dataHeight()), QSize(600, 600));
			shown = image->pixmap(600, 320).toImage();
		}
		const auto longest = probe.longestUs() / 1000;
		QVERIFY(!shown.isNull());
		if (!gif) {
			QCOMPARE(QColor(shown.pixel(8, shown.height() / 2)).red(), 255);
			QCOMPARE(QColor(shown.pixel(shown.width() - 9, shown.height() / 2)).blue(), 255);
		}
		shown = QImage();
		const auto held = qint64(TestSupport::heapInUse()) - before;
		qInfo("held %lld KB, the window's thread stood still %lld ms at most (a whole decode: %lld ms)",
			held >> 10, longest, whole);
		QVERIFY2(held < 4 * 1024 * 1024, qPrintable(QString::number(held)));
		QVERIFY2(longest < whole / 2, qPrintable(QStringLiteral("%1 of %2 ms").arg(longest).arg(whole)));
		picture.reset();
		delete image;
		clearStorageImages(false);
		Local::DB::closeDB();
	}

	// Exactly the budget of new pictures changes nothing; one pixel more makes every record forget.
	void budgetBoundary() {
		blankImage();
		App::releaseMedia(false);
		const auto baseline = App::imageCacheBaseline();
		QCOMPARE(baseline, imageCacheSize());
		const auto budgetPixels = 64 * 1024 * 1024 / 4;
		const auto big = ImageHandle(getImage(QPixmap(4096, budgetPixels / 4096), "PNG"));
		const auto photo = App::storePhoto("p", 1, big, ImageHandle(), ImageHandle());
		QCOMPARE(imageCacheSize(), baseline + 64LL * 1024 * 1024);
		App::checkImageCacheSize();
		QVERIFY(!photo->thumb->forgotten());
		QCOMPARE(App::imageCacheBaseline(), baseline);

		const auto one = ImageHandle(getImage(QPixmap(1, 1), "PNG"));
		App::checkImageCacheSize();
		QVERIFY(photo->thumb->forgotten());
		QCOMPARE(App::imageCacheBaseline(), imageCacheSize());
		QVERIFY(App::imageCacheBaseline() < baseline + 1024 * 1024);
		// A forgotten picture comes back when it is drawn.
		QCOMPARE(photo->thumb->pixmap().width(), 4096);
		QVERIFY(!photo->thumb->forgotten());
		Q_UNUSED(one);
	}

	// Pictures from peers keep arriving and are drawn: the memory they hold stays within the budget
	// (and one picture), because the check makes every record forget once it is passed.
	void floodOfLargePictures() {
		App::releaseMedia(false);
		const auto start = imageCacheSize();
		const auto bytes = pngOf(512, 512, qRgb(30, 60, 90));
		int64 highest = 0;
		for (auto i = 0; i != 120; ++i) {
			const auto image = ImageHandle(getImage(bytes, QByteArray()));
			const auto photo = App::storePhoto(QString("flood%1").arg(i), 1, image, ImageHandle(), ImageHandle());
			photo->thumb->pixmap(256, 256);
			App::checkImageCacheSize();
			highest = qMax(highest, imageCacheSize() - start);
		}
		QVERIFY(highest <= 64LL * 1024 * 1024 + 512 * 512 * 4 + 256 * 256 * 4);
		QVERIFY(highest >= 32LL * 1024 * 1024); // the pictures were really held for a while
	}

	// A picture that declares 16000 x 16000 pixels is refused from its header, at once, without the
	// gigabyte its decoding would take; the image stands in blank.
	void hugeDeclaredPictureRefused() {
		const auto bytes = PictureTest::pngDeclaring(16000, 16000);
		const auto before = imageCacheSize();
		QElapsedTimer timer;
		timer.start();
		const auto image = getImage(bytes, QByteArray());
		QVERIFY(timer.elapsed() < 1000);
		QCOMPARE(image->dataWidth(), 0);
		QCOMPARE(imageCacheSize(), before);
		QVERIFY(!image->pixmap(50, 50).isNull()); // the blank picture
		delete image;
		QVERIFY(App::readImage(PictureTest::jpegDeclaring(16000, 16000)).isNull());
	}

	void blurMatchesTheFilter_data() {
		QTest::addColumn<QSize>("size");
		QTest::newRow("8x8") << QSize(8, 8);
		QTest::newRow("31x17") << QSize(31, 17);
		QTest::newRow("64x48") << QSize(64, 48);
	}

	void blurMatchesTheFilter() {
		QFETCH(QSize, size);
		auto random = QRandomGenerator(size.width());
		QImage image(size, QImage::Format_RGB32);
		for (auto y = 0; y < size.height(); ++y) {
			for (auto x = 0; x < size.width(); ++x) {
				image.setPixel(x, y, 0xFF000000u | random.bounded(0x1000000u));
			}
		}
		// Every picture is first drawn three pixels in from each edge, onto transparency.
		QImage shrunk(size, QImage::Format_ARGB32_Premultiplied);
		shrunk.fill(Qt::transparent);
		{
			QPainter p(&shrunk);
			p.setCompositionMode(QPainter::CompositionMode_Source);
			p.setRenderHint(QPainter::SmoothPixmapTransform);
			p.drawImage(QRect(3, 3, size.width() - 6, size.height() - 6),
				image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
		}
		const auto expected = referenceBlur(shrunk);
		const auto blurred = imageBlur(image);
		QCOMPARE(blurred.size(), size);
		for (auto y = 0; y < size.height(); ++y) {
			QVERIFY(!memcmp(blurred.constScanLine(y), expected.constScanLine(y), size.width() * 4));
		}
		const auto small = QImage(7, 20, QImage::Format_ARGB32_Premultiplied);
		QCOMPARE(imageBlur(small).size(), small.size());
	}

	// A rounded rectangle is painted from its corner pictures and plain fills: none at all when it
	// is narrower or lower than two corners, only the corners when it is exactly two wide.
	void roundedRectangles_data() {
		QTest::addColumn<int>("extraWidth");
		QTest::addColumn<int>("extraHeight");
		QTest::addColumn<bool>("painted");
		QTest::addColumn<bool>("middle");
		QTest::newRow("narrower than two corners") << -1 << 10 << false << false;
		QTest::newRow("lower than two corners") << 10 << -1 << false << false;
		QTest::newRow("two corners wide") << 0 << 10 << true << true;
		QTest::newRow("wider") << 10 << 10 << true << true;
	}
	void roundedRectangles() {
		QFETCH(int, extraWidth);
		QFETCH(int, extraHeight);
		QFETCH(bool, painted);
		QFETCH(bool, middle);
		const auto corner = int(st::msgRadius);
		const auto w = 2 * corner + extraWidth, h = 2 * corner + extraHeight;
		QImage image(w + 4, h + 4, QImage::Format_ARGB32_Premultiplied);
		image.fill(Qt::transparent);
		{
			QPainter p(&image);
			App::paintColorRoundedRect(p, 2, 2, w, h, st::counterBG);
		}
		const auto opaqueAt = [&](int x, int y) { return qAlpha(image.pixel(x, y)) == 255; };
		auto any = false;
		for (auto y = 0; y != image.height(); ++y) {
			for (auto x = 0; x != image.width(); ++x) {
				any = any || (qAlpha(image.pixel(x, y)) != 0);
			}
		}
		QCOMPARE(any, painted);
		QCOMPARE(opaqueAt(2 + w / 2, 2 + h / 2), middle);
		// The corners are rounded: the outer corner pixel stays clear.
		QVERIFY(!opaqueAt(2, 2));
	}

	// The colours drawn over a chat follow its background's average: the service messages and the
	// scroll bar in the background's hue, darker, or for a dark background lighter.
	void backgroundColours_data() {
		QTest::addColumn<QColor>("average");
		QTest::addColumn<QColor>("service");
		QTest::addColumn<QColor>("scroll");
		QTest::newRow("warm") << QColor(200, 100, 50) << QColor(149, 74, 37) << QColor(149, 126, 114);
		QTest::newRow("pale") << QColor(180, 170, 160) << QColor(129, 114, 99) << QColor(129, 114, 99);
		QTest::newRow("grey") << QColor(128, 128, 128) << QColor(77, 77, 77) << QColor(77, 77, 77);
		// 39 x 90 / 39 is 90: every channel of a dark grey gets the same lighter value.
		QTest::newRow("dark grey") << QColor(39, 39, 39) << QColor(0, 0, 0) << QColor(90, 90, 90);
		QTest::newRow("black") << QColor(0, 0, 0) << QColor(0, 0, 0) << QColor(52, 0, 0);
	}
	void backgroundColours() {
		QFETCH(QColor, average);
		QFETCH(QColor, service);
		QFETCH(QColor, scroll);
		QImage picture(8, 6, QImage::Format_RGB32);
		picture.fill(average);
		App::loadChatBackground(-1, picture, true);
		const auto rgb = [](const QColor &color) { return QColor(color.red(), color.green(), color.blue()); };
		QCOMPARE(rgb(App::serviceMessageBackground()->color), service);
		QCOMPARE(rgb(App::serviceSelectedBackground()->color), service);
		for (const auto color : { &App::historyScrollBarColor, &App::historyScrollBarOverColor,
				&App::historyScrollBgColor, &App::historyScrollBgOverColor }) {
			QCOMPARE(rgb((*color)()->color), scroll);
		}
		QCOMPARE(cChatBackgroundId(), -1);
		App::loadChatBackground(21, QImage(), true);
	}

	// A picture smaller than the corner masks is rounded where it lies and nothing beyond it.
	void roundSmallPicture() {
		const auto masks = App::cornersMask();
		QVERIFY(masks[0] && masks[0]->width() > 1);
		QImage tiny(1, 1, QImage::Format_ARGB32_Premultiplied);
		tiny.fill(Qt::white);
		imageRound(tiny);
		QCOMPARE(tiny.size(), QSize(1, 1));
		QImage wide(40, 2, QImage::Format_ARGB32_Premultiplied);
		wide.fill(Qt::white);
		imageRound(wide);
		QCOMPARE(qAlpha(wide.pixel(20, 0)), 255);
	}

	// The rounded corners are drawn when first painted with, not by initMedia; a chat background
	// loaded in between still gives the service messages' corners its own colour, over the
	// defaults, and the other corners keep theirs.
	void cornersOfBackgroundLoadedBeforeFirstPaint() {
		App::initMedia();
		QImage picture(64, 64, QImage::Format_RGB32);
		picture.fill(qRgb(200, 40, 40));
		App::loadChatBackground(7, picture, true);
		const auto drawn = [](const style::color &bg) {
			QImage images[4];
			QImage *outputs[4] = { &images[0], &images[1], &images[2], &images[3] };
			App::buildCornerPixmaps(0, int(st::msgRadius), bg, nullptr, outputs);
			return QPixmap::fromImage(images[0], Qt::ColorOnly).toImage();
		};
		const auto service = App::cornerPixmaps(CornerStyle::ServiceBg);
		QVERIFY(service[0]);
		QVERIFY(App::serviceMessageBackground()->color != st::msgServiceBg->color);
		QCOMPARE(service[0]->toImage(), drawn(App::serviceMessageBackground()));
		const auto date = App::cornerPixmaps(CornerStyle::DateImgBg);
		QVERIFY(date[0]);
		QCOMPARE(date[0]->toImage(), drawn(st::msgDateImgBg));
		App::loadChatBackground(21, QImage(), true);
	}

	void pixmapCache() {
		const auto image = ImageHandle(getImage(pngOf(40, 20, qRgb(1, 2, 3)), QByteArray()));
		QCOMPARE(image->pixmap().size(), QSize(40, 20));
		QCOMPARE(image->pixmap(20).size(), QSize(20, 10)); // h 0 keeps the ratio
		QCOMPARE(image->pixmap(40).cacheKey(), image->pixmap().cacheKey());
		QCOMPARE(image->cachedPixmaps(), 2);
		const auto &scaled = image->scaledPixmap(30, 0);
		QCOMPARE(scaled.width(), 30);
		image->scaledPixmap(30, 0);
		QCOMPARE(image->cachedPixmaps(), 3);
		image->scaledPixmap(10, 0);
		QCOMPARE(image->cachedPixmaps(), 3); // one entry follows the size
		QVERIFY(!image->isNull());
		QVERIFY(ImageHandle()->isNull());
		delete image.v();
	}

	// Two handles of one unchanged file share an image; at sign-out the session's images go, the
	// permanent ones stay.
	void registryAndSignOut() {
		TestSupport::TempDir dir;
		const auto path = dir.filePath("a.png");
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write(pngOf(5, 5, qRgb(9, 9, 9)));
		file.close();
		const auto a = ImageHandle(path, QByteArray());
		const auto b = ImageHandle(path, QByteArray());
		QCOMPARE(a, b);
		const auto avatar = defaultUserAvatar(1);
		QVERIFY(avatar->permanent());
		QCOMPARE(avatar->width(), 150);
		const auto countBefore = imagesCount();
		App::allHistories().clearAll();
		QVERIFY(imagesCount() < countBefore);
		QCOMPARE(defaultUserAvatar(1), avatar);
		QCOMPARE(avatar->width(), 150);
		QVERIFY(!ImageHandle(path, QByteArray())->isNull());
	}

	// The sprite sheet is the same picture whether it was read beside the start or by initMedia,
	// and a release before initMedia takes it leaves nothing behind.
	void spriteSheetOfEveryStart_data() {
		QTest::addColumn<bool>("decodeBeside");
		QTest::addColumn<bool>("releaseBefore");
		QTest::newRow("read by initMedia") << false << false;
		QTest::newRow("read beside the start") << true << false;
		QTest::newRow("released before taken") << true << true;
	}

	void spriteSheetOfEveryStart() {
		QFETCH(bool, decodeBeside);
		QFETCH(bool, releaseBefore);
		const auto expected = QPixmap::fromImage(readArtImage(st::spriteFile)).toImage();
		QVERIFY(!expected.isNull());
		App::releaseMedia(true);
		QVERIFY(App::spriteSheet().isNull());
		if (decodeBeside) {
			prefetchArtImages({ st::spriteFile });
		}
		if (releaseBefore) {
			App::releaseMedia(true);
		}
		App::initMedia();
		QCOMPARE(App::spriteSheet().toImage(), expected);
	}

	// initMedia reads no sprite sheet (the first window paints nothing of it): the sheet is the file
	// as it is when first painted from, by either side, and the widget library paints from the
	// registry's copy, mirrored for a right-to-left language.
	void spriteSheetReadWhenFirstPainted_data() {
		QTest::addColumn<bool>("widgetsFirst");
		QTest::addColumn<bool>("rtl");
		QTest::newRow("registry first") << false << false;
		QTest::newRow("widget library first") << true << false;
		QTest::newRow("widget library first, right to left") << true << true;
	}

	void spriteSheetReadWhenFirstPainted() {
		QFETCH(bool, widgetsFirst);
		QFETCH(bool, rtl);
		TestSupport::TempDir dir;
		const auto path = dir.path() + QStringLiteral("/sheet.png");
		QImage before(40, 30, QImage::Format_ARGB32);
		before.fill(qRgba(200, 10, 10, 255));
		QImage after(40, 30, QImage::Format_ARGB32);
		after.fill(qRgba(10, 200, 10, 255));
		after.setPixel(0, 0, qRgba(0, 0, 200, 255));
		QVERIFY(before.save(path));
		const auto file = style::internal::spriteFile;
		const auto wasRtl = cRtl();
		App::releaseMedia(true);
		setSpriteSheet(QPixmap());
		style::internal::spriteFile = path;
		cSetRtl(rtl);
		App::initMedia();
		QVERIFY(after.save(path));
		const auto &painted = widgetsFirst ? ::spriteSheet() : App::spriteSheet();
		const auto expected = (rtl ? after.mirrored(true, false) : after)
			.convertToFormat(QImage::Format_ARGB32_Premultiplied);
		QCOMPARE(painted.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
		QCOMPARE(::spriteSheet().cacheKey(), App::spriteSheet().cacheKey());
		App::releaseMedia(true);
		setSpriteSheet(QPixmap());
		style::internal::spriteFile = file;
		cSetRtl(wasRtl);
		App::initMedia();
	}
};

QTEST_MAIN(ImagesTest)
#include "tst_images.moc"
