#include "stanzautil.h"
#include "storefixture.h"

#include "core/types.h"
#include "xmppctrlmessages.h"
#include "xmppiqgroupsearch.h"
#include "xmppiqsession.h"
#include "xmppiquser.h"
#include "xmppkeypasscodechecker.h"
#include "xmppmanager.h"
#include "xmppmessaging.h"

#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Xmpp;

namespace {

void storeUser(const QString &id, const QString &nickname, const QString &pexiId = QString()) {
	User user(id);
	user.setNickname(nickname);
	if (!pexiId.isEmpty()) {
		user.setPexiId(pexiId);
	}
}

void storeGroup(const QString &id, const QStringList &members) {
	Group group(id);
	group.autoSave = false;
	group.setNickname(QStringLiteral("group ") + id);
	group.setOwner(members.value(0));
	group.setMembers(members);
	peerData()->addOrUpdateGroup(&group, false);
}

QString reply(const QString &element, const QString &result) {
	return QStringLiteral("<iq xmlns='jabber:client' type='result'><%1><result>%2</result></%1></iq>")
		.arg(element, result.toHtmlEscaped());
}

QString base64(const google::protobuf::MessageLite &message) {
	return QString::fromLatin1(protobuf::serializeToBase64(message));
}

} // namespace

// The service IQs that read into the peer store, and the key passcode check.
class ServiceIqPeersTest : public QObject {
	Q_OBJECT

private slots:
	void init() {
		_fixture = std::make_unique<StoreFixture>();
		QVERIFY(_fixture->isOpen());
		Xmpp::setServiceNamespacePrefix(QStringLiteral("http://svc.test"));
	}

	void cleanup() {
		_fixture.reset();
	}

