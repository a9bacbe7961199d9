// What the chat service carries of a meeting to a member in its room: Alice (this process's session,
// signed in to the test chat server, and its meeting manager, in a room of Janus) hears the join
// messages of Carol, passed on by the server as Carol's. A join is answered once, with the room and
// Alice's own join alone; a message past what a meeting holds is answered never, and costs nothing
// kept.

#include "chatserver.h"
#include "heapuse.h"
#include "meetingtestsupport.h"

#include "core/constants.h"
#include "core/session_identity.h"
#include "tee3OEM/tee3avdmanager.h"
#include "xmppmanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

constexpr auto kAlice = "u1001";
constexpr auto kCarol = "u1003";

} // namespace

class MeetingWordsTest : public QObject {
	Q_OBJECT

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_chat = _session.server();
	MeetingTest::JanusServer _janus;
	Tee3AVDManager *_manager = nullptr;
	QString _room;
	QString _template; // a meeting_join as the server passes it on, addressed to Carol
	QString _templateBody;
	int _sent = 0;

	Xmpp::XmppManager *session() {
		return Xmpp::xmppManager();
	}

	// Alice's meeting_join messages to Carol that the server took.
	QJsonArray answers() {
		return _chat.control({{"action", "controls"}, {"kind", "meeting_join"}, {"from", kAlice}})
			.value("bodies").toArray();
	}

	// A meeting_join with body, passed on to Alice as Carol's (the server stamps the sender).
	bool fromCarol(const QJsonObject &body) {
		auto xml = _template;
		xml.replace(_templateBody, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)).toHtmlEscaped());
		xml.replace(QStringLiteral("%1@").arg(kCarol), QStringLiteral("%1@").arg(kAlice));
		xml.replace(QRegularExpression(QStringLiteral(" to=\"[^\"]*\"")), QStringLiteral(" to=\"{to}\""));
		xml.replace(QRegularExpression(QStringLiteral("^<message ")),
			QStringLiteral("<message from=\"%1@%2/pc\" ").arg(kCarol, Xmpp::server()->xmppDomain));
		xml.replace(QRegularExpression(QStringLiteral(" id=\"[^\"]*\"")), QStringLiteral(" id=\"carol-%1\"").arg(++_sent));
		return _chat.control({{"action", "raw"}, {"to", kAlice}, {"xml", xml}}).value("sent").toInt() == 1;
	}

	QJsonObject join(const QString &feed, const QJsonArray &callees = {}) {
		return QJsonObject{{"answer", false}, {"callId", _room}, {"caller", kAlice}, {"callees", callees}, {"feed", feed}};
	}

