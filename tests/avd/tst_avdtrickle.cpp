// The engine's candidates on a meeting server of the test's own: a candidate goes out for the handle
// it was gathered for while that handle is held, and not once the handle was detached (a candidate
// found late on a loaded machine, held back here by the engine's test delay), for its own
// publication and for a member's feed it subscribed to. A request for a detached handle is refused
// at best; Debian's Janus may read the freed handle and crash.

#include "enginemeeting.h"
#include "wsroomserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTest>

using namespace tee3::avd;

namespace {

// Session, handles, join, publish (answered with an answer that leads nowhere), leave and detach;
// every trickle and detach kept in the order they came.
class RoomServer : public AvdTest::WsRoomServer {
public:
	RoomServer() : WsRoomServer(QStringLiteral("rooms")) {
	}

	qint64 publisher = 0; // the handle that published
	bool published = false;
	int publishes = 0; // offers taken, each a connection of the engine's
	bool withMember = false; // a member u2 publishing in the room when the engine joins
	qint64 subscriber = 0; // the handle that subscribed to u2's feed
	bool started = false; // its subscription answered

	// u2 leaves the room.
	void memberLeaves() {
		roomEvent(_joined, {{"leaving", "u2"}});
	}
	QStringList record; // "publish H", "unpublish H", "trickle H", "completed H", "detach H"

	bool detached(qint64 handle) const {
		return record.contains(QStringLiteral("detach %1").arg(handle));
	}
	int count(const QString &what) const {
		return int(record.count(what));
	}
	// What came for handle after its detach.
	QStringList afterDetach(qint64 handle) const {
		const auto at = record.indexOf(QStringLiteral("detach %1").arg(handle));
		QStringList late;
		for (int i = at + 1; at >= 0 && i < record.size(); ++i) {
			if (record.at(i).endsWith(QStringLiteral(" %1").arg(handle))) {
				late.append(record.at(i));
			}
		}
		return late;
	}

private:
	void received(const QJsonObject &message) override {
		const auto janus = message.value("janus").toString();
		const auto handle = handleOf(message);
		if (janus == "trickle") {
			const auto completed = message.value("candidate").toObject().value("completed").toBool();
			record.append(QStringLiteral("%1 %2").arg(completed ? "completed" : "trickle").arg(handle));
			send({{"janus", "ack"}, {"session_id", 1}, {"transaction", transactionOf(message)}});
		} else if (janus == "detach") {
			record.append(QStringLiteral("detach %1").arg(handle));
			send({{"janus", "success"}, {"session_id", 1}, {"transaction", transactionOf(message)}});
		}
	}
	void requested(const QJsonObject &message, const QJsonObject &body) override {
		const auto request = body.value("request").toString();
		const auto handle = handleOf(message);
		if (request == "join" && body.value("ptype") == "publisher") {
			joined(message, withMember ? QJsonArray{namedPublisher(QStringLiteral("u2"), QStringLiteral("u2"))} : QJsonArray());
		} else if (request == "join" && body.value("ptype") == "subscriber") {
			subscriber = handle;
			attached(message, QStringLiteral("u2"), AvdTest::feedOffer(QStringLiteral("trkl"),
				QStringLiteral("tricklestricklestrickle0"), QStringLiteral("trickle")));
		} else if (request == "start") {
			started = true;
			answer(message, {{"started", "ok"}});
		} else if (request == "publish" && message.contains("jsep")) {
			publisher = handle;
			published = true;
			++publishes;
			record.append(QStringLiteral("publish %1").arg(handle));
			publishAnswered(message);
		} else if (request == "unpublish") {
			record.append(QStringLiteral("unpublish %1").arg(handle));
			answer(message, {{"unpublished", "ok"}});
		} else if (request == "leave") {
			answer(message, {{"leaving", "ok"}});
		} else if (request == "configure") {
			answer(message, {{"configured", "ok"}});
		}
	}
};

using Meeting = AvdTest::EngineMeeting<RoomServer>;

constexpr int kLateMs = 1500; // how long the engine holds each candidate back

// What the engine's log says of a candidate it keeps, found once its connection was gone from
// handle.
QString dropped(qint64 handle) {
	return QStringLiteral("a late candidate for handle %1 dropped").arg(handle);
}

// Once handle is detached, and past the time its held candidates go: none of them reaches the
// server, each is dropped by the engine.
void noCandidateAfterDetach(Meeting &meeting, qint64 handle) {
	auto &server = meeting.server;
	QVERIFY2(QTest::qWaitFor([&] { return server.detached(handle); }, TestSupport::scaledMs(5000)), qPrintable(meeting.log()));
	const auto line = dropped(handle);
	QVERIFY(QTest::qWaitFor([&] { return meeting.log().contains(line) || !server.afterDetach(handle).isEmpty(); },
		TestSupport::scaledMs(kLateMs + 10000)));
	QTest::qWait(TestSupport::scaledMs(500));
	QVERIFY2(server.afterDetach(handle).isEmpty(), qPrintable(server.record.join(", ")));
	QVERIFY2(meeting.log().contains(line), qPrintable(meeting.log()));
}

} // namespace

class AvdTrickleTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		qputenv("PEXI_AVD_TEST_CANDIDATE_DELAY_MS", QByteArray::number(TestSupport::scaledMs(kLateMs)));
	}

	// The member publishes; its candidates come late. Still in the room, they reach the server for
	// its handle, the last one saying the gathering completed. Left before they came, none goes out
	// after its handle's detach. Unpublished and published anew on the same handle before they came,
	// the first connection's stay here: the server would take them for the second one's, and they
	// name sockets of a connection gone.
	void candidatesOnlyForTheHeldHandle_data() {
		QTest::addColumn<QString>("then");
		QTest::newRow("stays") << "stays";
		QTest::newRow("leaves before its candidates come") << "leaves";
		QTest::newRow("publishes anew before its candidates come") << "republishes";
	}

	void candidatesOnlyForTheHeldHandle() {
		QFETCH(QString, then);
		Meeting meeting;
		auto &server = meeting.server;
		QVERIFY(meeting.join("trickle-room"));
		QCOMPARE(avd_video_publishLocalCamera(meeting.video), 0);
		QVERIFY2(QTest::qWaitFor([&] { return server.published; }, TestSupport::scaledMs(10000)), qPrintable(meeting.log()));
		const auto handle = server.publisher;
		const auto completed = QStringLiteral("completed %1").arg(handle);
		if (then == "stays") {
			QVERIFY2(QTest::qWaitFor([&] { return server.record.contains(completed); }, TestSupport::scaledMs(kLateMs + 10000)),
				qPrintable(server.record.join(", ") + "\n" + meeting.log()));
			QVERIFY(server.record.contains(QStringLiteral("trickle %1").arg(handle)));
			QVERIFY(!server.detached(handle));
			return;
		}
		QVERIFY2(!server.record.contains(completed), "the candidates were not held back");
		if (then == "leaves") {
			QCOMPARE(avd_room_leave(meeting.room, 0), 0);
			noCandidateAfterDetach(meeting, handle);
			return;
		}
		// The camera let go and taken again: the first connection unpublished, a second one published
		// on the same handle once the server answered.
		QCOMPARE(avd_video_unpublishLocalCamera(meeting.video), 0);
		QVERIFY2(QTest::qWaitFor([&] { return server.count(QStringLiteral("unpublish %1").arg(handle)) == 1; },
			TestSupport::scaledMs(10000)), qPrintable(meeting.log()));
		QCOMPARE(avd_video_publishLocalCamera(meeting.video), 0);
		QVERIFY2(QTest::qWaitFor([&] { return server.publishes == 2; }, TestSupport::scaledMs(10000)), qPrintable(meeting.log()));
		QVERIFY2(server.count(completed) == 0, "the first connection's candidates were not held back");
		// The second connection's candidates go, the last saying its gathering completed; the first
		// one's gathering completed too, but none of its own goes out.
		QVERIFY2(QTest::qWaitFor([&] { return server.count(completed) > 0; }, TestSupport::scaledMs(kLateMs + 10000)),
			qPrintable(server.record.join(", ") + "\n" + meeting.log()));
		QVERIFY(QTest::qWaitFor([&] { return meeting.log().contains(dropped(handle)) || server.count(completed) > 1; },
			TestSupport::scaledMs(kLateMs + 10000)));
		QTest::qWait(TestSupport::scaledMs(500));
		QVERIFY2(server.count(completed) == 1, qPrintable(server.record.join(", ")));
		QVERIFY2(meeting.log().contains(dropped(handle)), qPrintable(meeting.log()));
		QCOMPARE(server.publishes, 2);
		QVERIFY(!server.detached(handle));
	}

	// A member's feed subscribed to; the member leaves before the engine's candidates for that
	// subscription come: none goes out after the subscription's handle was detached.
	void noCandidateForALeftMembersFeed() {
		Meeting meeting;
		auto &server = meeting.server;
		server.withMember = true;
		QVERIFY(meeting.join("trickle-room"));
		QVERIFY2(QTest::qWaitFor([&] { return server.started; }, TestSupport::scaledMs(10000)), qPrintable(meeting.log()));
		const auto handle = server.subscriber;
		QVERIFY2(!server.record.contains(QStringLiteral("completed %1").arg(handle)), "the candidates were not held back");
		server.memberLeaves();
		noCandidateAfterDetach(meeting, handle);
	}
};

QTEST_GUILESS_MAIN(AvdTrickleTest)
#include "tst_avdtrickle.moc"