	void readStateSortsKnownMembers() {
		storeUser(QStringLiteral("u2"), QStringLiteral("Two"));
		storeUser(QStringLiteral("u3"), QStringLiteral("Three"));
		storeGroup(QStringLiteral("u1_1"), { QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3") });
		GroupMessageStatusIq iq(QStringLiteral("u1_1"), QStringLiteral("m1"));
		iq.parse(domOf(reply(QStringLiteral("mucmessagestatus"),
			QStringLiteral("{\"mucmemstatus\":[{\"username\":\"u2\",\"status\":\"read\"},{\"username\":\"u3\",\"status\":\"READ\"},"
				"{\"username\":\"u9\",\"status\":\"read\"}]}"))));
		QCOMPARE(iq.readMembers(), QStringList{ QStringLiteral("u2") });
		QCOMPARE(iq.unreadMembers(), QStringList{ QStringLiteral("u3") });
		GroupMessageStatusIq notJson(QStringLiteral("u1_1"), QStringLiteral("m1"));
		notJson.parse(domOf(reply(QStringLiteral("mucmessagestatus"), QStringLiteral("oops"))));
		QVERIFY(notJson.readMembers().isEmpty() && notJson.unreadMembers().isEmpty());
	}

	void applicationRecords() {
		storeGroup(QStringLiteral("u1_5"), { QStringLiteral("u1") });
		GroupApplicationRecordsIq iq;
		QVERIFY(xmlOf(iq).contains(QStringLiteral("<mucroom xmlns=\"http://svc.test/protocol/xmpp/iq/mucroom#request_new\"><req></req></mucroom>")));
		const auto description = QStringLiteral("{\\\"only_audio\\\":true,\\\"only_owner_voice\\\":\\\"true\\\",\\\"security\\\":\\\"security_group\\\",\\\"news\\\":\\\"n\\\"}");
		iq.parse(domOf(reply(QStringLiteral("mucroom"), QStringLiteral(
			"[{\"mucroomname\":\"u1_5\",\"requester\":\"a\",\"reason\":\"ra\",\"direction\":\"from\"},"
			"{\"mucroomname\":\"u1_5\",\"requester\":\"b\",\"reason\":\"rb\",\"direction\":\"from\"},"
			"{\"mucroomname\":\"u1_5\",\"requester\":\"b\",\"reason\":\"rb2\",\"direction\":\"from\"},"
			"{\"mucroomname\":\"u8_unknown\",\"requester\":\"c\",\"reason\":\"rc\",\"direction\":\"from\"},"
			"{\"mucroomname\":\"u7_1234\",\"requester\":\"u1\",\"reason\":\"let me in\",\"direction\":\"to\","
			"\"owner\":\"u7\",\"subject\":\"Seven\",\"pexiid\":\"p7\",\"description\":\"") + description + QStringLiteral("\"}]"))));
		QCOMPARE(iq.pendingApplications().value(QStringLiteral("u1_5")), (QVariantMap{ { "b", "rb2" } }));
		QCOMPARE(iq.applicationCounts().value(QStringLiteral("u1_5")), 3);
		QCOMPARE(iq.applicationRecords().value(QStringLiteral("u1_5")), (QMap<QString, QString>{ { "a", "ra" }, { "b", "rb2" } }));
		QVERIFY(!iq.applicationCounts().contains(QStringLiteral("u8_unknown")));
		QCOMPARE(iq.sentApplications().value(QStringLiteral("u7_1234")), (QVariantMap{ { "u1", "let me in" } }));
		const auto group = peerData()->group(QStringLiteral("u7_1234"));
		QVERIFY(group);
		QCOMPARE(group->owner(), QStringLiteral("u7"));
		QCOMPARE(group->creator(), QStringLiteral("u7"));
		QCOMPARE(group->createTime(), QStringLiteral("1234"));
		QCOMPARE(group->nickname(), QStringLiteral("Seven"));
		QVERIFY(!group->voiceState()); // the JSON boolean true is not the text "true"
		QVERIFY(group->forbiddenState());
		QVERIFY(group->security());
		QCOMPARE(group->members(), QStringList{ QStringLiteral("u7") });
	}

	void groupSearch() {
		protobuf::MucroomBasicGetResponse response;
		response.mutable_result()->set_return_code(0);
		response.mutable_result()->set_description("");
		auto member = response.add_mucrooms();
		member->mutable_mucroom()->set_mucroommname("u5_1");
		member->set_ismember(true);
		member->mutable_owner()->set_username("u5");
		auto other = response.add_mucrooms();
		other->mutable_mucroom()->set_mucroommname("u6_1");
		other->mutable_mucroom()->set_subject("Six");
		other->set_ismember(false);
		other->mutable_owner()->set_username("u6");
		other->mutable_owner()->set_nickname("Owner Six");

		storeUser(QStringLiteral("u2"), QStringLiteral("Two"));
		GroupsSearchIq iq(QStringLiteral("six"));
		iq.setPeers({ peerData()->user(QStringLiteral("u2")) });
		iq.parse(domOf(reply(QStringLiteral("mucroombasic"), base64(response))));
		QVERIFY(iq.found());
		const auto peers = iq.peers();
		QCOMPARE(peers.size(), 2);
		QCOMPARE(peers.at(1)->name(), QStringLiteral("u6_1"));
		QVERIFY(peerData()->user(QStringLiteral("u6")));
		QVERIFY(!peerData()->user(QStringLiteral("u5")));
		// A second answer replaces, never duplicates, what the first one found.
		iq.parse(domOf(reply(QStringLiteral("mucroombasic"), base64(response))));
		QCOMPARE(iq.peers().size(), 2);

		protobuf::MucroomBasicGetResponse refused;
		refused.mutable_result()->set_return_code(5);
		refused.mutable_result()->set_description("no");
		GroupsSearchIq failed(QStringLiteral("x"));
		failed.setPeers({ peerData()->user(QStringLiteral("u2")) });
		failed.parse(domOf(reply(QStringLiteral("mucroombasic"), base64(refused))));
		QVERIFY(!failed.found());
		QCOMPARE(failed.peers().size(), 1);
		QVERIFY(xmlOf(failed).contains(QStringLiteral("<mucroombasic xmlns=\"http://svc.test/protocol/xmpp/iq/mucroombasic\"><req>")));
	}

	void userSearch() {
		storeUser(QStringLiteral("u2"), QStringLiteral("Two"));
		protobuf::UserBasicGetResponse response;
		response.mutable_result()->set_return_code(0);
		response.mutable_result()->set_description("");
		response.add_users()->mutable_user()->set_username("u2");
		response.mutable_users(0)->mutable_user()->set_nickname("Two renamed");
		response.add_users()->mutable_user()->set_username("u4");
		response.mutable_users(1)->mutable_user()->set_nickname("Four");
		QSignalSpy updated(xmppManager(), &XmppManager::peersUserUpdated);
		UsersSearchIq iq(QStringLiteral("o"));
		iq.parse(domOf(reply(QStringLiteral("userbasic"), base64(response))));
		const auto peers = iq.peers();
		const auto stored = peerData()->user(QStringLiteral("u2"));
		QVERIFY(std::any_of(updated.begin(), updated.end(), [&](const QList<QVariant> &arguments) {
			return arguments.first().value<Xmpp::User*>() == stored;
		}));
		QCOMPARE(peers.size(), 2);
		QCOMPARE(peers.at(0), peerData()->user(QStringLiteral("u2")));
		QCOMPARE(peerData()->user(QStringLiteral("u2"))->nickname(), QStringLiteral("Two renamed"));
		QCOMPARE(peers.at(1), peerData()->user(QStringLiteral("u4")));
	}

	void groupListAndHistories() {
		GroupsIq list;
		list.parse(domOf(reply(QStringLiteral("getmucroomlist"),
			QStringLiteral("[{\"jid\":\"u3_9@rooms.example.org\",\"subject\":\"Nine\"},{\"jid\":\"u3_10\"}]"))));
		const auto groups = list.groups();
		QCOMPARE(groups.size(), 2);
		QCOMPARE(groups.at(0)->name(), QStringLiteral("u3_9"));
		QCOMPARE(groups.at(1)->name(), QStringLiteral("u3_10"));

		storeGroup(QStringLiteral("u1_2"), { QStringLiteral("u1") });
		GroupHistoriesIq histories;
		histories.parse(domOf(reply(QStringLiteral("muchistory"), QStringLiteral(
			"{\"descrtiption\":\"ok\",\"muchistorys\":[{\"jid\":\"u1_2\",\"message_id_list\":[\"a\"]},"
			"{\"jid\":\"u1_2\",\"message_id_list\":[\"b\",7]},{\"jid\":\"u1_2@rooms.x\",\"message_id_list\":[\"c\"]},"
			"{\"jid\":\"u9_9\",\"message_id_list\":[\"d\"]}]}"))));
		QCOMPARE(histories.resultText(), QStringLiteral("ok"));
		QCOMPARE(histories.histories(), (QMap<QString, QStringList>{ { "u1_2", { "b", "" } } }));
		GroupHistoriesIq misspelt;
		misspelt.parse(domOf(reply(QStringLiteral("muchistory"), QStringLiteral("{\"description\":\"ok\"}"))));
		QVERIFY(misspelt.resultText().isEmpty());

		GroupHistoryConfirmsIq confirms({});
		QVERIFY(xmlOf(confirms).contains(QStringLiteral("<req>[]</req>")));
	}

	void searchSwitchNeedsOwnPexiId() {
		const auto answer = reply(QStringLiteral("user"), QStringLiteral("{\"pexiidsearch\":\"on\",\"phonesearch\":\"ON\"}"));
		storeUser(QStringLiteral("u1"), QStringLiteral("Me"));
		UserIdSearchableIq without;
		without.parse(domOf(answer));
		QVERIFY(!without.pexiIdSearchable());
		QVERIFY(!without.phoneSearchable());
		storeUser(QStringLiteral("u1"), QStringLiteral("Me"), QStringLiteral("me.pexi"));
		peerData()->clear();
		UserIdSearchableIq with;
		with.parse(domOf(answer));
		QVERIFY(with.pexiIdSearchable());
	}

	void passcodeCheck() {
		KeyPasscodeChecker checker;
		QStringList queried;
		int next = 0;
		checker.setQuery([&](const QString &username) {
			queried.append(username);
			return QStringLiteral("q%1").arg(++next);
		});
		QSignalSpy succeeded(&checker, &KeyPasscodeChecker::authSucceed);
		QSignalSpy failed(&checker, &KeyPasscodeChecker::authFailed);
		const auto recordWith = [](const QString &passcode, bool withData = true, int code = 0) {
			protobuf::OfVorinDataResponse response;
			response.mutable_result()->set_return_code(code);
			response.mutable_result()->set_description("");
			if (withData) {
				auto data = response.mutable_vorindata();
				data->set_username("u1");
				data->set_sn("sn");
				data->set_passcode(protobuf::utf8(passcode));
			}
			return base64(response);
		};

		// Two checks with the same values share one query.
		const auto first = checker.checkPasscode(QStringLiteral("u1"), QStringLiteral("2468"));
		QCOMPARE(checker.checkPasscode(QStringLiteral("u1"), QStringLiteral("2468")), first);
		QCOMPARE(queried.size(), 1);
		// Another passcode replaces the query; the older answer is dropped.
		const auto second = checker.checkPasscode(QStringLiteral("u1"), QStringLiteral("1357"));
		QVERIFY(second != first);
		checker.onVorinOperateReceived(0, first, 3, recordWith(textMd5Hex(QStringLiteral("2468"))));
		QCOMPARE(succeeded.count() + failed.count(), 0);
		checker.onVorinOperateReceived(0, second, 3, recordWith(textMd5Hex(QStringLiteral("1357"))));
		QCOMPARE(succeeded.count(), 1);
		QCOMPARE(succeeded.first().first().toString(), second);

		const auto cases = QList<QPair<QString, int>>{
			{ recordWith(textMd5Hex(QStringLiteral("1111")).toUpper()), int(SecurityAuthFailCode::PasscodeWrong) },
			{ recordWith(QString(), false), int(SecurityAuthFailCode::ServiceUnavailable) },
			{ recordWith(textMd5Hex(QStringLiteral("1111")), true, 7), int(SecurityAuthFailCode::ServiceUnavailable) },
			{ QStringLiteral("not base64 of anything"), int(SecurityAuthFailCode::ServiceUnavailable) },
		};
		for (const auto &[answer, code] : cases) {
			failed.clear();
			const auto id = checker.checkPasscode(QStringLiteral("u1"), QStringLiteral("1111"));
			checker.onVorinOperateReceived(0, id, 3, answer);
			QCOMPARE(failed.count(), 1);
			QCOMPARE(int(failed.first().at(1).value<SecurityAuthFailCode>()), code);
		}
		// A failed request reports the service as unavailable.
		failed.clear();
		const auto timedOut = checker.checkPasscode(QStringLiteral("u1"), QStringLiteral("9999"));
		checker.onVorinOperateReceived(2, timedOut, 3, QString());
		QCOMPARE(failed.count(), 1);
		QCOMPARE(failed.first().at(1).value<SecurityAuthFailCode>(), SecurityAuthFailCode::ServiceUnavailable);

		// Through the session manager: a request that got no answer still ends the check.
		failed.clear();
		const auto viaManager = checker.checkPasscode(QStringLiteral("u1"), QStringLiteral("8888"));
		operateVorinIq request;
		request.setId(viaManager);
		request.setOperation(3);
		xmppManager()->messaging().onVorinOperateResult(XmppResultTimeout, &request);
		QCOMPARE(failed.count(), 1);
		QCOMPARE(failed.first().first().toString(), viaManager);

		// Nothing sent: no id, and no answer is awaited.
		checker.setQuery([](const QString &) { return QString(); });
		QVERIFY(checker.checkPasscode(QStringLiteral("u1"), QStringLiteral("0000")).isEmpty());
	}

private:
	std::unique_ptr<StoreFixture> _fixture;
};

QTEST_GUILESS_MAIN(ServiceIqPeersTest)
#include "tst_serviceiqpeers.moc"