private slots:
	void initTestCase() {
		PEXI_SKIP_WITHOUT_MEETING_NET();
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QString::fromLatin1(kAlice), QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.test")));
		QVERIFY(_janus.start());
		MeetingTest::useJanus(_janus.port);
		_manager = Tee3AVDManager::instance();
		_manager->initEngine();
		_manager->followSession(session());
		_room = MeetingTest::scheduleAndJoin(_manager, 1, QString::fromLatin1(kAlice));
		QVERIFY(!_room.isEmpty());

		// What the server passes on of a meeting_join, to forge Carol's from.
		QVERIFY(session()->voipJoined(_room, QString::fromLatin1(kAlice), {}, QString::fromLatin1(kCarol), QStringLiteral("Template01")));
		QJsonObject sent;
		QVERIFY(TestSupport::waitAllowingForLoad([&] {
			for (const auto &entry : _chat.state().value("controls").toArray()) {
				if (entry.toObject().value("kind").toString() == QLatin1String("meeting_join")) {
					sent = entry.toObject();
				}
			}
			return !sent.isEmpty();
		}, ChatTest::kWait));
		_template = sent.value("xml").toString();
		_templateBody = sent.value("body").toString();
		QVERIFY(_template.contains(_templateBody));
		_chat.clearRecords();
	}

	void cleanupTestCase() {
		if (_manager) {
			_manager->leaveRoom(_room);
			_manager->uninitEngine();
		}
		_session.end();
	}

	// Each of Carol's joins is answered once, to her alone, naming the room and Alice's own join and
	// nothing of what Carol's message held; a word of a room Alice is not in, and an answer, are not
	// answered. A join was answered as often as it was told, with its caller and callees copied in.
	void eachJoinAnsweredOnce() {
		QSignalSpy told(session(), &Xmpp::XmppManager::incomingVoipJoin);
		const QJsonArray callees{QJsonObject{{"name", kAlice}, {"nick", "Alice"}}, QJsonObject{{"name", kCarol}, {"nick", "Mallory"}}};
		auto other = join(QStringLiteral("Elsewhere01"), callees);
		other.insert("callId", "0123456789abcdef0123456789abcdef");
		auto answered = join(QStringLiteral("Answer0001"), callees);
		answered.insert("answer", true);
		for (const auto &body : {join("Carol00001", callees), join("Carol00001", callees), other, answered,
				 join("Carol00002", callees), join("Carol00002", callees)}) {
			QVERIFY(fromCarol(body));
		}
		QTRY_COMPARE_WITH_TIMEOUT(told.size(), 6, ChatTest::kWait);
		QTRY_COMPARE_WITH_TIMEOUT(answers().size(), 2, ChatTest::kWait);
		QTest::qWait(500);
		const auto bodies = answers();
		QCOMPARE(bodies.size(), 2);
		for (const auto &text : bodies) {
			const auto body = QJsonDocument::fromJson(text.toString().toUtf8()).object();
			QCOMPARE(body.value("callId").toString(), _room);
			QCOMPARE(body.value("feed").toString(), _manager->feedTag());
			QVERIFY(body.value("answer").toBool());
			QCOMPARE(body.value("callees").toArray(), QJsonArray());
			QVERIFY(body.value("caller").toString().isEmpty());
		}
		_chat.clearRecords();
	}

	// 200 of Carol's joins naming 5 000 callees each (43 MB) are answered never and keep nothing:
	// each was answered with its 5 000 copied in, and the member in the room went from 148 to 580 MB.
	void joinsPastAMeetingCostNothing() {
		QJsonArray many{QJsonObject{{"name", kAlice}, {"nick", "Alice"}}};
		for (auto i = 1; i != 5000; ++i) {
			many.append(QJsonObject{{"name", QStringLiteral("u%1").arg(200000 + i)}, {"nick", QStringLiteral("Colleague %1").arg(i)}});
		}
		QVERIFY(TestSupport::poolIdle(5000));
		const auto heapBefore = TestSupport::heapInUse();
		const auto residentBefore = TestSupport::residentKb(QCoreApplication::applicationPid());
		QElapsedTimer timer;
		timer.start();
		const auto count = qEnvironmentVariableIntValue("PEXI_MEETING_WORDS_FLOOD") > 0
			? qEnvironmentVariableIntValue("PEXI_MEETING_WORDS_FLOOD") : 200;
		for (auto i = 0; i != count; ++i) {
			QVERIFY(fromCarol(join(QStringLiteral("Flood%1").arg(i), many)));
		}
		// One within bounds after them: once it is answered, those before it were read.
		QVERIFY(fromCarol(join(QStringLiteral("LastWord01"))));
		QJsonArray bodies;
		auto heapPeak = TestSupport::heapInUse();
		QVERIFY(TestSupport::waitAllowingForLoad([&] {
			heapPeak = std::max(heapPeak, TestSupport::heapInUse());
			bodies = answers();
			for (const auto &text : bodies) {
				if (text.toString().contains(_manager->feedTag())) {
					return true;
				}
			}
			return false;
		}, 4 * ChatTest::kWait));
		const auto readMs = timer.elapsed();
		QVERIFY(TestSupport::poolIdle(5000));
		const auto heapAfter = TestSupport::heapInUse();
		const auto residentAfter = TestSupport::residentKb(QCoreApplication::applicationPid());
		qInfo("%d joins of 5 000 callees read in %lld ms; answers %d; heap %.1f -> %.1f MB (%.1f at most), "
			"resident %.1f -> %.1f MB", count, readMs, int(bodies.size()), heapBefore / 1048576.0, heapAfter / 1048576.0,
			heapPeak / 1048576.0, residentBefore / 1024.0, residentAfter / 1024.0);
		QCOMPARE(bodies.size(), 1);
		QVERIFY2(heapAfter < heapBefore + 16 * 1024 * 1024, qPrintable(QString::number((heapAfter - heapBefore) / 1048576.0)));
		_chat.clearRecords();
	}
};

PEXI_MEETING_TEST_MAIN(MeetingWordsTest, QApplication)
#include "tst_meetingwords.moc"
