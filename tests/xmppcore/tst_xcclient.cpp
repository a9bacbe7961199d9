#include "fakexmppserver.h"

#include "XcClient.h"
#include "XcClientExtension.h"
#include "XcNode_p.h"
#include "XcOutgoingClient.h"
#include "XcRosterManager.h"
#include "XcSocketAcks.h"
#include "xmlhelpers.h"
#include "testsupport.h"
#include "core/stall_probe.h"
#include "core/turn_budget.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace XmppTest;

namespace {

// Takes every IQ of the given type: what the session layer's handlers do.
class IqTaker : public XcClientExtension {
	Q_OBJECT

public:
	bool handleStanza(const QDomElement &element) override {
		if (element.tagName() == QLatin1String("iq") && !element.firstChildElement(QStringLiteral("taken")).isNull()) {
			++taken;
			return true;
		}
		return false;
	}
	void say(const QString &text) {
		logDebug(text);
	}
	int taken = 0;
};

// Notes every element it is asked about in a shared log and keeps its handle; takes none.
class NodeWatcher : public XcClientExtension {
	Q_OBJECT

public:
	NodeWatcher(QString name, QStringList *log) : _name(std::move(name)), _log(log) {}
	bool handleStanza(const XcNode &element) override {
		_log->append(_name + QLatin1Char(':') + element.attribute(QStringLiteral("id")));
		seen.append(element);
		return false;
	}
	bool handleStanza(const QDomElement &element) override {
		_log->append(_name + QStringLiteral(" asked with a DOM element:") + element.attribute(QStringLiteral("id")));
		return false;
	}
	QList<XcNode> seen;

private:
	QString _name;
	QStringList *_log;
};

// Holds the stream's reading after each batch of elements it is asked about, as the session holds it
// while what it read waits to be handled, and lets it go a little later.
class HoldingWatcher : public XcClientExtension {
	Q_OBJECT

public:
	explicit HoldingWatcher(int batch) : _batch(batch) {}
	bool handleStanza(const XcNode &element) override {
		if (element.tagName() != QLatin1String("message")) {
			return false;
		}
		const auto stream = client()->stream();
		seen.append(element.attribute(QStringLiteral("id")));
		if (stream->readingHeld()) {
			++whileHeld; // handed on although reading was held
		}
		if (seen.size() % _batch == 0) {
			stream->setReadingHeld(true);
			++holds;
			QTimer::singleShot(20, stream, [stream] { stream->setReadingHeld(false); });
		}
		return true;
	}
	bool handleStanza(const QDomElement &) override {
		return false;
	}
	QStringList seen;
	int whileHeld = 0;
	int holds = 0;

private:
	int _batch = 0;
};

// Reads DOM elements only, as the program's older handlers do; takes those with a "taken" child.
class DomTaker : public XcClientExtension {
	Q_OBJECT

public:
	explicit DomTaker(QStringList *log) : _log(log) {}
	bool handleStanza(const QDomElement &element) override {
		_log->append(QStringLiteral("dom:") + element.attribute(QStringLiteral("id")));
		seen.append(describeDom(element));
		return !element.firstChildElement(QStringLiteral("taken")).isNull();
	}
	QStringList seen;

private:
	QStringList *_log;
};

// A client connected to a scripted server of its own, its connection's spies made before it connects.
// The server's script, the client's extensions and limits are set before open().
struct Connection {
	FakeXmppServer server;
	XcClient client;
	QSignalSpy connected { &client, &XcClient::connected };
	QSignalSpy errors { &client, &XcClient::error };
	QSignalSpy disconnected { &client, &XcClient::disconnected };

	// Listens and connects with the configuration as adjust leaves it; true once connected.
	bool open(const std::function<void(XcConfiguration &)> &adjust = nullptr) {
		if (!server.listen()) {
			return false;
		}
		auto config = fakeConfiguration(server);
		if (adjust) {
			adjust(config);
		}
		client.connectToServer(config);
		return connected.wait(5000);
	}
	// The server's data sent while the client's reading is held: it waits on the socket.
	void sendWhileHeld(const QByteArray &data) {
		client.stream()->setReadingHeld(true);
		server.send(data);
	}
};

const auto noReconnection = [](XcConfiguration &config) { config.setAutoReconnectionEnabled(false); };
// A ping every two seconds, its answer awaited for one: for less than the interval, or each ping
// would restart the wait.
const auto keepAliveOfTwoSeconds = [](XcConfiguration &config) {
	config.setKeepAliveInterval(2);
	config.setKeepAliveTimeout(1);
};

QList<XcClient::Error> errorsOf(const QSignalSpy &spy) {
	QList<XcClient::Error> result;
	for (const auto &arguments : spy) {
		result.append(arguments.first().value<XcClient::Error>());
	}
	return result;
}

// A stream whose SRV lookup answers from a table instead of DNS.
class LookupStream : public XcOutgoingClient {
public:
	QStringList lookedUp;
	quint16 answerPort = 0; // 0: the lookup fails

	void startSrvLookup(const QString &name) override {
		lookedUp.append(name);
		QMetaObject::invokeMethod(this, [this] {
			if (answerPort) {
				srvLookupFinished(true, QStringLiteral("127.0.0.1"), answerPort, QString());
			} else {
				srvLookupFinished(false, QString(), 0, QStringLiteral("Non existent domain"));
			}
		}, Qt::QueuedConnection);
	}
};

} // namespace

