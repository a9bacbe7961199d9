// The window tells the user when the local databases refuse writes: once for a failure however
// many writes fail meanwhile, in the user's language, saying "disk full" where the disk has no
// room; again only for a failure after writes went through once more. It tells in the strip above
// the chat list, which stays while writes fail and takes no key: the line typed in the composer
// goes on there (a box took the keyboard, and the line went into it). On a small disk of the
// test's own (a tmpfs in its mount namespace), filled for real, or with the process's file size
// limit for a write refused for another reason.
#include "model/appart.h"
#include "installedconversations.h"
#include "model/appregistry.h"
#include "chatscreen/historywidget.h"
#include "gui/inputs/inputtoolbar.h"
#include "app/window/mainwidget.h"
#include "records/xmpppeers.h"
#include "app/window/window.h"
#include "app/root/apphosts.h"
#include "records/smcrypto.h"
#include "records/smkeysstore.h"
#include "xmpp/xmppconfigsync.h"

#include "boxes/confirmbox.h"
#include "boxes/layerwidget.h"
#include "core/settings.h"
#include "core/types.h"
#include "guitestsupport.h"
#include "lang/lang.h"
#include "smalldisk.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "testsupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

TestSupport::SmallDisk gDisk;
constexpr qint64 kDiskBytes = 8 * 1024 * 1024;

const QString kAccount = QStringLiteral("notice@example.test");

QString noticeText(TWindow &window) {
	const auto notice = window.storageNotice();
	return (notice && notice->isVisible()) ? notice->text() : QString();
}

// Why writes fail: the disk is full, or files may not grow (as a quota or a failing disk refuses).
enum class Cause { DiskFull, FileLimit };

} // namespace

Q_DECLARE_METATYPE(Cause)

class StorageNoticeTest : public QObject {
	Q_OBJECT

	// The conversations the composition root builds, which the screens ask.
	TestSupport::InstalledConversations _conversations;

private:
	InitOpenSSL _openssl;
	std::unique_ptr<TestSupport::TempDir> _dir;
	QString _folder;
	rlimit _limit {};
	int _written = 0;

	// Writes until one is refused and held: the databases keep each change in memory then.
	void writeMessages(int count) {
		for (int i = 0; i < count; ++i, ++_written) {
			QVERIFY(Local::DB::putMessageValue(QStringLiteral("message:n%1:content").arg(_written), QString(400, 'n')));
		}
	}

