// The session manager's service requests against the loopback test chat server: for every family
// the answer, a refusal inside the answer, an error answer and silence until the last try, each
// ending in one outcome of the family's kind; what each request puts on the wire; the requests
// refused while not connected; and the join-all loop that waits after failures.

#include "chatserver.h"
#include "requestfamilies.h"
#include "xmppdeployment.h"
#include "xmppgroup.h"
#include "xmppiqgroup.h"
#include "xmppmanager.h"
#include "xmppiqmanager.h"
#include "xmppgroups.h"
#include "xmpppeersearch.h"
#include "xmppkeybundles.h"
#include "xmppmessageobject.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmpphost.h"
#include "xmppuser.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace Xmpp;

using ChatTest::kWait;
using ChatTest::settled;

namespace {

// Request ticks while answers are expected, and while a request is left to run out of tries.
constexpr int kAnswerTick = 50;
// The tick interval is a wait in milliseconds between request ticks, so a short one lets a stalled
// request use up its tries well inside kWait. At kAnswerTick the same wait would be more than
// twelve times longer.
constexpr int kSilenceTick = 4;
const auto kResource = QStringLiteral("desktop.lnx.test");
// setMode sends this text together with code 5, so a refusal that reaches a listener reads "5|not
// allowed".
const auto kRefusal = QStringLiteral("not allowed");
// Most group requests here name this group. It must be in the local store after sign-in, which
// signIn checks, and u1001 must own it, which is why callerHandlers hands it back after a
// transfer.
const auto kGroup = QStringLiteral("u1001_1");

// Outcomes are compared with the raw text key, not with a translated sentence. The families pair
// this one with code -1.
const auto kServerError = QStringLiteral("lng_pexi_error_server_error");
// This is matched letter for letter against what the manager reports, so the spelling here has to
// stay equal to the key in use. It goes with code -2.
const auto kTimeout = QStringLiteral("lng_pexi_error_server_tiemout");

// Puts the names into one comma-separated part of an outcome line. An empty list gives an empty
// part, so a failed search ends in a bare bar, as in "{id}|1|".
QString joined(const PeerRefs &peers) {
	QStringList names;
	for (const auto &peer : peers) {
		// The references turn null when their record is destroyed, so a listener that runs too
		// late shows "(gone)" in the comparison instead of crashing.
		names.append(peer ? peer->name() : QStringLiteral("(gone)"));
	}
	return names.join(QLatin1Char(','));
}

QString yesNo(bool value) {
	return value ? QStringLiteral("true") : QStringLiteral("false");
}

using Family = ChatTest::RequestFamily;

// A caller's handler that notes each outcome with the reply's code and text. The requests here are
// of two families of classes, so it takes the bare stanza rather than one typed member.
class Recorder final : public XmppStanzaResultHandler {
public:
	// The list belongs to the caller and is written to when the request ends, so it has to outlive
	// the request. callerHandlers waits for settled() before its list goes out of scope.
	explicit Recorder(QStringList *outcomes) : _outcomes(outcomes) {
	}