// The stream and the client facade against a scripted server: negotiation faults, dispatch,
// redirects, the keep-alive and the reconnection policy.
class ClientTest : public QObject {
	Q_OBJECT

private slots:
	void negotiatesAndBinds() {
		Connection c;
		QVERIFY(c.open());
		const auto auth = c.server.waitFor([](const QDomElement &e) { return e.tagName() == QLatin1String("auth"); });
		QCOMPARE(auth.attribute(QStringLiteral("mechanism")), QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD"));
		QVERIFY(auth.text().isEmpty());
		const auto session = c.server.waitFor([](const QDomElement &e) { return !e.firstChildElement(QStringLiteral("session")).isNull(); });
		QCOMPARE(session.attribute(QStringLiteral("to")), QStringLiteral("fake.local"));
		const auto bind = c.server.waitFor([](const QDomElement &e) { return !e.firstChildElement(QStringLiteral("bind")).isNull(); });
		QCOMPARE(bind.attribute(QStringLiteral("type")), QStringLiteral("set"));
		QCOMPARE(bind.firstChildElement().firstChildElement(QStringLiteral("resource")).text(), QStringLiteral("desktop"));
	}

	void findsTheServer_data() {
		QTest::addColumn<bool>("withHost");
		QTest::addColumn<bool>("lookupFinds");
		QTest::newRow("host and port") << true << false;
		QTest::newRow("service record") << false << true;
		QTest::newRow("failed lookup falls back to the domain") << false << false;
	}

	void findsTheServer() {
		QFETCH(bool, withHost);
		QFETCH(bool, lookupFinds);
		FakeXmppServer server;
		QVERIFY(server.listen());
		LookupStream stream;
		auto config = fakeConfiguration(server);
		if (!withHost) {
			config.setHost(QString());
			// The fallback connects to the domain itself on the configured port.
			config.setDomain(QStringLiteral("127.0.0.1"));
			config.setPort(lookupFinds ? 1 : server.port());
		}
		stream.answerPort = lookupFinds ? server.port() : 0;
		stream.configuration() = config;
		QSignalSpy connected(&stream, &XcOutgoingClient::connected);
		stream.startConnection();
		QCOMPARE(stream.isConnecting(), true);
		QVERIFY(connected.wait(5000));
		QCOMPARE(stream.lookedUp, withHost ? QStringList() : QStringList{ QStringLiteral("_xmpp-client._tcp.127.0.0.1") });
	}

	void boundAddressUpdatesConfiguration_data() {
		QTest::addColumn<QString>("jid");
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("resource");
		QTest::newRow("service account") << "u77@other.local/phone" << "u77" << "phone";
		QTest::newRow("other letter") << "x77@other.local/phone" << "u1001" << "desktop";
		QTest::newRow("no resource") << "u77@other.local" << "u1001" << "desktop";
	}

	void boundAddressUpdatesConfiguration() {
		QFETCH(QString, jid);
		QFETCH(QString, user);
		QFETCH(QString, resource);
		Connection c;
		c.server.script.boundJid = jid;
		QVERIFY(c.open());
		QCOMPARE(c.client.configuration().user(), user);
		QCOMPARE(c.client.configuration().resource(), resource);
	}

	void refusesUnauthenticatedStreams_data() {
		QTest::addColumn<bool>("earlySuccess");
		QTest::addColumn<bool>("noMechanisms");
		QTest::newRow("success before the response") << true << false;
		QTest::newRow("no authentication offered") << false << true;
	}

	void refusesUnauthenticatedStreams() {
		QFETCH(bool, earlySuccess);
		QFETCH(bool, noMechanisms);
		FakeXmppServer server;
		server.script.earlySuccess = earlySuccess;
		if (noMechanisms) {
			server.script.mechanisms.clear();
		}
		QVERIFY(server.listen());
		XcClient client;
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy errors(&client, &XcClient::error);
		QSignalSpy disconnected(&client, &XcClient::disconnected);
		auto config = fakeConfiguration(server);
		config.setAutoReconnectionEnabled(false);
		client.connectToServer(config);
		QVERIFY(disconnected.wait(5000));
		QCOMPARE(connected.count(), 0);
		QCOMPARE(errorsOf(errors), QList<XcClient::Error>{ XcClient::XmppStreamError });
		QCOMPARE(client.xmppStreamError(), int(XcStanza::Error::NotAuthorized));
		QVERIFY(!client.isAuthenticated());
		QCOMPARE(server.count(QStringLiteral("iq")), 0); // no bind, no session
	}

	void mechanismMustBeOffered() {
		FakeXmppServer server;
		server.script.mechanisms = QStringList{ QStringLiteral("NOLT-DESKTOP"), QStringLiteral("X-UNKNOWN") };
		QVERIFY(server.listen());
		XcClient client;
		QSignalSpy errors(&client, &XcClient::error);
		QSignalSpy disconnected(&client, &XcClient::disconnected);
		auto config = fakeConfiguration(server);
		config.setAutoReconnectionEnabled(false);
		client.connectToServer(config);
		QVERIFY(disconnected.wait(5000));
		QCOMPARE(errors.count(), 0);
		QCOMPARE(server.count(QStringLiteral("auth")), 0);
	}

	void bindOrSessionRefusalEndsAtOnce_data() {
		QTest::addColumn<bool>("bindError");
		QTest::newRow("bind") << true;
		QTest::newRow("session") << false;
	}

	void bindOrSessionRefusalEndsAtOnce() {
		QFETCH(bool, bindError);
		FakeXmppServer server;
		server.script.bindError = bindError;
		server.script.sessionError = !bindError;
		QVERIFY(server.listen());
		XcClient client;
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy errors(&client, &XcClient::error);
		QSignalSpy disconnected(&client, &XcClient::disconnected);
		auto config = fakeConfiguration(server);
		config.setAutoReconnectionEnabled(false);
		QElapsedTimer timer;
		timer.start();
		client.connectToServer(config);
		QVERIFY(disconnected.wait(5000));
		QVERIFY(timer.elapsed() < 5000); // not the watchdog
		QCOMPARE(connected.count(), 0);
		QCOMPARE(errorsOf(errors), QList<XcClient::Error>{ XcClient::XmppStreamError });
	}

	void bindReplyFromAnotherSenderIsIgnored() {
		FakeXmppServer server;
		server.script.bindFrom = QStringLiteral("u666@fake.local/evil");
		QVERIFY(server.listen());
		XcClient client;
		client.stream()->setConnectTimeout(500);
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy errors(&client, &XcClient::error);
		auto config = fakeConfiguration(server);
		config.setAutoReconnectionEnabled(false);
		client.connectToServer(config);
		QVERIFY(errors.wait(5000));
		QCOMPARE(connected.count(), 0);
		QCOMPARE(client.stream()->lastSocketError(), QAbstractSocket::SocketTimeoutError);
	}

	void dispatchesStanzas() {
		Connection c;
		const auto taker = new IqTaker();
		QVERIFY(c.client.addExtension(taker));
		QVERIFY(!c.client.addExtension(taker));
		QSignalSpy iqs(&c.client, &XcClient::iqReceived);
		QSignalSpy messages(&c.client, &XcClient::messageReceived);
		QSignalSpy presences(&c.client, &XcClient::presenceReceived);
		QVERIFY(c.open());

		c.server.send("<iq type='get' id='g1' from='u2@fake.local/x'><unknown xmlns='urn:x'/></iq>"
			"<iq type='result' id='r1' from='u2@fake.local/x'><unknown xmlns='urn:x'/></iq>"
			"<iq type='get' id='t1'><taken/></iq>"
			"<iq type='get' id='p1' from='fake.local'><ping xmlns='urn:xmpp:ping'/></iq>"
			"<message from='u2@fake.local/x' type='chat'><body>hello</body></message>"
			"<presence from='u2@fake.local/x'/>");
		QTRY_COMPARE(presences.count(), 1);
		QCOMPARE(messages.count(), 1);
		QCOMPARE(messages.first().first().value<XcMessage>().body(), QStringLiteral("hello"));
		QCOMPARE(iqs.count(), 1);
		QCOMPARE(iqs.first().first().value<XcIq>().id(), QStringLiteral("r1"));
		QCOMPARE(taker->taken, 1);

		const auto error = c.server.waitFor([](const QDomElement &e) { return e.attribute(QStringLiteral("id")) == QLatin1String("g1"); });
		QCOMPARE(error.attribute(QStringLiteral("type")), QStringLiteral("error"));
		QCOMPARE(error.attribute(QStringLiteral("to")), QStringLiteral("u2@fake.local/x"));
		QVERIFY(!error.firstChildElement(QStringLiteral("error")).firstChildElement(QStringLiteral("feature-not-implemented")).isNull());
		const auto pong = c.server.waitFor([](const QDomElement &e) { return e.attribute(QStringLiteral("id")) == QLatin1String("p1"); });
		QCOMPARE(pong.attribute(QStringLiteral("type")), QStringLiteral("result"));
		// A taken request is left to its taker: the stream does not answer it.
		QVERIFY(c.server.waitFor([](const QDomElement &e) { return e.attribute(QStringLiteral("id")) == QLatin1String("t1"); }, 100).isNull());
	}

	// A stanza of megabytes that waits on the socket while the window is busy is read a piece each
	// turn of the event loop, not at once, and comes whole, its end too, with what follows it in
	// its order.
	void megabytesReadInPiecesArriveWhole() {
		Connection c;
		QStringList log;
		const auto watcher = new NodeWatcher(QStringLiteral("seen"), &log);
		c.client.addExtension(watcher);
		QVERIFY(c.open());
		log.clear();
		watcher->seen.clear();
		QByteArray payload;
		for (int i = 0; payload.size() < 8 * 1024 * 1024; ++i) {
			payload += QByteArray::number(i, 36).toUpper() + '+';
		}
		payload += "END";
		auto turns = 0;
		QTimer tick;
		tick.setInterval(0);
		connect(&tick, &QTimer::timeout, [&] { ++turns; });
		c.server.send("<iq type='result' id='big' from='fake.local'><query xmlns='urn:x'><data>" + payload
			+ "</data></query></iq><iq type='result' id='small' from='fake.local'><query xmlns='urn:x'/></iq>");
		// Busy meanwhile: what the system holds of it waits to be read.
		QThread::msleep(300);
		tick.start();
		QTRY_COMPARE_WITH_TIMEOUT(log.size(), 2, 30000);
		tick.stop();
		QCOMPARE(log, (QStringList{ "seen:big", "seen:small" }));
		const auto text = watcher->seen.front().firstChildElement(QStringLiteral("query"))
			.firstChildElement(QStringLiteral("data")).text();
		QCOMPARE(text.size(), payload.size());
		QVERIFY(text == QLatin1String(payload));
		// Eight megabytes are eight pieces or more, each read in a turn of its own.
		QVERIFY2(turns >= 8, qPrintable(QString::number(turns)));
		// Pieces of a quarter of a megabyte at most: what the socket reads at once, the TLS
		// library's input buffer keeps the room of for good.
		QVERIFY(c.client.stream()->socket()->readBufferSize() <= 256 * 1024);
	}

	// While reading is held nothing more is handed on, from the parser's bytes or the socket's:
	// a hold set by a receiver stops the very next element. Let go, what waited comes whole, in its
	// order; so does what was sent before the server closed the connection.
	void heldReadingWaitsAndLosesNothing_data() {
		QTest::addColumn<bool>("serverCloses");
		QTest::newRow("connection stays") << false;
		QTest::newRow("server closes while held") << true;
	}

	void heldReadingWaitsAndLosesNothing() {
		QFETCH(bool, serverCloses);
		Connection c;
		const auto watcher = new HoldingWatcher(25);
		c.client.addExtension(watcher);
		QVERIFY(c.open(noReconnection));
		constexpr auto kCount = 1500; // more than the socket reads at once, less than it keeps while held
		QByteArray burst;
		QStringList ids;
		for (auto i = 0; i != kCount; ++i) {
			ids.append(QStringLiteral("m%1").arg(i));
			burst += "<message type='chat' from='u2@fake.local/x' id='m" + QByteArray::number(i) + "'><body>"
				+ QByteArray(200, 'a' + char(i % 26)) + "</body></message>";
		}
		c.sendWhileHeld(burst);
		QTest::qWait(200);
		QVERIFY(watcher->seen.isEmpty());
		QVERIFY(c.client.stream()->socket()->bytesAvailable() > 0);
		if (serverCloses) {
			c.server.closeConnection();
			QVERIFY(c.disconnected.wait(5000));
			// Handed on before the connection's end was told.
			QCOMPARE(watcher->seen, ids);
		} else {
			c.client.stream()->setReadingHeld(false);
			QTRY_COMPARE_WITH_TIMEOUT(watcher->seen.size(), kCount, 10000);
			QCOMPARE(watcher->seen, ids);
			QCOMPARE(watcher->whileHeld, 0);
			QCOMPARE(watcher->holds, kCount / 25);
			QCOMPARE(c.disconnected.count(), 0);
		}
	}

	// What was sent counts as written out as the server's system takes it, a part at a time, while
	// more waits in the client's buffers behind it (the server reads slowly): told as it moves.
	// Taken by the client's system is not enough: a kill with bytes unread makes it reset the
	// connection and drop what it holds. A kill after a part was taken by the server's no longer
	// keeps that part from the server, and whoever keeps a record of what left does it then, not
	// only once nothing waits (that never came while more was sent meanwhile). A new connection
	// counts from its own start.
	void sentCountsAsWrittenAsTheSystemTakesIt() {
		Connection c;
		QVERIFY(c.open(noReconnection));
		QTRY_VERIFY_WITH_TIMEOUT(c.client.stream()->socket()->bytesToWrite() == 0
			&& c.client.writtenPosition().bytes == c.client.handedPosition().bytes, 5000);
		const auto connection = c.client.connectionNumber();
		QCOMPARE(c.client.handedPosition().connection, connection);
		c.server.holdReading(true);
		const auto start = c.client.handedPosition().bytes;
		const QByteArray piece = "<message type='chat' to='u2@fake.local' id='w'><body>" + QByteArray(4000, 'w')
			+ "</body></message>";
		const auto waiting = [&] { return c.client.stream()->socket()->bytesToWrite(); };
		// The system's buffers full, the client's own holds megabytes more.
		for (auto round = 0; round < 20000 && waiting() < 8 * 1024 * 1024; ++round) {
			QVERIFY(c.client.stream()->sendData(piece));
			QCoreApplication::processEvents();
		}
		QVERIFY(waiting() >= 8 * 1024 * 1024);
		const auto handed = c.client.handedPosition().bytes;
		const auto held = c.client.writtenPosition();
		const auto taken = c.server.bytesTaken();
		QCOMPARE(held.connection, connection);
		XcSocketAcks acks;
		if (readSocketAcks(c.client.stream()->socket()->socketDescriptor(), &acks)) {
			QVERIFY2(held.bytes > start && held.bytes <= taken && taken < handed - waiting(),
				qPrintable(QStringLiteral("%1 < %2 <= %3 < %4").arg(start).arg(held.bytes).arg(taken).arg(handed - waiting())));
		} else {
			// A system that does not tell what the peer acknowledged (an emulator's): what it took.
			QVERIFY2(held.bytes > start && held.bytes < handed,
				qPrintable(QStringLiteral("%1 < %2 < %3").arg(start).arg(held.bytes).arg(handed)));
			QCOMPARE(held.bytes, handed - waiting());
		}
		// Read on: the client's buffer drains as the server reads, a part at a time.
		QSignalSpy told(&c.client, &XcClient::outgoingWritten);
		c.server.holdReading(false);
		auto last = held.bytes;
		auto movedWhileWaiting = 0;
		QElapsedTimer waited;
		waited.start();
		while (c.client.writtenPosition().bytes < handed && waited.elapsed() < 20000) {
			QCoreApplication::processEvents();
			const auto written = c.client.writtenPosition().bytes;
			QVERIFY(written >= last && written <= handed);
			if (written > last && waiting() > 0) {
				++movedWhileWaiting;
			}
			last = written;
		}
		QCOMPARE(c.client.writtenPosition().bytes, handed);
		QVERIFY2(movedWhileWaiting >= 3, qPrintable(QString::number(movedWhileWaiting)));
		QVERIFY(told.count() >= 3);
		// Another connection: its own count.
		c.server.dropConnection();
		QVERIFY(c.disconnected.wait(5000));
		c.client.connectToServer(fakeConfiguration(c.server));
		QVERIFY(c.connected.wait(5000));
		QVERIFY(c.client.handedPosition().connection > connection);
		QVERIFY(c.client.handedPosition().bytes < handed);
	}

	// The keep-alive's answer may be among the bytes that wait while reading is held: the wait for
	// it goes on meanwhile, and the stream is not taken for dead.
	void keepAliveWaitsForHeldBytes() {
		Connection c;
		QVERIFY(c.open(keepAliveOfTwoSeconds));
		c.sendWhileHeld("<presence from='u2@fake.local/x'/>");
		const auto pings = [&] {
			auto result = 0;
			for (const auto &element : c.server.received()) {
				result += element.firstChildElement(QStringLiteral("ping")).isNull() ? 0 : 1;
			}
			return result;
		};
		QTRY_VERIFY_WITH_TIMEOUT(pings() >= 1, 8000);
		QTest::qWait(1500);
		QCOMPARE(c.errors.count(), 0);
		c.client.stream()->setReadingHeld(false);
		QTRY_VERIFY_WITH_TIMEOUT(pings() >= 2, 8000);
		QTest::qWait(1200);
		QCOMPARE(c.errors.count(), 0);
		QCOMPARE(c.server.connectionCount(), 1);
	}

	// Thousands of small stanzas read at once (a flood of presences) are handed on a slice of the
	// turn at a time, in their order, the rest in later turns; what came before the connection
	// ended (the server's stream error last) is handed on all the same, then at once.
	// With no time left in any turn (other work took it), one element a turn still goes on.
	void smallStanzasHandedOnInSlices_data() {
		QTest::addColumn<bool>("thenEnds");
		QTest::addColumn<int>("sliceMs");
		QTest::addColumn<int>("presences");
		QTest::newRow("a flood") << false << 15 << 20000;
		QTest::newRow("a flood, then the stream's error and the end") << true << 15 << 20000;
		QTest::newRow("a flood, each turn's time taken") << false << 0 << 2000;
	}
	void smallStanzasHandedOnInSlices() {
		QFETCH(bool, thenEnds);
		QFETCH(int, sliceMs);
		QFETCH(int, presences);
		const auto slice = TurnBudget::sliceMs();
		TurnBudget::setSliceMs(sliceMs);
		const auto restore = qScopeGuard([slice] { TurnBudget::setSliceMs(slice); });
		Connection c;
		c.client.setReconnectionDelays(60000, 60000, 60000);
		QVERIFY(c.open());
		auto handed = 0;
		auto inOrder = true;
		// Each costs what a screen's update of its contact costs, some tens of microseconds.
		connect(&c.client, &XcClient::presenceReceived, [&](const XcPresence &presence) {
			inOrder = inOrder && presence.from() == QStringLiteral("u%1@fake.local/r").arg(handed);
			++handed;
			QElapsedTimer spent;
			spent.start();
			while (spent.nsecsElapsed() < 30000) {
			}
		});
		QByteArray flood;
		for (int i = 0; i != presences; ++i) {
			flood += "<presence from='u" + QByteArray::number(i) + "@fake.local/r'/>";
		}
		if (thenEnds) {
			flood += "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>";
		}
		c.server.send(flood);
		if (thenEnds) {
			c.server.dropConnection();
		}
		// Busy meanwhile: all of it waits on the socket and comes in few reads.
		QThread::msleep(300);
		StallProbe probe;
		const auto waitedFrom = TestSupport::runQueueWaitUs();
		QTRY_COMPARE_WITH_TIMEOUT(handed, presences, TestSupport::scaledMs(30000));
		QVERIFY(inOrder);
		if (!thenEnds) {
			// Some 600 ms of handling: in one or two turns without slices (the bound longer under a
			// slow emulator, and by the time the thread waited for a processor meanwhile).
			const auto longestUs = probe.longestUs();
			const auto waitedUs = TestSupport::runQueueWaitUs() - waitedFrom;
			QVERIFY2(longestUs < 150000LL * TestSupport::timeScale() + waitedUs,
				qPrintable(QStringLiteral("%1 (%2 waiting for a processor)").arg(longestUs).arg(waitedUs)));
		} else {
			QTRY_VERIFY(c.disconnected.count() > 0);
			QCOMPARE(errorsOf(c.errors).value(0), XcClient::XmppStreamError);
			QCOMPARE(c.client.xmppStreamError(), int(XcStanza::Error::Conflict));
		}
	}

	void extensionsAskedInOrderDomMadeOnlyForThoseNeedingIt_data() {
		QTest::addColumn<bool>("withDomReader");
		QTest::newRow("extensions reading nodes only") << false;
		QTest::newRow("one reading DOM elements between them") << true;
	}

	// The client's own extensions and any that read nodes refuse without a DOM tree; one reading
	// DOM elements gets the tree of the element as received, and the order is the order added.
	void extensionsAskedInOrderDomMadeOnlyForThoseNeedingIt() {
		QFETCH(bool, withDomReader);
		const QStringList stanzas {
			QStringLiteral("<presence id='p1' from='u2@fake.local/x'><show>away</show><x xmlns='vcard-temp:x:update'><photo>01</photo></x></presence>"),
			QStringLiteral("<message id='m1' from='u2@fake.local/x' type='chat' xml:lang='en'><body>a &amp; b</body><request xmlns='urn:xmpp:receipts'/></message>"),
			QStringLiteral("<iq type='get' id='t1' from='fake.local'><taken/></iq>"),
			QStringLiteral("<iq type='result' id='r1' from='fake.local'><query xmlns='urn:x' xmlns:a='urn:a' a:n='1'/></iq>"),
		};
		Connection c;
		QStringList log;
		const auto first = new NodeWatcher(QStringLiteral("first"), &log);
		const auto taker = new DomTaker(&log);
		const auto last = new NodeWatcher(QStringLiteral("last"), &log);
		c.client.addExtension(first);
		if (withDomReader) {
			c.client.addExtension(taker);
		} else {
			delete taker;
		}
		c.client.addExtension(last);
		QSignalSpy presences(&c.client, &XcClient::presenceReceived);
		QSignalSpy iqs(&c.client, &XcClient::iqReceived);
		QVERIFY(c.open());
		// Negotiation elements are read from their DOM trees: only the stanzas count.
		log.clear();
		first->seen.clear();
		if (withDomReader) {
			taker->seen.clear();
		}
		c.server.send(stanzas.join(QString()).toUtf8());
		QTRY_COMPARE(iqs.count(), 1);
		QCOMPARE(presences.count(), 1);

		const auto expected = withDomReader
			? QStringList { "first:p1", "dom:p1", "last:p1", "first:m1", "dom:m1", "last:m1", "first:t1", "dom:t1",
				"first:r1", "dom:r1", "last:r1" }
			: QStringList { "first:p1", "last:p1", "first:m1", "last:m1", "first:t1", "last:t1", "first:r1", "last:r1" };
		QCOMPARE(log, expected);
		for (const auto &node : first->seen) {
			QCOMPARE(node.tree()->hasDomTree(), withDomReader);
		}
		if (withDomReader) {
			QCOMPARE(taker->seen.size(), stanzas.size());
			for (int i = 0; i != stanzas.size(); ++i) {
				QCOMPARE(taker->seen[i], describeDom(domOf(stanzas[i])));
			}
		} else {
			// Nothing after the extensions needed one either: the stream read its stanzas from the nodes.
			const auto error = c.server.waitFor([](const QDomElement &e) { return e.attribute(QStringLiteral("id")) == QLatin1String("t1"); });
			QCOMPARE(error.attribute(QStringLiteral("type")), QStringLiteral("error"));
		}
	}

	void rosterPushesOnlyFromOwnAccount() {
		Connection c;
		QSignalSpy added(&c.client.rosterManager(), &XcRosterManager::itemAdded);
		QVERIFY(c.open());
		c.server.send("<iq type='set' id='push1' from='u2@fake.local'><query xmlns='jabber:iq:roster'><item jid='u3@fake.local'/></query></iq>"
			"<iq type='set' id='push2'><query xmlns='jabber:iq:roster'><item jid='u4@fake.local' subscription='both'/></query></iq>"
			"<iq type='set' id='push3' from='u1001@fake.local'><query xmlns='jabber:iq:roster'><item jid='u5@fake.local' subscription='remove'/></query></iq>");
		const auto foreign = c.server.waitFor([](const QDomElement &e) { return e.attribute(QStringLiteral("id")) == QLatin1String("push1"); });
		QCOMPARE(foreign.attribute(QStringLiteral("type")), QStringLiteral("error"));
		const auto own = c.server.waitFor([](const QDomElement &e) { return e.attribute(QStringLiteral("id")) == QLatin1String("push2"); });
		QCOMPARE(own.attribute(QStringLiteral("type")), QStringLiteral("result"));
		QVERIFY(!own.hasAttribute(QStringLiteral("to")));
		const auto removal = c.server.waitFor([](const QDomElement &e) { return e.attribute(QStringLiteral("id")) == QLatin1String("push3"); });
		QCOMPARE(removal.attribute(QStringLiteral("type")), QStringLiteral("result"));
		QCOMPARE(added.count(), 1);
		QCOMPARE(c.client.rosterManager().rosterBareJids(), QStringList{ QStringLiteral("u4@fake.local") });
		QCOMPARE(c.client.rosterManager().getRosterEntry(QStringLiteral("u9@fake.local")).subscriptionType(), XcRosterIq::Item::Unset);
	}

	// An organisation's roster of tens of thousands of contacts is read and taken a slice a turn,
	// what came after it waiting: a push right behind it is applied after it, not overwritten by it.
	void largeRosterTakenInSlices() {
		FakeXmppServer server;
		QVERIFY(server.listen());
		XcClient client;
		QSignalSpy connected(&client, &XcClient::connected);
		client.connectToServer(fakeConfiguration(server));
		QVERIFY(connected.wait(5000));
		auto &roster = client.rosterManager();
		QSignalSpy received(&roster, &XcRosterManager::rosterReceived);
		QStringList order;
		connect(&roster, &XcRosterManager::rosterReceived, [&] { order.append(QStringLiteral("roster")); });
		connect(&roster, &XcRosterManager::itemChanged, [&](const QString &jid) { order.append(jid); });
		roster.requestRoster();
		const auto request = server.waitFor([](const QDomElement &e) {
			return e.tagName() == QLatin1String("iq") && !e.firstChildElement(QStringLiteral("query")).isNull();
		});
		QVERIFY(!request.isNull());
		constexpr auto kContacts = 20000;
		QByteArray answer = "<iq type='result' id='" + request.attribute(QStringLiteral("id")).toUtf8()
			+ "'><query xmlns='jabber:iq:roster'>";
		for (auto i = 0; i != kContacts; ++i) {
			answer += "<item jid='u" + QByteArray::number(i) + "@fake.local' name='Member " + QByteArray::number(i)
				+ "' subscription='both'><group>Staff</group></item>";
		}
		answer += "</query></iq><iq type='set' id='push1'><query xmlns='jabber:iq:roster'>"
			"<item jid='u7@fake.local' name='Renamed' subscription='both'/></query></iq>";
		server.send(answer);
		// All of it read at once: it waits on the socket meanwhile.
		QThread::msleep(300);
		StallProbe probe;
		QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 30000);
		QTRY_COMPARE(order.size(), 2);
		QCOMPARE(order, (QStringList{ QStringLiteral("roster"), QStringLiteral("u7@fake.local") }));
		QCOMPARE(roster.rosterBareJids().size(), kContacts);
		QCOMPARE(roster.getRosterEntry(QStringLiteral("u7@fake.local")).name(), QStringLiteral("Renamed"));
		QCOMPARE(roster.getRosterEntry(QStringLiteral("u19999@fake.local")).name(), QStringLiteral("Member 19999"));
		// Reading and taking 20 000 contacts in one turn takes several times this (the emulator's
		// slower turns get its time scale).
		QVERIFY2(probe.longestUs() < 150000LL * TestSupport::timeScale(), qPrintable(QString::number(probe.longestUs())));
	}

