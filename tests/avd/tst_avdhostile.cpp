// The engine against a hostile or broken meeting server, a WebSocket server of the test's own that
// speaks enough of Janus's API to let a member into a room and then names new publishers by the
// thousand: the engine keeps to the room's bound of members, raises camera notices and asks for
// subscriptions only for the members it admitted, and what it holds in memory and writes to its log
// does not grow with the members it turned away, nor with the members that came and went.

#include "avd/avd_janus.h"
#include "enginemeeting.h"
#include "wsroomserver.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <malloc.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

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

// What a flood may leave behind: held on the heap, and resident once freed memory is handed back.
// Under AddressSanitizer its allocator's regions and their shadow stay resident once touched. Under
// the emulator its own translations of the code grow the process: not bounded there.
struct Bounds {
	qint64 heldBytes = 0;
	qint64 residentKb = 0;
};

// The members admitted, their feeds and cameras, and a connection for each of the 31 received
// (which the server offers, never coming up): 17 MB held and 25 MB resident here, 14 and 177 MB
// under AddressSanitizer. With a connection for every member admitted, 151 and 154 MB (1.4 GB
// resident under AddressSanitizer).
Bounds burstBounds() {
	return {24 * 1024 * 1024, (sanitized() ? 256 : 40) * 1024};
}

// What grows after the burst, members turned away by the hundred thousand: no more than some 20 kB
// held, a dozen bytes kept for each would show.
Bounds againBounds() {
	return {512 * 1024, (sanitized() ? 128 : 16) * 1024};
}

std::atomic<int> g_cameras{0};
std::atomic<int> g_users{0};
std::atomic<int> g_refused{0};
std::mutex g_lastCameraLock;
std::string g_lastCamera;

void onUserJoin(ModuleHandle, const _AVDUser *) {
	++g_users;
}
void onPublishCamera(ModuleHandle, const AVDCamera *camera) {
	std::lock_guard<std::mutex> guard(g_lastCameraLock);
	g_lastCamera = camera->device.id;
	++g_cameras;
}
void onSubscribeResult(ModuleHandle, Result result, const char *) {
	if (result != 0) {
		++g_refused;
	}
}

// Waits until the engine tells the camera of member, at most ms milliseconds by the clock: it has
// read all the server sent before that member.
bool awaitCamera(const QString &member, int ms) {
	const auto id = (member + "/camera").toStdString();
	return QTest::qWaitFor([&] {
		std::lock_guard<std::mutex> guard(g_lastCameraLock);
		return g_lastCamera == id;
	}, TestSupport::scaledMs(ms));
}

QString lastCamera() {
	std::lock_guard<std::mutex> guard(g_lastCameraLock);
	return QString::fromStdString(g_lastCamera);
}

// Answers the engine's session, handles and join, and counts the subscriptions it asks for.
class HostileServer : public AvdTest::WsRoomServer {
public:
	HostileServer() : WsRoomServer(QStringLiteral("hostile")) {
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
		roomEvent(_joined, {{"leaving", id}});
		roomEvent(_joined, {{"publishers", QJsonArray{publisher(next)}}});
	}

	// The members leaving go, and the publishers coming are named in one event.
	void turnOver(const QStringList &leaving, const QStringList &coming) {
		for (const auto &id : leaving) {
			roomEvent(_joined, {{"leaving", id}});
		}
		QJsonArray publishers;
		for (const auto &id : coming) {
			publishers.append(publisher(id));
		}
		roomEvent(_joined, {{"publishers", publishers}});
	}

