// The engine against a hostile or broken meeting server, a WebSocket server of the test's own that
// speaks enough of Janus's API to let a member into a room and then names new publishers by the
// thousand: the engine keeps to the room's bound of members, raises camera notices and asks for
// subscriptions only for the members it admitted, and what it holds in memory and writes to its log
// does not grow with the members it turned away, nor with the members that came and went.

#include "avd/avd_janus.h"
#include "enginemeeting.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <malloc.h>

#include <atomic>
#include <cstring>

using namespace tee3::avd;

extern "C" void __sanitizer_purge_allocator() __attribute__((weak));
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

bool sanitized() {
	return __sanitizer_purge_allocator != nullptr;
}

// What the process's heap holds (allocated, not freed) and what stays resident once freed memory
// is handed back: AddressSanitizer keeps freed blocks in quarantine (256 MB of them), the C library
// keeps freed pages.
struct Memory {
	qint64 heldBytes = 0;
	qint64 residentKb = 0;
};

Memory memoryNow() {
	Memory result;
	if (sanitized()) {
		__sanitizer_purge_allocator();
		result.heldBytes = qint64(__sanitizer_get_current_allocated_bytes());
	} else {
		malloc_trim(0);
		const auto info = mallinfo2();
		result.heldBytes = qint64(info.uordblks + info.hblkhd);
	}
	result.residentKb = TestSupport::residentKb(QCoreApplication::applicationPid());
	return result;
}

// What a flood may leave resident. Measured after one burst: some 3 to 7 MB here, 75 to 80 MB
// under AddressSanitizer, whose allocator's regions and their shadow stay resident once touched
// (with a feed for every publisher: 24 and 150 MB). Under the emulator its own translations of the
// code grow the process: not bounded there.
qint64 residentBoundKb() {
	return sanitized() ? 128 * 1024 : 16 * 1024;
}

std::atomic<int> g_cameras{0};
std::atomic<int> g_users{0};

void onUserJoin(ModuleHandle, const _AVDUser *) {
	++g_users;
}
void onPublishCamera(ModuleHandle, const AVDCamera *) {
	++g_cameras;
}

// Answers the engine's session, handles and join, and counts the subscriptions it asks for.
class HostileServer : public QObject {
public:
	HostileServer() : _server(QStringLiteral("hostile"), QWebSocketServer::NonSecureMode) {
		connect(&_server, &QWebSocketServer::newConnection, this, [this] {
			_socket = _server.nextPendingConnection();
			_socket->setParent(this);
			connect(_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { received(text); });
		});
	}
	bool listen() {
		return _server.listen(QHostAddress::LocalHost);
	}
	QString address() const {
		return QStringLiteral("127.0.0.1:%1").arg(_server.serverPort());
	}

	// Events naming count new publishers each, with a camera, all at once.
	void flood(int events, int count) {
		for (auto e = 0; e != events; ++e) {
			newPublishers(count);
		}
	}

	// Events naming new publishers again and again for ms milliseconds, as fast as the engine reads
	// them (and well below the engine's bound on messages a second). The events sent.
	int floodFor(int ms) {
		QElapsedTimer clock;
		clock.start();
		auto sent = 0;
		while (clock.elapsed() < ms) {
			// Never more than a few events ahead of the engine, so that it is the engine's memory
			// that is measured, not the test server's queue.
			if (_socket->bytesToWrite() < 128 * 1024) {
				newPublishers(avdjanus::kMaxMembers);
				++sent;
			}
			QTest::qWait(2);
		}
		return sent;
	}

	// The member id leaves and a new publisher, next, takes the place: the engine has read all that
	// came before once it asks for next's feed.
	void freePlace(const QString &id, const QString &next) {
		roomEvent(QJsonObject{{"videoroom", "event"}, {"room", _room}, {"leaving", id}});
		roomEvent(QJsonObject{{"videoroom", "event"}, {"room", _room}, {"publishers", QJsonArray{publisher(next)}}});
	}

