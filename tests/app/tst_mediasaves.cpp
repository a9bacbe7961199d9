// A received file or video the user saves, with "ask where to save" on or off: its message is
// marked read, which tells the sender that the file was received, once the file is saved where
// the user chose, not when the choice is asked for; a cancelled choice or a failed download marks
// nothing; a file already saved is marked at once. The files come from the loopback storage
// server of the cloud tests, into the main widget's download handlers.
#include "installedconversations.h"
#include "cloudtestsupport.h"
#include "historyfixture.h"

#include "app/window/mainwidget.h"
#include "cloudfile/cloudfileloaders.h"
#include "cloudfile/cloudfilemanager.h"
#include "core/settings.h"
#include "gui/guihost.h"
#include "http/cloudfiletransmitter.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include <QScopeGuard>
#include <QtTest>

using namespace CloudTest;

namespace {

// The save dialog answered as the user would: the chosen path, or empty for a cancel.
class SaveDialogs final : public GuiHost {
public:
	SaveDialogs() {
		setGuiHost(this);
	}
	~SaveDialogs() override {
		setGuiHost(nullptr);
	}
	QStringList runFileDialog(QWidget *, const QString &, const QString &, const QString &, int) override {
		++asked;
		return answer.isEmpty() ? QStringList() : QStringList(answer);
	}
	QString runSaveFileDialog(QWidget *, const QString &, const QString &, const QString &, QString *) override {
		++asked;
		return answer;
	}
	QString answer;
	int asked = 0;
};

// Files opened with the desktop after their save go nowhere.
class QuietWindow final : public BoxLayerHost {
public:
	QuietWindow() {
		setBoxLayerHost(this);
	}
	~QuietWindow() override {
		setBoxLayerHost(nullptr);
	}
	bool hasMainWindow() override {
		return true;
	}
	void confirmOpen(const QString &, const QString &, std::function<void()>) override {
	}
};

// What the application's media host does for the main widget: it follows the downloads and marks
// the items read.
class MainMedia final : public MediaHost {
public:
	explicit MainMedia(MainWidget *main) : _main(main) {
		setMediaHost(this);
	}
	~MainMedia() override {
		setMediaHost(nullptr);
	}
	void followVideoDownload(PexiCloudFileDownloader *loader) override {
		QObject::connect(loader, &PexiCloudFileDownloader::progress, _main, &MainWidget::videoLoadProgress);
		QObject::connect(loader, &PexiCloudFileDownloader::failed, _main, &MainWidget::videoLoadFailed);
	}
	void followDocumentDownload(PexiCloudFileDownloader *loader) override {
		QObject::connect(loader, &PexiCloudFileDownloader::progress, _main, &MainWidget::documentLoadProgress);
		QObject::connect(loader, &PexiCloudFileDownloader::failed, _main, &MainWidget::documentLoadFailed);
	}
	void markVideoMediaRead(VideoData *video) override {
		_main->markVideoMediaRead(video);
	}
	void markDocumentMediaRead(DocumentData *document) override {
		_main->markDocumentMediaRead(document);
	}

private:
	MainWidget *_main = nullptr;
};

} // namespace

class MediaSavesTest : public QObject {
	Q_OBJECT

