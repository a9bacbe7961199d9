// The session manager's group requests against the loopback test chat server: attention and top
// messages, votes and reviews. Every request ends in exactly one outcome with its id (answer,
// refusal, error answer, cut-off answer, silence); what each puts on the wire; marks and
// confirmations pushed by the server change the local messages only when they come from the
// group's own room; vote and review ids wider than 32 bits travel unchanged.

#include "chatserver.h"
#include "requestfamilies.h"

#include "pexichat.pb.h"
#include "xmppgroup.h"
#include "xmppmessageobject.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"

#include <QtTest>

#include <functional>

using namespace Xmpp;
using namespace ChatTest;

namespace {

constexpr int kAnswerTick = 50;
constexpr int kSilenceTick = 4;
const auto kResource = QStringLiteral("desktop.lnx.test");
const auto kGroup = QStringLiteral("u1001_1");
const auto kRefusal = QStringLiteral("not allowed");
const auto kServerError = QStringLiteral("lng_pexi_error_server_error");
const auto kTimeout = QStringLiteral("lng_pexi_error_server_tiemout");
const auto kAttentionPath = QStringLiteral("/protocol/xmpp/iq/sessiongroupattentionmessage");
const auto kMarkPath = QStringLiteral("/protocol/xmpp/iq/attentionmessagemanagement");
const auto kTopsPath = QStringLiteral("/protocol/xmpp/iq/sessiongrouptopmessagequery");
const auto kConfirmPath = QStringLiteral("/protocol/xmpp/iq/sessiongrouptopmessageconfirm");

QString line(const QStringList &parts) {
	return parts.join(QLatin1Char('|'));
}

QString yesNo(bool value) {
	return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A vote or review id as the outcomes show it: "none" for the failure id (all bits set), "wide" for
// one above 32 bits, else the number.
QString pollId(qulonglong id) {
	return id == ~qulonglong(0) ? QStringLiteral("none") : id > 0xffffffffULL ? QStringLiteral("wide") : QString::number(id);
}

using Family = ChatTest::RequestFamily;

} // namespace

class GroupRequestsTest : public QObject {
	Q_OBJECT

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	QVector<Family> _families;
	// Made by createdPollsAreWide, used by the outcome rows.
	qulonglong _vote = 0;
	qulonglong _review = 0;

	XmppManager *manager() {
		return xmppManager();
	}

	void setTick(int ms) {
		manager()->iqRequestManager().setTickInterval(ms);
	}

	// A message of the group from a member, delivered to the signed-in client; its sequence number.
	qint64 groupMessage(const QString &from, const QString &body) {
		const auto sent = _server.control({ { "action", "message" }, { "from", from }, { "to", kGroup }, { "body", body } });
		const auto seq = sent.value(QStringLiteral("seq")).toInt();
		QElapsedTimer waited;
		waited.start();
		while (!messageData()->messageBySeqNo(kGroup, seq) && waited.elapsed() < kWait) {
			QTest::qWait(10);
		}
		return seq;
	}

	Message *bySeq(qint64 seq) {
		return messageData()->messageBySeqNo(kGroup, seq);
	}

	// Pushes a mark ("attention") or a top confirmation ("top") of the group's messages to the
	// signed-in client, from the group's room unless another sender is named.
	void roomPush(const QString &kind, const QList<qint64> &seqs, bool cancel = false, const QString &from = QString()) {
		QJsonArray numbers;
		for (const auto seq : seqs) {
			numbers.append(seq);
		}
		_server.control({ { "action", "roompush" }, { "kind", kind }, { "group", kGroup }, { "to", "u1001" },
			{ "seqs", numbers }, { "cancel", cancel }, { "from", from } });
	}

	void buildFamilies();

private slots:
	void initTestCase() {
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		buildFamilies();
	}

	void cleanupTestCase() {
		_session.end();
	}

	// Without a connection nothing is built or sent, and no outcome follows.
	void refusedWhileNotConnected() {
		ChatTest::checkRefusedWhileNotConnected(_families);
	}