	// The members leaving go, and the publishers coming are named in one event.
	void turnOver(const QStringList &leaving, const QStringList &coming) {
		for (const auto &id : leaving) {
			roomEvent(QJsonObject{{"videoroom", "event"}, {"room", _room}, {"leaving", id}});
		}
		QJsonArray publishers;
		for (const auto &id : coming) {
			publishers.append(publisher(id));
		}
		roomEvent(QJsonObject{{"videoroom", "event"}, {"room", _room}, {"publishers", publishers}});
	}

	int subscriptions() const {
		return _subscriptions;
	}
	QString lastSubscribed() const {
		return _lastSubscribed;
	}
	// Waits until the engine asks for feed, at most ms milliseconds by the clock (QTRY_ counts its
	// turns, and a turn of the server's busy event loop lasts far longer than its step).
	bool awaitSubscription(const QString &feed, int ms) {
		return QTest::qWaitFor([&] { return _lastSubscribed == feed; }, TestSupport::scaledMs(ms));
	}
	// The feeds asked for, but for one that left around the time it was named (its subscription
	// may have been dropped before it was asked for).
	QSet<QString> subscribedBut(const QString &left) const {
		auto result = _subscribed;
		result.remove(left);
		return result;
	}

private:
	static QJsonObject publisher(const QString &id) {
		return QJsonObject{{"id", id}, {"display", "x"},
			{"streams", QJsonArray{QJsonObject{{"type", "video"}, {"mid", "1"}}}}};
	}
	void newPublishers(int count) {
		QJsonArray publishers;
		for (auto i = 0; i != count; ++i) {
			publishers.append(publisher(QStringLiteral("p%1-%2").arg(_events).arg(i)));
		}
		++_events;
		roomEvent(QJsonObject{{"videoroom", "event"}, {"room", _room}, {"publishers", publishers}});
	}
	void send(const QJsonObject &message) {
		_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
	}
	void roomEvent(const QJsonObject &data, const QString &transaction = QString()) {
		QJsonObject message{{"janus", "event"}, {"session_id", 1}, {"sender", double(_publisherHandle)},
			{"plugindata", QJsonObject{{"plugin", "janus.plugin.videoroom"}, {"data", data}}}};
		if (!transaction.isEmpty()) {
			message.insert("transaction", transaction);
		}
		send(message);
	}
	void received(const QString &text) {
		const auto message = QJsonDocument::fromJson(text.toUtf8()).object();
		const auto janus = message.value("janus").toString();
		const auto transaction = message.value("transaction").toString();
		if (janus == "create" || janus == "attach") {
			const auto id = ++_nextId;
			send({{"janus", "success"}, {"transaction", transaction}, {"data", QJsonObject{{"id", double(id)}}}});
			return;
		} else if (janus == "keepalive") {
			send({{"janus", "ack"}, {"transaction", transaction}});
			return;
		} else if (janus != "message") {
			return;
		}
		const auto body = message.value("body").toObject();
		send({{"janus", "ack"}, {"transaction", transaction}});
		if (body.value("request") == "join" && body.value("ptype") == "publisher") {
			_publisherHandle = qint64(message.value("handle_id").toDouble());
			_room = body.value("room").toString();
			roomEvent({{"videoroom", "joined"}, {"room", _room}, {"id", body.value("id")}, {"private_id", 1},
				{"publishers", QJsonArray()}}, transaction);
		} else if (body.value("request") == "join" && body.value("ptype") == "subscriber") {
			// Asked for, never answered.
			++_subscriptions;
			_lastSubscribed = body.value("streams").toArray().first().toObject().value("feed").toString();
			_subscribed.insert(_lastSubscribed);
		}
	}

	QWebSocketServer _server;
	QWebSocket *_socket = nullptr;
	qint64 _nextId = 100;
	qint64 _publisherHandle = 0;
	QString _room;
	int _events = 0;
	int _subscriptions = 0;
	QString _lastSubscribed;
	QSet<QString> _subscribed;
};

// The engine joined to a room of the hostile server's, its log in a folder of the test's own.
class Meeting : public AvdTest::EngineMeeting<HostileServer> {
public:
	Meeting() {
		g_cameras = g_users = 0;
		userTable.onUserJoinNotify = onUserJoin;
		videoTable.onPublishCameraNotify = onPublishCamera;
	}