	int subscriptions() const {
		return _subscriptions;
	}
	// The engine's answers to the offers: each a connection it made.
	int answers() const {
		return _answers;
	}
	// Subscriptions let go by the engine.
	int detached() const {
		return _detached;
	}
	// Waits until the engine answered every offer, then a moment more for subscriptions it may
	// still ask for: the subscriptions then.
	int settledSubscriptions() {
		QTest::qWaitFor([&] { return _answers >= _subscriptions; }, TestSupport::scaledMs(20000));
		QTest::qWait(TestSupport::scaledMs(500));
		QTest::qWaitFor([&] { return _answers >= _subscriptions; }, TestSupport::scaledMs(20000));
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
		return namedPublisher(id, QStringLiteral("x"));
	}
	void newPublishers(int count) {
		QJsonArray publishers;
		for (auto i = 0; i != count; ++i) {
			publishers.append(publisher(QStringLiteral("p%1-%2").arg(_events).arg(i)));
		}
		++_events;
		roomEvent(_joined, {{"publishers", publishers}});
	}
	void received(const QJsonObject &message) override {
		if (message.value("janus") == "detach") {
			++_detached;
		}
	}
	void requested(const QJsonObject &message, const QJsonObject &body) override {
		if (body.value("request") == "join" && body.value("ptype") == "publisher") {
			joined(message);
		} else if (body.value("request") == "join" && body.value("ptype") == "subscriber") {
			// Offered as Janus offers a feed, its connection never coming up (no candidates): what a
			// subscription costs the engine is its connection, made once the offer is there.
			++_subscriptions;
			_lastSubscribed = body.value("streams").toArray().first().toObject().value("feed").toString();
			_subscribed.insert(_lastSubscribed);
			attached(message, _lastSubscribed, offer());
		} else if (body.value("request") == "start") {
			++_answers;
		}
	}

	// An offer of a feed's sound and pictures, made once.
	static QString offer() {
		static const auto sdp = AvdTest::feedOffer(QStringLiteral("hstl"), QStringLiteral("hostilehostilehostile00"),
			QStringLiteral("hostile"));
		return sdp;
	}

	int _events = 0;
	int _subscriptions = 0;
	int _answers = 0;
	int _detached = 0;
	QString _lastSubscribed;
	QSet<QString> _subscribed;
};