	void messagesGoToEveryKnownResource() {
		Connection c;
		QSignalSpy changed(&c.client.rosterManager(), &XcRosterManager::presenceChanged);
		QVERIFY(c.open());
		c.server.send("<presence from='u2@fake.local/a'/><presence from='u2@fake.local/b'/>"
			"<presence from='u2@fake.local/c' type='unavailable'/>");
		QTRY_COMPARE(changed.count(), 3);
		QCOMPARE(c.client.rosterManager().resources(QStringLiteral("u2@fake.local")), (QStringList{ "a", "b" }));
		QCOMPARE(c.client.rosterManager().presence(QStringLiteral("u2@fake.local"), QStringLiteral("c")).type(), XcPresence::Unavailable);
		c.client.sendMessage(QStringLiteral("u2@fake.local"), QStringLiteral("hi"));
		QTRY_COMPARE(c.server.count(QStringLiteral("message")), 2);
		QStringList targets;
		for (const auto &element : c.server.received()) {
			if (element.tagName() == QLatin1String("message")) {
				targets.append(element.attribute(QStringLiteral("to")));
			}
		}
		QCOMPARE(targets, (QStringList{ "u2@fake.local/a", "u2@fake.local/b" }));
	}

	void followsRedirectWithoutDisconnecting() {
		FakeXmppServer target;
		QVERIFY(target.listen());
		FakeXmppServer first;
		first.hook = [&](FakeXmppServer &server, const QDomElement &element) {
			if (element.tagName() == QLatin1String("auth")) {
				server.send("<stream:error><see-other-host xmlns='urn:ietf:params:xml:ns:xmpp-streams'>127.0.0.1:"
					+ QByteArray::number(target.port()) + "</see-other-host></stream:error></stream:stream>");
				return true;
			}
			return false;
		};
		QVERIFY(first.listen());
		XcClient client;
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy disconnected(&client, &XcClient::disconnected);
		QSignalSpy errors(&client, &XcClient::error);
		client.connectToServer(fakeConfiguration(first));
		QVERIFY(connected.wait(5000));
		QCOMPARE(target.connectionCount(), 1);
		QCOMPARE(disconnected.count(), 0);
		QCOMPARE(errors.count(), 0);
	}

