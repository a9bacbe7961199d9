// The photo viewer opened on pictures a hostile peer sends (a few kilobytes that decode to hundreds
// of megabytes), as a picture message and as an avatar: opened, zoomed to the picture's own size,
// saved and copied, with the window's longest stall, the memory kept and at the peak and the decodes.
#include "historyfixture.h"
#include "heapuse.h"
#include "picturefixtures.h"
#include "testsupport.h"

#include "model/images.h"
#include "model/structs.h"
#include "overview/mediaview.h"
#include "core/stall_probe.h"
#include "http/cloudsession.h"
#include "records/xmppattachment.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "storage/filelocation.h"
#include "storage/imagereader.h"

#include <QClipboard>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QtTest>

#include <optional>

using namespace Xmpp;

namespace {

enum class Opened { Message, Avatar };

} // namespace

class HostileViewerTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		startHistoryMedia();
		blankImage();
	}
	void cleanupTestCase() {
		stopHistoryMedia();
	}
	void init() {
		_fixture = std::make_unique<HistoryFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		_fixture.reset();
		clearStorageImages(false);
	}

	void openedZoomedSavedCopied_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<int>("opened");
		QTest::addColumn<QSize>("natural"); // invalid: refused
		QTest::addColumn<qint64>("peakBound");
		QTest::addColumn<QColor>("quarter"); // drawn a quarter into the picture, when it tells
		const auto png = PictureTest::pngOfOneBit(11585, 11585);
		const auto mb = qint64(1024 * 1024);
		const QSize huge(11585, 11585);
		struct Picture {
			const char *name;
			QByteArray bytes;
			QSize natural;
			qint64 peak;
			QColor quarter;
		};
		const Picture pictures[] = {
			{ "png of one bit, 11585 x 11585", png, huge, 64 * mb, Qt::black },
			{ "tiff of one bit, 11585 x 11585", PictureTest::tiffOfOneBit(11585, 11585), huge, 64 * mb, Qt::black },
			{ "icon holding the png", PictureTest::iconHolding({ { 0, 0, png } }), huge, 64 * mb, Qt::black },
			// Its decoder allocates the screen at four bytes a pixel: 256 MB, for the fitted picture and
			// again for the whole one, one at a time.
			{ "gif screen 8000 x 8000", PictureTest::gifDeclaring(8000, 8000), QSize(8000, 8000), 300 * mb, QColor() },
			{ "gif screen 4097 x 0, frame past an empty extension block", PictureTest::gifPastAnEmptyBlock(4097, 42370),
				QSize(), 8 * mb, QColor() },
			{ "ordinary jpeg, 4000 x 3000", PictureTest::ordinaryJpeg(4000, 3000), QSize(4000, 3000), 64 * mb, Qt::red },
		};
		for (const auto &picture : pictures) {
			QTest::addRow("%s, picture message", picture.name) << picture.bytes << int(Opened::Message)
				<< picture.natural << picture.peak << picture.quarter;
			QTest::addRow("%s, avatar", picture.name) << picture.bytes << int(Opened::Avatar) << picture.natural
				<< picture.peak << picture.quarter;
		}
	}
	void openedZoomedSavedCopied() {
		QFETCH(QByteArray, bytes);
		QFETCH(int, opened);
		QFETCH(QSize, natural);
		QFETCH(qint64, peakBound);
		QFETCH(QColor, quarter);
		TestSupport::TempDir dir;
		const auto path = dir.filePath(QStringLiteral("picture"));
		{
			QFile file(path);
			QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
		}
		const auto id = QStringLiteral("hostile1");
		for (const auto &key : { QStringLiteral("kfull"), QStringLiteral("kthumb") }) {
			Local::writeFileLocation(id + ':' + key, Local::FileLocation(Local::kStorageUnknownType, path));
		}
		const auto history = App::historyForPeer(QStringLiteral("u2"));
		history->layoutForWidth(640);

		// The chat's row or the profile holds its pictures already when the viewer is opened.
		HistoryItem *item = nullptr;
		PhotoData *photo = nullptr;
		const auto peer = Xmpp::peerData()->peer(QStringLiteral("u2"));
		QVERIFY(peer);
		if (Opened(opened) == Opened::Message) {
			Attachment attachment;
			attachment.key = QStringLiteral("kfull");
			attachment.thumbKey = QStringLiteral("kthumb");
			attachment.width = 1200;
			attachment.height = 1200;
			attachment.size = bytes.size();
			attachment.thumbSize = bytes.size();
			const auto message = stored(QStringLiteral("u2"),
				{ id, HistoryFixture::timeOf(1), 1, false, QStringLiteral("u2"), QString(), false, Message::Image });
			message->setAttachment(attachment);
			Xmpp::messageData()->addMessage(QStringLiteral("u2"), message);
			item = history->addNewMessage(message, NewMessageLast);
			QVERIFY(item && item->media());
			history->overviewAppend(item, OverviewPhotos);
			photo = App::photoRecord(id);
			for (const auto image : { photo->thumb.v(), photo->medium.v() }) {
				image->load(false, false);
			}
		} else {
			photo = App::photoRecord(QStringLiteral("u2"));
			photo->full = ImageHandle(peerCloudImage(id, QStringLiteral("kfull")));
		}
		QVERIFY(TestSupport::waitAllowingForLoad([&] {
			return photo->thumb->isLoaded() && photo->medium->isLoaded();
		}, 30000));
		// The whole picture's bytes come once the viewer asks for them: until then its size is the
		// message's (1200 x 1200, the peer's word), or none for an avatar.
		QVERIFY(TestSupport::poolIdle(10000));

		const auto before = qint64(TestSupport::heapInUse());
		const auto decodesBefore = Images::decodeCount();
		const auto waitedBefore = TestSupport::runQueueWaitUs();
		TestSupport::HeapPeak peak;
		StallProbe probe;
		auto viewer = std::make_unique<MediaView>();
		// As the window does: the viewer's controls again once an image loaded.
		connect(cloudFile::cloudEvents(), &cloudFile::CloudEvents::imageLoaded, viewer.get(), &MediaView::updateControls);
		if (item) {
			viewer->showPhoto(photo, item);
		} else {
			viewer->showPhoto(photo, peer);
		}
		QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
		QVERIFY(TestSupport::waitAllowingForLoad([&] {
			viewer->repaint();
			return !viewer->loadingShown();
		}, 30000));
		QVERIFY(TestSupport::poolIdle(10000));
		const auto openDecodes = Images::decodeCount() - decodesBefore;
		const auto openKept = qint64(TestSupport::heapInUse()) - before;
		// Drawn from a picture of the viewer's size at most.
		const auto fitted = viewer->drawnResolution();
		const auto screen = viewer->size();
		// Just above and left of the viewer's middle, where the picture's middle stays when zoomed.
		const auto drawnAt = [&] {
			const auto shot = viewer->grab().toImage();
			const auto at = QPoint(viewer->width() / 2 - 20, viewer->height() / 2 - 20);
			return viewer->pictureRect().contains(at) ? QColor(shot.pixel(at)) : QColor();
		};
		const auto near = [](const QColor &a, const QColor &b) {
			return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
		};
		const auto openColour = drawnAt();

		// The picture's own size, drawn from the whole picture once it is decoded; then two steps
		// in and one out.
		viewer->zoomReset();
		QVERIFY(TestSupport::waitAllowingForLoad([&] {
			viewer->repaint();
			return !natural.isValid() || viewer->drawnResolution() == natural;
		}, 30000));
		QVERIFY(TestSupport::poolIdle(10000));
		const auto wholeColour = drawnAt();
		const auto ownSize = viewer->pictureRect().size();
		viewer->zoomIn();
		viewer->repaint();
		viewer->zoomIn();
		viewer->repaint();
		viewer->zoomOut();
		viewer->repaint();
		QVERIFY(TestSupport::poolIdle(10000));
		const auto zoomDecodes = Images::decodeCount() - decodesBefore - openDecodes;

		const auto saved = dir.filePath(QStringLiteral("saved/photo.jpg"));
		std::optional<bool> wrote;
		viewer->saveTo(saved, [&](bool ok) { wrote = ok; });
		viewer->onCopy();
		QVERIFY(TestSupport::waitAllowingForLoad([&] { return wrote.has_value(); }, 30000));
		QVERIFY(TestSupport::poolIdle(10000));
		QCoreApplication::processEvents();
		const auto copied = QGuiApplication::clipboard()->image().size();
		const auto shownKept = qint64(TestSupport::heapInUse()) - before;
		const auto allDecodes = Images::decodeCount() - decodesBefore;

		viewer.reset();
		QGuiApplication::clipboard()->clear();
		QVERIFY(TestSupport::poolIdle(10000));
		peak.stop();
		const auto stallMs = probe.longestUs() / 1000;
		const auto waitedMs = (TestSupport::runQueueWaitUs() - waitedBefore) / 1000;
		const auto kept = qint64(TestSupport::heapInUse()) - before;
		qInfo("longest stall %lld ms (waited for a processor %lld ms), kept %lld MB opened, %lld MB zoomed, %lld MB closed, "
			"peak %lld MB, decodes %lld opened, %lld zoomed, %lld in all",
			stallMs, waitedMs, openKept >> 20, shownKept >> 20, kept >> 20, peak.grownBy() >> 20, openDecodes,
			zoomDecodes, allDecodes);

		// A picture refused is not saved: the blank stand-in is no photo.
		QCOMPARE(*wrote, natural.isValid());
		QCOMPARE(QFile::exists(saved), natural.isValid());
		if (natural.isValid()) {
			QCOMPARE(QImageReader(saved).size(), natural);
			// A JPEG is saved as the peer sent it.
			if (bytes.startsWith("\xFF\xD8")) {
				QFile file(saved);
				QVERIFY(file.open(QIODevice::ReadOnly));
				QVERIFY(file.readAll() == bytes);
			}
			QCOMPARE(copied, natural);
			// At its own size, in its own proportions.
			QCOMPARE(ownSize, natural);
			QVERIFY2(fitted.width() <= screen.width() && fitted.height() <= screen.height() && !fitted.isEmpty(),
				qPrintable(QStringLiteral("%1 x %2").arg(fitted.width()).arg(fitted.height())));
		}
		if (quarter.isValid()) {
			QVERIFY2(near(openColour, quarter), qPrintable(openColour.name()));
			QVERIFY2(near(wholeColour, quarter), qPrintable(wholeColour.name()));
		}
		QVERIFY2(openKept < 16LL * 1024 * 1024, qPrintable(QString::number(openKept)));
		QVERIFY2(kept < 16LL * 1024 * 1024, qPrintable(QString::number(kept)));
		QVERIFY2(peak.grownBy() < peakBound, qPrintable(QString::number(peak.grownBy())));
		QVERIFY2(stallMs < 150 + waitedMs, qPrintable(QString::number(stallMs)));
		QCOMPARE(openDecodes, qint64(natural.isValid() ? 1 : 0));
		QCOMPARE(allDecodes, qint64(natural.isValid() ? 2 : 0));
	}

private:
	std::unique_ptr<HistoryFixture> _fixture;
};

QTEST_MAIN(HostileViewerTest)
#include "tst_hostile_viewer.moc"