	// Appends one line per call, so a handler called twice leaves two lines and fails the
	// comparison. A good answer gives "0|0|", an error answer "1|5|not allowed" and a timeout just
	// "2".
	void stanzaResult(XmppResult result, XcStanza *stanza) override {
		auto line = QString::number(int(result));
		// After a timeout there is no reply to read a code or text from, so the stanza is left
		// alone and the line stays the bare result number.
		if (result == XmppResultTimeout) {
		} else if (const auto iq = dynamic_cast<GroupMembershipIq*>(stanza)) {
			// Result, code and text are joined with bars. An empty text still leaves the last bar
			// in place, which is why the good outcome is "0|0|" and not "0|0".
			line += QLatin1Char('|') + QString::number(iq->resultCode()) + QLatin1Char('|') + iq->resultInfo();
		} else if (const auto iq = dynamic_cast<GroupPropertyIq*>(stanza)) {
			line += QLatin1Char('|') + QString::number(iq->resultCode()) + QLatin1Char('|') + iq->resultInfo();
		}
		_outcomes->append(line);
	}

private:
	QStringList *_outcomes = nullptr;
};

// Wraps a new Recorder in the pointer type the manager's requests take, so the tests never hold or
// delete the handler themselves.
XmppResultHandlerPtr recordInto(QStringList *outcomes) {
	return XmppResultHandlerPtr(new Recorder(outcomes));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and they share one session, one
// server and one local store. refusedWhileNotConnected therefore has to stay before signIn, and
// the slots after signIn need its connection. A slot that changes the server's mode or the tick
// has to put them back, or the next slot runs under them.
class ServiceRequestsTest : public QObject {
	Q_OBJECT

private:
	// Declared before _server because members are initialised in declaration order and _server is
	// bound to an object this one hands out.
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	// Filled once by buildFamilies. The rows of outcomes carry an index into this list, so its
	// order and length must not change after the rows are made.
	QVector<Family> _families;

	XmppManager *manager() {
		return xmppManager();
	}

	// Passes one command object to the test server. Its "action" key selects what to do, such as
	// "store", "groupowner" or "applications", and the other keys are that action's arguments.
	QJsonObject control(const QJsonObject &command) {
		return _server.control(command);
	}

	// The mode is tied to one request path, so requests on other paths keep their own. Code 5 and
	// kRefusal go along with any mode, but matter just for those that answer with a refusal or an
	// error.
	void setMode(const QString &path, const QString &mode) {
		_server.setMode(path, mode, 5, kRefusal);
	}

	// The requests the server recorded since the last clear.
	QJsonArray requests() {
		return _server.requests();
	}

	void clearRecords() {
		_server.clearRecords();
	}

	// The one request recorded for a path.
	QJsonObject lastRequest(const QString &path) {
		// Takes the newest record if the path was used more than once. With nothing recorded it
		// gives an empty object, so the caller's comparison fails with a readable difference
		// instead of reading past an empty array.
		const auto recorded = _server.requests(path);
		return recorded.isEmpty() ? QJsonObject() : recorded.last().toObject();
	}

	// The interval applies to the request manager as a whole, not to one request, so tests change
	// it while nothing is in flight and set kAnswerTick again afterwards.
	void setTick(int ms) {
		manager()->iqRequestManager().setTickInterval(ms);
	}

	void buildFamilies();

private slots:
	// If a check fails here Qt Test skips the test functions. The families have to exist before
	// outcomes_data runs; building them sends nothing, since their requests and listeners are
	// stored as functions to be called later.
	void initTestCase() {
		QVERIFY(_session.start());
		buildFamilies();
		QVERIFY(_session.discover());
	}

	void cleanupTestCase() {
		_session.end();
	}

	// Before the stream is up nothing is recorded or sent: every request says so at once.
	void refusedWhileNotConnected() {
		// The families are checked by the shared helper; the lambda adds requests that have no
		// family. A failing QVERIFY inside it leaves the lambda alone, but the failure is still
		// recorded against this test function.
		ChatTest::checkRefusedWhileNotConnected(_families, [this] {
			// Requests that return an id signal the refusal with an empty string, those that
			// return a bool with false. Both forms occur in this block.
			QVERIFY(manager()->setGroupManagers(kGroup, {}).isEmpty());
			QVERIFY(!manager()->setGroupHideMember(kGroup, true));
			QVERIFY(manager()->sendAway().isEmpty());
			QVERIFY(manager()->registerPush().isEmpty());
			QVERIFY(manager()->setUserSettingSwitch(QStringLiteral("publicSwitch"), true).isEmpty());
			QVERIFY(!manager()->setSelfNickname(QStringLiteral("Al")));
			QVERIFY(!manager()->joinAllGroups());
			// No handler is passed, so the empty id is the one sign of refusal this call can give.
			QVERIFY(manager()->leaveGroup(kGroup, XmppResultHandlerPtr()).isEmpty());
		});
	}

	void signIn() {
		// Runs as a test slot of its own because the not-connected checks must come first. The
		// slots below depend on the user u1001 signed in here.
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		// The later slots send requests for this group and read it back from the local store, so a
		// sign-in that did not load it is caught here and not in a dozen later rows.
		QVERIFY(peerData()->group(kGroup));
		// One stored message with the friend, for the session file query.
		control({ { QStringLiteral("action"), QStringLiteral("store") }, { QStringLiteral("from"), QStringLiteral("u1002") },
			{ QStringLiteral("to"), QStringLiteral("u1001") }, { QStringLiteral("body"), QStringLiteral("file list") } });
	}

	void outcomes_data() {
		// Rows are made from _families when this slot is reached, which is after initTestCase has
		// filled the list.
		ChatTest::addOutcomeRows(_families);
	}

	// Each outcome comes once, and only the family's own kind of outcome; a silent server gets
	// every try, under one id.
	void outcomes() {
		// The row carries the family's index and not the family itself, because a column needs a
		// type that Qt's meta-type system knows.
		QFETCH(int, family);
		QFETCH(QString, mode);
		// Both ticks are handed over so that the helper can use the short one where the server
		// stays silent and the long one where an answer is due.
		ChatTest::checkOutcome(_server, _families[family], mode, kAnswerTick, kSilenceTick);
	}

	// Eight kinds in three modes give 24 rows. The expected text is what Recorder writes, so it
	// starts with the number of the XmppResult.
	void callerHandlers_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QString>("expected");
		for (const auto kind : { "leave", "disband", "photo", "kick", "transfer", "accept", "reject", "apply" }) {
			// A const char* streamed into a QString column is stored as a QString, so the plain
			// literals work here.
			QTest::newRow(qPrintable(QStringLiteral("%1/ok").arg(kind))) << kind << "ok" << "0|0|";
			QTest::newRow(qPrintable(QStringLiteral("%1/error").arg(kind))) << kind << "error" << "1|5|not allowed";
			// A stalled request has no reply, hence no code and no text: the line is the result
			// number 2 by itself.
			QTest::newRow(qPrintable(QStringLiteral("%1/stall").arg(kind))) << kind << "stall" << "2";
		}
	}

	// The requests that report to the caller's own handler: once, with the reply's code and text.
	void callerHandlers() {
		QFETCH(QString, kind);
		QFETCH(QString, mode);
		QFETCH(QString, expected);
		// Pairs the path whose mode is changed with the call that uses it. The two have to agree,
		// since a mode set on another path would leave this request answered normally and the
		// error and stall rows would fail.
		struct Request {
			QString path;
			std::function<QString(XmppResultHandlerPtr)> send;
		};
		// The path names the wire request, not the call: accept and reject share "#reply", and the
		// photo goes through the general "#updatenew". Adding a kind means an entry here and a
		// name in the list of callerHandlers_data.
		const QMap<QString, Request> requests{
			{ QStringLiteral("leave"), { QStringLiteral("/protocol/xmpp/iq/mucroom#quit"),
				[](XmppResultHandlerPtr h) { return xmppManager()->leaveGroup(kGroup, h); } } },
			{ QStringLiteral("disband"), { QStringLiteral("/protocol/xmpp/iq/mucroom#roomdestroy"),
				[](XmppResultHandlerPtr h) { return xmppManager()->disbandGroup(kGroup, h); } } },
			{ QStringLiteral("photo"), { QStringLiteral("/protocol/xmpp/iq/mucroom#updatenew"),
				[](XmppResultHandlerPtr h) { return xmppManager()->setGroupPhoto(kGroup, QStringLiteral("k/p.png"), h); } } },
			{ QStringLiteral("kick"), { QStringLiteral("/protocol/xmpp/iq/mucroom#kickmember"),
				[](XmppResultHandlerPtr h) { return xmppManager()->kickGroupMembers(kGroup, { QStringLiteral("u1003") }, h); } } },
			{ QStringLiteral("transfer"), { QStringLiteral("/protocol/xmpp/iq/mucroomownerchange"),
				[](XmppResultHandlerPtr h) { return xmppManager()->transferGroupOwner(kGroup, QStringLiteral("u1002"), h); } } },
			{ QStringLiteral("accept"), { QStringLiteral("/protocol/xmpp/iq/mucroom#reply"),
				[](XmppResultHandlerPtr h) { return xmppManager()->acceptGroupJoin({ { kGroup, QStringLiteral("u1003") } }, h); } } },
			{ QStringLiteral("reject"), { QStringLiteral("/protocol/xmpp/iq/mucroom#reply"),
				[](XmppResultHandlerPtr h) { return xmppManager()->rejectGroupJoin({ { kGroup, QStringLiteral("u1003") } }, h); } } },
			{ QStringLiteral("apply"), { QStringLiteral("/protocol/xmpp/iq/mucroom#sub"),
				[](XmppResultHandlerPtr h) { return xmppManager()->sendGroupJoinApplication(kGroup, QStringLiteral("hi"), h); } } },
		};
		// value() gives an empty Request for an unknown kind, and calling its empty function would
		// throw, so a kind listed in the data must have an entry in the map.
		const auto request = requests.value(kind);
		// A request left over from an earlier row would be answered under the new mode and tick,
		// so the server and client have to be at rest before either is changed.
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		setMode(request.path, mode);
		// Set before the request goes out, so that its whole run of tries uses one interval.
		setTick(mode == QLatin1String("stall") ? kSilenceTick : kAnswerTick);
		QStringList outcomes;
		// The id comes back at once and says that the request was taken; the outcome reaches the
		// handler later.
		QVERIFY(!request.send(recordInto(&outcomes)).isEmpty());
		// Waiting for rest, and not for the first outcome, means that a second outcome would be in
		// the list too and make the comparison fail.
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		// QCOMPARE returns from the slot when it fails. With the comparison last, the mode, the
		// tick and the owner are already restored and a failing row does not spoil the next ones.
		setMode(request.path, QStringLiteral("ok"));
		setTick(kAnswerTick);
		// The server keeps a new owner: the group goes back for the requests after this one.
		if (kind == QLatin1String("transfer")) {
			// Done in the three transfer rows alike, so the next row starts with u1001 as owner
			// without having to know what the server did in this mode.
			control({ { QStringLiteral("action"), QStringLiteral("groupowner") }, { QStringLiteral("group"), kGroup },
				{ QStringLiteral("owner"), QStringLiteral("u1001") } });
		}
		// Compares the whole list, so a missing, repeated or wrong outcome fails in the same
		// place.
		QCOMPARE(outcomes, QStringList{ expected });
	}

	// The row name selects the call in wireForms, so renaming a row or adding one needs the
	// matching branch there. The payload is the complete JSON expected: a key that is missing or
	// one too many fails the row.
	void wireForms_data() {
		QTest::addColumn<QString>("path");
		QTest::addColumn<QString>("type");
		QTest::addColumn<QJsonObject>("payload");
		const auto room = QStringLiteral("mucroommname");
		const auto updatenew = QStringLiteral("/protocol/xmpp/iq/mucroom#updatenew");
		// Clearing the managers is sent as a flag without any list, so that an empty selection can
		// be told apart from a change that leaves managers out.
		QTest::newRow("managers, none") << updatenew << "set"
			<< QJsonObject{ { room, kGroup }, { QStringLiteral("emptyMucroomManagers"), true } };
		// With managers given, the flag is false and the ids travel in the order the caller gave
		// them, u1003 before u1002. JSON arrays compare by order.
		QTest::newRow("managers, two") << updatenew << "set"
			<< QJsonObject{ { room, kGroup }, { QStringLiteral("emptyMucroomManagers"), false },
				{ QStringLiteral("mucroomManagers"), QJsonArray{ QStringLiteral("u1003"), QStringLiteral("u1002") } } };
		QTest::newRow("top messages") << updatenew << "set"
			<< QJsonObject{ { room, kGroup }, { QStringLiteral("memberSendTopMessage"), true } };
		QTest::newRow("auto agree") << updatenew << "set"
			<< QJsonObject{ { room, kGroup }, { QStringLiteral("autoRequestAgree"), false } };
		QTest::newRow("hide members") << updatenew << "set"
			<< QJsonObject{ { room, kGroup }, { QStringLiteral("memberHide"), true } };
		// The caller passes u1001, u1002, u1001. On the wire the user's own id stands once, after
		// the other member.
		QTest::newRow("create, own id twice") << "/protocol/xmpp/iq/mucroom" << "set"
			<< QJsonObject{ { QStringLiteral("name"), QStringLiteral("u1001_9") }, { QStringLiteral("subject"), QStringLiteral("New") },
				{ QStringLiteral("members"), QJsonArray{ QStringLiteral("u1002"), QStringLiteral("u1001") } } };
		// Of the three ids passed, u1001, u1004 and u1002, just u1004 is expected, because the
		// other two are in the group already.
		QTest::newRow("invite, members left out") << "/protocol/xmpp/iq/mucroom#invitemember" << "set"
			<< QJsonObject{ { QStringLiteral("name"), kGroup }, { QStringLiteral("members"), QJsonArray{ QStringLiteral("u1004") } } };
		// Numbers go out as strings here while checkPublicSwitch is a real boolean, and the
		// comparison tells "0" from 0.
		QTest::newRow("public users") << "/protocol/xmpp/iq/publicuser" << "get"
			<< QJsonObject{ { QStringLiteral("index"), QStringLiteral("0") }, { QStringLiteral("len"), QStringLiteral("1000") },
				{ QStringLiteral("filter"), QStringLiteral("abc") }, { QStringLiteral("checkPublicSwitch"), false } };
		// The group search starts at index "1", the user search above at "0". The two paths count
		// differently, so the values must not be made alike.
		QTest::newRow("public groups") << "/protocol/xmpp/iq/publicmuc" << "get"
			<< QJsonObject{ { QStringLiteral("index"), QStringLiteral("1") }, { QStringLiteral("len"), QStringLiteral("1000") },
				{ QStringLiteral("filter"), QStringLiteral("abc") }, { QStringLiteral("checkPublicSwitch"), false } };
		// A switch is sent as the word "on" or "off", not as a boolean: false becomes "off".
		QTest::newRow("setting switch") << "/protocol/xmpp/iq/userpropertiesset" << "set"
			<< QJsonObject{ { QStringLiteral("publicSwitch"), QStringLiteral("off") } };
		// A key the client does not know does not stop the request. It is still sent, with an
		// empty payload, so an id from setUserSettingSwitch does not prove that a setting was
		// carried.
		QTest::newRow("setting switch, unknown key") << "/protocol/xmpp/iq/userpropertiesset" << "set" << QJsonObject{};
		// Both search switches travel although the caller names one.
		QTest::newRow("phone searchable") << "/protocol/xmpp/iq/user#setsearchswitch" << "set"
			<< QJsonObject{ { QStringLiteral("phonesearch"), QStringLiteral("on") }, { QStringLiteral("pexiidsearch"), QString() } };
		QTest::newRow("away") << "/protocol/xmpp/iq/xiaomipush" << "set"
			<< QJsonObject{ { QStringLiteral("username"), QStringLiteral("u1001") }, { QStringLiteral("operation"), QStringLiteral("away") },
				{ QStringLiteral("phonetype"), QStringLiteral("desktop") } };
		// Uses the same path as "away" and differs in the operation; the phone type is left out
		// here.
		QTest::newRow("unregister push") << "/protocol/xmpp/iq/xiaomipush" << "set"
			<< QJsonObject{ { QStringLiteral("username"), QStringLiteral("u1001") }, { QStringLiteral("operation"), QStringLiteral("remove") } };
		// setSelfPhoto takes the full picture first and the thumbnail second. The distinct values
		// "full" and "thumb" would show the two swapped.
		QTest::newRow("photo") << "/protocol/xmpp/iq/userpublicinfo" << "set"
			<< QJsonObject{ { QStringLiteral("photo_thumb_url"), QStringLiteral("thumb") },
				{ QStringLiteral("photo_original_url"), QStringLiteral("full") } };
		// The caller also passes the filter "abc", yet it is absent from the payload. It stays
		// with the client, which hands it back in the result, as the "department users" family
		// shows.
		QTest::newRow("department query") << "/protocol/xmpp/iq/publicuserdepartment" << "get"
			<< QJsonObject{ { QStringLiteral("departmentId"), QStringLiteral("0") }, { QStringLiteral("needDepartmentId"), true },
				{ QStringLiteral("index"), QStringLiteral("0") }, { QStringLiteral("len"), QStringLiteral("20") } };
		// The second argument of searchChannelByKey, true here, is what selects this exact query
		// type.
		QTest::newRow("channel, exact") << "/protocol/xmpp/iq/querychannel" << "get"
			<< QJsonObject{ { QStringLiteral("query_type"), QStringLiteral("ExactChannelNameOrId") }, { QStringLiteral("filter"), QStringLiteral("x") } };
		QTest::newRow("bot from card") << "/protocol/xmpp/iq/querybot" << "get"
			<< QJsonObject{ { QStringLiteral("query_type"), QStringLiteral("BotInnerIdType") }, { QStringLiteral("filter"), QStringLiteral("bot_x") } };
	}

	// What a request puts on the wire, as the server decoded it.
	void wireForms() {
		// The steps are the same for each row: wait for rest, clear the records, send one request,
		// wait again, and compare the server's record with the row.
		QFETCH(QString, path);
		QFETCH(QString, type);
		QFETCH(QJsonObject, payload);
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		// Has to follow the wait, or a late request from the row before would be recorded after
		// the clearing and counted with this one.
		clearRecords();
		const QString row = QString::fromLatin1(QTest::currentDataTag());
		const auto m = manager();
		// A row without a branch sends nothing. lastRequest then gives an empty object and the
		// type check fails, so a forgotten branch cannot pass unnoticed.
		if (row == QLatin1String("managers, none")) {
			QVERIFY(!m->setGroupManagers(kGroup, {}).isEmpty());
		} else if (row == QLatin1String("managers, two")) {
			QVERIFY(!m->setGroupManagers(kGroup, { QStringLiteral("u1003"), QStringLiteral("u1002") }).isEmpty());
		} else if (row == QLatin1String("top messages")) {
			QVERIFY(m->setGroupMemberSendTopMessage(kGroup, true));
		} else if (row == QLatin1String("auto agree")) {
			QVERIFY(m->setGroupAutoRequestAgree(kGroup, false));
		} else if (row == QLatin1String("hide members")) {
			QVERIFY(m->setGroupHideMember(kGroup, true));
		} else if (row == QLatin1String("create, own id twice")) {
			QVERIFY(!m->createGroup(QStringLiteral("u1001_9"), { QStringLiteral("u1001"), QStringLiteral("u1002"), QStringLiteral("u1001") },
				QStringLiteral("New"), true).isEmpty());
		} else if (row == QLatin1String("invite, members left out")) {
			// Both ids are members already, so nobody is left to invite and the call gives an
			// empty id.
			QVERIFY(m->inviteGroupMembers(kGroup, { QStringLiteral("u1002"), QStringLiteral("u1001") }).isEmpty());
			// This group id occurs nowhere else in the test. The call is refused with an empty id
			// although u1004 could be invited to kGroup.
			QVERIFY(m->inviteGroupMembers(QStringLiteral("u1001_77"), { QStringLiteral("u1004") }).isEmpty());
			// The one invitation of this row that is really sent.
			QVERIFY(!m->inviteGroupMembers(kGroup, { QStringLiteral("u1001"), QStringLiteral("u1004"), QStringLiteral("u1002") }).isEmpty());
		} else if (row == QLatin1String("public users")) {
			QVERIFY(!m->searchPublicUsers(QStringLiteral("abc")).isEmpty());
		} else if (row == QLatin1String("public groups")) {
			QVERIFY(!m->searchPublicGroups(QStringLiteral("abc")).isEmpty());
		} else if (row == QLatin1String("setting switch")) {
			QVERIFY(!m->setUserSettingSwitch(QStringLiteral("publicSwitch"), false).isEmpty());
		} else if (row == QLatin1String("setting switch, unknown key")) {
			QVERIFY(!m->setUserSettingSwitch(QStringLiteral("nightMode"), true).isEmpty());
		} else if (row == QLatin1String("phone searchable")) {
			QVERIFY(!m->setUserSearchable(true, QStringLiteral("phonesearch")).isEmpty());
		} else if (row == QLatin1String("away")) {
			QVERIFY(!m->sendAway().isEmpty());
		} else if (row == QLatin1String("unregister push")) {
			QVERIFY(!m->unregisterPush().isEmpty());
		} else if (row == QLatin1String("photo")) {
			QVERIFY(m->setSelfPhoto(QStringLiteral("full"), QStringLiteral("thumb")));
		} else if (row == QLatin1String("department query")) {
			QVERIFY(!m->queryDepartmentPublicUser(0, 0, 20, QStringLiteral("abc")).isEmpty());
		} else if (row == QLatin1String("channel, exact")) {
			QVERIFY(!m->searchChannelByKey(QStringLiteral("x"), true).isEmpty());
		} else if (row == QLatin1String("bot from card")) {
			QVERIFY(!m->searchBotFromCard(QStringLiteral("bot_x")).isEmpty());
		}
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		const auto recorded = lastRequest(path);
		// Checked before the payload because it also catches a request that never arrived: an
		// absent type reads as an empty string, which is neither "set" nor "get".
		QCOMPARE(recorded.value(QStringLiteral("type")).toString(), type);
		auto sent = recorded.value(QStringLiteral("payload")).toObject();
		if (row.startsWith(QLatin1String("create"))) {
			// The rest of the creation's JSON is fixed whatever the caller wants.
			QCOMPARE(sent.value(QStringLiteral("isPublic")).toString(), QStringLiteral("false"));
			// The switches inside the description are strings, so "true" is compared as text.
			const auto description = sent.value(QStringLiteral("description")).toObject();
			QCOMPARE(description.value(QStringLiteral("security")).toString(), QStringLiteral("security_group"));
			QCOMPARE(description.value(QStringLiteral("memberHide")).toString(), QStringLiteral("true"));
			// Cut down to the three keys the caller controls, so that the common comparison below
			// can stay exact for this row as well.
			sent = QJsonObject{ { QStringLiteral("name"), sent.value(QStringLiteral("name")) },
				{ QStringLiteral("subject"), sent.value(QStringLiteral("subject")) },
				{ QStringLiteral("members"), sent.value(QStringLiteral("members")) } };
		}
		// Compares whole objects. The order of keys does not matter, while the order of array
		// entries and the type of each value do.
		QCOMPARE(sent, payload);
		if (row == QLatin1String("invite, members left out")) {
			// One record in total shows that the two refused invitations above sent nothing at
			// all, on this path or on another.
			QCOMPARE(requests().size(), 1);
		}
	}

	// The new password travels as the element after the user name; the client keeps it on success.
	void passwordChange() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		clearRecords();
		// Five characters are turned down by the client itself: the call gives false, and the
		// count at the end shows that no request went out for it.
		QVERIFY(!manager()->changePassword(QStringLiteral("12345")));
		// Six characters pass, so together with the call above this pins the limit between five
		// and six.
		QVERIFY(manager()->changePassword(QStringLiteral("123456")));
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		// Read as raw XML because the order of the elements is what is checked here, and a decoded
		// payload would lose it.
		const auto xml = lastRequest(QStringLiteral("jabber:iq:register")).value(QStringLiteral("xml")).toString();
		QVERIFY2(xml.contains(QLatin1String("<username>u1001</username><password>123456</password>")), qPrintable(xml));
		// Valid only after the wait above, since the client takes over the new password when the
		// answer arrives.
		QVERIFY(manager()->isCurrentPassword(QStringLiteral("123456")));
		QCOMPARE(requests().size(), 1);
	}