	void unusableRedirectIsAnError() {
		FakeXmppServer first;
		first.hook = [](FakeXmppServer &server, const QDomElement &element) {
			if (element.tagName() == QLatin1String("auth")) {
				server.send("<stream:error><see-other-host xmlns='urn:ietf:params:xml:ns:xmpp-streams'>127.0.0.1:99999</see-other-host></stream:error>");
				return true;
			}
			return false;
		};
		QVERIFY(first.listen());
		XcClient client;
		QSignalSpy errors(&client, &XcClient::error);
		auto config = fakeConfiguration(first);
		config.setAutoReconnectionEnabled(false);
		client.connectToServer(config);
		QVERIFY(errors.wait(5000));
		QCOMPARE(errorsOf(errors), QList<XcClient::Error>{ XcClient::XmppStreamError });
		QCOMPARE(client.xmppStreamError(), int(XcStanza::Error::UndefinedCondition));
	}

	void conflictStopsReconnection() {
		Connection c;
		c.client.setReconnectionDelays(10, 50, 20);
		QVERIFY(c.open());
		c.server.send("<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/><not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
			"<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>Replaced by new connection</text></stream:error></stream:stream>");
		QVERIFY(c.errors.wait(5000));
		QCOMPARE(c.client.xmppStreamError(), int(XcStanza::Error::Conflict));
		c.server.dropConnection();
		QVERIFY(c.disconnected.wait(5000));
		QVERIFY(!c.client.isReconnectionPending());
		QCOMPARE(c.server.connectionCount(), 1);
		QCOMPARE(errorsOf(c.errors).first(), XcClient::XmppStreamError);
	}

