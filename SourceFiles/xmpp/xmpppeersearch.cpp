// Peer searches and public peer queries of the session manager. Peers the store does not keep are
// handed to the views only while a signal is delivered: receivers copy what they keep.

#include "xmpppeersearch.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/storagepayloads.h"
#include "xmppgroup.h"
#include "xmppiqgroupsearch.h"
#include "xmppiqprotobuf.h"
#include "xmpppeers.h"
#include "xmpprequestframe.h"
#include "xmppuser.h"
#include "xmpputils.h"

#include <memory>

namespace Xmpp {
namespace {

PublicPeerQuery *publicQuery(const QString &element, const QString &key, const QByteArray &payload) {
	const auto iq = new PublicPeerQuery();
	iq->setEleName(element);
	iq->setXlns(PublicPeerQuery::xlnsFor(element));
	iq->setKeyword(key);
	iq->setReq(QString::fromLatin1(payload));
	return iq;
}

// Reads a public user or group reply; on success returns true, else logs the family's text.
template <typename Response>
bool readPublicReply(XmppResult result, PublicPeerQuery *iq, Response &response, const QString &kind) {
	if (result != XmppResultSuccess) {
		PEXI_LOG_WARN(QStringLiteral("public %1 query Result failed").arg(kind));
		return false;
	}
	if (!iq) {
		PEXI_LOG_ERROR(QStringLiteral("public %1 query Result failed !resultIq").arg(kind));
		return false;
	}
	protobuf::parsePayloadText(iq->result().toLatin1(), response);
	if (!protobuf::hasReplyCode(response)) {
		PEXI_LOG_ERROR(QStringLiteral("public %1 query Result failed !res.has_result()").arg(kind));
		return false;
	}
	if (response.result().return_code() != 0) {
		PEXI_LOG_ERROR(QStringLiteral("public %1 query Result failed. result:%2").arg(kind)
			.arg(response.result().return_code()));
		return false;
	}
	return true;
}

// The outcome a search signal reports for a failed reply: a refusal inside a result is a failure.
XmppResult failedOutcome(XmppResult result) {
	return result == XmppResultTimeout ? XmppResultTimeout : XmppResultFailed;
}

std::vector<std::unique_ptr<User>> publicUsers(const protobuf::PublicUserGetResponse &response, bool saving) {
	std::vector<std::unique_ptr<User>> users;
	for (const auto &info : response.publicuserlist()) {
		auto user = std::make_unique<User>(QString::fromStdString(info.username()));
		user->setSaving(saving);
		user->parse(info);
		users.push_back(std::move(user));
	}
	return users;
}

QVector<Peer*> publicGroups(const protobuf::PublicMucGetResponse &response, XmppSessionEvents &events) {
	QVector<Peer*> groups;
	for (const auto &entry : response.publicmuclist()) {
		const auto id = QString::fromStdString(entry.mucroom().mucroommname());
		auto group = peerData()->group(id);
		if (group) {
			group->parse(entry.mucroom());
			emit events.peersGroupUpdated(group);
		} else {
			Group parsed(id);
			parsed.setSaving(false);
			parsed.parse(entry.mucroom());
			peerData()->addOrUpdateGroup(&parsed, true);
			group = peerData()->group(id);
		}
		if (!group) {
			continue;
		}
		group->memberCount = int(entry.mucroom().membercount());
		groups.append(group);
		const auto ownerId = QString::fromStdString(entry.owner().username());
		if (ownerId.isEmpty()) {
			continue;
		}
		if (const auto owner = peerData()->user(ownerId)) {
			owner->parse(entry.owner());
		} else {
			User parsed(ownerId);
			parsed.setSaving(false);
			parsed.parse(entry.owner());
			peerData()->addOrUpdateUser(&parsed, false);
		}
	}
	return groups;
}

} // namespace

QString XmppPeerSearch::searchUsers(const QString &text) {
	if (!connectedFor("search users failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new UsersSearchIq(text), replyTo(this, &XmppPeerSearch::onUsersSearched), 10, 6);
}

void XmppPeerSearch::onUsersSearched(XmppResult result, UsersSearchIq *iq) {
	if (!iq) {
		return;
	}
	if (result == XmppResultSuccess && !iq->answered()) {
		emit events().usersSearched(iq->id(), XmppResultFailed, PeerRefs());
		return;
	}
	emit events().usersSearched(iq->id(), result, result == XmppResultSuccess ? guardedRecords(iq->peers()) : PeerRefs());
}

void XmppPeerSearch::onGroupsSearched(XmppResult result, GroupsSearchIq *iq) {
	if (!iq) {
		return;
	}
	// A refusal inside the reply is reported as a failure; the users of a peer search stay listed.
	emit events().groupsSearched(iq->id(), result == XmppResultSuccess && !iq->answered() ? XmppResultFailed : result,
		guardedRecords(iq->peers()));
}

QString XmppPeerSearch::searchGroups(const QString &name) {
	if (!connectedFor("search groups failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupsSearchIq(name), replyTo(this, &XmppPeerSearch::onGroupsSearched), 10, 6);
}

QString XmppPeerSearch::searchGroupsForCardMsg(const QString &group) {
	if (!connectedFor("search groups for card failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupsSearchIq(group), replyTo(this, &XmppPeerSearch::onGroupsSearchedForCardMsg), 10, 6);
}

void XmppPeerSearch::onGroupsSearchedForCardMsg(XmppResult result, GroupsSearchIq *iq) {
	if (!iq) {
		return;
	}
	// Only a readable answer with code 0 and no hit says the group is gone; a server error or a
	// refusal says nothing about it.
	if (result == XmppResultSuccess && iq->answered() && !iq->found() && !iq->id().isEmpty()) {
		peerData()->addRemovedGroup(iq->filter());
	}
	emit events().groupsSearchedForCardMsg(iq->filter(), result == XmppResultSuccess && !iq->answered() ? XmppResultFailed : result,
		guardedRecords(iq->peers()), iq->found());
}

QString XmppPeerSearch::searchPeers(const QString &text) {
	if (!connectedFor("search peers failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = new UsersSearchIq(text);
	const auto tag = generateUuid();
	iq->setRequestId(tag);
	return handOver(iq, replyTo(this, &XmppPeerSearch::onPeersSearched), 10, 6).isEmpty() ? QString() : tag;
}

void XmppPeerSearch::onPeersSearched(XmppResult result, UsersSearchIq *users) {
	if (!users) {
		return;
	}
	const auto groups = new GroupsSearchIq(users->filter());
	groups->setId(users->requestId());
	groups->setPeers(result == XmppResultSuccess ? users->peers() : QVector<Peer*>());
	if (handOver(groups, replyTo(this, &XmppPeerSearch::onGroupsSearched), 10, 6).isEmpty()) {
		// The group step could not start: the tag still gets its one answer.
		emit events().groupsSearched(users->requestId(), XmppResultFailed, PeerRefs());
	}
}

QString XmppPeerSearch::searchPublicUsers(const QString &key) {
	if (!connectedFor("search public users failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(publicQuery(QStringLiteral("publicuser"), key, protobuf::publicUserGetRequest(0, 1000, key, false)),
		replyTo(this, &XmppPeerSearch::onPublicUsersSearchResult), 30, 3);
}

QString XmppPeerSearch::searchPublicGroups(const QString &key) {
	if (!connectedFor("search public groups failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(publicQuery(QStringLiteral("publicmuc"), key, protobuf::publicMucGetRequestForSearch(1, 1000, key)),
		replyTo(this, &XmppPeerSearch::onPublicGroupsSearchResult), 30, 3);
}

QString XmppPeerSearch::queryPublicUsers(quint64 index, quint64 len, const QString &key) {
	if (!connectedFor("query public users failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(publicQuery(QStringLiteral("publicuser"), key, protobuf::publicUserGetRequest(index, len, key, true)),
		replyTo(this, &XmppPeerSearch::onPublicUserQueryResult), 30, 3);
}

QString XmppPeerSearch::queryPublicGroups(quint64 index, quint64 len, const QString &key) {
	if (!connectedFor("query public groups failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(publicQuery(QStringLiteral("publicmuc"), key, protobuf::publicMucGetRequest(index, len, key)),
		replyTo(this, &XmppPeerSearch::onPublicGroupQueryResult), 10, 3);
}

void XmppPeerSearch::onPublicUsersSearchResult(XmppResult result, PublicPeerQuery *iq) {
	protobuf::PublicUserGetResponse response;
	if (!readPublicReply(result, iq, response, QStringLiteral("user"))) {
		if (iq) {
			emit events().publicUsersSearchReceived(iq->id(), failedOutcome(result), PeerRefs());
		}
		return;
	}
	// Found users are saved as their records arrive, but are not entered into the store.
	const auto users = publicUsers(response, true);
	QVector<Peer*> peers;
	for (const auto &user : users) {
		peers.append(user.get());
	}
	emit events().publicUsersSearchReceived(iq->id(), XmppResultSuccess, guardedRecords(peers));
}

void XmppPeerSearch::onPublicGroupsSearchResult(XmppResult result, PublicPeerQuery *iq) {
	protobuf::PublicMucGetResponse response;
	if (!readPublicReply(result, iq, response, QStringLiteral("group"))) {
		if (iq) {
			emit events().publicGroupsSearchReceived(iq->id(), failedOutcome(result), PeerRefs());
		}
		return;
	}
	emit events().publicGroupsSearchReceived(iq->id(), XmppResultSuccess, guardedRecords(publicGroups(response, events())));
}

void XmppPeerSearch::onPublicUserQueryResult(XmppResult result, PublicPeerQuery *iq) {
	protobuf::PublicUserGetResponse response;
	if (!readPublicReply(result, iq, response, QStringLiteral("user"))) {
		// As a group page: told as a failed search of its request id, for the list that asked.
		if (iq) {
			emit events().publicUsersSearchReceived(iq->id(), failedOutcome(result), PeerRefs());
		}
		return;
	}
	const qulonglong total = response.has_totalcount() ? response.totalcount() : 0;
	const auto users = publicUsers(response, false);
	QVector<Peer*> peers;
	for (const auto &user : users) {
		peers.append(user.get());
	}
	emit events().publicUserQueryReceived(iq->id(), guardedRecords(peers), total, iq->keyword());
}

void XmppPeerSearch::onPublicGroupQueryResult(XmppResult result, PublicPeerQuery *iq) {
	protobuf::PublicMucGetResponse response;
	if (!readPublicReply(result, iq, response, QStringLiteral("group"))) {
		// A page that failed is told as a failed group search of its request id, so that the list
		// that asked can offer it again.
		if (iq) {
			emit events().publicGroupsSearchReceived(iq->id(), failedOutcome(result), PeerRefs());
		}
		return;
	}
	const qulonglong total = response.has_totalcount() ? response.totalcount() : 0;
	emit events().publicGroupQueryReceived(iq->id(), guardedRecords(publicGroups(response, events())), total, iq->keyword());
}

XmppPeerSearch::XmppPeerSearch(XmppSessionEvents &events, RequestFrame &frame) : XmppSessionPart(events, frame) {
}

} // namespace Xmpp