	// A failed join-all waits before it asks again, longer each time, and stops at the first success.
	void joinAllWaitsAfterFailures() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		const auto path = QStringLiteral("/protocol/xmpp/iq/joinallmucroom");
		// The waits between tries follow the tick: with 10 ms the first one is about 50 ms, which
		// keeps the test short.
		setTick(10);
		setMode(path, QStringLiteral("error"));
		clearRecords();
		// The second call, made while the first request is still open, is accepted as well: it
		// gives true, though it must not add a request of its own.
		QVERIFY(manager()->joinAllGroups());
		QVERIFY(manager()->joinAllGroups()); // one request at a time
		QTest::qWait(700);
		const auto tries = requests().size();
		// Waits of 50, 100, 200 and 400 ms fit in 700 ms: a handful of requests, not a stream.
		QVERIFY2(tries >= 3 && tries <= 5, qPrintable(QString::number(tries)));
		setMode(path, QStringLiteral("ok"));
		// The loop is still waiting after its last failure, so the next request comes without a
		// new call from the test. This one is answered well and ends the loop.
		QTRY_VERIFY_WITH_TIMEOUT(requests().size() > tries, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		// Counted after the loop has come to rest. If a success did not stop it, the 300 ms of
		// idling below would let another request raise the count.
		const auto done = requests().size();
		QTest::qWait(300);
		QCOMPARE(requests().size(), done);
		setTick(kAnswerTick);
	}

