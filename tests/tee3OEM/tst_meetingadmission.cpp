// Who a meeting admits, against a real Janus in the test's own network. Alice (this process's
// manager) holds the meeting and invites Bob (a member on an engine of his own, given the room's pin
// as his invitation would). The outsider is a client of the test's own that holds only what every
// signed-in program holds: the server configuration's keys (it signs its own tokens with the secret
// key, lists the rooms with the application key) and the users' ids and names. And one invited,
// holding the room's pin, who comes under a colleague's id: the chat service has not vouched for it.

#include "meetingtestsupport.h"

#include "storefixture.h"

#include "core/session_identity.h"
#include "tee3OEM/tee3avdmanager.h"
#include "xmppuser.h"

#include <QApplication>
#include <QMessageAuthenticationCode>
#include <QSignalSpy>
#include <QTest>
#include <QScopeGuard>

using MeetingTest::Peer;

namespace {

constexpr auto kAlice = "u1001";
constexpr auto kBob = "u1002";

// The outsider: Janus's HTTP API with tokens of its own, as long-lived as it likes.
class Outsider {
public:
	Outsider(const MeetingTest::JanusServer &janus, qint64 tokenLifetimeS) : _janus(janus), _lifetime(tokenLifetimeS) {
	}
	~Outsider() {
		if (_session) {
			call('/' + QString::number(_session), {{"janus", "destroy"}});
		}
	}

	bool attach() {
		_session = qint64(call(QString(), {{"janus", "create"}}).value("data").toObject().value("id").toDouble());
		if (!_session) {
			return false;
		}
		_handle = qint64(call(path(), {{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}})
							 .value("data").toObject().value("id").toDouble());
		return _handle != 0;
	}
	// A request of the video room; the plugin's answer (a synchronous one), or the core's.
	QJsonObject request(const QJsonObject &body) {
		const auto answer = call(path() + '/' + QString::number(_handle), {{"janus", "message"}, {"body", body}});
		const auto data = answer.value("plugindata").toObject().value("data").toObject();
		return data.isEmpty() ? answer : data;
	}
	// What went wrong below the video room (the session, the token, the transport), empty when
	// nothing did: a refusal for any of those would pass for the room's own.
	QString trouble() const {
		return _trouble;
	}
	// The video room's next event for the outsider's handle (a join's outcome), empty when none came.
	QJsonObject nextEvent(int timeoutMs) {
		QElapsedTimer timer;
		timer.start();
		while (timer.elapsed() < timeoutMs) {
			QUrl url(base() + path());
			// The token percent-encoded: QUrlQuery leaves a '+' bare.
			url.setQuery(QStringLiteral("token=%1&maxev=1&rid=%2")
							 .arg(QString::fromLatin1(QUrl::toPercentEncoding(token())), QString::number(++_transaction)));
			const auto reply = _network.get(QNetworkRequest(url));
			QEventLoop loop;
			QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
			QTimer::singleShot(std::max<qint64>(100, timeoutMs - timer.elapsed()), &loop, &QEventLoop::quit);
			loop.exec();
			if (!reply->isFinished()) {
				reply->abort();
				reply->deleteLater();
				break;
			}
			const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
			auto document = QJsonDocument::fromJson(reply->readAll());
			reply->deleteLater();
			const auto event = document.isArray() ? document.array().first().toObject() : document.object();
			const auto kind = event.value("janus").toString();
			if (kind == QLatin1String("event")) {
				return event;
			} else if (status != 200 || kind == QLatin1String("error")) {
				troubled(QStringLiteral("the long poll was answered %1 %2").arg(status)
					.arg(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact))));
				break;
			}
		}
		return QJsonObject();
	}

private:
	QString base() const {
		return QStringLiteral("http://%1:%2/janus").arg(MeetingNet::kAddress).arg(_janus.httpPort);
	}
	QString path() const {
		return '/' + QString::number(_session);
	}
	// Good for its lifetime from now, and always one whose signature holds a '+' (a third of them
	// do): the long poll carries it in its address, where a bare '+' reads as a space.
	QString token() const {
		for (auto expiry = QDateTime::currentSecsSinceEpoch() + _lifetime;; ++expiry) {
			const auto text = QString::fromStdString(avdjanus::signedToken(MeetingTest::kSecretKey, expiry));
			if (text.contains(QLatin1Char('+'))) {
				return text;
			}
		}
	}
	QJsonObject call(const QString &where, QJsonObject body) {
		body.insert("transaction", QString::number(++_transaction));
		body.insert("token", token());
		const auto answer = MeetingTest::postJson(_network, QUrl(base() + where), body);
		if (answer.isEmpty() || answer.value("janus").toString() == QLatin1String("error")) {
			troubled(QStringLiteral("%1 was answered %2").arg(body.value("janus").toString(),
				QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))));
		}
		return answer;
	}
	void troubled(const QString &what) {
		if (_trouble.isEmpty()) {
			_trouble = what;
		}
	}

	const MeetingTest::JanusServer &_janus;
	qint64 _lifetime = 0;
	QNetworkAccessManager _network;
	qint64 _session = 0;
	qint64 _handle = 0;
	int _transaction = 0;
	QString _trouble;
};