	void signIn() {
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		QVERIFY(peerData()->group(kGroup));
		// A group without a name is no request.
		QVERIFY(manager()->getGroupAttentionMsgs(QString(), 0, 20).isEmpty());
		QVERIFY(manager()->confirmGroupTopMsgs(QString(), { 1 }).isEmpty());
		QCOMPARE(manager()->iqRequestManager().pendingCount(), 0);
	}

	// A new vote and a new review get the server's ids, here above 32 bits, unchanged.
	void createdPollsAreWide() {
		QSignalSpy votes(manager(), &XmppManager::createVoteResult);
		QSignalSpy reviews(manager(), &XmppManager::createReviewResult);
		const auto voteRequest = manager()->createGroupVote(kGroup, QStringLiteral("Lunch?"),
			{ QStringLiteral("Noodles"), QStringLiteral("Rice") }, 1, {}, 2);
		const auto reviewRequest = manager()->createGroupReview(kGroup, QStringLiteral("Talk"), {}, 2,
			{ { QStringLiteral("Clarity"), QStringLiteral("5") } });
		QTRY_VERIFY_WITH_TIMEOUT(votes.count() == 1 && reviews.count() == 1, kWait);
		QCOMPARE(votes.at(0).at(2).toString(), voteRequest);
		QCOMPARE(reviews.at(0).at(2).toString(), reviewRequest);
		_vote = votes.at(0).at(3).toULongLong();
		_review = reviews.at(0).at(3).toULongLong();
		QVERIFY(_vote > 0xffffffffULL && _vote != ~qulonglong(0));
		QVERIFY(_review > 0xffffffffULL && _review != ~qulonglong(0));
		QVERIFY(votes.at(0).at(0).toBool() && votes.at(0).at(4).toString().isEmpty());
	}