	bool join() {
		return EngineMeeting::join("hostile-room");
	}
	// The owner the engine names for a camera, empty when it knows none.
	QString ownerOf(const QString &camera) const {
		char owner[40] = {};
		uint32_t length = sizeof(owner);
		if (avd_usermanager_getOwnerId(users, camera.toUtf8().constData(), owner, &length) != 0) {
			return QString();
		}
		return QString::fromUtf8(owner);
	}
	qint64 logBytes() const {
		return QFileInfo(logPath()).size();
	}

	// What the flood left behind, against its bounds: heldBound bytes more held on the heap.
	bool withinBounds(const Memory &before, qint64 heldBound, const char *what) const {
		const auto after = memoryNow();
		const auto held = after.heldBytes - before.heldBytes;
		const auto resident = after.residentKb - before.residentKb;
		qInfo("%s: heap held grew by %lld kB, resident memory by %lld kB (%lld to %lld kB)%s", what, held / 1024,
			resident, before.residentKb, after.residentKb, sanitized() ? ", sanitized" : "");
		return held <= heldBound && (TestSupport::emulated() || resident <= residentBoundKb());
	}

};

} // namespace

class AvdHostileTest : public QObject {
	Q_OBJECT

private slots:
	void floodOfPublishersStaysWithinTheBound() {
		Meeting meeting;
		QVERIFY(meeting.join());
		auto &server = meeting.server;
		const auto before = memoryNow();

		// 100 events of 256 new publishers each: 25 600 publishers, of whom 255 find room. Then one of
		// them leaves and one more comes: once the engine asks for that one's feed, it has read all.
		constexpr auto kEvents = 100;
		server.flood(kEvents, avdjanus::kMaxMembers);
		server.freePlace(QStringLiteral("p0-0"), QStringLiteral("last"));
		QVERIFY2(server.awaitSubscription(QStringLiteral("last"), 20000), qPrintable("asked last for " + server.lastSubscribed()));
		// The 255 members admitted cost some 0.3 to 0.7 MB (their feeds, cameras, subscriptions asked
		// for); a feed for every publisher turned away, 6 MB.
		QVERIFY(meeting.withinBounds(before, 3 * 1024 * 1024, "one burst"));
		const auto admitted = avdjanus::kMaxMembers - 1;
		QCOMPARE(g_users.load(), admitted + 1);
		QCOMPARE(int(avd_video_getPublishedCameraCount(meeting.video)), admitted);
		QCOMPARE(g_cameras.load(), admitted + 1);
		// The members p0-1 to p0-254 and last, each once.
		const auto subscribed = server.subscribedBut(QStringLiteral("p0-0"));
		QCOMPARE(subscribed.size(), admitted);
		QVERIFY(subscribed.contains(QStringLiteral("p0-254")));
		QCOMPARE(server.subscriptions(), server.subscribedBut(QString()).size());
		QCOMPARE(avd_usermanager_getParticipantsCount(meeting.users), uint32_t(avdjanus::kMaxMembers));
		// A publisher turned away is not in the room: no camera of it can be subscribed to.
		QVERIFY(!avd_usermanager_hasUser(meeting.users, "p99-255"));
		QVERIFY(avd_video_subscribe(meeting.video, "p99-255/camera") != 0);
	}

