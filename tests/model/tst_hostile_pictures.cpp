// Pictures a hostile peer sends (a few kilobytes that decode to hundreds of megabytes), as a picture
// message in the open chat, as an avatar and as a link preview's picture: each decoded off the
// window's thread, at the size it is shown, once, and only that kept while new messages come.
#include "historyfixture.h"
#include "heapuse.h"
#include "picturefixtures.h"
#include "testsupport.h"

#include "model/history/history_photo.h"
#include "model/images.h"
#include "model/peerpictures.h"
#include "model/structs.h"
#include "core/stall_probe.h"
#include "gui/painter.h"
#include "style/style.h"
#include "records/xmppattachment.h"
#include "records/xmppmessagestore.h"
#include "storage/filelocation.h"
#include "storage/imagereader.h"

#include <QFile>
#include <QtTest>

using namespace Xmpp;

namespace {

// Sent: a picture message of the user's own whose file is kept, as a picture sent on leaves it.
enum class Shown { Message, Sent, Avatar, Preview };

QImage paint(const HistoryItem *item, int width) {
	QImage result(width, qMax(item->height(), 1), QImage::Format_ARGB32_Premultiplied);
	result.fill(Qt::white);
	Painter p(&result);
	item->draw(p, 0);
	return result;
}

} // namespace

class HostilePicturesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		startHistoryMedia();
		blankImage(); // decoded once, when first asked for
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

	// Each picture in each place: the longest the window's thread stood still, the memory kept
	// once it is shown and at the peak, and the decodes, which new messages in the chat do not
	// add to. decodes: of the picture message, whose thumbnail the peer made the same picture.
	void shownAtItsSizeOnce_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<int>("shown");
		QTest::addColumn<int>("decodes");
		QTest::addColumn<qint64>("peakBound");
		QTest::addColumn<QColor>("topLeft"); // of the picture drawn in the row
		const auto png = PictureTest::pngOfOneBit(11585, 11585);
		const auto mb = qint64(1024 * 1024);
		struct Picture {
			const char *name;
			QByteArray bytes;
			int decodes;
			qint64 peak; // at most, in all
			QColor topLeft;
		};
		const Picture pictures[] = {
			// 16 KB, 16 MB decoded at one bit a pixel.
			{ "png of one bit, 11585 x 11585", png, 1, 64 * mb, Qt::black },
			{ "tiff of one bit, 11585 x 11585", PictureTest::tiffOfOneBit(11585, 11585), 1, 64 * mb, Qt::black },
			{ "icon holding the png", PictureTest::iconHolding({ { 0, 0, png } }), 1, 64 * mb, Qt::black },
			// Its decoder allocates the screen at four bytes a pixel: 256 MB, one at a time.
			{ "gif screen 8000 x 8000", PictureTest::gifDeclaring(8000, 8000), 1, 300 * mb, Qt::black },
			// Refused: its decoder would take its height from a later frame, 4097 x 42370.
			{ "gif screen 4097 x 0, frame past an empty extension block", PictureTest::gifPastAnEmptyBlock(4097, 42370),
				0, 8 * mb, QColor() },
			{ "ordinary jpeg, 4000 x 3000", PictureTest::ordinaryJpeg(4000, 3000), 1, 64 * mb, Qt::red },
		};
		for (const auto &picture : pictures) {
			QTest::addRow("%s, picture message", picture.name) << picture.bytes << int(Shown::Message)
				<< 2 * picture.decodes << picture.peak << picture.topLeft;
			QTest::addRow("%s, picture sent on", picture.name) << picture.bytes << int(Shown::Sent)
				<< 2 * picture.decodes << picture.peak << picture.topLeft;
			QTest::addRow("%s, avatar", picture.name) << picture.bytes << int(Shown::Avatar) << picture.decodes
				<< picture.peak << QColor();
			QTest::addRow("%s, link preview", picture.name) << picture.bytes << int(Shown::Preview) << picture.decodes
				<< picture.peak << QColor();
		}
	}
	void shownAtItsSizeOnce() {
		QFETCH(QByteArray, bytes);
		QFETCH(int, shown);
		QFETCH(int, decodes);
		QFETCH(qint64, peakBound);
		QFETCH(QColor, topLeft);
		TestSupport::TempDir dir;
		const auto path = dir.filePath(QStringLiteral("picture"));
		{
			QFile file(path);
			QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
		}
		// Every key of the row's pictures names the downloaded file.
		const auto id = QStringLiteral("hostile1");
		for (const auto &key : { QStringLiteral("kfull"), QStringLiteral("kthumb") }) {
			Local::writeFileLocation(id + ':' + key, Local::FileLocation(Local::kStorageUnknownType, path));
		}
		QVERIFY(TestSupport::poolIdle(10000));
		const auto history = App::historyForPeer(QStringLiteral("u2"));
		history->layoutForWidth(640);

		const auto before = qint64(TestSupport::heapInUse());
		const auto decodesBefore = Images::decodeCount();
		const auto waitedBefore = TestSupport::runQueueWaitUs();
		TestSupport::HeapPeak peak;
		StallProbe probe;
		HistoryItem *item = nullptr;
		PhotoData *photo = nullptr;
		Xmpp::PeerImagePtr avatar;
		std::unique_ptr<CloudImage> preview;
		const auto done = [&] {
			switch (Shown(shown)) {
			case Shown::Message:
			case Shown::Sent:
				paint(item, 640);
				return photo->medium->isLoaded() && photo->thumb->isLoaded() && photo->full->isLoaded();
			case Shown::Avatar:
				avatar->circleImage(40, 40);
				return avatar->isLoaded();
			case Shown::Preview:
				preview->pixmap(600, 320);
				return preview->isLoaded();
			}
			return false;
		};
		switch (Shown(shown)) {
		case Shown::Sent:
			Local::writeFileLocation(id, Local::FileLocation(Local::kStorageUnknownType, path));
			[[fallthrough]];
		case Shown::Message: {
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
			photo = App::photoRecord(id);
		} break;
		case Shown::Avatar:
			avatar = App::peerCloudPicture(id, QStringLiteral("kfull"));
			avatar->load();
			break;
		case Shown::Preview:
			preview = std::make_unique<CloudImage>(id, QStringLiteral("kfull"), 0, false, QString(), 0, 0);
			preview->setShownBox(QSize(600, 320), Qt::KeepAspectRatioByExpanding);
			preview->load();
			break;
		}
		QVERIFY(TestSupport::waitAllowingForLoad(done, 30000));
		QVERIFY(TestSupport::poolIdle(10000));
		const auto decoded = Images::decodeCount() - decodesBefore;

		// New messages come while the chat is open: the chat is drawn again, the pictures' budget
		// checked, nothing decoded again.
		for (auto n = 2; n != 12; ++n) {
			const auto message = add(QStringLiteral("u2"), { QStringLiteral("later%1").arg(n), HistoryFixture::timeOf(n), n });
			QVERIFY(history->addNewMessage(message, NewMessageLast));
			App::checkImageCacheSize();
			done();
			QTest::qWait(5);
		}
		QVERIFY(TestSupport::poolIdle(10000));
		QVERIFY(done());
		peak.stop();
		const auto stallMs = probe.longestUs() / 1000;
		const auto waitedMs = (TestSupport::runQueueWaitUs() - waitedBefore) / 1000;
		const auto kept = qint64(TestSupport::heapInUse()) - before;
		qInfo("longest stall %lld ms (waited for a processor %lld ms), kept %lld MB, peak %lld MB, decodes %lld then %lld",
			stallMs, waitedMs, kept >> 20, peak.grownBy() >> 20, decoded, Images::decodeCount() - decodesBefore);
		QCOMPARE(decoded, qint64(decodes));
		QCOMPARE(Images::decodeCount() - decodesBefore, qint64(decodes));
		QVERIFY2(kept < 16LL * 1024 * 1024, qPrintable(QString::number(kept)));
		QVERIFY2(peak.grownBy() < peakBound, qPrintable(QString::number(peak.grownBy())));
		QVERIFY2(stallMs < 150 + waitedMs, qPrintable(QString::number(stallMs)));
		if (topLeft.isValid()) {
			// Drawn from the picture decoded at the row's size, the whole row's picture.
			QVERIFY(photo->medium->dataWidth() > 0 && photo->medium->dataWidth() <= rowPictureBox().width());
			const auto media = static_cast<HistoryPhoto*>(item->media());
			const auto row = paint(item, 640);
			const QPoint at(st::msgMargin.left() + media->pixWidth() / 4, st::msgMargin.top() + media->pixHeight() / 4);
			const auto drawn = QColor(row.pixel(at));
			QVERIFY2(qAbs(drawn.red() - topLeft.red()) < 40 && qAbs(drawn.green() - topLeft.green()) < 40
				&& qAbs(drawn.blue() - topLeft.blue()) < 40, qPrintable(drawn.name()));
		}
	}

private:
	std::unique_ptr<HistoryFixture> _fixture;
};

QTEST_MAIN(HostilePicturesTest)
#include "tst_hostile_pictures.moc"