	void reconnectionTimeline() {
		FakeXmppServer server;
		QVERIFY(server.listen());
		const auto port = server.port();
		XcClient client;
		client.setReconnectionDelays(10, 400, 30);
		client.setStableConnectionTime(300);
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy errors(&client, &XcClient::error);
		client.connectToServer(fakeConfiguration(server));
		QVERIFY(connected.wait(5000));
		QTest::qWait(400);

		// The first socket error after a connection that lasted retries at once.
		server.close();
		server.dropConnection();
		QVERIFY(errors.wait(5000));
		QCOMPARE(errorsOf(errors).last(), XcClient::SocketError);
		QCOMPARE(client.reconnectionInterval(), 10);
		// The retry is refused: the next one waits longer.
		QVERIFY(errors.wait(5000));
		QCOMPARE(client.reconnectionInterval(), 400);
		QVERIFY(client.isReconnectionPending());
		// Back up: the pending retry connects, and once the connection lasted the count starts over.
		QVERIFY(server.listen(port));
		QVERIFY(connected.wait(5000));
		QCOMPARE(connected.count(), 2);
		QTest::qWait(400);
		server.dropConnection();
		QVERIFY(errors.wait(5000));
		QCOMPARE(client.reconnectionInterval(), 10);
		QVERIFY(connected.wait(5000));

		// Logging out cancels a pending retry.
		server.close();
		server.dropConnection();
		QVERIFY(errors.wait(5000));
		QVERIFY(errors.wait(5000));
		QVERIFY(client.isReconnectionPending());
		client.disconnectFromServer();
		QVERIFY(!client.isReconnectionPending());
	}