	// The records of an answer: one vote with its options, the list with it, none for an unknown id,
	// an empty list for a group without votes; each answer, review or vote, told once.
	void pollRecords() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		QStringList seen;
		QObject context;
		connect(manager(), &XmppManager::queryGroupVoteResult, &context,
			[&](bool flag, QString group, SharedRecord<protobuf::MucVoteInfo> info, QString, int, QString) {
				seen.append(line({ yesNo(flag), group, info ? QString::fromStdString(info->subject()) + QLatin1Char('/')
					+ QString::number(info->option_list_size()) + QLatin1Char('/') + pollId(info->muc_vote_id())
					: QStringLiteral("null") }));
			});
		connect(manager(), &XmppManager::queryGroupVoteListResult, &context,
			[&](bool flag, QString group, SharedRecords<protobuf::MucVoteInfo> list, QString, int, QString) {
				QStringList subjects;
				for (const auto &info : *list) {
					subjects.append(QString::fromStdString(info.subject()));
				}
				seen.append(line({ yesNo(flag), group, QStringLiteral("list:") + subjects.join(QLatin1Char(',')) }));
			});
		connect(manager(), &XmppManager::queryGroupReviewResult, &context,
			[&](bool flag, QString group, SharedRecord<protobuf::MucReviewInfo> info, QString, int, QString) {
				seen.append(line({ yesNo(flag), group, info ? QString::fromStdString(info->subject()) + QLatin1Char('/')
					+ QString::fromStdString(info->muc_review_item_list(0).name()) : QStringLiteral("null") }));
			});
		QVERIFY(!manager()->queryGroupVote(kGroup, _vote).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		QVERIFY(!manager()->queryAllGroupVote(kGroup).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		QVERIFY(!manager()->queryGroupVote(kGroup, 12345).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		QVERIFY(!manager()->queryAllGroupVote(QStringLiteral("u1003_8")).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		QVERIFY(!manager()->queryGroupReview(kGroup, _review).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		QCOMPARE(seen, (QStringList{ "true|u1001_1|Lunch?/2/wide", "true|u1001_1|list:Lunch?", "true|u1001_1|null",
			"true|u1003_8|list:", "true|u1001_1|Talk/Clarity" }));
	}

	void outcomes_data() {
		ChatTest::addOutcomeRows(_families);
	}

	// Each request ends in one outcome, with its id, of the family's kind; a silent server gets
	// every try, under one id.
	void outcomes() {
		QFETCH(int, family);
		QFETCH(QString, mode);
		ChatTest::checkOutcome(_server, _families[family], mode, kAnswerTick, kSilenceTick);
	}

	void wireForms_data() {
		QTest::addColumn<QString>("path");
		QTest::addColumn<QString>("type");
		QTest::addColumn<QJsonObject>("payload");
		const auto session = QStringLiteral("u1001_u1001_1");
		QTest::newRow("attention page") << kAttentionPath << "get" << QJsonObject{ { "sessionId", session },
			{ "messageSeqNo", "120" }, { "len", "-20" } };
		// A negative start keeps its sign in the 64-bit field.
		QTest::newRow("top page from -1") << kTopsPath << "get" << QJsonObject{ { "sessionId", session },
			{ "messageSeqNo", "18446744073709551615" }, { "len", "-5" } };
		QTest::newRow("unmark") << kMarkPath << "set" << QJsonObject{ { "sessionId", session },
			{ "seqNos", QJsonArray{ "9" } }, { "cancel", true } };
		QTest::newRow("confirm") << kConfirmPath << "set" << QJsonObject{ { "sessionId", session },
			{ "seqNos", QJsonArray{ "4", "2" } } };
		QTest::newRow("vote") << "/protocol/xmpp/iq/mucvote#create" << "set" << QJsonObject{
			{ "mucroomname", kGroup }, { "subject", "Where?" }, { "option_list", QJsonArray{ "Here", "", "There" } },
			{ "max_user_option_count", 2 }, { "visible_personnel", "MUCOWNER_AND_ADMINISTRATOR" },
			// The file without an address is left out; the one without a name gets the default name.
			{ "attachment_list", QJsonArray{ QJsonObject{ { "attachment_url", "https://f/1" }, { "attachment_name", "a.txt" } },
				QJsonObject{ { "attachment_url", "https://f/3" }, { "attachment_name", "votefile" } } } } };
		QTest::newRow("vote answer, no feedback") << "/protocol/xmpp/iq/mucvote#vote" << "set" << QJsonObject{
			{ "mucroomname", kGroup }, { "muc_vote_id", "4294967301" },
			{ "my_voted_result", QJsonObject{ { "voter", "u1001" }, { "option_index", QJsonArray{ 1, 0, 1 } } } } };
		QTest::newRow("review") << "/protocol/xmpp/iq/mucreview#create" << "set" << QJsonObject{
			{ "mucroomname", kGroup }, { "subject", "Demo" }, { "visible_personnel", "ALL" },
			{ "attachment_list", QJsonArray{ QJsonObject{ { "attachment_url", "https://f/9" }, { "attachment_name", "reviewfile" } } } },
			{ "muc_review_item_list", QJsonArray{ QJsonObject{ { "item_id", "0" }, { "name", "Pace" }, { "max_score", "5" } },
				QJsonObject{ { "item_id", "1" }, { "name", "" }, { "max_score", "" } },
				QJsonObject{ { "item_id", "2" }, { "name", "Depth" }, { "max_score", "10" } } } } };
		QTest::newRow("review answer, empty feedback") << "/protocol/xmpp/iq/mucreview#review" << "set" << QJsonObject{
			{ "mucroomname", kGroup }, { "muc_review_id", "9" },
			{ "my_reviewed_result", QJsonObject{ { "reviewer", "u1001" }, { "feedback", "" },
				{ "muc_review_item_list", QJsonArray{ QJsonObject{ { "item_id", "2" }, { "current_score", "7" } } } } } } };
	}

	// What each request puts on the wire, as the server decoded it.
	void wireForms() {
		QFETCH(QString, path);
		QFETCH(QString, type);
		QFETCH(QJsonObject, payload);
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		_server.clearRecords();
		const QString row = QString::fromLatin1(QTest::currentDataTag());
		const auto m = manager();
		QString id;
		if (row == QLatin1String("attention page")) {
			id = m->getGroupAttentionMsgs(kGroup, 120, 20);
		} else if (row == QLatin1String("top page from -1")) {
			id = m->getGroupTopMsgs(kGroup, -1, 5);
		} else if (row == QLatin1String("unmark")) {
			id = m->setGroupAttentionMsgs(kGroup, 9, false);
		} else if (row == QLatin1String("confirm")) {
			id = m->confirmGroupTopMsgs(kGroup, { 4, 2 });
		} else if (row == QLatin1String("vote")) {
			id = m->createGroupVote(kGroup, QStringLiteral("Where?"), { QStringLiteral("Here"), QString(), QStringLiteral("There") },
				2, { { QStringLiteral("a.txt"), QStringLiteral("https://f/1") }, { QStringLiteral("b.txt"), QString() },
					{ QString(), QStringLiteral("https://f/3") } }, 1);
		} else if (row == QLatin1String("vote answer, no feedback")) {
			id = m->groupVoteSubmit(kGroup, 4294967301ULL, { 1, 0, 1 }, QString());
		} else if (row == QLatin1String("review")) {
			id = m->createGroupReview(kGroup, QStringLiteral("Demo"), { { QString(), QStringLiteral("https://f/9") } }, 2,
				{ { QStringLiteral("Pace"), QStringLiteral("5") }, { QString(), QString() },
					{ QStringLiteral("Depth"), QStringLiteral("10") } });
		} else if (row == QLatin1String("review answer, empty feedback")) {
			id = m->groupReviewSubmit(kGroup, 9, QString(), { { 2, QStringLiteral("7") } });
		}
		QVERIFY(!id.isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		const auto recorded = _server.requests(path);
		QCOMPARE(recorded.size(), 1);
		QCOMPARE(recorded[0].toObject().value(QStringLiteral("type")).toString(), type);
		QCOMPARE(recorded[0].toObject().value(QStringLiteral("payload")).toObject(), payload);
	}

	// An id below 2^32 goes out in the very bytes a 32-bit id had.
	void narrowIdsKeepTheirBytes() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		_server.clearRecords();
		QVERIFY(!manager()->closeGroupVote(kGroup, 7).isEmpty());
		QVERIFY(!manager()->deleteGroupReview(kGroup, 300).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		const auto req = [&](const QString &path) {
			const auto xml = _server.requests(path).at(0).toObject().value(QStringLiteral("xml")).toString();
			const auto start = xml.indexOf(QLatin1String("<req>")) + 5;
			return QByteArray::fromBase64(xml.mid(start, xml.indexOf(QLatin1String("</req>")) - start).toLatin1()).toHex();
		};
		// Field 1 the room name, field 2 the id as a varint: 07, and 300 as ac 02.
		QCOMPARE(req(QStringLiteral("/protocol/xmpp/iq/mucvote#close")), QByteArray("0a0775313030315f311007"));
		QCOMPARE(req(QStringLiteral("/protocol/xmpp/iq/mucreview#delete")), QByteArray("0a0775313030315f3110ac02"));
	}

	// A page of attention messages files what the store lacks in the group's attention chain (one
	// the user sent as sent and delivered), lists what it has, skips what is no message, and is
	// the last page when it is short.
	void attentionPages() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		const auto first = groupMessage(QStringLiteral("u1002"), QStringLiteral("look at this"));
		const auto second = groupMessage(QStringLiteral("u1003"), QStringLiteral("and this"));
		// Sent from the user's other device while this one was away.
		const auto kept = _server.control({ { "action", "message" }, { "from", "u1001" }, { "to", kGroup },
			{ "body", "from my phone" }, { "silent", true } });
		const qint64 away = kept.value(QStringLiteral("seq")).toInt();
		const auto awayId = kept.value(QStringLiteral("id")).toString();
		QVERIFY(bySeq(first) && bySeq(second) && !messageData()->message(awayId));
		const auto firstId = bySeq(first)->uniqueId();
		const auto secondId = bySeq(second)->uniqueId();

		QSignalSpy changed(manager(), &XmppManager::msgAttentionChanged);
		QSignalSpy marked(manager(), &XmppManager::setGroupAttentionMsgsResult);
		for (const auto seq : { first, second, away }) {
			QVERIFY(!manager()->setGroupAttentionMsgs(kGroup, quint64(seq), true).isEmpty());
		}
		// The local marks change when the room says so, not before.
		QTRY_VERIFY_WITH_TIMEOUT(changed.count() == 2 && marked.count() == 3, kWait);
		QCOMPARE(changed.at(0), (QList<QVariant>{ kGroup, firstId }));
		QVERIFY(bySeq(first)->attention() && bySeq(second)->attention());

		QStringList pages;
		QObject context;
		connect(manager(), &XmppManager::getGroupAttentionMsgsReceived, &context,
			[&](QString, QString group, QStringList ids, bool all) {
				pages.append(line({ group, QString::number(ids.size()), yesNo(all) }));
				if (ids.size() == 3) {
					QCOMPARE(ids.at(1), secondId);
					QCOMPARE(ids.at(2), firstId);
				}
			});
		// Three marks and the entry that is no message fit a page of 20: the last page.
		QVERIFY(!manager()->getGroupAttentionMsgs(kGroup, 0, 20).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(pages.size() == 1, kWait);
		// A page of 3 holds the entry that is no message and two marks: more may follow.
		QVERIFY(!manager()->getGroupAttentionMsgs(kGroup, 0, 3).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(pages.size() == 2, kWait);
		QCOMPARE(pages, (QStringList{ "u1001_1|3|true", "u1001_1|2|false" }));
		const auto fetched = messageData()->message(awayId);
		QVERIFY(fetched);
		QCOMPARE(fetched->dir(), Message::Send);
		QCOMPARE(fetched->state(), Message::Success);
		QVERIFY(fetched->attention());
		QCOMPARE(peerData()->group(kGroup)->lastAttention(), fetched->uniqueId());
		QVERIFY(messageData()->contains(fetched->uniqueId()));

		// Unmarking, pushed back the same way.
		changed.clear();
		QVERIFY(!manager()->setGroupAttentionMsgs(kGroup, quint64(second), false).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(changed.count() == 1, kWait);
		QVERIFY(!bySeq(second)->attention());
	}

	void pushedChanges_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("from"); // "{room}" the group's room, "{domain}" the server's domain
		QTest::addColumn<bool>("applied");
		for (const auto kind : { "attention", "unmark", "top" }) {
			QTest::newRow(qPrintable(QStringLiteral("%1, group's room").arg(kind))) << kind << "{room}/u1002" << true;
			QTest::newRow(qPrintable(QStringLiteral("%1, another room").arg(kind))) << kind << "u1001_2@conference.{domain}" << false;
			QTest::newRow(qPrintable(QStringLiteral("%1, a member").arg(kind))) << kind << "u1002@{domain}/desktop" << false;
			QTest::newRow(qPrintable(QStringLiteral("%1, the server").arg(kind))) << kind << "{domain}" << false;
		}
	}

	// A pushed mark or confirmation is applied only from the room of the group it names; anyone else's
	// is dropped without a trace.
	void pushedChanges() {
		QFETCH(QString, kind);
		QFETCH(QString, from);
		QFETCH(bool, applied);
		const auto domain = server()->xmppDomain;
		from.replace(QStringLiteral("{room}"), kGroup + QStringLiteral("@conference.") + domain);
		from.replace(QStringLiteral("{domain}"), domain);
		const auto target = bySeq(groupMessage(QStringLiteral("u1002"), QStringLiteral("pushed")));
		const auto witness = bySeq(groupMessage(QStringLiteral("u1003"), QStringLiteral("witness")));
		QVERIFY(target && witness);
		const auto top = (kind == QLatin1String("top"));
		const auto unmark = (kind == QLatin1String("unmark"));
		if (unmark) {
			messageData()->setAttention(target->uniqueId());
			messageData()->setAttention(witness->uniqueId());
		}
		QSignalSpy changed(manager(), &XmppManager::msgAttentionChanged);
		QSignalSpy confirmed(manager(), &XmppManager::groupTopConfirmed);
		const auto pushKind = top ? QStringLiteral("top") : QStringLiteral("attention");
		roomPush(pushKind, { target->seqNo() }, unmark, from);
		// The room's own push about another message comes after it: once that one is applied, the
		// first has been handled.
		roomPush(pushKind, { witness->seqNo() }, unmark);
		QTRY_VERIFY_WITH_TIMEOUT(top ? witness->topIsRead() : witness->attention() != unmark, kWait);
		if (top) {
			QCOMPARE(target->topIsRead(), applied);
			QCOMPARE(confirmed.count(), applied ? 2 : 1);
		} else {
			QCOMPARE(target->attention(), applied != unmark);
			QCOMPARE(changed.count(), applied ? 2 : 1);
			QCOMPARE(changed.at(0).at(1).toString(), (applied ? target : witness)->uniqueId());
		}
	}

	// Top messages: the unconfirmed ones come to their keeper as the server's answer; a confirmation
	// marks them read when the room pushes it back, and a push naming no known message says nothing.
	void topMessages() {
		QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
		const auto one = groupMessage(QStringLiteral("u1002"), QStringLiteral("pinned one"));
		const auto two = groupMessage(QStringLiteral("u1002"), QStringLiteral("pinned two"));
		_server.control({ { "action", "tops" }, { "group", kGroup }, { "seqs", QJsonArray{ one, two } } });
		QList<QList<qint64>> pages;
		QObject context;
		connect(manager(), &XmppManager::getGroupTopMsgsReceived, &context, [&](QString, QByteArray content) {
			protobuf::GroupUnconfirmedTopMessageGetResponse response;
			QVERIFY(response.ParseFromString(QByteArray::fromBase64(content).toStdString()));
			QList<qint64> seqs;
			for (const auto &entry : response.msgs()) {
				seqs.append(qint64(entry.seqno()));
			}
			pages.append(seqs);
		});
		QVERIFY(!manager()->getGroupTopMsgs(kGroup, 0, 10).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(pages.size() == 1, kWait);
		QCOMPARE(pages.at(0), (QList<qint64>{ 0, two, one }));

		QSignalSpy confirmed(manager(), &XmppManager::groupTopConfirmed);
		QVERIFY(!manager()->confirmGroupTopMsgs(kGroup, { quint64(one) }).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(confirmed.count() == 1, kWait);
		QCOMPARE(confirmed.at(0).at(0).toString(), kGroup);
		QVERIFY(bySeq(one)->topIsRead());
		QVERIFY(!bySeq(two)->topIsRead());
		QVERIFY(!manager()->getGroupTopMsgs(kGroup, 0, 10).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(pages.size() == 2, kWait);
		QCOMPARE(pages.at(1), (QList<qint64>{ 0, two }));

		roomPush(QStringLiteral("top"), { 99999 });
		roomPush(QStringLiteral("top"), { two });
		QTRY_VERIFY_WITH_TIMEOUT(confirmed.count() == 2, kWait);
		QTest::qWait(20);
		QCOMPARE(confirmed.count(), 2);
	}
};

void GroupRequestsTest::buildFamilies() {
	const auto m = [] { return xmppManager(); };
	const auto code = [](int value) { return QString::number(value); };
	// The plain outcome: id, code and text.
	const auto plain = [=](auto signal) {
		return [=](QObject *c, QStringList *o) {
			QObject::connect(m(), signal, c, [=](QString id, int errorCode, QString info) {
				o->append(line({ id, code(errorCode), info }));
			});
		};
	};
	// The failures read "<head><code>|<text>".
	const auto failures = [](const QString &head, const QString &name, const QString &path,
			std::function<QString()> request, std::function<void(QObject*, QStringList*)> listen, const QString &ok) {
		return Family{ name, path, request, listen, ok, head + QStringLiteral("5|") + kRefusal,
			head + QStringLiteral("-1|") + kServerError, head + QStringLiteral("-1|") + kServerError,
			head + QStringLiteral("-2|") + kTimeout };
	};
	_families = {
		failures(QStringLiteral("failed|{id}|"), QStringLiteral("attention page"), kAttentionPath,
			[=] { return m()->getGroupAttentionMsgs(kGroup, 0, 20); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::getGroupAttentionMsgsReceived, c,
					[=](QString id, QString group, QStringList ids, bool all) {
						o->append(line({ QStringLiteral("received"), id, group, code(ids.size()), yesNo(all) }));
					});
				QObject::connect(m(), &XmppManager::getGroupAttentionMsgsFailed, c, [=](QString id, int errorCode, QString info) {
					o->append(line({ QStringLiteral("failed"), id, code(errorCode), info }));
				});
			},
			QStringLiteral("received|{id}|u1001_1|0|true")),
		failures(QStringLiteral("{id}|"), QStringLiteral("mark"), kMarkPath,
			// A number no message has (the votes created before left their cards in the group's chat).
			[=] { return m()->setGroupAttentionMsgs(kGroup, 0, true); }, plain(&XmppManager::setGroupAttentionMsgsResult),
			QStringLiteral("{id}|0|")),
		failures(QStringLiteral("{id}|"), QStringLiteral("confirm"), kConfirmPath,
			[=] { return m()->confirmGroupTopMsgs(kGroup, { 1 }); }, plain(&XmppManager::confirmGroupTopMsgsResult),
			QStringLiteral("{id}|0|")),
		failures(QStringLiteral("failed|{id}|"), QStringLiteral("top page"), kTopsPath,
			[=] { return m()->getGroupTopMsgs(kGroup, 0, 20); },
			[=](QObject *c, QStringList *o) {
				QObject::connect(m(), &XmppManager::getGroupTopMsgsReceived, c, [=](QString id, QByteArray content) {
					o->append(line({ QStringLiteral("received"), id, yesNo(!content.isEmpty()) }));
				});
				QObject::connect(m(), &XmppManager::getGroupTopMsgsFailed, c, [=](QString id, int errorCode, QString info) {
					o->append(line({ QStringLiteral("failed"), id, code(errorCode), info }));
				});
			},
			QStringLiteral("received|{id}|true")),
	};

	// Votes and reviews: the same six requests and outcomes, told apart by their names. An error
	// answer's text is the service's reason.
	struct Kind {
		QString element;
		std::function<qulonglong()> id;
		std::function<QString()> create, queryOne, queryAll, submit, close, remove;
		std::function<void(QObject*, QStringList*)> created, one, all, submitted, closed, removed;
	};
	const auto head = [=](bool flag, QString group, QString info, int errorCode, QString id) {
		return QStringList{ yesNo(flag), group, info, code(errorCode), id };
	};
	const auto withId = [=](auto signal, std::function<qulonglong()> expected) {
		return [=](QObject *c, QStringList *o) {
			QObject::connect(m(), signal, c, [=](bool flag, QString group, qulonglong pollId, QString info, int errorCode,
					QString id) {
				o->append(line(head(flag, group, info, errorCode, id) << yesNo(pollId == expected())));
			});
		};
	};
	const auto vote = [this] { return _vote; };
	const auto review = [this] { return _review; };
	const Kind votes{ QStringLiteral("mucvote"), vote,
		[=] { return m()->createGroupVote(kGroup, QStringLiteral("Tea?"), { QStringLiteral("Yes") }, 1, {}, 0); },
		[=] { return m()->queryGroupVote(kGroup, vote()); },
		[=] { return m()->queryAllGroupVote(kGroup); },
		[=] { return m()->groupVoteSubmit(kGroup, vote(), { 0 }, QStringLiteral("ok")); },
		[=] { return m()->closeGroupVote(kGroup, vote()); },
		[=] { return m()->deleteGroupVote(kGroup, vote()); },
		[=](QObject *c, QStringList *o) {
			QObject::connect(m(), &XmppManager::createVoteResult, c,
				[=](bool flag, QString group, QString id, qulonglong pollIdValue, QString info, int errorCode) {
					o->append(line(head(flag, group, info, errorCode, id) << pollId(pollIdValue)));
				});
		},
		[=](QObject *c, QStringList *o) {
			QObject::connect(m(), &XmppManager::queryGroupVoteResult, c,
				[=](bool flag, QString group, SharedRecord<protobuf::MucVoteInfo> info, QString text, int errorCode, QString id) {
					o->append(line(head(flag, group, text, errorCode, id) << yesNo(info && info->muc_vote_id() == vote())));
				});
		},
		[=](QObject *c, QStringList *o) {
			QObject::connect(m(), &XmppManager::queryGroupVoteListResult, c,
				[=](bool flag, QString group, SharedRecords<protobuf::MucVoteInfo> list, QString text, int errorCode, QString id) {
					o->append(line(head(flag, group, text, errorCode, id) << (list ? QStringLiteral("list") : QStringLiteral("null"))));
				});
		},
		withId(&XmppManager::submitGroupVoteResult, vote), withId(&XmppManager::closeGroupVoteResult, vote),
		withId(&XmppManager::deleteGroupVoteResult, vote) };
	const Kind reviews{ QStringLiteral("mucreview"), review,
		[=] { return m()->createGroupReview(kGroup, QStringLiteral("Demo"), {}, 0, { { QStringLiteral("Pace"), QStringLiteral("5") } }); },
		[=] { return m()->queryGroupReview(kGroup, review()); },
		[=] { return m()->queryAllGroupReview(kGroup); },
		[=] { return m()->groupReviewSubmit(kGroup, review(), QStringLiteral("fine"), { { 0, QStringLiteral("4") } }); },
		[=] { return m()->closeGroupReview(kGroup, review()); },
		[=] { return m()->deleteGroupReview(kGroup, review()); },
		[=](QObject *c, QStringList *o) {
			QObject::connect(m(), &XmppManager::createReviewResult, c,
				[=](bool flag, QString group, QString id, qulonglong pollIdValue, QString info, int errorCode) {
					o->append(line(head(flag, group, info, errorCode, id) << pollId(pollIdValue)));
				});
		},
		[=](QObject *c, QStringList *o) {
			QObject::connect(m(), &XmppManager::queryGroupReviewResult, c,
				[=](bool flag, QString group, SharedRecord<protobuf::MucReviewInfo> info, QString text, int errorCode, QString id) {
					o->append(line(head(flag, group, text, errorCode, id) << yesNo(info && info->muc_review_id() == review())));
				});
		},
		[=](QObject *c, QStringList *o) {
			QObject::connect(m(), &XmppManager::queryGroupReviewListResult, c,
				[=](bool flag, QString group, SharedRecords<protobuf::MucReviewInfo> list, QString text, int errorCode, QString id) {
					o->append(line(head(flag, group, text, errorCode, id) << (list ? QStringLiteral("list") : QStringLiteral("null"))));
				});
		},
		withId(&XmppManager::submitGroupReviewResult, review), withId(&XmppManager::closeGroupReviewResult, review),
		withId(&XmppManager::deleteGroupReviewResult, review) };
	for (const auto &kind : { votes, reviews }) {
		const auto path = [&](const char *operation) {
			return QStringLiteral("/protocol/xmpp/iq/%1#%2").arg(kind.element, QLatin1String(operation));
		};
		// Every failure: flag false, the group, the text and code, the id, then the family's tail.
		const auto add = [&](const char *operation, std::function<QString()> request,
				std::function<void(QObject*, QStringList*)> listen, const QString &okTail, const QString &failedTail) {
			const auto failed = [&](const QString &text, int errorCode) {
				return line({ "false", kGroup, text, code(errorCode), "{id}", failedTail });
			};
			_families.append({ kind.element + QLatin1Char(' ') + QLatin1String(operation), path(operation), request, listen,
				line({ "true", kGroup, QString(), "0", "{id}", okTail }), failed(kRefusal, 5), failed(kRefusal, -1),
				failed(kServerError, -1), failed(kTimeout, -2) });
		};
		// The creation carries the id before the text: its own row form.
		_families.append({ kind.element + QStringLiteral(" create"), path("create"), kind.create, kind.created,
			line({ "true", kGroup, QString(), "0", "{id}", "wide" }), line({ "false", kGroup, kRefusal, "5", "{id}", "none" }),
			line({ "false", kGroup, kRefusal, "-1", "{id}", "none" }), line({ "false", kGroup, kServerError, "-1", "{id}", "none" }),
			line({ "false", kGroup, kTimeout, "-2", "{id}", "none" }) });
		add("query", kind.queryOne, kind.one, QStringLiteral("true"), QStringLiteral("false"));
		add("list", kind.queryAll, kind.all, QStringLiteral("list"), QStringLiteral("null"));
		add(kind.element == QLatin1String("mucvote") ? "vote" : "review", kind.submit, kind.submitted,
			QStringLiteral("true"), QStringLiteral("true"));
		add("close", kind.close, kind.closed, QStringLiteral("true"), QStringLiteral("true"));
		// Deleted by its "ok" row; the later rows never reach the server's store, or find nothing there.
		add("delete", kind.remove, kind.removed, QStringLiteral("true"), QStringLiteral("true"));
	}
}

QTEST_GUILESS_MAIN(GroupRequestsTest)
#include "tst_grouprequests.moc"
#include "xmppiqmanager.h"