enum class Attempt {
	JoinUninvited,
	PassAsColleague,
	PutMemberOut,
	JoinEnded,
	InviteeKicks,
	InviteeDestroys,
};

bool joinedEvent(const QJsonObject &event) {
	const auto kind = event.value("plugindata").toObject().value("data").toObject().value("videoroom").toString();
	return kind == QLatin1String("joined") || kind == QLatin1String("attached");
}

} // namespace

Q_DECLARE_METATYPE(Attempt)

class MeetingAdmissionTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(_store.isOpen());
		for (const auto &[id, nick] : {std::pair{kAlice, "Alice"}, {kBob, "Bob"}}) {
			Xmpp::User user(QString::fromLatin1(id));
			user.setNickname(QString::fromLatin1(nick));
		}
		PEXI_SKIP_WITHOUT_MEETING_NET();
		QVERIFY(_janus.start());
		MeetingTest::useJanus(_janus.port);
		Xmpp::setSelf(QString::fromLatin1(kAlice));
		_manager = Tee3AVDManager::instance();
		_manager->initEngine();
	}

	// Each case makes its own rooms: one that crashed the meeting server leaves the next a fresh one.
	void init() {
		if (_manager) {
			QVERIFY(_janus.restartIfDied());
		}
	}

	// A failed case shows the meeting server's side of it.
	void cleanup() {
		if (QTest::currentTestFailed()) {
			qWarning("the meeting server's log, its end:\n%s", _janus.log().right(12000).constData());
		}
	}

	void cleanupTestCase() {
		if (_manager) {
			QVERIFY(_manager->uninitEngine());
		}
	}

	void outsiderHoldingTheKeys_data() {
		QTest::addColumn<Attempt>("attempt");
		QTest::newRow("joins a meeting it was not invited to") << Attempt::JoinUninvited;
		QTest::newRow("appears under a colleague's name") << Attempt::PassAsColleague;
		QTest::newRow("puts a member out") << Attempt::PutMemberOut;
		QTest::newRow("joins a room whose meeting ended") << Attempt::JoinEnded;
		// Invited, holding the pin: in the meeting, and no more.
		QTest::newRow("an invitee puts another member out") << Attempt::InviteeKicks;
		QTest::newRow("an invitee ends the room") << Attempt::InviteeDestroys;
	}

	void outsiderHoldingTheKeys() {
		QFETCH(Attempt, attempt);
		QSignalSpy memberIn(_manager, &Tee3AVDManager::userJoinedRoom);
		QSignalSpy memberOut(_manager, &Tee3AVDManager::userLeftRoom);
		QSignalSpy created(_manager, &Tee3AVDManager::createRoomResult);
		QSignalSpy joined(_manager, &Tee3AVDManager::joinRoomResult);

		// Alice's meeting, Bob invited.
		const auto createId = ++_createId;
		const auto pin = Tee3AVDManager::newPin();
		QVERIFY(_manager->scheduleRoom(createId, QString::fromLatin1(kAlice), QStringLiteral("Plans"), pin));
		QTRY_VERIFY_WITH_TIMEOUT(!created.isEmpty(), TestSupport::scaledMs(10000));
		QVERIFY(created.first().value(2).toBool());
		const auto room = created.first().value(1).toString();
		MeetingTest::roomPins().insert(room, pin);
		QVERIFY(_manager->joinRoomByRoomID(room, MeetingTest::roomPin(room)));
		QTRY_VERIFY_WITH_TIMEOUT(!joined.isEmpty(), TestSupport::scaledMs(10000));
		QVERIFY(joined.first().value(1).toBool());
		Peer bob;
		// A case that failed half-way leaves nobody in its room to leave later, in the next one.
		auto emptied = qScopeGuard([&] {
			if (bob.isRunning()) {
				bob.command("leave");
			}
			_manager->leaveRoom(room);
			MeetingTest::waitUntil([&] { return _janus.participants(room).isEmpty(); }, TestSupport::scaledMs(5000));
		});
		QVERIFY(bob.start(_janus, QString::fromLatin1(kBob)));

		// The list of rooms names none (roomIsFoundByNobody): the outsider has the room's id from
		// elsewhere, as an invitation to somebody else, say, shows it.
		Outsider outsider(_janus, attempt == Attempt::JoinEnded ? 365 * 24 * 3600 : 600);
		QVERIFY(outsider.attach());
		const auto join = [&](const QString &id, const QString &display) {
			const auto answer = outsider.request({{"request", "join"}, {"ptype", "publisher"}, {"room", room},
				{"id", id}, {"display", display}});
			return joinedEvent(answer) || joinedEvent(outsider.nextEvent(TestSupport::scaledMs(3000)));
		};
		const auto inMeeting = [&](const QString &id) {
			for (const auto &args : memberIn) {
				if (args.value(1).toString() == id) {
					return true;
				}
			}
			return false;
		};

		switch (attempt) {
		case Attempt::JoinUninvited: {
			QVERIFY(bob.command("join " + room));
			QVERIFY(!bob.waitFor("^joinRoomResult " + room + " true$").isEmpty());
			QVERIFY(!join(QStringLiteral("u1009"), QStringLiteral("Mallory")));
			// Nor does it watch the members without being listed.
			const auto watch = outsider.request({{"request", "join"}, {"ptype", "subscriber"}, {"room", room},
				{"streams", QJsonArray{QJsonObject{{"feed", kBob}}}}});
			QVERIFY(!joinedEvent(watch) && !joinedEvent(outsider.nextEvent(TestSupport::scaledMs(2000))));
			QTest::qWait(500);
			QVERIFY(!inMeeting(QStringLiteral("u1009")));
			QVERIFY(_janus.participant(room, QStringLiteral("u1009")).isEmpty());
			break;
		}
		case Attempt::PassAsColleague: {
			// Before Bob answers: his id, his name.
			QVERIFY(!join(QString::fromLatin1(kBob), QStringLiteral("Bob")));
			QVERIFY(!join(QStringLiteral("u1009"), QStringLiteral("Head office - Front desk - Bob")));
			QTest::qWait(500);
			QVERIFY(memberIn.isEmpty());
			// Bob himself then comes in as himself.
			QVERIFY(bob.command("join " + room));
			QVERIFY(!bob.waitFor("^joinRoomResult " + room + " true$").isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(inMeeting(QString::fromLatin1(kBob)), TestSupport::scaledMs(5000));
			QCOMPARE(memberIn.size(), 1);
			break;
		}
		case Attempt::PutMemberOut: {
			QVERIFY(bob.command("join " + room));
			QVERIFY(!bob.waitFor("^joinRoomResult " + room + " true$").isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(inMeeting(QString::fromLatin1(kBob)), TestSupport::scaledMs(5000));
			// The secret a room had when it was made from the service's secret key, and none.
			const auto keyed = QString::fromLatin1(QMessageAuthenticationCode::hash("room:" + room.toUtf8(),
				MeetingTest::kSecretKey, QCryptographicHash::Sha256).toHex().left(32));
			for (const auto &secret : {keyed, QString()}) {
				const auto kick = outsider.request({{"request", "kick"}, {"room", room}, {"id", kBob}, {"secret", secret}});
				QVERIFY(kick.value("videoroom").toString() != QLatin1String("success"));
				const auto destroy = outsider.request({{"request", "destroy"}, {"room", room}, {"secret", secret}});
				QVERIFY(destroy.value("videoroom").toString() != QLatin1String("destroyed"));
				const auto moderate = outsider.request({{"request", "moderate"}, {"room", room}, {"id", kBob},
					{"mid", "0"}, {"mute", true}, {"secret", secret}});
				QVERIFY(moderate.value("videoroom").toString() != QLatin1String("success"));
			}
			QVERIFY(outsider.request({{"request", "unpublish"}}).value("videoroom").toString() != QLatin1String("unpublished"));
			QVERIFY(bob.quiet("^(userDuplicateJoin|leaveRoomResult|meetingLost) ", 1500));
			QVERIFY(memberOut.isEmpty());
			QVERIFY(!_janus.participant(room, QString::fromLatin1(kBob)).isEmpty());
			break;
		}
		case Attempt::InviteeKicks:
		case Attempt::InviteeDestroys: {
			QVERIFY(bob.command("join " + room));
			QVERIFY(!bob.waitFor("^joinRoomResult " + room + " true$").isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(inMeeting(QString::fromLatin1(kBob)), TestSupport::scaledMs(5000));
			const auto pin = MeetingTest::roomPin(room);
			const auto answer = outsider.request({{"request", "join"}, {"ptype", "publisher"}, {"room", room},
				{"id", "u1003"}, {"display", "Carol"}, {"pin", pin}});
			QVERIFY(joinedEvent(answer) || joinedEvent(outsider.nextEvent(TestSupport::scaledMs(3000))));
			// Whatever an invitee can make of what it holds: the pin, and the room's id.
			const auto derived = QString::fromLatin1(QMessageAuthenticationCode::hash("room:" + room.toUtf8(),
				pin.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
			for (const auto &secret : {derived, pin, QString()}) {
				if (attempt == Attempt::InviteeKicks) {
					const auto kick = outsider.request({{"request", "kick"}, {"room", room}, {"id", kBob}, {"secret", secret}});
					QVERIFY(kick.value("videoroom").toString() != QLatin1String("success"));
					const auto moderate = outsider.request({{"request", "moderate"}, {"room", room}, {"id", kBob},
						{"mid", "0"}, {"mute", true}, {"secret", secret}});
					QVERIFY(moderate.value("videoroom").toString() != QLatin1String("success"));
				} else {
					const auto destroy = outsider.request({{"request", "destroy"}, {"room", room}, {"secret", secret}});
					QVERIFY(destroy.value("videoroom").toString() != QLatin1String("destroyed"));
				}
			}
			QVERIFY(bob.quiet("^(userDuplicateJoin|leaveRoomResult|meetingLost) ", 1500));
			QVERIFY(memberOut.isEmpty());
			QVERIFY(!_janus.participant(room, QString::fromLatin1(kBob)).isEmpty());
			QVERIFY(!_janus.participant(room, QString::fromLatin1(kAlice)).isEmpty());
			outsider.request({{"request", "leave"}});
			break;
		}
		case Attempt::JoinEnded: {
			QVERIFY(bob.command("join " + room));
			QVERIFY(!bob.waitFor("^joinRoomResult " + room + " true$").isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(inMeeting(QString::fromLatin1(kBob)), TestSupport::scaledMs(5000));
			QVERIFY(bob.command("leave"));
			QTRY_VERIFY_WITH_TIMEOUT(!memberOut.isEmpty(), TestSupport::scaledMs(5000));
			QVERIFY(_manager->leaveRoom(room));
			QTRY_VERIFY_WITH_TIMEOUT(_janus.participants(room).isEmpty(), TestSupport::scaledMs(5000));
			QTest::qWait(300);
			// A token good for a year, the service's keys, a name: nothing gets in. Nor does Bob
			// with the pin of his invitation.
			QVERIFY(!join(QStringLiteral("u1009"), QStringLiteral("Mallory")));
			QVERIFY(!join(QString::fromLatin1(kBob), QStringLiteral("Bob")));
			QVERIFY(_janus.participants(room).isEmpty());
			QVERIFY(bob.command("join " + room));
			QVERIFY(!bob.waitFor("^joinRoomResult " + room + " false$").isEmpty());
			break;
		}
		}
		QVERIFY2(outsider.trouble().isEmpty(), qPrintable(outsider.trouble()));
		if (attempt != Attempt::JoinEnded) {
			QVERIFY(bob.command("leave"));
			QVERIFY(_manager->leaveRoom(room));
			QTRY_VERIFY_WITH_TIMEOUT(_janus.participants(room).isEmpty(), TestSupport::scaledMs(5000));
		}
		emptied.dismiss();
	}

	// Nobody who was not given the room finds it, nor its members: the list of rooms names no
	// private room, whatever key the asker holds (every client holds the application key, which
	// listed every room with its creator's name: a room's participant list then named its members
	// to anyone), and what Janus holds of a room names neither its creator nor its topic.
	void roomIsFoundByNobody() {
		const auto room = MeetingTest::scheduleAndJoin(_manager, ++_createId, QString::fromLatin1(kAlice),
			QStringLiteral("Plans for Alice"));
		QVERIFY(!room.isEmpty());
		Peer bob;
		QVERIFY(bob.start(_janus, QString::fromLatin1(kBob)));
		QVERIFY(bob.command("join " + room));
		QVERIFY(!bob.waitFor("^joinRoomResult " + room + " true$").isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(_janus.participants(room).size(), 2, TestSupport::scaledMs(5000));

		Outsider outsider(_janus, 600);
		QVERIFY(outsider.attach());
		for (const auto &request : {QJsonObject{{"request", "list"}},
				 QJsonObject{{"request", "list"}, {"admin_key", MeetingTest::kAppKey}}}) {
			const auto answer = outsider.request(request);
			QVERIFY2(answer.value("list").toArray().isEmpty(), QJsonDocument(answer).toJson().constData());
		}
		// What an invitee (holding the pin) is told of the room as it joins.
		const auto answer = outsider.request({{"request", "join"}, {"ptype", "publisher"}, {"room", room},
			{"id", "u1003"}, {"display", "Carol"}, {"pin", MeetingTest::roomPin(room)}});
		auto joined = joinedEvent(answer) ? answer : outsider.nextEvent(TestSupport::scaledMs(3000));
		QVERIFY(joinedEvent(joined));
		const auto description = joined.value("plugindata").toObject().value("data").toObject().value("description").toString();
		for (const auto named : {kAlice, "Alice", "Plans", "PXC_NAME"}) {
			QVERIFY2(!description.contains(QLatin1String(named)), qPrintable(description));
		}
		QVERIFY2(outsider.trouble().isEmpty(), qPrintable(outsider.trouble()));
		outsider.request({{"request", "leave"}});
		QVERIFY(bob.command("leave"));
		QVERIFY(_manager->leaveRoom(room));
	}

	// Somebody holding the pin comes before Bob under his id and name: the meeting shows it as a
	// guest, not as Bob (the chat service has not vouched for it). Bob's own join puts it out, and
	// Bob is shown once his join message came.
	void inviteeUnderAColleaguesId() {
		QSignalSpy memberIn(_manager, &Tee3AVDManager::userJoinedRoom);
		QSignalSpy published(_manager, &Tee3AVDManager::userPublicCamera);
		const auto room = MeetingTest::scheduleAndJoin(_manager, ++_createId, QString::fromLatin1(kAlice),
			QStringLiteral("Plans"));
		QVERIFY(!room.isEmpty());

		Outsider invitee(_janus, 600);
		QVERIFY(invitee.attach());
		// Janus holds it, under Bob's id and name.
		invitee.request({{"request", "join"}, {"ptype", "publisher"}, {"room", room}, {"id", kBob}, {"display", "Bob"},
			{"pin", MeetingTest::roomPin(room)}});
		QTRY_COMPARE_WITH_TIMEOUT(_janus.participant(room, QString::fromLatin1(kBob)).value("display").toString(),
			QStringLiteral("Bob"), TestSupport::scaledMs(5000));
		const auto guest = Tee3AVDManager::guestId(QString::fromLatin1(kBob));
		QTRY_VERIFY_WITH_TIMEOUT(!memberIn.isEmpty(), TestSupport::scaledMs(5000));
		QTest::qWait(1000);
		QCOMPARE(memberIn.size(), 1);
		QCOMPARE(memberIn.first().value(1).toString(), guest);
		QCOMPARE(_manager->participantName(guest), QStringLiteral("Bob"));
		QStringList ids;
		_manager->participants(ids);
		ids.sort();
		QCOMPARE(ids, QStringList({guest, kAlice}));
		memberIn.clear();

		Peer bob;
		QVERIFY(bob.start(_janus, QString::fromLatin1(kBob)));
		QVERIFY(bob.command("join " + room));
		QVERIFY(!bob.waitFor("^joinRoomResult " + room + " true$").isEmpty());
		// He hears that somebody was there under his name.
		QVERIFY(!bob.waitFor("^placeTaken " + room + "$").isEmpty());
		QVERIFY(bob.command("publish"));
		// Until his word came he may have been a guest for a moment; then he is himself.
		const QList<QVariant> bobIn{room, QString::fromLatin1(kBob)};
		QTRY_VERIFY_WITH_TIMEOUT(memberIn.contains(bobIn), TestSupport::scaledMs(5000));
		QCOMPARE(_janus.participant(room, QString::fromLatin1(kBob)).value("display").toString(), QString::fromLatin1(kBob));
		QTRY_VERIFY_WITH_TIMEOUT(published.contains(QList<QVariant>{QString::fromLatin1(kBob)}), TestSupport::scaledMs(10000));
		ids.clear();
		_manager->participants(ids);
		ids.sort();
		QCOMPARE(ids, QStringList({kAlice, kBob}));

		// Bob's second session puts his first out and is shown, whichever comes first of his word
		// and the server's.
		QSignalSpy memberOut(_manager, &Tee3AVDManager::userLeftRoom);
		memberIn.clear();
		Peer again;
		QVERIFY(again.start(_janus, QString::fromLatin1(kBob)));
		QVERIFY(again.command("join " + room));
		QVERIFY(!again.waitFor("^joinRoomResult " + room + " true$").isEmpty());
		QVERIFY(!bob.waitFor("^userDuplicateJoin " + room + " " + kBob + "$").isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(!memberOut.isEmpty() && memberIn.contains(bobIn), TestSupport::scaledMs(5000));
		ids.clear();
		_manager->participants(ids);
		ids.sort();
		QCOMPARE(ids, QStringList({kAlice, kBob}));
		QVERIFY(again.command("leave"));
		QVERIFY(_manager->leaveRoom(room));
	}

	// Bob's word that he joined comes late: after his feed left and somebody holding the pin took his
	// id. The word names the feed of Bob's join, which is gone: the one under his id stays a guest.
	void lateWordVouchesForNobodyElse() {
		QSignalSpy memberIn(_manager, &Tee3AVDManager::userJoinedRoom);
		QSignalSpy memberOut(_manager, &Tee3AVDManager::userLeftRoom);
		QSignalSpy published(_manager, &Tee3AVDManager::userPublicCamera);
		QSignalSpy created(_manager, &Tee3AVDManager::createRoomResult);
		QSignalSpy joined(_manager, &Tee3AVDManager::joinRoomResult);
		const auto pin = Tee3AVDManager::newPin();
		QVERIFY(_manager->scheduleRoom(++_createId, QString::fromLatin1(kAlice), QStringLiteral("Plans"), pin));
		QTRY_VERIFY_WITH_TIMEOUT(!created.isEmpty(), TestSupport::scaledMs(10000));
		const auto room = created.first().value(1).toString();
		MeetingTest::roomPins().insert(room, pin);
		QVERIFY(_manager->joinRoomByRoomID(room, MeetingTest::roomPin(room)));
		QTRY_VERIFY_WITH_TIMEOUT(!joined.isEmpty() && joined.first().value(1).toBool(), TestSupport::scaledMs(10000));

		const auto guest = Tee3AVDManager::guestId(QString::fromLatin1(kBob));
		const QList<QVariant> guestIn{room, guest};
		const QList<QVariant> bobIn{room, QString::fromLatin1(kBob)};
		Peer bob;
		QVERIFY(bob.start(_janus, QString::fromLatin1(kBob)));
		bob.holdWords(true);
		QVERIFY(bob.command("join " + room));
		QVERIFY(!bob.waitFor("^joinRoomResult " + room + " true$").isEmpty());
		QVERIFY(!bob.feed().isEmpty());
		QVERIFY(bob.command("publish"));
		// His streams (and the tag of his join) reach Alice while his word is on its way.
		QTRY_VERIFY_WITH_TIMEOUT(published.contains(QList<QVariant>{guest}), TestSupport::scaledMs(10000));
		QVERIFY(bob.command("leave"));
		QTRY_VERIFY_WITH_TIMEOUT(memberOut.contains(guestIn), TestSupport::scaledMs(5000));

		Outsider squatter(_janus, 600);
		QVERIFY(squatter.attach());
		memberIn.clear();
		squatter.request({{"request", "join"}, {"ptype", "publisher"}, {"room", room}, {"id", kBob}, {"display", "Bob"},
			{"pin", MeetingTest::roomPin(room)}});
		QTRY_VERIFY_WITH_TIMEOUT(memberIn.contains(guestIn), TestSupport::scaledMs(5000));
		bob.deliverWords();
		QTest::qWait(1500);
		QVERIFY(!memberIn.contains(bobIn));
		QStringList ids;
		_manager->participants(ids);
		ids.sort();
		QCOMPARE(ids, QStringList({guest, kAlice}));
		squatter.request({{"request", "leave"}});
		QVERIFY(_manager->leaveRoom(room));
	}

	// A colleague's own program makes a room without a pin (any holder of the service's keys can),
	// sits in it under Bob's id and name, and calls Alice into it: she sees a guest, never Bob, until
	// Bob's own word comes for it; a room without a pin vouches for nobody.
	void pinlessRoomUnderAColleaguesId() {
		QSignalSpy memberIn(_manager, &Tee3AVDManager::userJoinedRoom);
		QSignalSpy joined(_manager, &Tee3AVDManager::joinRoomResult);
		Outsider colleague(_janus, 600);
		QVERIFY(colleague.attach());
		const auto room = QStringLiteral("5c0ffee05c0ffee05c0ffee05c0ffee%1").arg(_createId % 10);
		const auto made = colleague.request({{"request", "create"}, {"room", room}, {"admin_key", MeetingTest::kAppKey},
			{"is_private", true}, {"publishers", 8}, {"notify_joining", true}});
		QCOMPARE(made.value("videoroom").toString(), QStringLiteral("created"));
		const auto answer = colleague.request({{"request", "join"}, {"ptype", "publisher"}, {"room", room},
			{"id", kBob}, {"display", "Bob"}});
		QVERIFY(joinedEvent(answer) || joinedEvent(colleague.nextEvent(TestSupport::scaledMs(3000))));
		QVERIFY(MeetingTest::roomPin(room).isEmpty());
		QVERIFY(_manager->joinRoomByRoomID(room, MeetingTest::roomPin(room)));
		QTRY_VERIFY_WITH_TIMEOUT(!joined.isEmpty(), TestSupport::scaledMs(10000));
		QVERIFY(joined.first().value(1).toBool());
		const auto guest = Tee3AVDManager::guestId(QString::fromLatin1(kBob));
		// Not as Bob as the room is joined, nor once the word had time to come: as a guest.
		QStringList ids;
		_manager->participants(ids);
		QCOMPARE(ids, QStringList({kAlice}));
		QTRY_VERIFY_WITH_TIMEOUT(!memberIn.isEmpty(), TestSupport::scaledMs(5000));
		QTest::qWait(500);
		QCOMPARE(memberIn.size(), 1);
		QCOMPARE(memberIn.first().value(1).toString(), guest);
		ids.clear();
		_manager->participants(ids);
		ids.sort();
		QCOMPARE(ids, QStringList({guest, kAlice}));
		colleague.request({{"request", "leave"}});
		QVERIFY(_manager->leaveRoom(room));
		colleague.request({{"request", "destroy"}, {"room", room}});
	}

	// Somebody holding the pin sits under Bob's id and joins again a couple of milliseconds after
	// each time the host puts it out. Bob's program asks the host for his place: the host keeps it
	// for him, and Bob is in, as himself, however fast the squatter comes back. It kept him out for
	// all of his retries when the host put it out once.
	void squatterRejoiningAtOnceKeepsNoPlace() {
		QSignalSpy memberIn(_manager, &Tee3AVDManager::userJoinedRoom);
		const auto room = MeetingTest::scheduleAndJoin(_manager, ++_createId, QString::fromLatin1(kAlice),
			QStringLiteral("Plans"));
		QVERIFY(!room.isEmpty());
		TestSupport::ServerProcess squatter;
		QVERIFY(squatter.start(QStringLiteral("/usr/bin/python3"),
			{TestSupport::sourcePath(QStringLiteral("tests/tee3OEM/squatter.py")), "--janus",
				QStringLiteral("http://%1:%2/janus").arg(MeetingNet::kAddress).arg(_janus.httpPort), "--secret",
				MeetingTest::kSecretKey, "--room", room, "--pin", MeetingTest::roomPin(room), "--id", kBob, "--display", "Bob",
				"--gap-ms", "2", "--seconds", "60"},
			TestSupport::scaledMs(10000), 0, QRegularExpression(QStringLiteral("squatter in"))));
		QTRY_VERIFY_WITH_TIMEOUT(!_janus.participant(room, QString::fromLatin1(kBob)).isEmpty(), TestSupport::scaledMs(5000));

		Peer bob;
		QVERIFY(bob.start(_janus, QString::fromLatin1(kBob)));
		QElapsedTimer timer;
		timer.start();
		QVERIFY(bob.command("join " + room));
		const auto joined = bob.waitFor("^joinRoomResult " + room + " (true|false)$", 20000);
		qInfo("Bob's join: %s after %lld ms; the squatter put out %d times", qPrintable(joined), timer.elapsed(),
			int(squatter.output().count("squatter kicked")));
		QCOMPARE(joined, "joinRoomResult " + room + " true");
		// He stays, and is shown as himself; the squatter, put out again and again, never was.
		QVERIFY(bob.quiet("^(userDuplicateJoin|leaveRoomResult|meetingLost) ", 3000));
		QTRY_VERIFY_WITH_TIMEOUT(memberIn.contains(QList<QVariant>{room, QString::fromLatin1(kBob)}), TestSupport::scaledMs(5000));
		QStringList ids;
		_manager->participants(ids);
		ids.sort();
		QCOMPARE(ids, QStringList({kAlice, kBob}));
		QVERIFY(squatter.output().contains("squatter kicked"));
		squatter.stop();
		// His request again, as the chat service may bring it twice and brings it to his own
		// sessions too, this one among them: it puts nobody out, him least of all. A request of his
		// other session's join is another matter: this one leaves for it.
		QVERIFY(!bob.feed().isEmpty());
		QVERIFY(_manager->freePlace(room, QString::fromLatin1(kBob), bob.feed()));
		QVERIFY(!bob.command(QStringLiteral("freePlace %1 %2 %3").arg(room, kBob, bob.feed())));
		QVERIFY(bob.quiet("^(userDuplicateJoin|leaveRoomResult|meetingLost) ", 2000));
		QVERIFY(!_janus.participant(room, QString::fromLatin1(kBob)).isEmpty());
		QVERIFY(bob.command(QStringLiteral("freePlace %1 %2 Other0session").arg(room, kBob)));
		QVERIFY(!bob.waitFor("^userDuplicateJoin " + room + " " + kBob + "$").isEmpty());
		QVERIFY(_manager->leaveRoom(room));
	}

	// The host leaves while Bob meets on; once Bob has left too, the room admits nobody, Bob with his
	// invitation's pin included: the host's engine ends it. Also when the answer to the host's leave
	// comes late (the engine looks at the rooms it left meanwhile).
	void roomTheHostLeftEndsOnceEmpty_data() {
		QTest::addColumn<int>("answerLateMs");
		QTest::newRow("the leave answered at once") << 0;
		QTest::newRow("the leave answered late") << 1500;
	}
	void roomTheHostLeftEndsOnceEmpty() {
		QFETCH(int, answerLateMs);
		QSignalSpy memberIn(_manager, &Tee3AVDManager::userJoinedRoom);
		QSignalSpy created(_manager, &Tee3AVDManager::createRoomResult);
		QSignalSpy joined(_manager, &Tee3AVDManager::joinRoomResult);
		const auto pin = Tee3AVDManager::newPin();
		QVERIFY(_manager->scheduleRoom(++_createId, QString::fromLatin1(kAlice), QStringLiteral("Plans"), pin));
		QTRY_VERIFY_WITH_TIMEOUT(!created.isEmpty(), TestSupport::scaledMs(10000));
		const auto room = created.first().value(1).toString();
		MeetingTest::roomPins().insert(room, pin);
		QVERIFY(_manager->joinRoomByRoomID(room, MeetingTest::roomPin(room)));
		QTRY_VERIFY_WITH_TIMEOUT(!joined.isEmpty() && joined.first().value(1).toBool(), TestSupport::scaledMs(10000));
		Peer bob;
		QVERIFY(bob.start(_janus, QString::fromLatin1(kBob)));
		QVERIFY(bob.command("join " + room));
		QVERIFY(!bob.waitFor("^joinRoomResult " + room + " true$").isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(memberIn.contains(QList<QVariant>{room, QString::fromLatin1(kBob)}), TestSupport::scaledMs(5000));

		// A failed step must not leave Janus stopped for the cases after this one.
		bool frozen = false;
		auto thawed = qScopeGuard([&] {
			if (frozen) {
				_janus.freeze(false);
			}
		});
		if (answerLateMs) {
			frozen = _janus.freeze(true);
			QVERIFY(frozen);
		}
		QVERIFY(_manager->leaveRoom(room));
		if (answerLateMs) {
			QTest::qWait(answerLateMs);
			frozen = false;
			QVERIFY(_janus.freeze(false));
		}
		QTRY_VERIFY_WITH_TIMEOUT(_janus.participant(room, QString::fromLatin1(kAlice)).isEmpty(), TestSupport::scaledMs(5000));
		QTest::qWait(2500);
		QCOMPARE(_janus.participants(room).size(), 1); // Bob meets on
		QVERIFY(_janus.exists(room));
		QVERIFY(bob.command("leave"));
		// By the clock: each look asks Janus over HTTP.
		QVERIFY(MeetingTest::waitUntil([&] { return !_janus.exists(room); }, TestSupport::scaledMs(8000), 200));
		QVERIFY(bob.command("join " + room));
		QVERIFY(!bob.waitFor("^joinRoomResult " + room + " false$").isEmpty());
	}

	// A program that sends and reads no pin (an older one) is refused at once, and says so.
	void programWithoutThePinIsRefused() {
		QSignalSpy created(_manager, &Tee3AVDManager::createRoomResult);
		const auto pin = Tee3AVDManager::newPin();
		QVERIFY(_manager->scheduleRoom(++_createId, QString::fromLatin1(kAlice), QStringLiteral("Plans"), pin));
		QTRY_VERIFY_WITH_TIMEOUT(!created.isEmpty(), TestSupport::scaledMs(10000));
		const auto room = created.first().value(1).toString();
		MeetingTest::roomPins().insert(room, pin);
		Peer older;
		QVERIFY(older.start(_janus, QStringLiteral("u1005")));
		QElapsedTimer timer;
		timer.start();
		QVERIFY(older.command("join " + room + " none"));
		QVERIFY(!older.waitFor("^joinRoomResult " + room + " false$", 5000).isEmpty());
		QVERIFY2(timer.elapsed() < TestSupport::scaledMs(3000), qPrintable(QString::number(timer.elapsed())));
	}

private:
	StoreFixture _store;
	MeetingTest::JanusServer _janus;
	Tee3AVDManager *_manager = nullptr;
	quint32 _createId = 0;
};

PEXI_MEETING_TEST_MAIN(MeetingAdmissionTest, QApplication)
#include "tst_meetingadmission.moc"
