// The passcode lock screen on a real X server over a map file locked with a passcode: wrong
// passcodes, the growing wait, the unlock, an unreadable map, and the lock of a signed-in window.
#include "apptestsupport.h"
#include "installedconversations.h"

#include "model/appart.h"
#include "app/window/mainwidget.h"
#include "app/window/passcodewidget.h"
#include "app/window/window.h"
#include "app/root/apphosts.h"

#include "core/settings.h"
#include "gui/animation.h"
#include "gui/inputs/flatinput.h"
#include "lang/lang.h"
#include "storage/framedfile.h"
#include "storage/localcrypto.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"
#include "style/style.h"

#include <QtTest>
#include <QGuiApplication>
#include <QScreen>

using namespace Local;

namespace {

const QByteArray kPasscode = "2468-right";

// A map file whose local key only the passcode opens.
void writeLockedMap() {
	const QByteArray salt(32, 's');
	LocalAuthKey localKey;
	deriveLocalKey("the local key", QByteArray(32, 'k'), localKey);
	LocalAuthKey passcodeKey;
	deriveLocalKey(kPasscode, salt, passcodeKey);
	EncryptedDescriptor keyData(kLocalKeySize);
	localKey.write(keyData.stream);
	EncryptedDescriptor mapData(0);
	FramedFileWriter map(QStringLiteral("map"), UserFolder | SafeCopies);
	map.writeRecord(salt);
	map.writeRecord(encryptBlock(keyData, passcodeKey));
	map.writeEncryptedRecord(mapData, localKey);
}

} // namespace

class PasscodeTest : public QObject {
	Q_OBJECT

	// The conversations the composition root builds, which the screens ask.
	TestSupport::InstalledConversations _conversations;

private:
	InitOpenSSL _openssl;
	std::unique_ptr<TestSupport::TempDir> _dir;

	void restartStorage() {
		Local::finish();
		Local::internal::resetState();
		Local::readSettings();
	}

	void submit(PasscodeWidget *widget, const QString &text) {
		widget->field()->setText(text);
		QMetaObject::invokeMethod(widget, "onSubmit");
	}

	void save(QWidget *window, const QString &name) {
		QTest::qWait(300);
		const auto shot = QGuiApplication::primaryScreen()->grabWindow(window->winId());
		QVERIFY(shot.save(QDir::current().filePath(name)));
	}

private slots:
	void initTestCase() {
		psInitResources();
		style::registerFonts();
		style::initStyles();
		App::initMedia();
		anim::createManager();
	}

	void cleanupTestCase() {
		anim::destroyManager();
		App::releaseMedia(true);
		// The shared colours the signed-in window made go with the style.
		style::stopManager();
	}

	void init() {
		_dir = std::make_unique<TestSupport::TempDir>();
		cSetWorkingDir(_dir->path() + "/");
		Local::internal::resetState();
		Local::readSettings();
		Local::internal::userBasePath() = QString();
		QCOMPARE(Local::loadMap(QByteArray()), Local::MapReadFailed);
		writeLockedMap();
		restartStorage();
		cSetPasscodeBadTries(0);
		cSetPasscodeLastTry(0);
	}

	void cleanup() {
		Local::finish();
		Local::internal::resetState();
		_dir.reset();
	}

	void throttle_data() {
		QTest::addColumn<int>("tries");
		QTest::addColumn<int>("elapsed");
		QTest::addColumn<bool>("allowed");
		QTest::newRow("two wrong") << 2 << 0 << true;
		QTest::newRow("three, 4.9 s") << 3 << 4900 << false;
		QTest::newRow("three, 5 s") << 3 << 5000 << true;
		QTest::newRow("four, 9.9 s") << 4 << 9900 << false;
		QTest::newRow("seven, 25 s") << 7 << 25000 << true;
		QTest::newRow("eight, 29.9 s") << 8 << 29900 << false;
		QTest::newRow("twenty, 30 s") << 20 << 30000 << true;
	}

	void throttle() {
		QFETCH(int, tries);
		QFETCH(int, elapsed);
		QFETCH(bool, allowed);
		cSetPasscodeBadTries(tries);
		cSetPasscodeLastTry(getms(true) - uint64(elapsed));
		QCOMPARE(passcodeTryAllowed(), allowed);
	}