	// The waits before each retry, by what ended the connection or the attempt before it:
	// 'd' the server drops a connection as soon as it is up (a server that takes the sign-in and
	// then breaks the stream), 'k' the keep-alive goes unanswered, 'r' the retry is refused. The
	// first socket error retries at once, every later one until a connection lasted waits the
	// later delay (never longer: a restarted server is found within it), a keep-alive failure
	// waits its own and leaves the count as it is.
	void reconnectionDelays_data() {
		QTest::addColumn<QString>("steps");
		QTest::addColumn<QList<int>>("delays");
		QTest::newRow("dropped at once, again and again") << "ddddd" << QList<int>{ 10, 100, 100, 100, 100 };
		QTest::newRow("dropped, then refused") << "drrrr" << QList<int>{ 10, 100, 100, 100, 100 };
		QTest::newRow("keep-alive failures") << "kk" << QList<int>{ 30, 30 };
		QTest::newRow("keep-alive failure, then dropped") << "kdd" << QList<int>{ 30, 10, 100 };
		QTest::newRow("keep-alive failure, then refused") << "krr" << QList<int>{ 30, 10, 100 };
		QTest::newRow("dropped, keep-alive failure, dropped") << "dkd" << QList<int>{ 10, 30, 100 };
	}
	void reconnectionDelays() {
		QFETCH(QString, steps);
		QFETCH(QList<int>, delays);
		FakeXmppServer server;
		server.script.answerPings = !steps.contains(QLatin1Char('k'));
		QVERIFY(server.listen());
		const auto port = server.port();
		XcClient client;
		client.setReconnectionDelays(10, 100, 30);
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy errors(&client, &XcClient::error);
		auto config = fakeConfiguration(server);
		keepAliveOfTwoSeconds(config);
		client.connectToServer(config);
		QList<int> seen;
		auto connections = 0;
		for (auto i = 0; i != steps.size(); ++i) {
			const auto step = steps.at(i).toLatin1();
			if (step != 'r') {
				++connections;
				QTRY_COMPARE_WITH_TIMEOUT(connected.count(), connections, 5000);
				if (i + 1 != steps.size() && steps.at(i + 1) == QLatin1Char('r')) {
					server.close();
				}
				if (step == 'd') {
					server.dropConnection();
				}
			}
			QVERIFY(errors.wait(step == 'k' ? 8000 : 5000));
			QCOMPARE(errorsOf(errors).last(), step == 'k' ? XcClient::KeepAliveError : XcClient::SocketError);
			seen.append(client.reconnectionInterval());
		}
		QCOMPARE(seen, delays);
		QCOMPARE(server.connectionCount(), connections);
		// The program's own connect starts the count over.
		if (steps.contains(QLatin1Char('r'))) {
			QVERIFY(server.listen(port));
		}
		server.script.answerPings = true;
		client.connectToServer(config);
		QTRY_COMPARE_WITH_TIMEOUT(connected.count(), connections + 1, 5000);
		server.dropConnection();
		QVERIFY(errors.wait(5000));
		QCOMPARE(client.reconnectionInterval(), 10);
		client.disconnectFromServer();
	}

	// A server that refuses and one that cannot be reached (a cut path: the attempt times out)
	// are both tried again after the later delay each time, so that a server back or a path that
	// came back is found soon.
	void retriesOfRefusedAndUnreachableServers_data() {
		QTest::addColumn<bool>("answers");
		QTest::addColumn<QList<int>>("delays");
		QTest::newRow("refused") << true << QList<int>{ 10, 100, 100, 100 };
		QTest::newRow("no answer") << false << QList<int>{ 10, 100, 100, 100 };
	}
	void retriesOfRefusedAndUnreachableServers() {
		QFETCH(bool, answers);
		QFETCH(QList<int>, delays);
		FakeXmppServer server;
		server.script.sendHeader = false;
		QVERIFY(server.listen());
		auto config = fakeConfiguration(server);
		if (answers) {
			server.close();
		}
		XcClient client;
		client.stream()->setConnectTimeout(100);
		client.setReconnectionDelays(10, 100, 30);
		QSignalSpy errors(&client, &XcClient::error);
		client.connectToServer(config);
		QList<int> seen;
		while (seen.size() < delays.size() && errors.wait(5000)) {
			QCOMPARE(errorsOf(errors).last(), XcClient::SocketError);
			seen.append(client.reconnectionInterval());
		}
		QCOMPARE(client.stream()->lastSocketError(),
			answers ? QAbstractSocket::ConnectionRefusedError : QAbstractSocket::SocketTimeoutError);
		QCOMPARE(seen, delays);
		client.disconnectFromServer();
	}

