// The engine against a hostile or broken meeting server, a WebSocket server of the test's own that
// speaks enough of Janus's API to let a member into a room and then names new publishers by the
// thousand: the engine keeps to the room's bound of members, and raises camera notices and asks
// for subscriptions only for the members it admitted.

#include "avd/avd_janus.h"
#include "avd/avd_sdk.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <cstring>

using namespace tee3::avd;

namespace {

std::atomic<int> g_joined{0};
std::atomic<int> g_cameras{0};
std::atomic<int> g_users{0};

void onJoinResult(RoomHandle, Result result) {
	g_joined = result == 0 ? 1 : -1;
}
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

	// Events naming count new publishers each, with a camera.
	void flood(int events, int count) {
		for (auto e = 0; e != events; ++e) {
			QJsonArray publishers;
			for (auto i = 0; i != count; ++i) {
				publishers.append(QJsonObject{{"id", QStringLiteral("p%1-%2").arg(e).arg(i)}, {"display", "x"},
					{"streams", QJsonArray{QJsonObject{{"type", "video"}, {"mid", "1"}}}}});
			}
			roomEvent(QJsonObject{{"videoroom", "event"}, {"room", _room}, {"publishers", publishers}});
		}
	}

	int subscriptions() const {
		return _subscriptions;
	}

private:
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
		}
	}

	QWebSocketServer _server;
	QWebSocket *_socket = nullptr;
	qint64 _nextId = 100;
	qint64 _publisherHandle = 0;
	QString _room;
	int _subscriptions = 0;
};

} // namespace

class AvdHostileTest : public QObject {
	Q_OBJECT

private slots:
	void floodOfPublishersStaysWithinTheBound() {
		HostileServer server;
		QVERIFY(server.listen());
		EngineCallbacks engine = {};
		QCOMPARE(avd_engine_init(&engine, server.address().toUtf8().constData(), "ka", "ks"), 0);
		RoomCallbacks roomTable = {};
		roomTable.onJoinResult = onJoinResult;
		UserCallbacks userTable = {};
		userTable.onUserJoinNotify = onUserJoin;
		AudioCallbacks audioTable = {};
		VideoCallbacks videoTable = {};
		videoTable.onPublishCameraNotify = onPublishCamera;
		RoomHandle room = nullptr;
		ModuleHandle users = nullptr, audio = nullptr, video = nullptr;
		QCOMPARE(avd_room_init("hostile-room", &roomTable, &room), 0);
		QCOMPARE(avd_usermanager_init(room, &userTable, &users), 0);
		QCOMPARE(avd_audio_init(room, &audioTable, &audio), 0);
		QCOMPARE(avd_video_init(room, &videoTable, &video), 0);
		_AVDUser self;
		std::strcpy(self.userId, "u1");
		std::strcpy(self.userName, "u1");
		QCOMPARE(avd_room_join(room, &self, nullptr, nullptr), 0);
		QTRY_COMPARE_WITH_TIMEOUT(g_joined.load(), 1, 10000);

		// 100 events of 256 new publishers each: 25 600 publishers, of whom 255 find room.
		constexpr auto kEvents = 100;
		server.flood(kEvents, avdjanus::kMaxMembers);
		const auto admitted = avdjanus::kMaxMembers - 1;
		QTRY_COMPARE_WITH_TIMEOUT(g_users.load(), admitted, 20000);
		QTRY_COMPARE_WITH_TIMEOUT(int(avd_video_getPublishedCameraCount(video)), admitted, 20000);
		QTRY_COMPARE_WITH_TIMEOUT(server.subscriptions(), admitted, 20000);
		// Nothing more comes after a while.
		QTest::qWait(1500);
		QCOMPARE(g_cameras.load(), admitted);
		QCOMPARE(server.subscriptions(), admitted);
		QCOMPARE(avd_usermanager_getParticipantsCount(users), uint32_t(avdjanus::kMaxMembers));
		// A publisher turned away is not in the room: no camera of it can be subscribed to.
		QVERIFY(!avd_usermanager_hasUser(users, "p99-255"));
		QVERIFY(avd_video_subscribe(video, "p99-255/camera") != 0);

		avd_room_leave(room, 0);
		avd_video_uninit(video);
		avd_audio_uninit(audio);
		avd_usermanager_uninit(users);
		avd_room_uninit(room);
		avd_engine_uninit();
	}
};

QTEST_GUILESS_MAIN(AvdHostileTest)
#include "tst_avdhostile.moc"
