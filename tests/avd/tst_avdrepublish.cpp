// The engine publishing anew on a meeting server of the test's own, a WebSocket server that speaks
// enough of Janus's API to take the member's offer: after an unpublish, the next publish waits for
// the server to hang the old connection up where that connection came up, and goes at once where
// it never came up (Janus hangs none of those up: the wait kept a member whose first connection
// failed unseen 5 s past the 15 s after which the engine makes it anew).

#include "enginemeeting.h"
#include "wsroomserver.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

using namespace tee3::avd;

namespace {

// Session, handles and join; the publish answered, the connection told up or not; the unpublish
// answered, the old connection hung up afterwards or never. Times in ms of its own clock.
class RoomServer : public AvdTest::WsRoomServer {
public:
	RoomServer() : WsRoomServer(QStringLiteral("rooms")) {
		_clock.start();
	}

	bool bringsUp = false; // tells each published connection up
	int hangupAfterMs = -1; // hangs an unpublished connection up this long after the answer (-1: never)

	QList<qint64> publishedAt; // each publish with an offer
	qint64 unpublishAnsweredAt = -1;
	qint64 hungUpAt = -1;

private:
	void requested(const QJsonObject &message, const QJsonObject &body) override {
		const auto request = body.value("request").toString();
		if (request == "join" && body.value("ptype") == "publisher") {
			joined(message);
		} else if (request == "publish" && message.contains("jsep")) {
			publishedAt.append(_clock.elapsed());
			publishAnswered(message);
			if (bringsUp) {
				send({{"janus", "webrtcup"}, {"session_id", 1}, {"sender", double(_joined)}});
			}
		} else if (request == "unpublish") {
			answer(message, {{"unpublished", "ok"}});
			unpublishAnsweredAt = _clock.elapsed();
			if (hangupAfterMs >= 0) {
				QTimer::singleShot(hangupAfterMs, this, [this] {
					hungUpAt = _clock.elapsed();
					send({{"janus", "hangup"}, {"session_id", 1}, {"sender", double(_joined)}, {"reason", "Close PC"}});
				});
			}
		} else if (request == "configure") {
			answer(message, {{"configured", "ok"}});
		}
	}

	QElapsedTimer _clock;
};

using Meeting = AvdTest::EngineMeeting<RoomServer>;

} // namespace

class AvdRepublishTest : public QObject {
	Q_OBJECT

private slots:
	// A connection that never came up, made anew by the engine after its 15 s: the next publish
	// follows the unpublish's answer at once. Its camera closed and opened again, a connection that
	// was up: the next publish follows the server's hangup of the old one, not before; where no
	// hangup comes, the engine's wait of 5 s.
	void nextPublishAfterUnpublish_data() {
		QTest::addColumn<bool>("up");
		QTest::addColumn<int>("hangupAfterMs");
		QTest::newRow("never up, no hangup") << false << -1;
		QTest::newRow("up, hung up a second after") << true << 1000;
		QTest::newRow("up, no hangup") << true << -1;
	}

	void nextPublishAfterUnpublish() {
		QFETCH(bool, up);
		QFETCH(int, hangupAfterMs);
		Meeting meeting;
		auto &server = meeting.server;
		server.bringsUp = up;
		server.hangupAfterMs = hangupAfterMs;
		QVERIFY(meeting.join("republish-room"));
		QCOMPARE(avd_video_publishLocalCamera(meeting.video), 0);
		QVERIFY2(QTest::qWaitFor([&] { return server.publishedAt.size() == 1; }, TestSupport::scaledMs(10000)),
			qPrintable(meeting.log()));
		if (up) {
			QVERIFY(QTest::qWaitFor([&] { return meeting.log().contains("sending: up"); }, TestSupport::scaledMs(5000)));
			QCOMPARE(avd_video_unpublishLocalCamera(meeting.video), 0);
			QVERIFY(QTest::qWaitFor([&] { return server.unpublishAnsweredAt >= 0; }, TestSupport::scaledMs(5000)));
			QCOMPARE(avd_video_publishLocalCamera(meeting.video), 0);
		}
		// Made anew by the engine 15 s after it was made, where it never came up.
		QVERIFY2(QTest::qWaitFor([&] { return server.publishedAt.size() == 2; }, TestSupport::scaledMs(30000)),
			qPrintable(meeting.log()));
		QVERIFY(server.unpublishAnsweredAt >= 0);
		const auto after = server.publishedAt.at(1) - server.unpublishAnsweredAt;
		qInfo("the next publish %lld ms after the unpublish's answer", after);
		if (!up) {
			QVERIFY2(meeting.log().contains("the own connection is not up: made anew"), qPrintable(meeting.log()));
			QVERIFY2(after < TestSupport::scaledMs(2500), qPrintable(meeting.log()));
		} else if (hangupAfterMs >= 0) {
			QVERIFY(server.hungUpAt >= 0);
			QVERIFY2(server.publishedAt.at(1) >= server.hungUpAt, qPrintable(meeting.log()));
			QVERIFY2(server.publishedAt.at(1) - server.hungUpAt < TestSupport::scaledMs(2500), qPrintable(meeting.log()));
		} else {
			QVERIFY2(after >= 4000, qPrintable(meeting.log()));
			QVERIFY(meeting.log().contains("the unpublished connection was not hung up"));
		}
	}
};

QTEST_GUILESS_MAIN(AvdRepublishTest)
#include "tst_avdrepublish.moc"