	// A change of the system's network sends a pending retry at once: a server still refusing
	// is waited for as before, one that is back is connected to within a moment
	// instead of after the wait.
	void networkChangeRetriesSoon() {
		FakeXmppServer server;
		QVERIFY(server.listen());
		const auto port = server.port();
		XcClient client;
		client.setReconnectionDelays(10, 4000, 30);
		client.setStableConnectionTime(300);
		client.setNetworkChangeRetryDelay(50);
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy errors(&client, &XcClient::error);
		client.connectToServer(fakeConfiguration(server));
		QVERIFY(connected.wait(5000));
		QTest::qWait(400);
		server.close();
		server.dropConnection();
		QVERIFY(errors.wait(5000));
		QVERIFY(errors.wait(5000));
		QCOMPARE(client.reconnectionInterval(), 4000);
		QElapsedTimer timer;
		timer.start();
		client.networkChanged();
		QVERIFY(errors.wait(5000));
		QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
		QCOMPARE(client.reconnectionInterval(), 4000);
		QVERIFY(server.listen(port));
		timer.restart();
		client.networkChanged();
		QVERIFY(connected.wait(3000));
		QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
		QCOMPARE(connected.count(), 2);
	}

	// While connected, a change of the network is a question to the server: a keep-alive goes out
	// at once, and a path that is gone is known within its time-out, not at the next interval.
	void networkChangeChecksTheConnection() {
		Connection c;
		QVERIFY(c.open([](XcConfiguration &config) {
			config.setKeepAliveInterval(600);
			config.setKeepAliveTimeout(1);
			config.setAutoReconnectionEnabled(false);
		}));
		const auto pings = [&] {
			int result = 0;
			for (const auto &element : c.server.received()) {
				result += element.firstChildElement(QStringLiteral("ping")).isNull() ? 0 : 1;
			}
			return result;
		};
		QCOMPARE(pings(), 0);
		c.client.networkChanged();
		QTRY_COMPARE_WITH_TIMEOUT(pings(), 1, TestSupport::scaledMs(3000));
		// Past the time-out, so that the client has read the answer: a ping still waiting for its
		// answer is not sent again, and the answer, come after the next change, would stop its check.
		QTest::qWait(TestSupport::scaledMs(1500));
		QCOMPARE(c.errors.count(), 0);
		c.server.script.answerPings = false;
		QElapsedTimer timer;
		timer.start();
		c.client.networkChanged();
		// A second's time-out, not the interval's ten minutes: the bound grows with a slow emulator.
		QVERIFY(c.errors.wait(TestSupport::scaledMs(5000)));
		QCOMPARE(errorsOf(c.errors).first(), XcClient::KeepAliveError);
		QVERIFY2(timer.elapsed() < TestSupport::scaledMs(4000), qPrintable(QString::number(timer.elapsed())));
	}

	// A stanza sent after the server was silent for the keep-alive's time-out asks at once whether
	// the path is there: a cut is known within the time-out of that question, not at the next
	// interval (a minute in the program). Sends while the server speaks ask nothing.
	void sendAfterSilenceChecksTheConnection_data() {
		QTest::addColumn<int>("silentMs");
		QTest::addColumn<bool>("answers");
		QTest::addColumn<int>("pings");
		QTest::addColumn<bool>("lost");
		QTest::newRow("right after the server spoke") << 0 << true << 0 << false;
		QTest::newRow("after its silence, path there") << 1300 << true << 1 << false;
		QTest::newRow("after its silence, path cut") << 1300 << false << 1 << true;
	}
	void sendAfterSilenceChecksTheConnection() {
		QFETCH(int, silentMs);
		QFETCH(bool, answers);
		QFETCH(int, pings);
		QFETCH(bool, lost);
		Connection c;
		QVERIFY(c.open([](XcConfiguration &config) {
			config.setKeepAliveInterval(600);
			config.setKeepAliveTimeout(1);
			config.setAutoReconnectionEnabled(false);
		}));
		const auto sentPings = [&] {
			int result = 0;
			for (const auto &element : c.server.received()) {
				result += element.firstChildElement(QStringLiteral("ping")).isNull() ? 0 : 1;
			}
			return result;
		};
		c.server.script.answerPings = answers;
		// The server speaks last just before the wait.
		c.server.send("<message from='bob@example.com' to='alice@example.com/test' type='chat'><body>hi</body></message>");
		QTest::qWait(100);
		QTest::qWait(silentMs);
		QElapsedTimer timer;
		timer.start();
		XcMessage message(QString(), QStringLiteral("bob@example.com"), QStringLiteral("to Bob"));
		QVERIFY(c.client.sendPacket(message));
		if (lost) {
			QVERIFY(c.errors.wait(5000));
			QCOMPARE(errorsOf(c.errors).first(), XcClient::KeepAliveError);
			QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
		} else {
			QTest::qWait(1500);
			QCOMPARE(c.errors.count(), 0);
		}
		QCOMPARE(sentPings(), pings);
	}

	// A keep-alive's answer waits at the server behind a large element still arriving (a changed-
	// chats answer of hundreds of megabytes takes longer than the time-out): while its bytes keep
	// coming the path is there, and the link is not ended; once they stop, it is, within the
	// time-out.
	void keepAliveWaitsWhileAnElementArrives_data() {
		QTest::addColumn<int>("pieces");
		QTest::addColumn<bool>("thenSilent");
		QTest::newRow("pieces for 3 s, then the answer") << 15 << false;
		QTest::newRow("a piece, then silence") << 1 << true;
	}
	void keepAliveWaitsWhileAnElementArrives() {
		QFETCH(int, pieces);
		QFETCH(bool, thenSilent);
		Connection c;
		// The next keep-alive comes well after the link's end is due: at an interval of twice the
		// time-out the two timers fall due together, and a second keep-alive answered inside the
		// open element reads as bytes still arriving (under emulation it came first).
		QVERIFY(c.open([](XcConfiguration &config) {
			config.setKeepAliveInterval(5);
			config.setKeepAliveTimeout(1);
			config.setAutoReconnectionEnabled(false);
		}));
		QTimer feeder;
		feeder.setInterval(200);
		auto sent = 0;
		QByteArray pingId;
		connect(&feeder, &QTimer::timeout, &feeder, [&] {
			if (sent == pieces) {
				feeder.stop();
				if (!thenSilent) {
					c.server.send("</body></message><iq type='result' id='" + pingId + "' from='fake.local'/>");
				}
				return;
			}
			c.server.send(QByteArray(20 * 1024, 'x'));
			++sent;
		});
		c.server.hook = [&](FakeXmppServer &server, const QDomElement &element) {
			if (element.firstChildElement(QStringLiteral("ping")).isNull() || !pingId.isEmpty()) {
				return false;
			}
			pingId = element.attribute(QStringLiteral("id")).toUtf8();
			server.send("<message from='bob@example.com' to='alice@example.com/test' type='chat'><body>");
			feeder.start();
			return true;
		};
		QTRY_VERIFY_WITH_TIMEOUT(!pingId.isEmpty(), TestSupport::scaledMs(12000));
		QElapsedTimer timer;
		timer.start();
		if (thenSilent) {
			QVERIFY(c.errors.wait(TestSupport::scaledMs(5000)));
			QCOMPARE(errorsOf(c.errors).first(), XcClient::KeepAliveError);
			QVERIFY2(timer.elapsed() < TestSupport::scaledMs(3500), qPrintable(QString::number(timer.elapsed())));
		} else {
			QTRY_VERIFY_WITH_TIMEOUT(!feeder.isActive(), TestSupport::scaledMs(10000));
			QTest::qWait(800);
			QCOMPARE(c.errors.count(), 0);
			QCOMPARE(c.disconnected.count(), 0);
			QCOMPARE(c.server.connectionCount(), 1);
		}
	}