// The engine joined to a room of the hostile server's, its log in a folder of the test's own.
class Meeting : public AvdTest::EngineMeeting<HostileServer> {
public:
	Meeting() {
		g_cameras = g_users = g_refused = 0;
		{
			std::lock_guard<std::mutex> guard(g_lastCameraLock);
			g_lastCamera.clear();
		}
		userTable.onUserJoinNotify = onUserJoin;
		videoTable.onPublishCameraNotify = onPublishCamera;
		videoTable.onSubscribeResult = onSubscribeResult;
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
	bool withinBounds(const Memory &before, const Bounds &bounds, const char *what) const {
		const auto after = memoryNow();
		const auto held = after.heldBytes - before.heldBytes;
		const auto resident = after.residentKb - before.residentKb;
		qInfo("%s: heap held grew by %lld kB, resident memory by %lld kB (%lld to %lld kB)%s", what, held / 1024,
			resident, before.residentKb, after.residentKb, sanitized() ? ", sanitized" : "");
		return held <= bounds.heldBytes && (TestSupport::emulated() || resident <= bounds.residentKb);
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

		// 100 events of 256 new publishers each, with sound and pictures: 25 600 publishers, of whom
		// 255 find room. Then one of them leaves and one more comes: once the engine tells that one's
		// camera, it has read all.
		constexpr auto kEvents = 100;
		server.flood(kEvents, avdjanus::kMaxMembers);
		server.freePlace(QStringLiteral("p0-0"), QStringLiteral("last"));
		QVERIFY2(awaitCamera(QStringLiteral("last"), 20000), qPrintable("the last camera told: " + lastCamera()));
		const auto admitted = avdjanus::kMaxMembers - 1;
		QCOMPARE(g_users.load(), admitted + 1);
		QCOMPARE(int(avd_video_getPublishedCameraCount(meeting.video)), admitted);
		QCOMPARE(g_cameras.load(), admitted + 1);
		QCOMPARE(avd_usermanager_getParticipantsCount(meeting.users), uint32_t(avdjanus::kMaxMembers));
		// A publisher turned away is not in the room: no camera of it can be subscribed to.
		QVERIFY(!avd_usermanager_hasUser(meeting.users, "p99-255"));
		QVERIFY(avd_video_subscribe(meeting.video, "p99-255/camera") != 0);

		// The sound of the first 31 members to come is received, a connection each (p0-0's place
		// went on to p0-31 when it left); the others wait. A connection for every member admitted
		// took 151 MB here (Release).
		const auto subscriptions = server.settledSubscriptions();
		qInfo("%d subscriptions, %d answered", subscriptions, server.answers());
		const auto heard = server.subscribedBut(QStringLiteral("p0-0"));
		QCOMPARE(heard.size(), avdjanus::kMaxReceived);
		QVERIFY(heard.contains(QStringLiteral("p0-31")));
		QVERIFY(!heard.contains(QStringLiteral("last")));
		QCOMPARE(subscriptions, server.subscribedBut(QString()).size());
		QVERIFY(meeting.withinBounds(before, burstBounds(), "one burst"));

		// Pictures are received for as many members as the program asks for, up to the bound: the
		// first 31 asked for are the members heard, the rest are refused and cost nothing.
		const auto cameras = int(avd_video_getPublishedCameraCount(meeting.video));
		for (auto i = 0; i != cameras; ++i) {
			AVDCamera camera;
			QCOMPARE(avd_video_getPublishedCamera(meeting.video, uint32_t(i), &camera), 0);
			QCOMPARE(avd_video_subscribe(meeting.video, camera.device.id), 0);
		}
		QTRY_COMPARE_WITH_TIMEOUT(g_refused.load(), cameras - avdjanus::kMaxReceived, TestSupport::scaledMs(10000));
		QCOMPARE(server.settledSubscriptions(), subscriptions);
		// A member's pictures let go give their place to another member's, on a connection of its
		// own, which goes once those are let go too.
		QCOMPARE(avd_video_unsubscribe(meeting.video, "p0-1/camera"), 0);
		QCOMPARE(avd_video_subscribe(meeting.video, "p0-200/camera"), 0);
		QVERIFY(server.awaitSubscription(QStringLiteral("p0-200"), 10000));
		QCOMPARE(server.settledSubscriptions(), subscriptions + 1);
		const auto detached = server.detached();
		QCOMPARE(avd_video_unsubscribe(meeting.video, "p0-200/camera"), 0);
		QTRY_COMPARE_WITH_TIMEOUT(server.detached(), detached + 1, TestSupport::scaledMs(10000));
		QVERIFY(meeting.withinBounds(before, burstBounds(), "pictures asked for"));
	}

	// New publishers named again and again for seconds: nothing kept or written for each one turned
	// away adds up.
	void publishersNamedAgainAndAgain() {
		Meeting meeting;
		QVERIFY(meeting.join());
		auto &server = meeting.server;
		server.flood(1, avdjanus::kMaxMembers);
		server.freePlace(QStringLiteral("p0-0"), QStringLiteral("first"));
		QVERIFY2(awaitCamera(QStringLiteral("first"), 20000), qPrintable("the last camera told: " + lastCamera()));
		server.settledSubscriptions();
		const auto before = memoryNow();
		const auto logBefore = meeting.logBytes();

		const auto events = server.floodFor(3000);
		server.freePlace(QStringLiteral("p0-1"), QStringLiteral("last"));
		QVERIFY2(awaitCamera(QStringLiteral("last"), 20000), qPrintable("the last camera told: " + lastCamera()));
		server.settledSubscriptions();
		qInfo("%d events, %d publishers turned away", events, events * avdjanus::kMaxMembers);
		QVERIFY(events >= 20);
		// No more than some 20 kB after 40 000 (sanitized) to 200 000 publishers turned away: a dozen
		// bytes kept for each would show.
		QVERIFY(meeting.withinBounds(before, againBounds(), "again and again"));
		const auto admitted = avdjanus::kMaxMembers - 1;
		// The members heard: p0-1 to p0-31, then p0-32 in the place of p0-1, each once.
		const auto subscribed = server.subscribedBut(QStringLiteral("p0-0"));
		QCOMPARE(subscribed.size(), avdjanus::kMaxReceived + 1);
		QVERIFY(subscribed.contains(QStringLiteral("p0-32")));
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
		QVERIFY2(awaitCamera(QStringLiteral("p0-254"), 20000), qPrintable("the last camera told: " + lastCamera()));
		QCOMPARE(meeting.ownerOf("p0-0/camera"), QStringLiteral("p0-0"));
		QStringList present;
		for (auto i = 0; i != avdjanus::kMaxMembers - 1; ++i) {
			present.append(QStringLiteral("p0-%1").arg(i));
		}

		// 50 at a time leave and 50 new ones come, 2 000 in all; paced by the engine's camera notices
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
			QVERIFY2(awaitCamera(coming.last(), 10000), qPrintable("the last camera told: " + lastCamera()));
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