	// A receiver that keeps what a search handed it never holds a dangling record: the found users
	// that are not the store's are gone after the signal and read as null; stored ones stay.
	void searchResultsNeverDangle() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		PeerRefs publicUsers, storedUsers;
		// Declared after the two lists and so destroyed before them. Its destruction cuts both
		// connections, so the lambdas cannot write through references to lists that are gone.
		QObject context;
		// The lists are copied out of the signal and kept past it, as a careless receiver would
		// do.
		connect(manager(), &XmppManager::publicUsersSearchReceived, &context,
			[&](QString, XmppResult, PeerRefs users) { publicUsers = users; });
		connect(manager(), &XmppManager::usersSearched, &context,
			[&](QString, XmppResult, PeerRefs users) { storedUsers = users; });
		QVERIFY(!manager()->searchPublicUsers(QStringLiteral("Carol")).isEmpty());
		QVERIFY(!manager()->searchUsers(QStringLiteral("Bob")).isEmpty());
		// The size stays 1 after the record is destroyed, because the list keeps its entry and
		// only the reference in it turns null. Waiting on the size is therefore sound for both
		// lists.
		QTRY_VERIFY_WITH_TIMEOUT(publicUsers.size() == 1 && storedUsers.size() == 1, kWait);
		// The public search made this record just for the signal. By now it has been destroyed and
		// the kept reference says so.
		QVERIFY(publicUsers.front().isNull());
		QVERIFY(!storedUsers.front().isNull());
		// u1002 is a contact in the local store, so the search handed out the stored record and it
		// is still there.
		QCOMPARE(storedUsers.front()->name(), QStringLiteral("u1002"));
	}

	// A refused or failed look-up of a card's group never marks the group as removed.
	void cardSearchFailureKeepsTheGroup() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		const auto path = QStringLiteral("/protocol/xmpp/iq/mucroombasic");
		// The failures come before the good answer on purpose of order: once the group is marked
		// as removed, the check below could no longer tell what a failure does.
		for (const auto mode : { "refuse", "noresult", "error" }) {
			setMode(path, QLatin1String(mode));
			QVERIFY(!manager()->searchGroupsForCardMsg(QStringLiteral("u1009_1")).isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
			// The mode is passed as the message, so a failing pass of the loop names itself.
			QVERIFY2(!peerData()->isRemovedGroup(QStringLiteral("u1009_1")), mode);
		}
		setMode(path, QStringLiteral("ok"));
		// Created after the failing searches so that its first entry belongs to the search below.
		QSignalSpy answered(manager(), &XmppManager::groupsSearchedForCardMsg);
		QVERIFY(!manager()->searchGroupsForCardMsg(QStringLiteral("u1009_1")).isEmpty());
		QVERIFY(answered.wait(kWait));
		// The fourth argument of the signal tells whether the group was found. A good answer that
		// does not contain the group gives false.
		QCOMPARE(answered.at(0).at(3).toBool(), false);
		// Here the mark is right, because the server did answer and did not know the group. That
		// is what sets this case apart from the three failures above.
		QVERIFY(peerData()->isRemovedGroup(QStringLiteral("u1009_1")));
	}

	// The application maps hold the last fetch; rejecting and the friend requests correct them.
	void applicationAndFriendRequestMaps() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		// Builds one application as the server lists it. Direction "from" is somebody asking to
		// join a group, "to" an application the signed-in user has sent.
		const auto record = [](const QString &group, const QString &requester, const QString &direction) {
			return QJsonObject{ { QStringLiteral("mucroomname"), group }, { QStringLiteral("requester"), requester },
				{ QStringLiteral("reason"), QStringLiteral("let me in ") + requester },
				{ QStringLiteral("direction"), direction }, { QStringLiteral("owner"), QStringLiteral("u1003") },
				{ QStringLiteral("subject"), QStringLiteral("Elsewhere") } };
		};
		// Four records: two for kGroup, one for a group that is not in the store, and one of the
		// user's own. The order of the first two matters, since the later one decides what is
		// pending.
		control({ { QStringLiteral("action"), QStringLiteral("applications") }, { QStringLiteral("records"), QJsonArray{
			record(kGroup, QStringLiteral("u1004"), QStringLiteral("from")),
			record(kGroup, QStringLiteral("u1005"), QStringLiteral("from")),
			record(QStringLiteral("u1009_4"), QStringLiteral("u1006"), QStringLiteral("from")),
			record(QStringLiteral("u1003_2"), QStringLiteral("u1001"), QStringLiteral("to")) } } });
		QSignalSpy fetched(manager(), &XmppManager::groupApplicationRecordsFetched);
		QSignalSpy inform(manager(), &XmppManager::userAndGroupInform);
		QVERIFY(!manager()->fetchGroupApplicationRecords().isEmpty());
		QVERIFY(fetched.wait(kWait));
		// A whole fetch is announced once, however many records it brought.
		QCOMPARE(inform.count(), 1);
		// Only the last record of a group is pending; every record is counted. Unknown groups are left out.
		QCOMPARE(QStringList(manager()->pendingGroupApplications().keys()), QStringList{ kGroup });
		// u1004 and u1005 both applied to kGroup, and u1005 comes later in the list, so it is the
		// pending one.
		QCOMPARE(QStringList(manager()->pendingGroupApplicationsOf(kGroup).keys()), QStringList{ QStringLiteral("u1005") });
		// The count covers u1004 and u1005, so it can be larger than the number of pending
		// applications.
		QCOMPARE(manager()->groupApplicationCounts().value(kGroup), 2);
		// The extra parentheses keep the comma inside the braces from being read as another
		// argument of the QCOMPARE macro.
		QCOMPARE(QStringList(manager()->groupApplicationRecords().value(kGroup).keys()),
			(QStringList{ QStringLiteral("u1004"), QStringLiteral("u1005") }));
		// Comes from the fourth record, whose direction is "to" and whose requester is u1001. It
		// counts although u1003_2 is not among the pending groups.
		QVERIFY(manager()->hasSentGroupApplication(QStringLiteral("u1003_2")));

		// Rejecting drops the application at once, whatever the answer; a group not pending says nothing.
		inform.clear();
		// The rejection is still sent, as the id shows, but the pending map did not hold u1009_4,
		// so nothing changes and no signal follows.
		QVERIFY(!manager()->rejectGroupApplications({ { QStringLiteral("u1009_4"), QStringLiteral("u1006") } }).isEmpty());
		QCOMPARE(inform.count(), 0);
		// With a silent server no answer can be the cause of what is checked next, so the drop
		// must come from the call itself.
		setMode(QStringLiteral("/protocol/xmpp/iq/mucroom#reply"), QStringLiteral("stall"));
		setTick(kSilenceTick);
		QVERIFY(!manager()->rejectGroupApplications({ { kGroup, QStringLiteral("u1005") } }).isEmpty());
		QCOMPARE(inform.count(), 1);
		QCOMPARE(manager()->pendingGroupApplicationCount(), 0);
		// Rejecting empties the pending map and leaves the count of the last fetch as it was. The
		// two are not kept equal.
		QCOMPARE(manager()->groupApplicationCounts().value(kGroup), 2);
		// Let the stalled request run out of tries before the mode and the tick change, or it
		// would be answered after all.
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		setMode(QStringLiteral("/protocol/xmpp/iq/mucroom#reply"), QStringLiteral("ok"));
		setTick(kAnswerTick);

		// A failed fetch keeps the maps.
		control({ { QStringLiteral("action"), QStringLiteral("applications") }, { QStringLiteral("records"), QJsonArray{
			record(kGroup, QStringLiteral("u1007"), QStringLiteral("from")) } } });
		QVERIFY(!manager()->fetchGroupApplicationRecords().isEmpty());
		QVERIFY(fetched.wait(kWait));
		setMode(QStringLiteral("/protocol/xmpp/iq/mucroom#request_new"), QStringLiteral("error"));
		// Forgets the good fetch above, so that the count of 0 below speaks of the failing one
		// alone.
		fetched.clear();
		QVERIFY(!manager()->fetchGroupApplicationRecords().isEmpty());
		// A failed fetch emits nothing that could be waited for, so the test waits for rest
		// instead.
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		setMode(QStringLiteral("/protocol/xmpp/iq/mucroom#request_new"), QStringLiteral("ok"));
		QCOMPARE(fetched.count(), 0);
		// u1007 came with the last good fetch and is still there, neither cleared nor replaced by
		// the failure.
		QCOMPARE(QStringList(manager()->pendingGroupApplicationsOf(kGroup).keys()), QStringList{ QStringLiteral("u1007") });

		// Friend requests: refusing one from a contact only drops it; a silent removal says nothing.
		inform.clear();
		// Entered directly, without a server request, so the signal counts below follow from these
		// calls alone.
		manager()->groups().addPendingSubscription(QStringLiteral("u1002"), QStringLiteral("hi"));
		manager()->groups().addPendingSubscription(QStringLiteral("u1008"), QStringLiteral("hello"));
		QCOMPARE(manager()->pendingSubscriptionCount(), 2);
		// u1002 is a contact, so there is nothing to refuse: the call gives false, yet the entry
		// is gone afterwards. False here does not mean that nothing happened.
		QVERIFY(!manager()->refuseSubscription(QStringLiteral("u1002"), QString()));
		QVERIFY(!manager()->hasPendingSubscription(QStringLiteral("u1002")));
		// Two additions and one removal make three signals since the clear above.
		QCOMPARE(inform.count(), 3);
		// The second argument, false, asks for no signal, so the count stays at 3 while the entry
		// still goes.
		manager()->groups().removePendingSubscription(QStringLiteral("u1008"), false);
		QCOMPARE(inform.count(), 3);
		QCOMPARE(manager()->pendingSubscriptionCount(), 0);
	}

	// Server states of one message move it on and say so; a status past the known ones changes
	// nothing but its update time.
	void serverMessageStatus() {
		Message sent(QStringLiteral("status-1"));
		sent.setSaving(false);
		sent.setSrc(self());
		sent.setWith(QStringLiteral("u1002"));
		sent.setDir(Message::Send);
		sent.setReadState(Message::Sent);
		QSignalSpy received(manager(), &XmppManager::recvReceiptReceived);
		QSignalSpy read(manager(), &XmppManager::readReceiptReceived);
		QSignalSpy burnt(manager(), &XmppManager::burnReceiptReceived);
		// The update works directly on the object and emits before it returns, so the checks
		// follow without any waiting.
		manager()->updateMsgStatusFromServer(1, &sent);
		QCOMPARE(sent.readState(), Message::peerReceived);
		// For a message the user sent, status 1 leads to peerReceived, 2 to peerRead and 5 to
		// peerDestroyed.
		manager()->updateMsgStatusFromServer(2, &sent);
		QCOMPARE(sent.readState(), Message::peerRead);
		manager()->updateMsgStatusFromServer(1, &sent); // not a step back
		QCOMPARE(sent.readState(), Message::peerRead);
		// Status 1 was given twice and announced once, so an update that does not move the state
		// forward also stays silent.
		QCOMPARE(received.count(), 1);
		QCOMPARE(read.count(), 1);
		manager()->updateMsgStatusFromServer(5, &sent);
		QCOMPARE(sent.readState(), Message::peerDestroyed);
		// The second argument of the signal is a list of message ids, here holding the one
		// message.
		QCOMPARE(burnt.at(0).at(1).toStringList(), QStringList{ QStringLiteral("status-1") });
		const auto before = sent.readState();
		// 9 is none of the statuses handled above, and the message keeps peerDestroyed.
		manager()->updateMsgStatusFromServer(9, &sent);
		QCOMPARE(sent.readState(), before);

		// The same status 2 means something else for a received message: the user has read it,
		// perhaps on another device, and no peer's receipt is involved.
		Message incoming(QStringLiteral("status-2"));
		incoming.setSaving(false);
		incoming.setSrc(QStringLiteral("u1002"));
		incoming.setDir(Message::Recv);
		incoming.setReadState(Message::Unread);
		manager()->updateMsgStatusFromServer(2, &incoming);
		QCOMPARE(incoming.readState(), Message::Read);
		QVERIFY(incoming.mediaIsRead());
		// Still 1 from the message sent above, so reading an incoming message does not announce a
		// read receipt.
		QCOMPARE(read.count(), 1);
	}
};