	void keepAliveFailureReconnects() {
		Connection c;
		c.client.setReconnectionDelays(10, 400, 30);
		QVERIFY(c.open(keepAliveOfTwoSeconds));
		const auto pings = [&] {
			int result = 0;
			for (const auto &element : c.server.received()) {
				result += element.firstChildElement(QStringLiteral("ping")).isNull() ? 0 : 1;
			}
			return result;
		};
		// Pings are answered: two rounds pass without an error.
		QTRY_VERIFY_WITH_TIMEOUT(pings() >= 2, 8000);
		QCOMPARE(c.errors.count(), 0);
		// A white-space keep-alive counts as an answer too.
		c.server.script.answerPings = false;
		c.server.hook = [](FakeXmppServer &s, const QDomElement &element) {
			if (!element.firstChildElement(QStringLiteral("ping")).isNull()) {
				s.send(" ");
			}
			return false;
		};
		const auto before = pings();
		QTRY_VERIFY_WITH_TIMEOUT(pings() >= before + 2, 8000);
		QCOMPARE(c.errors.count(), 0);
		// Silence ends the connection, and the c.client comes back.
		c.server.hook = nullptr;
		QVERIFY(c.errors.wait(5000));
		QCOMPARE(errorsOf(c.errors).first(), XcClient::KeepAliveError);
		QCOMPARE(c.client.reconnectionInterval(), 30);
		c.server.script.answerPings = true;
		QVERIFY(c.connected.wait(5000));
		QCOMPARE(c.server.connectionCount(), 2);
	}

	void watchdogEndsSilentServer() {
		FakeXmppServer server;
		server.script.sendHeader = false;
		QVERIFY(server.listen());
		XcClient client;
		client.stream()->setConnectTimeout(300);
		QSignalSpy errors(&client, &XcClient::error);
		auto config = fakeConfiguration(server);
		config.setAutoReconnectionEnabled(false);
		client.connectToServer(config);
		QCOMPARE(client.state(), XcClient::ConnectingState);
		QVERIFY(errors.wait(3000));
		QCOMPARE(client.stream()->lastSocketError(), QAbstractSocket::SocketTimeoutError);
		QCOMPARE(client.state(), XcClient::DisconnectedState);
	}

	void badInputClosesTheStream_data() {
		QTest::addColumn<QByteArray>("data");
		QTest::addColumn<int>("limit");
		QTest::newRow("ill-formed") << QByteArray("<message><body>x</message>") << 0;
		QTest::newRow("oversized start tag") << QByteArray("<message to='") + QByteArray(20000, 'a') << 8192;
		QTest::newRow("nested ten thousand levels") << QByteArray("<message>") + QByteArray("<x>").repeated(10000) << 0;
		// Not waited out until the keep-alive gives up: what follows it would never be read.
		QTest::newRow("second stream header") << QByteArray("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
			"xmlns:stream='http://etherx.jabber.org/streams' id='again' version='1.0'><message><body>x</body></message>") << 0;
	}

	void badInputClosesTheStream() {
		QFETCH(QByteArray, data);
		QFETCH(int, limit);
		Connection c;
		if (limit) {
			c.client.stream()->setMaxElementSize(limit);
		}
		QVERIFY(c.open(noReconnection));
		c.server.send(data);
		QVERIFY(c.errors.wait(5000));
		QCOMPARE(errorsOf(c.errors), QList<XcClient::Error>{ XcClient::SocketError });
		QVERIFY(c.disconnected.count() == 1 || c.disconnected.wait(2000));
	}

	// A stanza larger than the bound is skipped and the stream goes on; the answer to a request
	// reaches the request's extension as an error answer in its place, unless the request said its
	// answer may be large.
	void oversizedStanzaIsSkipped_data() {
		QTest::addColumn<bool>("large");
		QTest::newRow("answer of an ordinary request") << false;
		QTest::newRow("answer of a request with a large answer") << true;
	}

	void oversizedStanzaIsSkipped() {
		QFETCH(bool, large);
		Connection c;
		c.client.stream()->setMaxElementSize(8192);
		QStringList log;
		const auto watcher = new NodeWatcher(QStringLiteral("seen"), &log);
		c.client.addExtension(watcher);
		QVERIFY(c.open(noReconnection));
		XcIq request;
		request.setId(QStringLiteral("big1"));
		request.setLargeAnswer(large);
		QVERIFY(c.client.sendPacket(request));
		QVERIFY(!c.server.waitFor([](const QDomElement &e) { return e.attribute(QStringLiteral("id")) == QLatin1String("big1"); }).isNull());
		c.server.send("<message id='m1'><body>" + QByteArray(20000, 'a') + "</body></message>"
			"<iq type='result' id='big1'><x>" + QByteArray(20000, 'b') + "</x></iq><message id='m2'><body>after</body></message>");
		QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("seen:m2")), 5000);
		QCOMPARE(log.count(QStringLiteral("seen:m1")), 0);
		QCOMPARE(c.errors.count(), 0);
		QVERIFY(c.client.isConnected());
		const auto answer = std::find_if(watcher->seen.cbegin(), watcher->seen.cend(), [](const XcNode &node) {
			return node.attribute(QStringLiteral("id")) == QLatin1String("big1");
		});
		QVERIFY(answer != watcher->seen.cend());
		QCOMPARE(answer->attribute(QStringLiteral("type")), large ? QStringLiteral("result") : QStringLiteral("error"));
		if (large) {
			QCOMPARE(answer->domElement().text().size(), 20000);
		}
	}

	void logsOutAndSignsOff() {
		FakeXmppServer server;
		QVERIFY(server.listen());
		XcClient client;
		QSignalSpy connected(&client, &XcClient::connected);
		auto config = fakeConfiguration(server);
		config.setSendInitialPresence(true);
		// Setting an available presence while disconnected connects.
		client.configuration() = config;
		client.setClientPresence(XcPresence(XcPresence::Available));
		QVERIFY(connected.wait(5000));
		const auto initial = server.waitFor([](const QDomElement &e) { return e.tagName() == QLatin1String("presence"); });
		QVERIFY(!initial.hasAttribute(QStringLiteral("type")));
		QCOMPARE(initial.firstChildElement(QStringLiteral("c")).attribute(QStringLiteral("hash")), QStringLiteral("sha-1"));
		client.disconnectFromServer();
		const auto last = server.waitFor([](const QDomElement &e) {
			return e.tagName() == QLatin1String("presence") && e.attribute(QStringLiteral("type")) == QLatin1String("unavailable");
		});
		QCOMPARE(last.firstChildElement(QStringLiteral("status")).text(), QStringLiteral("Logged out"));
	}

	void extensionLogReachesClientLogger() {
		XcClient client;
		XcLogger logger;
		logger.setLoggingType(XcLogger::SignalLogging);
		client.setLogger(&logger);
		QSignalSpy messages(&logger, &XcLogger::message);
		const auto extension = new IqTaker();
		extension->say(QStringLiteral("before"));
		QCOMPARE(messages.count(), 0);
		client.addExtension(extension);
		extension->say(QStringLiteral("inside"));
		QCOMPARE(messages.count(), 1);
		QObject other;
		extension->setParent(&other);
		extension->say(QStringLiteral("after"));
		QCOMPARE(messages.count(), 1);
		QVERIFY(client.removeExtension(extension));
		QVERIFY(!client.removeExtension(extension));
	}
};

QTEST_GUILESS_MAIN(ClientTest)
#include "tst_xcclient.moc"
