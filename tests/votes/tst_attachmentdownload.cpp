// The attachment rows of the creation forms and the viewers against the loopback storage server,
// with the registry's file records and real local storage: an upload fetched back by its address,
// refused and dropped uploads; a download shown in its folder and not fetched again, a second row
// following a running download, cancel, failure, a cancelled save dialog and the rows that fetch
// nothing. The desktop's opener is a test double that notes the folders.
#include "cloudtestsupport.h"
#include "guitestsupport.h"

#include "model/appregistry.h"
#include "app/root/apphosts.h"
#include "model/history.h"
#include "model/structs.h"

#include "cloudfile/cloudfileloaders.h"
#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"
#include "gui/flatbutton.h"
#include "localdb.h"
#include "localstorage.h"
#include "localstorage_p.h"
#include "gui/iconbutton.h"
#include "votes/attachmentdownloadwidget.h"
#include "votes/createuploadfilewidget.h"
#include "votes/voterecords.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QtTest>

using namespace CloudTest;

namespace {

QByteArray dbKey() {
	return QByteArray(32, '\x5a');
}

void click(QWidget *widget) {
	QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(2, widget->height() / 2));
}

bool downloading(const AttachmentDownloadWidget &row) {
	return !row.progressLabel()->isHidden() && !row.cancelLink()->isHidden();
}

bool idle(const AttachmentDownloadWidget &row) {
	return row.progressLabel()->isHidden() && row.cancelLink()->isHidden() && row.progressLabel()->text().isEmpty();
}

} // namespace

class AttachmentDownloadTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	TestSupport::TempDir _work;
	Server _server;
	FakeSession _session;
	QString _opened;
	quint64 _id = 1ull << 32;

	QString downloads() const { return _work.filePath("downloads/"); }
	QStringList opened() const {
		return QString::fromUtf8(readAll(_opened)).split('\n', Qt::SkipEmptyParts);
	}
	QString url(const QString &path) const { return _server.base() + path; }
	// Every case its own vote, so no record carries over.
	quint64 nextId() { return ++_id; }

	std::unique_ptr<AttachmentDownloadWidget> row(const QString &url, const QString &name, quint64 id) {
		auto result = std::make_unique<AttachmentDownloadWidget>(nullptr, url, name, QStringLiteral("room1"), id, 300);
		result->resize(400, 30);
		result->show();
		return result;
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_server.start(false));
		_opened = _work.filePath("opened.txt");
		const auto bin = _work.filePath("bin");
		QDir().mkpath(bin);
		QVERIFY(writeAll(bin + "/xdg-open", QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(_opened).toUtf8()));
		QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));

		cSetWorkingDir(_work.path() + "/");
		Local::internal::resetState();
		Local::readSettings();
		Local::loadMap(QByteArray());
		QVERIFY(Local::DB::initDB("u100@test", dbKey()));
		cloudFileManagerInit();
		installAppHosts();
		_session.install();
		QVERIFY(cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "qiniu" },
			{ "upload_url", _server.base() + "/upload" }, { "file_bucket_name", "bucket-v" },
			{ "download_url_prefix", _server.base() + "/files/" } }));
	}

	void cleanupTestCase() {
		FakeSession::uninstall();
		removeAppHosts();
		App::allHistories().clearAll();
		cloudFileManagerDeinit();
		cloudFile::releaseCloudTransmitterFactory();
		Local::DB::closeDB();
		Local::finish();
		Local::internal::resetState();
		GuiTest::stopWidgetLayer();
	}

	void init() {
		cSetDownloadPath(downloads());
		cSetAskDownloadPath(false);
		QFile::remove(_opened);
		_server.clearRequests();
		_session.tokenAnswer = FakeSession::Answer::Token;
	}

	// A file chosen in a creation form goes up under a fresh key; the address the row keeps is the
	// one a viewer's row fetches the same bytes from.
	void uploadThenDownload() {
		const auto source = _work.filePath("source/minutes.txt");
		const QByteArray body = pattern(70000, 9);
		QVERIFY(writeAll(source, body));
		CreateUploadFileWidget up(nullptr, source);
		QCOMPARE(up.uploadFileInfo().state, 0);
		QCOMPARE(up.uploadFileInfo().name, QStringLiteral("minutes.txt"));
		QVERIFY(waitFor([&] { return up.uploadFileInfo().state != 0; }));
		const auto info = up.uploadFileInfo();
		QCOMPARE(info.state, 1);
		QVERIFY(info.url.startsWith(_server.base() + "/files/"));
		QVERIFY(up.progressLabel()->isHidden());

		auto down = row(info.url, info.name, nextId());
		click(down->nameLink());
		QVERIFY(waitFor([&] { return !opened().isEmpty(); }));
		QCOMPARE(readAll(downloads() + "minutes.txt"), body);
	}

	// A refused upload marks the row failed; a row dropped while its file goes up hears nothing more.
	void uploadRefusedOrDropped() {
		const auto source = _work.filePath("source/refused.txt");
		QVERIFY(writeAll(source, "refused"));
		_session.tokenAnswer = FakeSession::Answer::Refuse;
		CreateUploadFileWidget refused(nullptr, source);
		QVERIFY(waitFor([&] { return refused.uploadFileInfo().state != 0; }));
		QCOMPARE(refused.uploadFileInfo().state, -1);
		QVERIFY(refused.uploadFileInfo().url.isEmpty());

		_session.tokenAnswer = FakeSession::Answer::Never;
		auto dropped = std::make_unique<CreateUploadFileWidget>(nullptr, source);
		QSignalSpy closed(dropped.get(), &CreateUploadFileWidget::closed);
		QTest::mouseClick(dropped->deleteButton(), Qt::LeftButton);
		QCOMPARE(closed.size(), 1);
		dropped.reset();
		QTest::qWait(300);
		QVERIFY(_server.requests("/upload").isEmpty());
	}

	// The name link: long names shortened from the front with the whole name as tooltip; a row
	// without a name gets its twin's default file name; only web addresses get a record.
	void shownNames_data() {
		QTest::addColumn<bool>("review");
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("shown");
		QTest::addColumn<QString>("stored");
		const auto sixty = QString(10, 'a') + QString(50, 'b');
		const auto fifty = QString(50, 'c');
		QTest::newRow("60 characters") << false << "http://h/x" << sixty << ("..." + QString(50, 'b')) << sixty;
		QTest::newRow("50 characters") << false << "http://h/x" << fifty << fifty << fifty;
		QTest::newRow("vote without name") << false << "http://h/x" << "" << "" << "file";
		QTest::newRow("review without name") << true << "https://h/x" << "" << "" << "review file";
		QTest::newRow("without url") << false << "" << "" << "" << "";
		QTest::newRow("not a web address") << false << "file:///etc/passwd" << "" << "" << "";
	}
	void shownNames() {
		QFETCH(bool, review);
		QFETCH(QString, url);
		QFETCH(QString, name);
		QFETCH(QString, shown);
		QFETCH(QString, stored);
		const auto id = nextId();
		std::unique_ptr<AttachmentDownloadWidget> row;
		if (review) {
			row = std::make_unique<ReviewAttachmentDownloadWidget>(nullptr, url, name, "room1", id, 300);
		} else {
			row = std::make_unique<AttachmentDownloadWidget>(nullptr, url, name, "room1", id, 300);
		}
		QCOMPARE(row->nameLink()->text(), shown);
		QCOMPARE(row->name(), stored);
		QCOMPARE(row->nameLink()->toolTip().isEmpty(), shown == name);
		if (shown != name) {
			QVERIFY(row->nameLink()->toolTip().contains(name));
		}
		const auto key = review ? groupReviewFileKey("room1", id, url) : groupVoteFileKey("room1", id, url);
		QCOMPARE(row->key(), qMakePair(key, url));
		QVERIFY(idle(*row));
		// A row without a web address fetches nothing and opens nothing.
		if (stored.isEmpty()) {
			click(row->nameLink());
			QTest::qWait(300);
			QVERIFY(_server.requests().isEmpty());
			QVERIFY(opened().isEmpty());
		}
	}

	// A click downloads into the download folder under the attachment's name and then opens the
	// folder; the next click, also from a row built later, only opens the folder; a file removed
	// from disk is fetched again.
	void downloadThenShow() {
		const QByteArray body = pattern(200000, 5);
		_server.putFile("report.pdf", body);
		const auto id = nextId();
		const auto address = url("/files/report.pdf");
		auto first = row(address, QStringLiteral("report.pdf"), id);
		click(first->nameLink());
		QVERIFY(waitFor([&] { return !opened().isEmpty(); }));
		const auto target = downloads() + "report.pdf";
		QCOMPARE(readAll(target), body);
		QCOMPARE(opened(), QStringList{ QDir(downloads()).absolutePath() });
		QVERIFY(idle(*first));
		QCOMPARE(_server.requests("/files/report.pdf").size(), 1);
		QCOMPARE(Local::readFileLocation(first->key().first).path, target);

		first.reset();
		auto later = row(address, QStringLiteral("report.pdf"), id);
		click(later->nameLink());
		QVERIFY(waitFor([&] { return opened().size() == 2; }));
		QTest::qWait(200);
		QCOMPARE(_server.requests("/files/report.pdf").size(), 1);

		QVERIFY(QFile::remove(target));
		click(later->nameLink());
		QVERIFY(waitFor([&] { return opened().size() == 3; }));
		QCOMPARE(_server.requests("/files/report.pdf").size(), 2);
		QCOMPARE(readAll(target), body);
	}

	// A download held by the server: the row shows the reported progress with the cancel link, and
	// a second row of the same attachment follows it. Cancel stops both, keeps no file and opens
	// nothing.
	void followAndCancel() {
		_server.putFile("big.bin", pattern(100000, 6));
		const auto id = nextId();
		const auto address = url("/hold/big.bin");
		auto first = row(address, QStringLiteral("big.bin"), id);
		click(first->nameLink());
		QVERIFY(waitFor([&] { return !_server.requests("/hold/big.bin").isEmpty(); }));
		QVERIFY(idle(*first));
		emit cloudFileManager()->onProgressWithTotal(first->key(), 50000, 100000);
		QVERIFY(downloading(*first));
		QCOMPARE(first->progressLabel()->text(), QStringLiteral("48 / 97 KB"));
		QVERIFY(first->progressLabel()->x() > first->nameLink()->x() + first->nameLink()->width());
		QVERIFY(first->cancelLink()->x() > first->progressLabel()->x() + first->progressLabel()->width());

		auto second = row(address, QStringLiteral("big.bin"), id);
		QVERIFY(idle(*second));
		// The next report of the running download reaches both rows.
		emit cloudFileManager()->onProgressWithTotal(first->key(), 60000, 100000);
		QVERIFY(downloading(*second));
		QCOMPARE(second->progressLabel()->text(), first->progressLabel()->text());

		click(second->cancelLink());
		QVERIFY(idle(*first) && idle(*second));
		QTest::qWait(300);
		QVERIFY(opened().isEmpty());
		QVERIFY(Local::readFileLocation(first->key().first).isEmpty());
		// Released afterwards, the server's answer lands nowhere.
		_server.release("big.bin");
		QTest::qWait(500);
		QVERIFY(!QFile::exists(downloads() + "big.bin"));
		QVERIFY(opened().isEmpty());
	}

	// Negative counts of a loader show as 0.
	void negativeCounts() {
		auto shown = row(url("/files/none"), QStringLiteral("none"), nextId());
		NormalCloudFileLoader loader(shown->key().first, shown->key().second, QString(), 1);
		emit cloudFileManager()->onProgressWithTotal(loader.key(), -5, -7);
		shown->onDownloadProgress(&loader);
		QCOMPARE(shown->progressLabel()->text(), QStringLiteral("0 / 0 B"));
		shown->onDownloadFailed(&loader, false);
		QVERIFY(idle(*shown));
	}

	// A download the server refuses ends silently: idle, no file, no folder.
	void failedDownload() {
		const auto id = nextId();
		auto shown = row(url("/status/404/gone.txt"), QStringLiteral("gone.txt"), id);
		click(shown->nameLink());
		QVERIFY(waitFor([&] { return !_server.requests("/status/404").isEmpty(); }));
		QTest::qWait(500);
		QVERIFY(idle(*shown));
		QVERIFY(opened().isEmpty());
		QVERIFY(!QFile::exists(downloads() + "gone.txt"));
	}

	// With the folder asked each time, a cancelled save dialog fetches nothing.
	void cancelledDialog() {
		_server.putFile("asked.txt", "asked");
		cSetAskDownloadPath(true);
		auto shown = row(url("/files/asked.txt"), QStringLiteral("asked.txt"), nextId());
		bool dialogSeen = false;
		QTimer closer;
		connect(&closer, &QTimer::timeout, [&] {
			if (const auto dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
				dialogSeen = true;
				dialog->reject();
			}
		});
		closer.start(100);
		click(shown->nameLink());
		closer.stop();
		QVERIFY(dialogSeen);
		QTest::qWait(300);
		QVERIFY(idle(*shown));
		QVERIFY(_server.requests("/files/asked.txt").isEmpty());
		QVERIFY(opened().isEmpty());
	}
};

QTEST_MAIN(AttachmentDownloadTest)
#include "tst_attachmentdownload.moc"