// Each entry holds a name, a path, the request, a listener that turns signals into text, and five
// expected outcomes in this order: good answer, refusal inside the answer, error answer, cut
// answer, silence. "{id}" stands for the id the request returned. The tail of the function sets
// how many tries a silent server sees.
void ServiceRequestsTest::buildFamilies() {
	// Asks for the manager when a request or listener runs, not while the table is built.
	const auto m = [] { return xmppManager(); };
	// Requests that give a bool have no id to compare. This maps true to a fixed marker and false
	// to an empty string, so they can be checked like those that return an id.
	const auto sent = [](bool ok) { return ok ? ChatTest::kSentWithoutId : QString(); };
	// A group switch the service did not take: the views go back to the stored value.
	const auto refusedSwitch = [=](QObject *c, QStringList *o) {
		// The connection is bound to the context object, so it ends with that object and does not
		// leak into the next row.
		QObject::connect(m(), &XmppManager::groupSwitchRefused, c, [o](QString group) { o->append(QStringLiteral("refused|") + group); });
	};
	const auto updatenew = QStringLiteral("/protocol/xmpp/iq/mucroom#updatenew");
	const auto error = QStringLiteral("-1|") + kServerError;
	const auto timeout = QStringLiteral("-2|") + kTimeout;
	const auto refusal = QStringLiteral("5|") + kRefusal;
	const auto refused = QStringLiteral("refused|") + kGroup;
	// An answer cut short (the server's "truncated") that no longer reads is a server error; one that
	// still reads (a protobuf cut in its last field, an empty JSON answer) is taken as it reads.
	_families = {
		{ QStringLiteral("own pexi id"), QStringLiteral("/protocol/xmpp/iq/userpublicinfo"),
			[=] { return sent(m()->setPexiID(QStringLiteral("u1001"), QStringLiteral("alice.w"))); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::setPexiIDResult, c, [o](int code, QString info) {
					o->append(QString::number(code) + QLatin1Char('|') + info);
				});
			},
			QStringLiteral("0|"), refusal, refusal, error, timeout },
		{ QStringLiteral("group pexi id"), updatenew,
			[=] { return sent(m()->setPexiID(kGroup, QStringLiteral("team"))); },
			[=](QObject *c, QStringList *o) {
				// The call is the same setPexiID as for a user; the id passed decides which of the
				// two result signals comes.
				QObject::connect(m(), &XmppManager::setGroupPexiIDResult, c, [o](int code, QString info) {
					o->append(QString::number(code) + QLatin1Char('|') + info);
				});
			},
			QStringLiteral("0|"), refusal, refusal, error, timeout },
		{ QStringLiteral("remote destroy switch"), updatenew,
			[=] { return sent(m()->setGroupRemoteDestroy(kGroup, true)); },
			[=](QObject *c, QStringList *o) {
				// The value is noted for the expected group, any other group by its id, so a
				// signal for the wrong group shows in the comparison.
				QObject::connect(m(), &XmppManager::peersRemoteDestorySwitchChanged, c, [=](QString group, bool on) { o->append(group == kGroup ? yesNo(on) : group); });
				// Success and refusal write into the same list, so a switch that reported both
				// would leave two lines and fail.
				refusedSwitch(c, o);
			},
			QStringLiteral("true"), refused, refused, QStringLiteral("true"), refused },
		{ QStringLiteral("pexi id searchable switch"), updatenew,
			[=] { return sent(m()->setGroupPexiIdSearchable(kGroup, false)); },
			[=](QObject *c, QStringList *o) {
				// This request turns the switch off, so "false" is the new value of the switch and
				// not a sign of failure.
				QObject::connect(m(), &XmppManager::peersGroupPexiIdSearchableChanged, c, [=](QString group, bool on) { o->append(group == kGroup ? yesNo(on) : group); });
				refusedSwitch(c, o);
			},
			QStringLiteral("false"), refused, refused, QStringLiteral("false"), refused },
		{ QStringLiteral("public switch"), updatenew,
			[=] { return sent(m()->setGroupPublicSwitch(kGroup, true)); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::peersGroupPublicSwitchChanged, c, [=](QString group, bool on) { o->append(group == kGroup ? yesNo(on) : group); });
				refusedSwitch(c, o);
			},
			QStringLiteral("true"), refused, refused, QStringLiteral("true"), refused },
		{ QStringLiteral("group creation"), QStringLiteral("/protocol/xmpp/iq/mucroom"),
			[=] { return m()->createGroup(QStringLiteral("u1001_5"), { QStringLiteral("u1002") }, QStringLiteral("Five"), false); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::groupCreated, c, [o](QString id, XmppResult result, QString info) {
					o->append(id + QLatin1Char('|') + QString::number(int(result)) + QLatin1Char('|') + info);
					// Checked for each result the signal brings, so the group counts as recently
					// created even when the creation failed or timed out. The outcome is appended
					// first and is kept if this check fails.
					QVERIFY(peerData()->isRecentlyCreatedGroup(QStringLiteral("u1001_5")));
				});
			},
			QStringLiteral("{id}|0|"), QStringLiteral("{id}|1|"), QStringLiteral("{id}|1|"), QStringLiteral("{id}|0|"), QStringLiteral("{id}|2|") },
		{ QStringLiteral("application records"), QStringLiteral("/protocol/xmpp/iq/mucroom#request_new"),
			[=] { return m()->fetchGroupApplicationRecords(); },
			[=](QObject *c, QStringList *o) {
				// The signal carries nothing, so the content of the maps is left to
				// applicationAndFriendRequestMaps.
				QObject::connect(m(), &XmppManager::groupApplicationRecordsFetched, c, [o] { o->append(QStringLiteral("fetched")); });
			},
			QStringLiteral("fetched"), ChatTest::kNoOutcome, ChatTest::kNoOutcome, QStringLiteral("fetched"), ChatTest::kNoOutcome },
		{ QStringLiteral("group message status"), QStringLiteral("/protocol/xmpp/iq/mucmessagestatus"),
			[=] { return m()->fetchGroupMessageStatus(kGroup, QStringLiteral("m-1")); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::groupMessageStatusFetched, c,
					[o](QString id, QString group, int burn, QStringList unread, QStringList read) {
						// Unread members come before those who have read, so "u1003|u1002" says
						// that u1003 has not read the message and u1002 has.
						o->append(QStringList{ id, group, QString::number(burn), unread.join(QLatin1Char(',')),
							read.join(QLatin1Char(',')) }.join(QLatin1Char('|')));
					});
			},
			// The former member the server lists is left out. A cut answer reads as a status nobody has
			// read yet, as it does today.
			QStringLiteral("{id}|u1001_1|0|u1003|u1002"), ChatTest::kNoOutcome, ChatTest::kNoOutcome, QStringLiteral("{id}|u1001_1|0||"), ChatTest::kNoOutcome },
		{ QStringLiteral("session files"), QStringLiteral("/protocol/xmpp/iq/messagemanagement"),
			[=] { return m()->querySessionFiles(QStringLiteral("u1002"), 0, 0, 20, QStringLiteral("doc")); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::sessionFileQueryReceived, c,
					[o](MessageRefs messages, qulonglong total, QString filter, QString id) {
						// The entry that is not well-formed XML is skipped; the new message is not saved.
						QString line = id + QLatin1Char('|') + QString::number(messages.size()) + QLatin1Char('|')
							+ QString::number(total) + QLatin1Char('|') + filter;
						// The last part exists only if a message came, and the check also keeps
						// front() from being called on an empty list.
						if (!messages.isEmpty()) {
							line += QLatin1Char('|') + yesNo(messageData()->contains(messages.front()->uniqueId()));
						}
						o->append(line);
					});
				// Failures and time-outs end the page too, so that a list is never left waiting.
				QObject::connect(m(), &XmppManager::sessionFileQueryFailed, c, [o](QString id, int code, QString info) {
					// Has one part fewer than the success line before its text, so the two signals
					// cannot be mistaken for each other in the list.
					o->append(id + QLatin1Char('|') + QString::number(code) + QLatin1Char('|') + info);
				});
			},
			QStringLiteral("{id}|1|1|doc|false"), QStringLiteral("{id}|") + refusal, QStringLiteral("{id}|") + error, QStringLiteral("{id}|") + error,
			QStringLiteral("{id}|") + timeout },
		{ QStringLiteral("user search"), QStringLiteral("/protocol/xmpp/iq/userbasic"),
			[=] { return m()->searchUsers(QStringLiteral("Bob")); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::usersSearched, c, [o](QString id, XmppResult result, PeerRefs users) {
					o->append(id + QLatin1Char('|') + QString::number(int(result)) + QLatin1Char('|') + joined(users));
				});
			},
			QStringLiteral("{id}|0|u1002"), QStringLiteral("{id}|1|"), QStringLiteral("{id}|1|"), QStringLiteral("{id}|0|u1002"), QStringLiteral("{id}|2|") },
		{ QStringLiteral("card group search"), QStringLiteral("/protocol/xmpp/iq/mucroombasic"),
			[=] { return m()->searchGroupsForCardMsg(kGroup); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::groupsSearchedForCardMsg, c,
					[o](QString group, XmppResult result, PeerRefs groups, bool found) {
						// The result and the found flag are separate: "0||true" is a good answer
						// for a group that exists but is not listed.
						o->append(QStringList{ group, QString::number(int(result)), joined(groups), yesNo(found) }
							.join(QLatin1Char('|')));
					});
			},
			// A member's own group is found but not listed.
			QStringLiteral("u1001_1|0||true"), QStringLiteral("u1001_1|1||false"), QStringLiteral("u1001_1|1||false"), QStringLiteral("u1001_1|0||true"),
			QStringLiteral("u1001_1|2||false") },
		{ QStringLiteral("peer search"), QStringLiteral("/protocol/xmpp/iq/userbasic"),
			[=] { return m()->search().searchPeers(QStringLiteral("Carol")); },
			[=](QObject *c, QStringList *o) {
				// The mode is set on the path of the user step alone. When that step fails, the
				// group step still answers well, so the result is 0 with no names even for a
				// silent server.
				QObject::connect(m(), &XmppManager::groupsSearched, c, [o](QString id, XmppResult result, PeerRefs peers) {
					o->append(id + QLatin1Char('|') + QString::number(int(result)) + QLatin1Char('|') + joined(peers));
				});
			},
			// The group step is asked whatever the user step gave, and reports its own outcome.
			QStringLiteral("{id}|0|u1003"), QStringLiteral("{id}|0|"), QStringLiteral("{id}|0|"), QStringLiteral("{id}|0|u1003"), QStringLiteral("{id}|0|") },
		{ QStringLiteral("public user search"), QStringLiteral("/protocol/xmpp/iq/publicuser"),
			[=] { return m()->searchPublicUsers(QStringLiteral("Carol")); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::publicUsersSearchReceived, c, [o](QString id, XmppResult result, PeerRefs users) {
					o->append(id + QLatin1Char('|') + QString::number(int(result)) + QLatin1Char('|') + joined(users));
				});
			},
			QStringLiteral("{id}|0|u1003"), QStringLiteral("{id}|1|"), QStringLiteral("{id}|1|"), QStringLiteral("{id}|0|u1003"), QStringLiteral("{id}|2|") },
		{ QStringLiteral("public group search"), QStringLiteral("/protocol/xmpp/iq/publicmuc"),
			[=] { return m()->searchPublicGroups(QStringLiteral("Test")); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::publicGroupsSearchReceived, c, [o](QString id, XmppResult result, PeerRefs groups) {
					o->append(id + QLatin1Char('|') + QString::number(int(result)) + QLatin1Char('|') + joined(groups));
					if (!groups.isEmpty()) {
						// The group type is certain here since this signal hands out groups, which
						// makes the static cast valid.
						QCOMPARE(static_cast<Group*>(groups.front().data())->memberCount, 3);
						// Compares addresses: for a group the client already knows, the search
						// must hand out the stored record and not a second copy.
						QCOMPARE(groups.front().data(), static_cast<Peer*>(peerData()->group(kGroup)));
					}
				});
			},
			QStringLiteral("{id}|0|u1001_1"), QStringLiteral("{id}|1|"), QStringLiteral("{id}|1|"), QStringLiteral("{id}|0|u1001_1"), QStringLiteral("{id}|2|") },
		{ QStringLiteral("public user page"), QStringLiteral("/protocol/xmpp/iq/publicuser"),
			[=] { return m()->queryPublicUsers(0, 2, QString()); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::publicUserQueryReceived, c,
					[o](QString id, PeerRefs peers, qulonglong total, QString filter) {
						// The page holds two users while the total is 3, so the total counts the
						// whole search and not the page.
						o->append(QStringList{ id, joined(peers), QString::number(total), filter }.join(QLatin1Char('|')));
					});
			},
			QStringLiteral("{id}|u1001,u1002|3|"), ChatTest::kNoOutcome, ChatTest::kNoOutcome, QStringLiteral("{id}|u1001,u1002|3|"), ChatTest::kNoOutcome },
		{ QStringLiteral("public group page"), QStringLiteral("/protocol/xmpp/iq/publicmuc"),
			[=] { return m()->queryPublicGroups(1, 10, QStringLiteral("Test")); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::publicGroupQueryReceived, c,
					[o](QString id, PeerRefs peers, qulonglong total, QString filter) {
						o->append(QStringList{ id, joined(peers), QString::number(total), filter }.join(QLatin1Char('|')));
					});
			},
			QStringLiteral("{id}|u1001_1|1|Test"), ChatTest::kNoOutcome, ChatTest::kNoOutcome, QStringLiteral("{id}|u1001_1|1|Test"), ChatTest::kNoOutcome },
		{ QStringLiteral("alias"), QStringLiteral("/protocol/xmpp/iq/userexpropertiesset"),
			[=] { return sent(m()->setUserAlias(QStringLiteral("u1002"), QStringLiteral("Bobby"))); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::setUserAliasResult, c, [o](bool ok, QString user, QString alias) {
					// The fourth part reads the store at the moment of the signal. It is "Bobby"
					// in the failures too, so a failed request does not take the alias out of the
					// store.
					o->append(QStringList{ yesNo(ok), user, alias, peerData()->user(user)->alias() }.join(QLatin1Char('|')));
				});
			},
			QStringLiteral("true|u1002|Bobby|Bobby"), QStringLiteral("false|u1002|Bobby|Bobby"),
			QStringLiteral("false|u1002|Bobby|Bobby"), QStringLiteral("true|u1002|Bobby|Bobby"), QStringLiteral("false|u1002|Bobby|Bobby") },
		{ QStringLiteral("password"), QStringLiteral("jabber:iq:register"),
			[=] { return sent(m()->changePassword(QStringLiteral("alice-pass-2"))); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::changePasswordResult, c, [o](bool ok, QString text) {
					o->append(yesNo(ok) + QLatin1Char('|') + text);
				});
			},
			QStringLiteral("true|lng_change_password_succ"), QStringLiteral("false|lng_change_password_failed"),
			QStringLiteral("false|lng_change_password_failed"), QStringLiteral("true|lng_change_password_succ"), QStringLiteral("false|lng_change_password_timeout") },
		{ QStringLiteral("department"), QStringLiteral("/protocol/xmpp/iq/userpublicinfo"),
			[=] { return m()->setDepartment(2); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::setDepartmentIDResult, c, [o](bool ok, qulonglong id, QString info) {
					// The last part has two meanings: the request's id after a success and the
					// error text after a failure.
					o->append(QStringList{ yesNo(ok), QString::number(id), info }.join(QLatin1Char('|')));
				});
			},
			QStringLiteral("true|2|{id}"), QStringLiteral("false|2|") + kRefusal, QStringLiteral("false|2|") + kServerError, QStringLiteral("false|2|") + kServerError,
			QStringLiteral("false|2|") + kTimeout },
		{ QStringLiteral("department group"), QStringLiteral("/protocol/xmpp/iq/userpublicinfo"),
			[=] { return m()->setDepartmentGroup(QStringLiteral("Research")); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::setDepartmentGroupResult, c, [o](bool ok, QString group, QString info) {
					o->append(QStringList{ yesNo(ok), group, info }.join(QLatin1Char('|')));
				});
			},
			QStringLiteral("true|Research|{id}"), QStringLiteral("false|Research|") + kRefusal,
			QStringLiteral("false|Research|") + kServerError, QStringLiteral("false|Research|") + kServerError, QStringLiteral("false|Research|") + kTimeout },
		{ QStringLiteral("department users"), QStringLiteral("/protocol/xmpp/iq/publicuserdepartment"),
			[=] { return m()->queryDepartmentPublicUser(0, 0, 20, QStringLiteral("abc")); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::queryDepartmentPublicUserResult, c,
					[o](bool ok, qulonglong id, UserRefs users, qulonglong total, QString filter, QString info) {
						// The users are given as a count; a failure brings no users and a total of
						// 0, but still the caller's filter.
						o->append(QStringList{ yesNo(ok), QString::number(id), QString::number(users.size()),
							QString::number(total), filter, info }.join(QLatin1Char('|')));
					});
			},
			QStringLiteral("true|0|3|3|abc|{id}"), QStringLiteral("false|0|0|0|abc|") + kRefusal,
			QStringLiteral("false|0|0|0|abc|") + kServerError, QStringLiteral("false|0|0|0|abc|") + kServerError, QStringLiteral("false|0|0|0|abc|") + kTimeout },
		{ QStringLiteral("workspace"), QStringLiteral("/protocol/xmpp/iq/externalapplications"),
			[=] { return m()->requestWorkspace(); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::requestWorkspaceReceived, c, [o](QString id, QByteArray content) {
					o->append(id + QStringLiteral("|received|") + yesNo(!content.isEmpty()));
				});
				QObject::connect(m(), &XmppManager::requestWorkspaceFailed, c, [o](QString id) {
					o->append(id + QStringLiteral("|failed"));
				});
			},
			// The reply is passed on unread, a refusal inside it too.
			QStringLiteral("{id}|received|true"), QStringLiteral("{id}|received|true"), QStringLiteral("{id}|failed"), QStringLiteral("{id}|received|true"),
			QStringLiteral("{id}|failed") },
	};

	// The channel and bot families share one outcome form: code and text.
	const auto codeAndText = [](QStringList *o, const QStringList &head, int code, const QString &info) {
		// With the head {"7", "News", "ch_news"}, code 0 and no text this gives
		// "7|News|ch_news|0|".
		o->append((head + QStringList{ QString::number(code), info }).join(QLatin1Char('|')));
	};
	// Takes the signal as an argument because channels and bots report through different signals
	// with the same parameters. A signal with another parameter list would not compile here.
	const auto searchListener = [=](auto signal) {
		return [=](QObject *c, QStringList *o) {
			QObject::connect(m(), signal, c, [=](QString id, QString key, QStringList ids, int code, QString info) {
				codeAndText(o, { id, key, ids.join(QLatin1Char(',')) }, code, info);
			});
		};
	};
	// Subscription results name the channel or bot and carry no request id, so the head is that
	// one name.
	const auto subscriptionListener = [=](auto signal) {
		return [=](QObject *c, QStringList *o) {
			QObject::connect(m(), signal, c, [=](QString peer, int code, QString info) {
				codeAndText(o, { peer }, code, info);
			});
		};
	};
	// The failures carry the head of the outcome (empty lists and totals) with their code and text; a
	// cut answer is a server error.
	const auto add = [&](const QString &name, const QString &path, std::function<QString()> request,
			std::function<void(QObject*, QStringList*)> listen, const QString &failureHead, const QString &success) {
		// For "{id}|News|" the refusal becomes "{id}|News||5|not allowed": the empty part between
		// the two bars is the empty list of ids.
		const auto head = failureHead + QLatin1Char('|');
		// The number of tries and idOnWire are left out here and set by the loop at the end.
		_families.append({ name, path, request, listen, success, head + refusal, head + error, head + error, head + timeout });
	};
	add(QStringLiteral("channel search"), QStringLiteral("/protocol/xmpp/iq/querychannel"),
		[=] { return m()->searchChannelByKey(QStringLiteral("News"), false); },
		searchListener(&XmppManager::searchChannelResult), QStringLiteral("{id}|News|"), QStringLiteral("{id}|News|ch_news|0|"));
	// Reports through the same signal as the search by key, with the card's id in the place of the
	// key.
	add(QStringLiteral("channel from card"), QStringLiteral("/protocol/xmpp/iq/querychannel"),
		[=] { return m()->searchChannelFromCard(QStringLiteral("ch_sport")); },
		searchListener(&XmppManager::searchChannelResult), QStringLiteral("{id}|ch_sport|"),
		QStringLiteral("{id}|ch_sport|ch_sport|0|"));
	add(QStringLiteral("channel subscription"), QStringLiteral("/protocol/xmpp/iq/subscribechannel"),
		[=] { return m()->subscribeChannel(QStringLiteral("ch_news")); },
		subscriptionListener(&XmppManager::subscribeChannelResult), QStringLiteral("ch_news"), QStringLiteral("ch_news|0|"));
	add(QStringLiteral("channel unsubscription"), QStringLiteral("/protocol/xmpp/iq/unsubscribechannel"),
		[=] { return m()->unsubscribeChannel(QStringLiteral("ch_news")); },
		subscriptionListener(&XmppManager::unsubscribeChannelResult), QStringLiteral("ch_news"), QStringLiteral("ch_news|0|"));
	add(QStringLiteral("article history"), QStringLiteral("/protocol/xmpp/iq/channelarticlehistory"),
		[=] { return m()->queryChannelArticleHistory(QStringLiteral("ch_news"), 1, 24); },
		[=](QObject *c, QStringList *o) {
			QObject::connect(m(), &XmppManager::queryChannelArticleHistoryResult, c,
				[=](QString id, QString channel, QStringList entries, qulonglong total, int code, QString info) {
					// The entries are joined with semicolons, since their JSON is itself full of
					// commas. In the failures they are empty and the total is 0, which gives the
					// head "{id}|ch_news||0".
					codeAndText(o, { id, channel, entries.join(QLatin1Char(';')), QString::number(total) }, code, info);
				});
		},
		QStringLiteral("{id}|ch_news||0"),
		QStringLiteral("{id}|ch_news|[{\"allow_forwarding\":true,\"article_id\":\"a1\",\"channel_inner_id\":\"ch_news\","
			"\"channel_name\":\"News\",\"digest\":\"d1\",\"title\":\"First\",\"title_img_key\":\"k1\","
			"\"update_time\":1700000000000}];[{\"article_id\":\"a2\",\"channel_inner_id\":\"ch_news\",\"channel_name\":\"\","
			"\"digest\":\"d2\",\"title\":\"Second\",\"title_img_key\":\"k2\",\"update_time\":0}]|2|0|"));
	add(QStringLiteral("top articles"), QStringLiteral("/protocol/xmpp/iq/toparticle"),
		[=] { return m()->queryChannelTopArticle(2, 60); },
		[=](QObject *c, QStringList *o) {
			QObject::connect(m(), &XmppManager::queryChannelTopArticleResult, c,
				[=](QString id, QString json, qulonglong total, int code, QString info) {
					// The articles come as one JSON text and not as a list, so the text is
					// compared as it is, including the order of its keys.
					codeAndText(o, { id, json, QString::number(total) }, code, info);
				});
		},
		QStringLiteral("{id}||0"),
		QStringLiteral("{id}|[{\"article_id\":\"a2\",\"channel_inner_id\":\"ch_news\",\"channel_name\":\"\",\"digest\":\"d2\","
			"\"title\":\"Second\",\"title_img_key\":\"k2\",\"update_time\":0}]|2|0|"));
	// Mirrors the channel search: the same listener and outcome form, with another signal and
	// path.
	add(QStringLiteral("bot search"), QStringLiteral("/protocol/xmpp/iq/querybot"),
		[=] { return m()->searchBotByKey(QStringLiteral("Helper"), false); },
		searchListener(&XmppManager::searchBotResult), QStringLiteral("{id}|Helper|"), QStringLiteral("{id}|Helper|bot_help|0|"));
	add(QStringLiteral("bot from card"), QStringLiteral("/protocol/xmpp/iq/querybot"),
		[=] { return m()->searchBotFromCard(QStringLiteral("bot_weather")); },
		searchListener(&XmppManager::searchBotResult), QStringLiteral("{id}|bot_weather|"),
		QStringLiteral("{id}|bot_weather|bot_weather|0|"));
	add(QStringLiteral("bot subscription"), QStringLiteral("/protocol/xmpp/iq/subscribebot"),
		[=] { return m()->subscribeBot(QStringLiteral("bot_help")); },
		subscriptionListener(&XmppManager::subscribeBotResult), QStringLiteral("bot_help"), QStringLiteral("bot_help|0|"));
	add(QStringLiteral("bot unsubscription"), QStringLiteral("/protocol/xmpp/iq/unsubscribebot"),
		[=] { return m()->unsubscribeBot(QStringLiteral("bot_help")); },
		subscriptionListener(&XmppManager::unsubscribeBotResult), QStringLiteral("bot_help"), QStringLiteral("bot_help|0|"));

	// A silent server gets the settings, group and search requests six times, the message status and
	// the workspace once; the peer search's id is its own (it asks for users, then for groups).
	const QStringList sixTries{ QStringLiteral("own pexi id"), QStringLiteral("group pexi id"),
		QStringLiteral("remote destroy switch"), QStringLiteral("pexi id searchable switch"), QStringLiteral("public switch"),
		QStringLiteral("group creation"), QStringLiteral("application records"), QStringLiteral("user search"),
		QStringLiteral("card group search"), QStringLiteral("peer search") };
	for (auto &family : _families) {
		// Families are matched by name, so one that is renamed above has to be renamed in this
		// list as well or it falls back to the default number of tries.
		if (sixTries.contains(family.name)) {
			family.tries = 6;
		} else if (family.name == QLatin1String("group message status") || family.name == QLatin1String("workspace")) {
			family.tries = 1;
		}
		// False for the peer search alone, because the id it returns belongs to the search as a
		// whole and is not the one its requests carry on the wire.
		family.idOnWire = (family.name != QLatin1String("peer search"));
	}
}

// Runs the tests under a QCoreApplication, which gives the event loop that the waits need without
// asking for a display.
QTEST_GUILESS_MAIN(ServiceRequestsTest)
#include "tst_servicerequests.moc"