	// New publishers named again and again for seconds: nothing kept or written for each one turned
	// away adds up.
	void publishersNamedAgainAndAgain() {
		Meeting meeting;
		QVERIFY(meeting.join());
		auto &server = meeting.server;
		server.flood(1, avdjanus::kMaxMembers);
		server.freePlace(QStringLiteral("p0-0"), QStringLiteral("first"));
		QVERIFY2(server.awaitSubscription(QStringLiteral("first"), 20000), qPrintable("asked last for " + server.lastSubscribed()));
		const auto before = memoryNow();
		const auto logBefore = meeting.logBytes();

		const auto events = server.floodFor(3000);
		server.freePlace(QStringLiteral("p0-1"), QStringLiteral("last"));
		QVERIFY2(server.awaitSubscription(QStringLiteral("last"), 20000), qPrintable("asked last for " + server.lastSubscribed()));
		qInfo("%d events, %d publishers turned away", events, events * avdjanus::kMaxMembers);
		QVERIFY(events >= 20);
		// No more than some 20 kB after 40 000 (sanitized) to 200 000 publishers turned away: a dozen
		// bytes kept for each would show.
		QVERIFY(meeting.withinBounds(before, 512 * 1024, "again and again"));
		const auto admitted = avdjanus::kMaxMembers - 1;
		// The members p0-1 to p0-254, first and last, each once.
		const auto subscribed = server.subscribedBut(QStringLiteral("p0-0"));
		QCOMPARE(subscribed.size(), admitted + 1);
		QVERIFY(subscribed.contains(QStringLiteral("first")));
		QCOMPARE(server.subscriptions(), server.subscribedBut(QString()).size());
		QCOMPARE(g_cameras.load(), admitted + 2);
		QCOMPARE(avd_usermanager_getParticipantsCount(meeting.users), uint32_t(avdjanus::kMaxMembers));
		QVERIFY(avd_usermanager_hasUser(meeting.users, "last"));
		// The log tells of the members turned away, not of each one.
		const auto logged = meeting.logBytes() - logBefore;
		qInfo("the log grew by %lld bytes", logged);
		QVERIFY2(logged < 16 * 1024, qPrintable(QStringLiteral("the log grew by %1 bytes").arg(logged)));
	}

	// Members brought in and sent off again and again: the owners of their cameras are kept for a
	// while after they left (the program reads them after the notice of the camera's end), not for
	// ever.
	void membersComingAndGoing() {
		Meeting meeting;
		QVERIFY(meeting.join());
		auto &server = meeting.server;
		server.flood(1, avdjanus::kMaxMembers);
		QVERIFY2(server.awaitSubscription(QStringLiteral("p0-254"), 20000), qPrintable("asked last for " + server.lastSubscribed()));
		QCOMPARE(meeting.ownerOf("p0-0/camera"), QStringLiteral("p0-0"));
		QStringList present;
		for (auto i = 0; i != avdjanus::kMaxMembers - 1; ++i) {
			present.append(QStringLiteral("p0-%1").arg(i));
		}

		// 50 at a time leave and 50 new ones come, 2 000 in all; paced by the engine's subscriptions
		// and kept below its bound on messages a second (some 150 a batch, the answers to its own asking
		// included).
		constexpr auto kBatch = 50;
		QStringList departed;
		for (auto n = 0; departed.size() < 2000; ++n) {
			const auto leaving = present.mid(0, kBatch);
			QStringList coming;
			for (auto i = 0; i != kBatch; ++i) {
				coming.append(QStringLiteral("c%1-%2").arg(n).arg(i));
			}
			present = present.mid(kBatch) + coming;
			departed += leaving;
			server.turnOver(leaving, coming);
			QVERIFY2(server.awaitSubscription(coming.last(), 10000), qPrintable("asked last for " + server.lastSubscribed()));
			QTest::qWait(150);
		}
		QCOMPARE(avd_usermanager_getParticipantsCount(meeting.users), uint32_t(avdjanus::kMaxMembers));
		QCOMPARE(int(avd_video_getPublishedCameraCount(meeting.video)), avdjanus::kMaxMembers - 1);
		// Those who are there and those who just left are known; those who left long ago are not.
		QCOMPARE(meeting.ownerOf(present.last() + "/camera"), present.last());
		QCOMPARE(meeting.ownerOf(departed.last() + "/camera"), departed.last());
		QCOMPARE(meeting.ownerOf(departed.at(departed.size() - 1000) + "/camera"), departed.at(departed.size() - 1000));
		QCOMPARE(meeting.ownerOf("p0-0/camera"), QString());
		QCOMPARE(meeting.ownerOf(departed.at(departed.size() - 1100) + "/camera"), QString());
	}
};

QTEST_GUILESS_MAIN(AvdHostileTest)
#include "tst_avdhostile.moc"