	// Before sign-in: wrong passcodes count and wait, a right one opens the map and the login
	// screens take the lock's place.
	void unlockBeforeSignIn() {
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.prepareFirstShow();
		window.setupPasscode(false);
		const auto lock = window.passcodeWidget();
		QVERIFY(lock);
		QCOMPARE(lock->geometry().top(), int(st::titleHeight));
		QCOMPARE(lock->field()->y(), lock->height() / 3);

		submit(lock, QString());
		QCOMPARE(cPasscodeBadTries(), 0);
		QVERIFY(lock->error().isEmpty());

		for (int i = 1; i <= 3; ++i) {
			submit(lock, "wrong");
			QCOMPARE(cPasscodeBadTries(), i);
			QCOMPARE(lock->error(), QString(lang(lng_passcode_wrong)));
		}
		save(&window, "app_passcode_wrong.png");
		lock->field()->setText("w");
		QMetaObject::invokeMethod(lock->field(), "changed");
		QVERIFY(lock->error().isEmpty());

		// Within 5 s of the third wrong one even the right passcode is not tried.
		submit(lock, QString::fromUtf8(kPasscode));
		QCOMPARE(lock->error(), QString(lang(lng_flood_error)));
		QCOMPARE(cPasscodeBadTries(), 3);
		QVERIFY(window.passcodeWidget());

		cSetPasscodeLastTry(getms(true) - 5000);
		submit(lock, QString::fromUtf8(kPasscode));
		QCOMPARE(cPasscodeBadTries(), 0);
		QVERIFY(!window.passcodeWidget());
		QVERIFY(window.introWidget());
	}

	// A map that cannot be read proves nothing: the lock stays with an error.
	void unreadableMap() {
		QCOMPARE(Local::loadMap(kPasscode), Local::MapReadOk);
		const auto folder = Local::userBasePath();
		restartStorage();
		const auto maps = QDir(folder).entryList({ "map*" }, QDir::Files);
		QVERIFY(!maps.isEmpty());
		for (const auto &name : maps) {
			QVERIFY(QFile::remove(folder + name));
		}
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.setupPasscode(false);
		const auto lock = window.passcodeWidget();
		submit(lock, QString::fromUtf8(kPasscode));
		QVERIFY(window.passcodeWidget());
		QVERIFY(!lock->error().isEmpty());
		QVERIFY(lock->error() != QString(lang(lng_passcode_wrong)));
		QCOMPARE(cPasscodeBadTries(), 0);
	}

	// A signed-in window: the passcode is checked against the local key and the main screen comes
	// back as it was.
	void unlockSignedIn() {
		QCOMPARE(Local::loadMap(kPasscode), Local::MapReadOk);
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupMain(false);
		window.prepareFirstShow();
		const auto main = window.mainWidget();
		QVERIFY(main);
		window.setupPasscode(true);
		const auto lock = window.passcodeWidget();
		QVERIFY(lock);
		QTRY_VERIFY_WITH_TIMEOUT(!main->isVisible(), 2000);
		// After the slide the field is there and has the focus.
		QTRY_VERIFY_WITH_TIMEOUT(lock->field()->isVisible(), 3000);
		save(&window, "app_passcode_locked.png");

		submit(lock, "wrong");
		QCOMPARE(cPasscodeBadTries(), 1);
		QVERIFY(window.passcodeWidget());
		submit(lock, QString::fromUtf8(kPasscode));
		QVERIFY(!window.passcodeWidget());
		QCOMPARE(window.mainWidget(), main);
		QVERIFY(main->isVisible());
		QCOMPARE(cPasscodeBadTries(), 0);
	}

	// The lock follows the window's size and keeps the field at a third of its height.
	void followsTheWindow() {
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.prepareFirstShow();
		window.setupPasscode(false);
		window.resize(900, 700);
		// Below the title bar, as every screen.
		QTRY_COMPARE_WITH_TIMEOUT(window.passcodeWidget()->size(), QSize(900, 700 - int(st::titleHeight)), 2000);
		const auto lock = window.passcodeWidget();
		QCOMPARE(lock->field()->y(), lock->height() / 3);
		QCOMPARE(lock->field()->x(), (lock->width() - lock->field()->width()) / 2);
	}
};

QTEST_MAIN(PasscodeTest)
#include "tst_passcode.moc"
