// The product as a user meets it: the real client under X with a window manager, a private session
// bus with a keyring, a tray and a notification service, against the test chat server and the
// loopback storage server. Everything is typed and clicked with X input (xdotool); what the window
// shows is read from screenshots (kept in the test's folder) and from the probe the test build
// compiles into the client (tests/e2e/clientprobe.cpp).
//
// From a fresh working folder: sign in with a password on the login screens, the chat list from the
// server, a message from Bob while the window is inactive (notification, counter in the title,
// blinking tray, the new-message sound), Bob's chat opened (one read receipt), a Unicode text sent
// and read by Bob's own client, a file sent through the file dialog (the storage keeps it
// encrypted), Bob typing back in his own window, the encrypted group written to from both windows,
// a draft left, quit and start again (the chats come back from storage, then what the server kept
// meanwhile; the messages and the draft are there), a message read at once in the chat open in the
// active window, a message's menu opened with a right click, a file sent from a list scrolled up
// shown at the end, one lit row in the chat list after moving between chats with the keys, and log
// out.
#include "desktopservices.h"
#include "roadclient.h"
#include "xkeymap.h"

#include "lang/lang.h"
#include "lang/langloader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QWidget>
#include <QtTest>

using namespace ClientSession;
using namespace RoadClient;

namespace {

// Sound output of the client: OpenAL's wave back end writes what it plays to a file, in real time.
constexpr int kSoundRate = 8000;
constexpr int kSoundHeader = 44;

QPoint centreOf(const QJsonObject &rect) {
	return QPoint(rect.value("x").toInt() + qMin(rect.value("w").toInt() / 2, 120), rect.value("y").toInt() + rect.value("h").toInt() / 2);
}

} // namespace

class MainRoadTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _keyring;
	TestSupport::ServerProcess _tray;
	TestSupport::ServerProcess _storage;
	TestSupport::ServerProcess _client;
	ChatServer _server;
	DesktopTest::NotificationService _notifications;
	QWidget _elsewhere;
	QString _busAddress;
	QString _program;
	QString _home;
	QString _window;
	QString _probe;
	QString _sound;
	QByteArray _earlierRuns;
	// Bob's own client, signed in through the loopback token service: the other side of the chat.
	Client _bob;
	QString _bobMessage;
	const QString _sentText = QStringLiteral("Ça va? Отчёт готов — 报告已完成 ✓");
	const QString _draft = QStringLiteral("Draft: see you at 3 — 三点见");
	const QString _bobReply = QStringLiteral("Got it, danke — 收到 👍");
	const QString _groupText = QStringLiteral("Budget for Q3 — 预算 ✓");
	const QString _groupReply = QStringLiteral("Approved — 同意，下周见");
	QByteArray _file;
	// Bob's message read in the open chat, and its text.
	QString _lastBobMessage;
	QString _lastBobText;

	QString clientLog() {
		return QString::fromUtf8(_client.output());
	}

	// What the client's window shows, from its probe; empty when it does not answer.
	QJsonObject probe(const QString &path = QString()) {
		return ClientSession::askProbe(path.isEmpty() ? _probe : path, "state", kProbeWait);
	}

	QJsonObject chat(const QString &peer) {
		return findBy(probe().value("chats").toArray(), "peer", peer);
	}

	// Starts the client on the working folder and waits for its window.
	bool startClient(const QRegularExpression &ready) {
		auto env = AppTest::clientEnvironment(_home, _busAddress);
		env.insert("QT_QPA_PLATFORM", "xcb");
		env.insert("XDG_RUNTIME_DIR", _dir.filePath("run"));
		env.insert("PEXI_TEST_PROBE", _probe);
		env.insert("ALSOFT_DRIVERS", "wave");
		env.insert("ALSOFT_CONF", _dir.filePath("alsoft.conf"));
		_client.setEnvironment(env);
		_earlierRuns += _client.output();
		if (!_client.start(_program + "pexichat", {}, kSignInWait, 0, ready)) {
			return false;
		}
		_window = findWindow(_client.pid());
		if (_window.isEmpty()) {
			return false;
		}
		xdo({ "windowsize", "--sync", _window, "1000", "680" });
		xdo({ "windowactivate", "--sync", _window });
		return AppTest::waitFor([&] { return !probe().isEmpty(); }, kWait);
	}

	bool stopClient() {
		return ClientSession::stopClient(_client);
	}

	// Every sample the client played from byte offset on, from the wave file.
	QVector<qint16> soundSince(qint64 offset) {
		QFile file(_sound);
		QVector<qint16> result;
		if (!file.open(QIODevice::ReadOnly) || !file.seek(qMax<qint64>(offset, kSoundHeader) & ~qint64(1))) {
			return result;
		}
		const auto bytes = file.readAll();
		result.resize(bytes.size() / 2);
		memcpy(result.data(), bytes.constData(), size_t(result.size()) * 2);
		return result;
	}

	qint64 soundSize() {
		return QFileInfo(_sound).size();
	}

	QJsonArray serverRecord(const QString &name) {
		return _server.state().value(name).toArray();
	}

	// The read receipts the server received from Alice.
	QJsonArray readReceipts() {
		QJsonArray result;
		for (const auto &entry : serverRecord("controls")) {
			const auto control = entry.toObject();
			if (control.value("kind").toString() == "read_receipts" && control.value("from").toString() == kAlice) {
				result.append(control);
			}
		}
		return result;
	}

	bool startBob() {
		if (_bob.process.isRunning()) {
			return true;
		}
		if (!_bob.start(_program) || !AppTest::waitFor([&] { return _server.online(kBob); }, kSignInWait)) {
			return false;
		}
		// Out of the way of Alice's window until Bob writes himself.
		xdo({ "windowminimize", "--sync", _bob.window });
		return true;
	}

	QJsonObject bobChat(const QString &peer) {
		return findBy(probe(_bob.probe).value("chats").toArray(), "peer", peer);
	}

	// The message the server passed on from sender to target, by its text's absence: an encrypted
	// body never carries the text.
	QJsonObject lastServerMessage(const QString &from, const QString &to) {
		QJsonObject result;
		for (const auto &entry : serverRecord("messages")) {
			const auto message = entry.toObject();
			if (message.value("from").toString() == from && message.value("to").toString() == to) {
				result = message;
			}
		}
		return result;
	}

	// Bob's window in front, beside Alice's, with the chat of peer opened by a click on its row.
	bool bobOpens(const QString &peer) {
		xdo({ "windowactivate", "--sync", _bob.window });
		xdo({ "windowsize", "--sync", _bob.window, "900", "600" });
		xdo({ "windowmove", "--sync", _bob.window, "370", "410" });
		if (!AppTest::waitFor([&] { return probe(_bob.probe).value("active").toBool(); }, kWait)) {
			return false;
		}
		// Under load a click right after the move can reach the window before it stands where
		// xdotool thinks: the row is read again and clicked again.
		for (auto attempt = 0; attempt != 3; ++attempt) {
			QJsonObject row;
			if (!AppTest::waitFor([&] {
				row = findBy(probe(_bob.probe).value("rows").toArray(), "peer", peer);
				return !row.isEmpty();
			}, kWait)) {
				return false;
			}
			click(_bob.window, centreOf(row));
			if (AppTest::waitFor([&] { return probe(_bob.probe).value("open").toString() == peer; }, kWait / 3)) {
				return true;
			}
			qWarning("the click on %s opened no chat, attempt %d", qPrintable(peer), attempt + 1);
		}
		return false;
	}

	// Typed into the composer of the window's open chat, checked against what the composer holds.
	bool typeIntoComposer(const QString &window, const QString &probePath, const QString &text) {
		if (!XKeymap::bindCharacters(text)) {
			return false;
		}
		click(window, centreOf(probe(probePath).value("composerRect").toObject()));
		const auto expected = probe(probePath).value("composer").toString() + text;
		xdo({ "type", "--delay", "40", text });
		return AppTest::waitFor([&] { return probe(probePath).value("composer").toString() == expected; }, kWait);
	}

	bool typeAndSend(const QString &window, const QString &probePath, const QString &text) {
		if (!typeIntoComposer(window, probePath, text)) {
			qWarning("the composer holds \"%s\"", qPrintable(probe(probePath).value("composer").toString()));
			return false;
		}
		key("Return");
		return true;
	}

	void activateAlice() {
		xdo({ "windowactivate", "--sync", _window });
		QTRY_VERIFY_WITH_TIMEOUT(probe().value("active").toBool(), kWait);
	}

	// The file chosen in the file dialog that the composer's attach button opens.
	bool chooseFile(const QString &path, const QString &shot) {
		const auto attach = probe().value("attachRect").toObject();
		if (attach.isEmpty()) {
			return false;
		}
		click(_window, centreOf(attach));
		QString dialog;
		if (!AppTest::waitFor([&] {
			const auto found = QString::fromLatin1(xdo({ "search", "--onlyvisible", "--name", lang(lng_choose_files) }))
				.split('\n', Qt::SkipEmptyParts);
			dialog = found.isEmpty() ? QString() : found.back();
			return !dialog.isEmpty();
		}, kWait)) {
			return false;
		}
		xdo({ "windowactivate", "--sync", dialog });
		QTest::qWait(300);
		type(path);
		screenshot(shot);
		key("Return");
		return true;
	}

	// Decrypts what the storage server keeps with the head the message carries, as the receiver
	// would (an independent model of the file cipher).
	QByteArray storedPlain(const QString &key, const QString &head) {
		const auto out = _dir.filePath("plain-" + QString(key).replace('/', '_'));
		QProcess model;
		model.start("/usr/bin/python3", { TestSupport::sourcePath("tests/xmpp/sm4model.py"), head,
			_dir.filePath("storage/store/" + key), out });
		if (!model.waitForFinished(120000) || model.exitCode() != 0) {
			qWarning("%s", model.readAllStandardError().constData());
			return QByteArray();
		}
		QFile file(out);
		return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(startWindowManager(_windowManager));
		_busAddress = AppTest::startPrivateBus(_bus);
		QVERIFY(!_busAddress.isEmpty());
		qputenv("DBUS_SESSION_BUS_ADDRESS", _busAddress.toUtf8());
		QVERIFY(QDir().mkpath(_dir.filePath("run")));
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		_probe = _dir.filePath("run/probe");

		// The desktop: a keyring that keeps the password, a tray and a notification service.
		QVERIFY(DesktopTest::startKeyring(_keyring, _dir.filePath("keyring"), _busAddress));
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("DBUS_SESSION_BUS_ADDRESS", _busAddress);
		_tray.setEnvironment(env);
		QVERIFY(_tray.start("/usr/bin/python3", { TestSupport::sourcePath("tests/app/sniwatcher.py") }, 15000, 0,
			QRegularExpression("^ready$", QRegularExpression::MultilineOption)));
		QVERIFY(_notifications.registerOn(_busAddress));

		QFile alsoft(_dir.filePath("alsoft.conf"));
		QVERIFY(alsoft.open(QIODevice::WriteOnly));
		_sound = _dir.filePath("sound.wav");
		alsoft.write(QStringLiteral("[general]\ndrivers = wave\nfrequency = %1\nchannels = mono\nsample-type = int16\n"
			"[wave]\nfile = %2\n").arg(kSoundRate).arg(_sound).toUtf8());
		alsoft.close();

		// The storage server behind the attachments, and the chat server that points there.
		const auto storagePort = TestSupport::freeLoopbackPort();
		QVERIFY(_storage.start("/usr/bin/python3", { TestSupport::sourcePath("tests/cloudfile/cloudserver.py"),
			"--port", QString::number(storagePort), "--data", _dir.filePath("storage") }, 15000, 0, QRegularExpression("READY")));
		_bob.place(_dir, "bob");
		_bob.tokenPort = TestSupport::freeLoopbackPort();
		QVERIFY2(_server.start(_dir.filePath("server"), { "--storage", QStringLiteral("http://127.0.0.1:%1").arg(storagePort),
			"--token-service", QStringLiteral("%1=%2").arg(_bob.tokenPort).arg(kBob) }), _server.output().constData());
		_program = _server.programFolder(_dir.filePath("program"));
		QVERIFY(!_program.isEmpty());

		// The client of a fresh working folder speaks its default language: the test reads its
		// texts from the same file.
		const LangFileLoader chinese(":/langs/lang_zh.strings", LangKeyRequest(), ":/langs/lang_zh_cover.strings");
		QVERIFY(chinese.errorText().isEmpty());
		_home = _dir.filePath("home");
		QVERIFY(QDir().mkpath(_home));

		_elsewhere.setWindowTitle("Elsewhere");
		_elsewhere.resize(300, 200);
		_elsewhere.move(900, 700);
	}

	void cleanupTestCase() {
		if (_client.isRunning()) {
			stopClient();
		}
		if (_bob.process.isRunning()) {
			ClientSession::stopClient(_bob.process);
			_bob.saveLog("mainroad");
		}
		QFile log(QDir::current().filePath("mainroad.client.log"));
		if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			log.write(_earlierRuns + _client.output());
		}
	}

	// A fresh working folder shows the login screens; the account and its password typed there
	// sign in, and the password is in no log.
	void signInWithPassword() {
		// Held by the server while nobody is signed in: the chat list learns of it from the server.
		QVERIFY(!_server.control({ { "action", "store" }, { "from", kCarol }, { "to", kAlice },
			{ "body", "Minutes of the Monday meeting" } }).value("id").toString().isEmpty());
		QVERIFY2(startClient(QRegularExpression("Application Info: showing\\.")), _client.output().right(4000).constData());
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("screen").toString(), QStringLiteral("intro"), kWait);
		screenshot("road-01-login.png");

		// Enter on the first page; the password to be kept (a click that leaves the focus in the
		// account field), the account, Enter, the password, Enter.
		key("Return");
		QJsonObject keep;
		QVERIFY(AppTest::waitFor([&] {
			keep = findBy(probe().value("buttons").toArray(), "text", lang(lng_signin_store_password));
			return !keep.isEmpty();
		}, kWait));
		QVERIFY(!keep.value("checked").toBool());
		click(_window, centreOf(keep));
		QTRY_VERIFY_WITH_TIMEOUT(findBy(probe().value("buttons").toArray(), "text", lang(lng_signin_store_password))
			.value("checked").toBool(), kWait);
		type("1001");
		key("Return");
		type("alice-pass");
		screenshot("road-02-password-typed.png");
		key("Return");
		QVERIFY2(AppTest::waitFor([&] { return _server.online(kAlice); }, kSignInWait), _client.output().right(6000).constData());
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("screen").toString(), QStringLiteral("main"), kWait);
		QCOMPARE(probe().value("self").toString(), QString(kAlice));
		QVERIFY(!clientLog().contains("alice-pass"));
		QVERIFY(!AppTest::logText(_home).contains("alice-pass"));
	}

	// The chat list: first what the working folder holds (nothing yet), then the chats the server
	// reports, with the message it kept and its unread count, drawn as a row.
	void chatListLoads() {
		QVERIFY(AppTest::waitFor([&] { return clientLog().contains("recv dialogs from local."); }, kWait));
		QVERIFY(AppTest::waitFor([&] {
			for (const auto &iq : serverRecord("iqs")) {
				if (iq.toString().startsWith("changedmessagesync#")) {
					return true;
				}
			}
			return false;
		}, kWait));
		QTRY_VERIFY_WITH_TIMEOUT(!chat(kCarol).isEmpty(), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(chat(kCarol).value("last").toObject().value("text").toString(),
			QStringLiteral("Minutes of the Monday meeting"), kWait);
		QCOMPARE(chat(kCarol).value("unread").toInt(), 1);
		QTRY_VERIFY_WITH_TIMEOUT(!findBy(probe().value("rows").toArray(), "peer", kCarol).isEmpty(), kWait);
		screenshot("road-03-chat-list.png");
	}

	// Bob writes while another window is active: a desktop notification names him, the title
	// carries the unread count, the tray icon blinks and the new-message sound plays.
	void messageWhileInactive() {
		_elsewhere.show();
		QVERIFY(QTest::qWaitForWindowExposed(&_elsewhere));
		xdo({ "windowactivate", "--sync", QString::number(_elsewhere.winId()) });
		QTRY_VERIFY_WITH_TIMEOUT(!probe().value("active").toBool(), kWait);
		const auto shownBefore = _notifications.shown.size();
		const auto soundFrom = soundSize();

		const auto text = QStringLiteral("Grüße aus Zürich — 你好 ✓");
		const auto sent = _server.control({ { "action", "message" }, { "from", kBob }, { "to", kAlice }, { "body", text } });
		QCOMPARE(sent.value("online").toInt(), 1);
		_bobMessage = sent.value("id").toString();
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("last").toObject().value("text").toString(), text, kWait);

		QTRY_VERIFY_WITH_TIMEOUT(_notifications.shown.size() > shownBefore, kWait);
		const auto shown = _notifications.shown.back();
		QCOMPARE(shown.summary, lang(lng_app_title));
		QCOMPARE(shown.body, QStringLiteral("Bob %1").arg(lang(lng_in_single_msg_recv)));
		QVERIFY(!shown.body.contains(text)); // who wrote, never what

		const auto unread = probe().value("unread").toInt();
		QVERIFY(unread >= 2); // Carol's and Bob's
		QTRY_COMPARE_WITH_TIMEOUT(windowName(_window), QStringLiteral("%1 (%2)").arg(lang(lng_app_title)).arg(unread), kWait);
		QVERIFY(probe().value("trayBlinking").toBool());
		QVERIFY(_tray.output().contains("item "));

		QVERIFY2(AppTest::waitFor([&] {
			for (const auto sample : soundSince(soundFrom)) {
				if (qAbs(int(sample)) > 500) {
					return true;
				}
			}
			return false;
		}, kWait), "no sound was played");
		screenshot("road-04-message-while-inactive.png");
		_elsewhere.hide();
	}

	// Bob's chat opened with a click on its row: the chat screen shows it, its unread count goes,
	// and exactly one read receipt for Bob's message reaches the server.
	void openChat() {
		QVERIFY2(startBob(), _bob.process.output().right(4000).constData());
		xdo({ "windowactivate", "--sync", _window });
		QTRY_VERIFY_WITH_TIMEOUT(probe().value("active").toBool(), kWait);
		QVERIFY(readReceipts().isEmpty());
		const auto row = findBy(probe().value("rows").toArray(), "peer", kBob);
		QVERIFY(!row.isEmpty());
		click(_window, centreOf(row));
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("open").toString(), QString(kBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(probe().value("chatScreenVisible").toBool(), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("unread").toInt(), 0, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!readReceipts().isEmpty(), kWait);
		QVERIFY(QJsonDocument(readReceipts().at(0).toObject()).toJson().contains(_bobMessage.toUtf8()));
		QCOMPARE(readReceipts().size(), 1);
		screenshot("road-05-chat-open.png");
	}

	// A Unicode text typed into the composer and sent with Enter: the server has it, the client
	// marks it sent with the server's number, and Bob's client decrypts it to the same text.
	void sendUnicodeText() {
		QVERIFY(!probe().value("composerRect").toObject().isEmpty());
		QVERIFY2(typeIntoComposer(_window, _probe, _sentText), qPrintable(probe().value("composer").toString()));
		screenshot("road-06-text-typed.png");
		key("Return");
		QTRY_VERIFY_WITH_TIMEOUT(!lastServerMessage(kAlice, kBob).isEmpty(), kWait);
		// End-to-end encrypted on the way: the server never sees the text.
		const auto travelled = lastServerMessage(kAlice, kBob);
		QCOMPARE(travelled.value("security").toString(), QStringLiteral("encryption"));
		QVERIFY(!travelled.value("body").toString().isEmpty());
		QVERIFY(!travelled.value("body").toString().contains(QStringLiteral("报告")));
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("last").toObject().value("state").toInt(), 1, kWait);
		const auto last = chat(kBob).value("last").toObject();
		QCOMPARE(last.value("text").toString(), _sentText);
		QVERIFY(last.value("out").toBool());
		QVERIFY(last.value("seq").toDouble() > 0);
		QCOMPARE(probe().value("composer").toString(), QString());
		QTRY_COMPARE_WITH_TIMEOUT(findBy(probe(_bob.probe).value("chats").toArray(), "peer", kAlice)
			.value("last").toObject().value("text").toString(), _sentText, kWait);
		// Still the one read receipt of the chat's opening.
		QCOMPARE(readReceipts().size(), 1);
		screenshot("road-07-text-sent.png");
	}

	// A file chosen in the file dialog: sent as a file message, and what the storage server keeps
	// decrypts to the file's bytes.
	void sendFile() {
		_file.resize(150001);
		for (int i = 0; i != _file.size(); ++i) {
			_file[i] = char((i * 131 + i / 977) & 0xff);
		}
		const auto path = _dir.filePath("files/quarterly report.bin");
		QVERIFY(QDir().mkpath(_dir.filePath("files")));
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly) && file.write(_file) == _file.size());
		file.close();

		QVERIFY(chooseFile(path, "road-08-file-dialog.png"));
		QTRY_VERIFY_WITH_TIMEOUT(chat(kBob).value("last").toObject().value("type").toInt() == 5, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("last").toObject().value("state").toInt(), 1, 60000);
		const auto sent = chat(kBob).value("last").toObject();
		QVERIFY(!sent.value("key").toString().isEmpty());
		QCOMPARE(storedPlain(sent.value("key").toString(), sent.value("head").toString()), _file);
		screenshot("road-09-file-sent.png");
	}

	// Bob, in his own window, opens Alice's chat (her text shows read on her side) and types back;
	// Alice's client decrypts his reply.
	void bobWritesBack() {
		QVERIFY(bobOpens(kAlice));
		QTRY_COMPARE_WITH_TIMEOUT(findBy(chat(kBob).value("messages").toArray(), "text", _sentText).value("read").toInt(),
			4, kWait); // read by the peer
		QVERIFY(typeAndSend(_bob.window, _bob.probe, _bobReply));
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("last").toObject().value("text").toString(), _bobReply, kWait);
		const auto travelled = lastServerMessage(kBob, kAlice);
		QCOMPARE(travelled.value("security").toString(), QStringLiteral("encryption"));
		QVERIFY(!travelled.value("body").toString().contains(QStringLiteral("收到")));
		QVERIFY(!chat(kBob).value("last").toObject().value("out").toBool());
		QTRY_COMPARE_WITH_TIMEOUT(bobChat(kAlice).value("last").toObject().value("state").toInt(), 1, kWait); // the server's receipt may come after Alice has it
		screenshot("road-10-bob-writes-back.png");
		activateAlice();
		screenshot("road-11-alice-reads-bob.png");
	}

	// The group both belong to, encrypted with the room's keys: Alice writes in it, Bob's client
	// decrypts it, Bob answers from his window and Alice's client decrypts that.
	void encryptedGroupChat() {
		// Carol's greeting puts the group into both chat lists.
		QVERIFY(!_server.control({ { "action", "message" }, { "from", kCarol }, { "to", kGroup },
			{ "body", "Welcome to the group" } }).value("id").toString().isEmpty());
		QJsonObject row;
		QVERIFY(AppTest::waitFor([&] {
			row = findBy(probe().value("rows").toArray(), "peer", kGroup);
			return !row.isEmpty();
		}, kWait));
		// The first message of a chat new to the list counts as unread while another chat is open.
		QTRY_COMPARE_WITH_TIMEOUT(chat(kGroup).value("unread").toInt(), 1, kWait);
		click(_window, centreOf(row));
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("open").toString(), QString(kGroup), kWait);
		QVERIFY(typeAndSend(_window, _probe, _groupText));
		QTRY_COMPARE_WITH_TIMEOUT(chat(kGroup).value("last").toObject().value("state").toInt(), 1, kWait);
		const auto travelled = lastServerMessage(kAlice, kGroup);
		QCOMPARE(travelled.value("security").toString(), QStringLiteral("encryption"));
		QVERIFY(!travelled.value("body").toString().contains(QStringLiteral("预算")));
		QTRY_COMPARE_WITH_TIMEOUT(bobChat(kGroup).value("last").toObject().value("text").toString(), _groupText, kWait);
		screenshot("road-12-group-written.png");

		QVERIFY(bobOpens(kGroup));
		QVERIFY(typeAndSend(_bob.window, _bob.probe, _groupReply));
		QTRY_COMPARE_WITH_TIMEOUT(chat(kGroup).value("last").toObject().value("text").toString(), _groupReply, kWait);
		screenshot("road-13-bob-answers-group.png");
		const auto reply = chat(kGroup).value("last").toObject();
		QCOMPARE(reply.value("from").toString(), QString(kBob));
		QVERIFY(reply.value("security").toBool());
		QCOMPARE(lastServerMessage(kBob, kGroup).value("security").toString(), QStringLiteral("encryption"));
		activateAlice();
		screenshot("road-14-group-answered.png");
	}

	// Quitting and starting again: the chats come back from the working folder before the server
	// is asked, and what the server kept meanwhile arrives after. The password was kept: no login.
	void restart() {
		// A draft left in the composer of Bob's chat.
		click(_window, centreOf(findBy(probe().value("rows").toArray(), "peer", kBob)));
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("open").toString(), QString(kBob), kWait);
		QVERIFY2(typeIntoComposer(_window, _probe, _draft), qPrintable(probe().value("composer").toString()));
		QElapsedTimer stopping;
		stopping.start();
		QVERIFY2(stopClient(), _client.output().right(4000).constData());
		qInfo("the client ended %lld ms after SIGTERM", stopping.elapsed());
		QVERIFY(AppTest::waitFor([&] { return !_server.online(kAlice); }, kWait));
		QVERIFY(!_server.control({ { "action", "store" }, { "from", kCarol }, { "to", kAlice },
			{ "body", "And the slides, while you were away" } }).value("id").toString().isEmpty());

		QVERIFY2(startClient(QRegularExpression("recv dialogs from local\\.")), _client.output().right(4000).constData());
		const auto early = probe();
		QVERIFY2(!findBy(early.value("chats").toArray(), "peer", kBob).isEmpty(), QJsonDocument(early).toJson().constData());
		QVERIFY(!findBy(early.value("chats").toArray(), "peer", kCarol).isEmpty());
		QVERIFY(AppTest::waitFor([&] { return _server.online(kAlice); }, kSignInWait));
		QTRY_COMPARE_WITH_TIMEOUT(chat(kCarol).value("last").toObject().value("text").toString(),
			QStringLiteral("And the slides, while you were away"), kWait);
		// Bob's chat again: its messages, his reply last, and the draft back in the composer.
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("last").toObject().value("text").toString(), _bobReply, kWait);
		screenshot("road-15-restarted.png");
		const auto row = findBy(probe().value("rows").toArray(), "peer", kBob);
		QVERIFY(!row.isEmpty());
		click(_window, centreOf(row));
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("open").toString(), QString(kBob), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("composer").toString(), _draft, kWait);
		QStringList texts;
		auto files = 0;
		for (const auto &message : chat(kBob).value("messages").toArray()) {
			texts.append(message.toObject().value("text").toString());
			files += message.toObject().value("type").toInt() == 5 ? 1 : 0;
		}
		QVERIFY2(texts.contains(_sentText) && texts.contains(QStringLiteral("Grüße aus Zürich — 你好 ✓"))
			&& texts.contains(_bobReply), qPrintable(texts.join(" | ")));
		QCOMPARE(files, 1);
		screenshot("road-16-chat-after-restart.png");
	}

	// A message arriving in the chat open in the active window is read at once: its read receipt
	// reaches the server within moments and the chat keeps no unread count.
	void messageInOpenChatIsRead() {
		QCOMPARE(probe().value("open").toString(), QString(kBob));
		QTRY_VERIFY_WITH_TIMEOUT(probe().value("active").toBool(), kWait);
		const auto text = QStringLiteral("One more thing — 还有一件事");
		const auto id = _server.control({ { "action", "message" }, { "from", kBob }, { "to", kAlice }, { "body", text } })
			.value("id").toString();
		QVERIFY(!id.isEmpty());
		_lastBobMessage = id;
		_lastBobText = text;
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("last").toObject().value("text").toString(), text, kWait);
		const auto receiptFor = [&] {
			for (const auto &entry : readReceipts()) {
				if (QJsonDocument(entry.toObject()).toJson().contains(id.toUtf8())) {
					return true;
				}
			}
			return false;
		};
		QTRY_VERIFY_WITH_TIMEOUT(receiptFor(), 5000);
		QCOMPARE(chat(kBob).value("unread").toInt(), 0);
		screenshot("road-16b-read-in-open-chat.png");
	}

	// A right click on a message opens its menu; two of its entries, chosen with the keys: the
	// text copied to the clipboard, and a reply to the message started in the composer.
	void messageMenuByMouse() {
		QVERIFY(!_lastBobMessage.isEmpty());
		QJsonObject row;
		QVERIFY(AppTest::waitFor([&] {
			row = findBy(probe().value("messageRects").toArray(), "id", _lastBobMessage);
			return !row.isEmpty();
		}, kWait));
		const auto at = centreOf(row);
		const auto openMenu = [&] {
			xdo({ "mousemove", "--window", _window, QString::number(at.x()), QString::number(at.y()) });
			QTest::qWait(200);
			xdo({ "click", "3" });
			return AppTest::waitFor([&] { return !probe().value("menu").toArray().isEmpty(); }, kWait);
		};
		// Down from no selection reaches the first entry; separators are passed over.
		const auto choose = [&](const QString &text) {
			const auto entries = probe().value("menu").toArray();
			auto presses = 0;
			for (const auto &entry : entries) {
				presses += entry.toString().isEmpty() ? 0 : 1;
				if (entry.toString() == text) {
					for (auto i = 0; i != presses; ++i) {
						key("Down");
					}
					key("Return");
					return true;
				}
			}
			qWarning("no \"%s\" in %s", qPrintable(text), QJsonDocument(entries).toJson().constData());
			return false;
		};
		QGuiApplication::clipboard()->clear();
		QVERIFY(openMenu());
		screenshot("road-16c-message-menu.png");
		QVERIFY(choose(lang(lng_context_copy_text)));
		QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), _lastBobText, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(probe().value("menu").toArray().isEmpty(), kWait);

		QVERIFY(openMenu());
		QVERIFY(choose(lang(lng_context_reply_msg)));
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("replyTo").toString(), _lastBobMessage, kWait);
		screenshot("road-16d-reply-from-menu.png");
	}

	// With the list scrolled away from its end (newer messages below), a file sent lands in view,
	// as a sent text does.
	void fileSentComesIntoView() {
		QString newest;
		for (int i = 0; i != 16; ++i) {
			newest = _server.control({ { "action", "message" }, { "from", kBob }, { "to", kAlice },
				{ "body", QStringLiteral("Line %1 of the minutes").arg(i + 1) } }).value("id").toString();
		}
		QTRY_VERIFY_WITH_TIMEOUT(probe().value("inView").toArray().contains(newest), kWait);
		xdo({ "mousemove", "--window", _window, "600", "200" });
		for (int i = 0; i != 8; ++i) {
			xdo({ "click", "4" });
		}
		QTRY_VERIFY_WITH_TIMEOUT(!probe().value("inView").toArray().contains(newest), kWait);
		const auto path = _dir.filePath("files/minutes.txt");
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly) && file.write("the minutes\n") > 0);
		file.close();
		QVERIFY(chooseFile(path, "road-16e-file-dialog.png"));
		QString sent;
		QVERIFY(AppTest::waitFor([&] {
			const auto last = chat(kBob).value("last").toObject();
			sent = (last.value("out").toBool() && last.value("type").toInt() == 5) ? last.value("id").toString() : QString();
			return !sent.isEmpty();
		}, kWait));
		QTRY_VERIFY_WITH_TIMEOUT(probe().value("inView").toArray().contains(sent), kWait);
		screenshot("road-16f-file-in-view.png");
	}

	// Moving between chats with the keys leaves one row of the chat list lit: the open chat's.
	void oneActiveRowAfterMoving() {
		const auto litRows = [&](const QString &shot) {
			const auto image = ClientSession::screenshot(shot);
			const auto origin = ClientSession::windowGeometry(_window).topLeft();
			const auto rows = probe().value("rows").toArray();
			if (rows.isEmpty()) {
				return QStringList{ "no rows" };
			}
			// The list's own background below its last row.
			const auto last = rows.last().toObject();
			const auto plain = image.pixel(origin + QPoint(last.value("x").toInt() + last.value("w").toInt() - 8,
				last.value("y").toInt() + last.value("h").toInt() + 20));
			QStringList lit;
			for (const auto &entry : rows) {
				const auto row = entry.toObject();
				const QPoint at(row.value("x").toInt() + row.value("w").toInt() - 8, row.value("y").toInt() + 6);
				if (image.pixel(origin + at) != plain) {
					lit.append(row.value("peer").toString());
				}
			}
			return lit;
		};
		xdo({ "mousemove", "--window", _window, "700", "300" });
		click(_window, centreOf(probe().value("composerRect").toObject()));
		for (int i = 0; i != 3; ++i) {
			const auto before = probe().value("open").toString();
			const auto moved = [&] {
				return AppTest::waitFor([&] { return probe().value("open").toString() != before; }, 3000);
			};
			// Down, or Up from the last row.
			key("alt+Down");
			if (!moved()) {
				key("alt+Up");
				QVERIFY(moved());
			}
			QTest::qWait(500);
			QCOMPARE(litRows(QStringLiteral("road-16g-moved-%1.png").arg(i)), QStringList{ probe().value("open").toString() });
		}
	}

	// Log out from the settings page: the login screens again, the server sees the user go.
	void logOut() {
		const auto settings = findBy(probe().value("buttons").toArray(), "text", lang(lng_menu_settings));
		QVERIFY2(!settings.isEmpty(), QJsonDocument(probe().value("buttons").toArray()).toJson().constData());
		click(_window, centreOf(settings));
		QJsonObject logout;
		QVERIFY(AppTest::waitFor([&] {
			logout = findBy(probe().value("buttons").toArray(), "text", lang(lng_settings_logout));
			return !logout.isEmpty();
		}, kWait));
		// The button is at the end of the page: scroll the page there first.
		xdo({ "mousemove", "--window", _window, "500", "400" });
		xdo({ "click", "--repeat", "30", "--delay", "20", "5" });
		QTest::qWait(500);
		logout = findBy(probe().value("buttons").toArray(), "text", lang(lng_settings_logout));
		QVERIFY(!logout.isEmpty());
		screenshot("road-17-settings.png");
		click(_window, centreOf(logout));
		QTest::qWait(500);
		screenshot("road-18-logout-asked.png");
		key("Return");
		QVERIFY(AppTest::waitFor([&] { return !_server.online(kAlice); }, kWait));
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("screen").toString(), QStringLiteral("intro"), kWait);
		QCOMPARE(probe().value("self").toString(), QString());
		screenshot("road-19-logged-out.png");
		QVERIFY(stopClient());
	}
};

QTEST_MAIN(MainRoadTest)
#include "tst_mainroad.moc"