	void startFailing(Cause cause) {
		if (cause == Cause::DiskFull) {
			QVERIFY(TestSupport::fillDisk(_folder + QStringLiteral("/filler")));
			return;
		}
		// The log may grow a little; the writes that follow go past that.
		qint64 largest = 0;
		for (const auto &file : QDir(_folder + QStringLiteral("/zdata")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
			for (const auto &entry : QDir(file.filePath()).entryInfoList(QDir::Files)) {
				largest = qMax(largest, entry.size());
			}
		}
		rlimit limited = _limit;
		limited.rlim_cur = rlim_t(largest + 16 * 1024);
		QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
	}

	void stopFailing(Cause cause) {
		if (cause == Cause::DiskFull) {
			QVERIFY(QFile::remove(_folder + QStringLiteral("/filler")));
		} else {
			QCOMPARE(::setrlimit(RLIMIT_FSIZE, &_limit), 0);
		}
	}

private slots:
	void initTestCase() {
		if (gDisk.path.isEmpty()) {
			QSKIP(qPrintable("no small disk on this machine: " + gDisk.why));
		}
		// A write past the size limit fails with EFBIG instead of ending the process.
		std::signal(SIGXFSZ, SIG_IGN);
		QCOMPARE(::getrlimit(RLIMIT_FSIZE, &_limit), 0);
		_dir = std::make_unique<TestSupport::TempDir>();
		cSetWorkingDir(_dir->path() + "/");
		psInitResources();
		QVERIFY(GuiTest::startWidgetLayer());
		App::initMedia();
		Local::readSettings();
	}

	void cleanupTestCase() {
		if (gDisk.path.isEmpty()) {
			return;
		}
		::setrlimit(RLIMIT_FSIZE, &_limit);
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
		gDisk.release();
	}

	void cleanup() {
		Local::DB::closeDB();
		if (!_folder.isEmpty()) {
			::setrlimit(RLIMIT_FSIZE, &_limit);
			QDir(_folder).removeRecursively();
		}
	}

	void failedWritesToldOnce_data() {
		QTest::addColumn<Cause>("cause");
		QTest::addColumn<bool>("chinese");
		QTest::addColumn<QString>("says");
		QTest::newRow("disk full") << Cause::DiskFull << false << "The disk is full";
		QTest::newRow("disk full, Chinese") << Cause::DiskFull << true << QStringLiteral("磁盘已满");
		QTest::newRow("write refused") << Cause::FileLimit << false << "cannot be saved on this computer";
		QTest::newRow("write refused, Chinese") << Cause::FileLimit << true << QStringLiteral("暂时无法保存");
	}
	void failedWritesToldOnce() {
		QFETCH(Cause, cause);
		QFETCH(bool, chinese);
		QFETCH(QString, says);
		const GuiTest::ChineseTexts texts(chinese);
		QVERIFY2(texts.errorText().isEmpty(), qPrintable(texts.errorText()));
		const auto expected = lang(cause == Cause::DiskFull ? lng_local_disk_full : lng_local_write_failed);
		QVERIFY2(expected.contains(says), qPrintable(expected));

		_folder = gDisk.path + QStringLiteral("/") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
		QVERIFY(QDir().mkpath(_folder));
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.prepareFirstShow();
		// Only the databases are on the small disk.
		cSetWorkingDir(_folder + QStringLiteral("/"));
		QVERIFY(Local::DB::initDB(kAccount, QByteArray(32, 'n')));
		cSetWorkingDir(_dir->path() + "/");
		writeMessages(20);
		QTest::qWait(50);
		QVERIFY(!window.isBoxShown());

		startFailing(cause);
		writeMessages(300);
		QVERIFY(Local::DB::writesHeld());
		QTRY_COMPARE(noticeText(window), expected);
		QVERIFY(!window.isBoxShown());
		QCOMPARE(window.findChildren<StorageNoticeWidget*>().size(), 1);
		// The writes go on failing, and the retries with them: the mark stays, nothing more is told,
		// and a click does not take it away.
		QTest::mouseClick(window.storageNotice(), Qt::LeftButton);
		for (int i = 0; i < 6; ++i) {
			writeMessages(50);
			QTest::qWait(1000);
			QCOMPARE(noticeText(window), expected);
			QVERIFY(!window.isBoxShown());
		}
		QCOMPARE(window.findChildren<StorageNoticeWidget*>().size(), 1);
		QVERIFY(Local::DB::writesHeld());

		// Room again: the window's retry writes what was held, and the mark goes.
		stopFailing(cause);
		QTRY_VERIFY_WITH_TIMEOUT(!Local::DB::writesHeld(), 10000);
		QTRY_COMPARE(noticeText(window), QString());
		QVERIFY(!window.isBoxShown());
		QCOMPARE(Local::DB::getMessageValue(QStringLiteral("message:n%1:content").arg(_written - 1)).toString(),
			QString(400, 'n'));

		// A new failure is a new one to tell.
		startFailing(cause);
		writeMessages(300);
		QTRY_COMPARE(noticeText(window), expected);
		stopFailing(cause);
	}

	// A first sign-in that met a full disk leaves records for the next open to write out, and the
	// disk may still have no room for them: the window tells the full disk (not the box whose OK
	// signs the user out, which told of a refused key) and opens the databases once there is room;
	// the main screen starts then.
	void databasesOpenOnceThereIsRoom() {
		const QString self = QStringLiteral("u88");
		uint8_t privateKey[32];
		uint8_t publicKey[64];
		QVERIFY(sm2GenerateKeyPair(privateKey, publicKey));
		QVERIFY(SMKeysStore::instance().setIdentityKey(self, QByteArray(reinterpret_cast<const char*>(privateKey), 32),
			QByteArray(reinterpret_cast<const char*>(publicKey), 64)));
		Xmpp::setSelf(self);
		_folder = gDisk.path + QStringLiteral("/opening");
		QVERIFY(QDir().mkpath(_folder));
		cSetWorkingDir(_folder + QStringLiteral("/"));
		const auto restore = qScopeGuard([this] { cSetWorkingDir(_dir->path() + "/"); });
		QVERIFY(Local::DB::initDB(Xmpp::accountDatabaseName(), SMKeysStore::instance().sharedSecret(self, self)));
		// Written to the logs only: the next open writes them out into tables.
		writeMessages(2000);
		Local::DB::closeDB();
		const auto filler = _folder + QStringLiteral("/filler");
		QVERIFY(TestSupport::fillDisk(filler));

		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupMain(false);
		window.prepareFirstShow();
		const auto started = [&] { return window.mainWidget() && window.mainWidget()->started(); };
		window.setupSucceed();
		QTRY_COMPARE(noticeText(window), lang(lng_local_disk_full));
		QTest::qWait(300);
		QVERIFY(!window.isBoxShown());
		QVERIFY(!Local::DB::isOpen());
		QVERIFY(!started());
		QCOMPARE(Xmpp::self(), self);

		QVERIFY(QFile::remove(filler));
		QTRY_VERIFY_WITH_TIMEOUT(started(), 20000);
		QVERIFY(Local::DB::isOpen());
		QCOMPARE(noticeText(window), QString());
		QVERIFY(!window.isBoxShown());
		QCOMPARE(Local::DB::getMessageValue(QStringLiteral("message:n%1:content").arg(_written - 1)).toString(),
			QString(400, 'n'));
	}

	// A line half typed in the open chat's composer when the writes start failing: the notice
	// comes, the rest of the line and its Return go on into the composer, which keeps the focus.
	void composerKeepsTheLine_data() {
		QTest::addColumn<Cause>("cause");
		QTest::newRow("disk full") << Cause::DiskFull;
		QTest::newRow("write refused") << Cause::FileLimit;
	}
	void composerKeepsTheLine() {
		QFETCH(Cause, cause);
		_folder = gDisk.path + QStringLiteral("/composer-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
		QVERIFY(QDir().mkpath(_folder));
		Xmpp::setSelf(QStringLiteral("u41"));
		cSetWorkingDir(_folder + QStringLiteral("/"));
		QVERIFY(Local::DB::initDB(Xmpp::accountDatabaseName(), QByteArray(32, 'c')));
		cSetWorkingDir(_dir->path() + "/");
		Xmpp::User bob(QStringLiteral("u42"));
		bob.setNickname(QStringLiteral("Bob"));
		Xmpp::peerData()->addOrUpdateUser(&bob, false);
		Xmpp::peerData()->setContacts({ QStringLiteral("u42") }, false);
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupMain(false);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		window.activateWindow();
		QVERIFY(window.mainWidget());
		window.mainWidget()->showPeerHistory(QStringLiteral("u42"), QString());
		const auto screen = window.findChild<HistoryWidget*>();
		QVERIFY(screen && screen->composer());
		const auto field = screen->composer()->text()->field();
		field->setFocus();
		QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
		QTest::keyClicks(field, QStringLiteral("half a li"));

		startFailing(cause);
		writeMessages(300);
		QTRY_VERIFY(!noticeText(window).isEmpty());
		// Typed on as the user does, to whatever has the keyboard now.
		const auto typeOn = [](const QString &text) {
			for (const auto ch : text) {
				QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
			}
		};
		typeOn(QStringLiteral("ne"));
		QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
		QCOMPARE(screen->composer()->getLastText(), QStringLiteral("half a line"));
		QVERIFY(!window.isBoxShown());
		QVERIFY(!noticeText(window).isEmpty());
		stopFailing(cause);
		QTRY_VERIFY_WITH_TIMEOUT(!Local::DB::writesHeld(), 10000);
		QCOMPARE(screen->composer()->getLastText(), QStringLiteral("half a line"));
		App::allHistories().clearAll();
		Xmpp::peerData()->clear();
	}
};

int main(int argc, char *argv[]) {
	gDisk = TestSupport::makeSmallDisk("pexi-storagenotice", kDiskBytes, false);
	QApplication app(argc, argv);
	StorageNoticeTest test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_storagenotice.moc"