	TestSupport::InstalledConversations _conversations;
	InitOpenSSL _openssl;
	TestSupport::TempDir _work;
	Server _server;

private slots:
	void initTestCase() {
		qRegisterMetaType<CloudFileResult>();
		cSetCloudFileStorageHost(QStringLiteral("127.0.0.1"));
		startHistoryMedia();
		QVERIFY(_server.start(false));
		cSetWorkingDir(_work.path() + "/");
		cloudFileManagerInit();
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "seaweedfs" } }));
	}
	void cleanupTestCase() {
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		stopHistoryMedia();
	}

	void receiptOnceSaved_data() {
		QTest::addColumn<bool>("video");
		QTest::addColumn<QString>("way"); // "asked", "cancelled", "unasked", "failed", "already"
		for (const auto video : { false, true }) {
			for (const auto way : { "asked", "cancelled", "unasked", "failed", "already" }) {
				QTest::addRow("%s, %s", video ? "video" : "file", way) << video << QString::fromLatin1(way);
			}
		}
	}
	void receiptOnceSaved() {
		QFETCH(bool, video);
		QFETCH(QString, way);
		HistoryFixture fixture;
		QVERIFY(fixture.isOpen());
		const auto work = qScopeGuard([&] { cSetWorkingDir(_work.path() + "/"); });
		TestSupport::TempDir downloads;
		GuiTest::DownloadFolder folder(downloads.path() + "/", way != "unasked");
		SaveDialogs dialogs;
		QuietWindow window;
		MainWidget main(nullptr);
		MainMedia media(&main);

		const QByteArray bytes(3000, 'f');
		_server.putFile(QStringLiteral("saved"), bytes);
		const auto id = QStringLiteral("m-%1-%2").arg(video ? "video" : "file", way);
		Xmpp::Attachment attachment;
		attachment.key = id + "-key";
		attachment.size = bytes.size();
		const auto message = stored("u2", { id, HistoryFixture::timeOf(1), 1, true, "u2", QString(), false,
			video ? Xmpp::Message::Video : Xmpp::Message::File });
		message->setAttachment(attachment);
		Xmpp::messageData()->addMessage("u2", message);
		const auto item = App::historyForPeer("u2")->addNewMessage(message, NewMessageLast);
		QVERIFY(item && item->media());
		const auto url = _server.base() + (way == "failed" ? "/status/404/saved" : "/files/saved");
		const auto target = downloads.filePath(video ? "clip.mp4" : "report.pdf");
		dialogs.answer = (way == "cancelled") ? QString() : target;
		const auto unread = [&] { return Xmpp::messageData()->message(id)->readState() != Xmpp::Message::Read; };
		QVERIFY(unread());

		PexiCloudFileDownloader *loader = nullptr;
		if (video) {
			const auto record = App::videoRecord(id);
			QVERIFY(App::videoItems().value(record).contains(item));
			record->cloudKey = CloudFileKey(id, url);
			if (way == "already") {
				QVERIFY(writeAll(target, bytes));
				record->location = downloadedLocation(target);
			}
			VideoSaveLink::doSave(record, false);
			loader = record->loader;
		} else {
			const auto record = App::documentRecord(id);
			QVERIFY(App::documentItems().value(record).contains(item));
			record->cloudKey = CloudFileKey(id, url);
			if (way == "already") {
				QVERIFY(writeAll(target, bytes));
				record->location = downloadedLocation(target);
			}
			DocumentSaveLink::doSave(record, false);
			loader = record->loader;
		}
		QCOMPARE(dialogs.asked, (way == "unasked" || way == "already") ? 0 : 1);
		if (way == "already") {
			QVERIFY(!loader);
			QVERIFY(!unread());
			return;
		}
		// Asked or not, nothing is told before the file is there.
		QVERIFY2(unread(), "marked read before the file was saved");
		if (way == "cancelled") {
			QVERIFY(!loader);
			QTest::qWait(300);
			QVERIFY(unread());
			return;
		}
		QVERIFY(loader);
		const QPointer<PexiCloudFileDownloader> watched(loader);
		QTRY_VERIFY_WITH_TIMEOUT(!watched || watched->finished(), 10000);
		QTest::qWait(200);
		if (way == "failed") {
			QVERIFY(unread());
			QVERIFY(!QFileInfo::exists(target));
			return;
		}
		QTRY_VERIFY_WITH_TIMEOUT(!unread(), 5000);
		QFile saved(way == "unasked" ? (video ? App::videoRecord(id)->downloadedPath(true)
			: App::documentRecord(id)->downloadedPath(true)) : target);
		QVERIFY(saved.open(QIODevice::ReadOnly));
		QCOMPARE(saved.readAll(), bytes);
	}
};

QTEST_MAIN(MediaSavesTest)
#include "tst_mediasaves.moc"
