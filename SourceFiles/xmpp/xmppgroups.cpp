// The group requests of the session: group settings and switches, group management, join
// applications and friend requests.

#include "xmppgroups.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/syncpayloads.h"
#include "xmppaddresses.h"
#include "xmppcore/XcClient.h"
#include "xmppcore/XcRosterManager.h"
#include "xmppdeployment.h"
#include "xmppgroup.h"
#include "xmppiqgroup.h"
#include "xmppiqgroupsearch.h"
#include "xmppiqprotobuf.h"
#include "xmpppeersearch.h"
#include "xmppiquser.h"
#include "xmpppeers.h"
#include "xmpppresencemanager.h"
#include "xmpprequestframe.h"
#include "xmppserver.h"
#include "xmpphost.h"
#include "xmpputils.h"

#include <QTimer>

namespace Xmpp {
namespace {

// The first wait after a failed join-all request, and the longest, in request ticks (seconds).
constexpr int kJoinAllFirstWait = 5;
constexpr int kJoinAllLongestWait = 300;

class JoinGroupPresence final : public XcPresence {
public:
	JoinGroupPresence(const QString &roomJid, const QString &nick, const QString &since)
	: XcPresence(XcPresence::Available) {
		setTo(roomJid + QLatin1Char('/') + nick);
		XcElement history;
		history.setTagName(QStringLiteral("history"));
		history.setAttribute(QStringLiteral("since"), since);
		XcElement x;
		x.setTagName(QStringLiteral("x"));
		x.setAttribute(QStringLiteral("xmlns"), standardNamespace(QStringLiteral("/protocol/muc")));
		x.appendChild(history);
		setExtensions({ x });
	}
};

QString historySince(const QDateTime &since) {
	if (!since.isValid()) {
		return QString();
	}
	const auto utc = since.toUTC();
	return utc.toString(utc.time().msec()
		? QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ")
		: QStringLiteral("yyyy-MM-ddThh:mm:ssZ"));
}

QString bareJidOf(const QString &user) {
	return user + QLatin1Char('@') + server()->xmppDomain;
}

GroupPropertySetMessage *propertyIq(const PeerName &group, bool on, const QByteArray &payload) {
	const auto iq = new GroupPropertySetMessage(group, on);
	iq->setEleName(GroupPropertySetMessage::eleName());
	iq->setXlns(GroupPropertySetMessage::xlns());
	iq->setReq(QString::fromLatin1(payload));
	return iq;
}

} // namespace

// Group settings and switches.

bool XmppGroups::setGroupMemberSendTopMessage(const PeerName &group, bool on) {
	if (!connectedFor("set group member send top message failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(propertyIq(group, on, protobuf::mucRoomSetPropertiesRequestMemberSendTopMessage(group, on)),
		XmppResultHandlerPtr(), 10, 6).isEmpty();
}

bool XmppGroups::setGroupAutoRequestAgree(const PeerName &group, bool on) {
	if (!connectedFor("set group auto request agree failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(propertyIq(group, on, protobuf::mucRoomSetPropertiesRequestAutoRequestAgree(group, on)),
		XmppResultHandlerPtr(), 10, 6).isEmpty();
}

bool XmppGroups::setGroupHideMember(const PeerName &group, bool on) {
	if (!connectedFor("set group hide member failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(propertyIq(group, on, protobuf::mucRoomSetPropertiesRequestMemberHide(group, on)),
		XmppResultHandlerPtr(), 10, 6).isEmpty();
}

QString XmppGroups::setGroupManagers(const PeerName &group, const QStringList &managers,
		XmppResultHandlerPtr handler) {
	if (!connectedFor("set group managers failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = new GroupPropertySetMessage(group);
	iq->setEleName(GroupPropertySetMessage::eleName());
	iq->setXlns(GroupPropertySetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestManagers(group, managers)));
	return handOver(iq, handler, 10, 6);
}

bool XmppGroups::setGroupRemoteDestroy(const PeerName &group, bool on) {
	if (!connectedFor("set remote destroy switch failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(new GroupRemoteDestroyIq(group, on),
		replyTo(this, &XmppGroups::onRemoteDestroySwitchChanged), 10, 6).isEmpty();
}

bool XmppGroups::setGroupPexiIdSearchable(const PeerName &group, bool on) {
	if (!connectedFor("set group pexiid searchable failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(new GroupPexiIdSearchableIq(group, on),
		replyTo(this, &XmppGroups::onGroupPexiIdSearchableChanged), 10, 6).isEmpty();
}

bool XmppGroups::setGroupPublicSwitch(const PeerName &group, bool on) {
	if (!connectedFor("set group public Switch failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(new GroupPublicSwitchIq(group, on),
		replyTo(this, &XmppGroups::onGroupPublicSwitchChanged), 10, 6).isEmpty();
}

bool XmppGroups::setPexiID(const PeerName &peer, const QString &id) {
	if (!connectedFor("setPexiID failed! xmpp disconnect")) {
		return false;
	}
	if (isUserId(peer)) {
		if (peer != self()) {
			return false;
		}
		const auto iq = new PexiIDSetMessage();
		iq->setEleName(PexiIDSetMessage::eleName());
		iq->setXlns(PexiIDSetMessage::xlns());
		iq->setReq(QString::fromLatin1(protobuf::userPublicSetRequestPexiId(id)));
		return !handOver(iq, replyTo(this, &XmppGroups::onSetPexiID), 10, 6).isEmpty();
	}
	const auto iq = new GroupPexiIDSetMessage(peer);
	iq->setEleName(GroupPexiIDSetMessage::eleName());
	iq->setXlns(GroupPexiIDSetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestPexiId(peer, id)));
	return !handOver(iq, replyTo(this, &XmppGroups::onSetGroupPexiID), 10, 6).isEmpty();
}

namespace {

// The two pexi id results differ only in their class, texts and signal.
template <typename Iq>
void readPexiIdResult(XmppResult result, Iq *iq, const char *nullText, const ReplyTexts &texts,
		const std::function<void(int, QString)> &emitResult) {
	if (!iq) {
		PEXI_LOG_WARN(QString::fromUtf8(nullText));
		return;
	}
	if (result == XmppResultFailed) {
		logRequestText(texts.level, texts.failed, iq->id(), int(result));
		// An error reply counts only with the service's own reason; a bare one tells nothing.
		if (!iq->errorDescription().isEmpty()) {
			emitResult(iq->returnCode() ? iq->returnCode() : -1, iq->errorDescription());
		} else {
			emitResult(-1, requestErrorText(-1));
		}
		return;
	}
	protobuf::UserPublicSetResponse response;
	const auto outcome = readProtobufReply(result, iq, response, texts);
	emitResult(outcome.code, outcome.ok() ? QString() : outcome.info);
}

} // namespace

void XmppGroups::onSetPexiID(XmppResult result, PexiIDSetMessage *iq) {
	readPexiIdResult(result, iq, "set pexi id failed! resultIq null",
		{ "%1 set pexi id failed(%2)", "%1 set pexi id failed timeout(%2)", " set pexi id failed !res.has_result()",
			" set pexi idfailed.", 40 },
		[this](int code, QString info) { emit events().setPexiIDResult(code, info); });
}

void XmppGroups::onSetGroupPexiID(XmppResult result, GroupPexiIDSetMessage *iq) {
	readPexiIdResult(result, iq, "set group pexi id failed! resultIq null",
		{ "%1 set group pexi id failed(%2)", "%1 set group pexi id failed timeout(%2)",
			" set group pexi id failed !res.has_result()", " set group pexi id failed.", 40 },
		[this](int code, QString info) { emit events().setGroupPexiIDResult(code, info); });
}

// A switch counts as changed only when the reply's own code says so: a refusal inside a result
// reply leaves the views on the old value.
void XmppGroups::onRemoteDestroySwitchChanged(XmppResult result, GroupRemoteDestroyIq *iq) {
	if (iq && result == XmppResultSuccess && iq->resultCode() == 0) {
		emit events().peersRemoteDestorySwitchChanged(iq->room(), iq->remoteDestroy());
		return;
	}
	if (iq) {
		emit events().groupSwitchRefused(iq->room());
	}
	PEXI_LOG_WARN(QStringLiteral("set remote destroy switch failed(%1)")
		.arg(result == XmppResultSuccess && iq ? iq->resultCode() : int(result)));
}

void XmppGroups::onGroupPexiIdSearchableChanged(XmppResult result, GroupPexiIdSearchableIq *iq) {
	if (iq && result == XmppResultSuccess && iq->resultCode() == 0) {
		emit events().peersGroupPexiIdSearchableChanged(iq->room(), iq->pexiIdSearchable());
		return;
	}
	if (iq) {
		emit events().groupSwitchRefused(iq->room());
	}
	PEXI_LOG_WARN(QStringLiteral("set group pexiid searchable %1 failed(%2)").arg(iq ? iq->id() : QString())
		.arg(result == XmppResultSuccess && iq ? iq->resultCode() : int(result)));
}

void XmppGroups::onGroupPublicSwitchChanged(XmppResult result, GroupPublicSwitchIq *iq) {
	if (iq && result == XmppResultSuccess && iq->resultCode() == 0) {
		emit events().peersGroupPublicSwitchChanged(iq->room(), iq->publicSwitch());
		return;
	}
	if (iq) {
		emit events().groupSwitchRefused(iq->room());
	}
	PEXI_LOG_WARN(QStringLiteral("set group public Switch %1 failed(%2)").arg(iq ? iq->id() : QString())
		.arg(result == XmppResultSuccess && iq ? iq->resultCode() : int(result)));
}

// Group management.

QString XmppGroups::createGroup(const PeerName &group, const QStringList &members, const QString &subject,
		bool memberHide) {
	if (!connectedFor("create group failed! xmpp disconnect")) {
		return QString();
	}
	auto list = members;
	const auto me = self();
	if (list.count(me) > 1) {
		list.removeAll(me);
		list.append(me);
	}
	return handOver(new GroupCreateIq(group, list, subject, memberHide),
		replyTo(this, &XmppGroups::onGroupsCreateResult), 10, 6);
}

void XmppGroups::onGroupsCreateResult(XmppResult result, GroupCreateIq *iq) {
	if (!iq) {
		PEXI_LOG_ERROR(QStringLiteral("create group failed! resultIq null"));
		return;
	}
	// Recorded whatever the outcome, so that the group's first update is recognised as ours.
	peerData()->markGroupCreated(iq->name());
	emit events().groupCreated(iq->id(), result, QString());
}

QString XmppGroups::leaveGroup(const PeerName &group, XmppResultHandlerPtr handler) {
	if (!connectedFor("leave group failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupLeaveIq(group), handler, 10, 6);
}

QString XmppGroups::disbandGroup(const PeerName &group, XmppResultHandlerPtr handler) {
	if (!connectedFor("disband group failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupDisbandIq(group), handler, 10, 6);
}

QString XmppGroups::setGroupPhoto(const PeerName &group, const QString &photo, XmppResultHandlerPtr handler) {
	if (!connectedFor("set group photo failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupEditPhotoIq(group, photo), handler, 10, 6);
}

QString XmppGroups::inviteGroupMembers(const PeerName &group, const QStringList &users) {
	if (!connectedFor("invite group members failed! xmpp disconnect")) {
		return QString();
	}
	auto list = users;
	list.removeAll(self());
	const auto stored = peerData()->group(group);
	if (!stored) {
		return QString();
	}
	const auto members = stored->members();
	QStringList invited;
	for (const auto &user : list) {
		if (!members.contains(user)) {
			invited.append(user);
		}
	}
	if (invited.isEmpty()) {
		return QString();
	}
	return handOver(new GroupInviteMembersIq(group, invited), XmppResultHandlerPtr(), 10, 6);
}

QString XmppGroups::kickGroupMembers(const PeerName &group, const QStringList &users, XmppResultHandlerPtr handler) {
	if (!connectedFor("kick group members failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupKickMembersIq(group, users), handler, 10, 6);
}

QString XmppGroups::transferGroupOwner(const PeerName &group, const PeerName &owner, XmppResultHandlerPtr handler) {
	if (!connectedFor("transfer group owner failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupTranserIq(group, owner), handler, 10, 6);
}

QString XmppGroups::acceptGroupJoin(const QVariantMap &applications, XmppResultHandlerPtr handler) {
	if (!connectedFor("accept group join failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupJoinAcceptIq(applications), handler, 10, 6);
}

QString XmppGroups::acceptGroupApplications(const QVariantMap &applications) {
	return acceptGroupJoin(applications, XmppResultHandlerPtr());
}

QString XmppGroups::rejectGroupJoin(const QVariantMap &applications, XmppResultHandlerPtr handler) {
	if (!connectedFor("reject group join failed! xmpp disconnect")) {
		return QString();
	}
	removeGroupApplication(applications);
	return handOver(new GroupJoinRejectIq(applications), handler, 10, 6);
}

QString XmppGroups::rejectGroupApplications(const QVariantMap &applications) {
	return rejectGroupJoin(applications, XmppResultHandlerPtr());
}

bool XmppGroups::joinAllGroups() {
	if (_joinAllPending) {
		return true; // one request at a time
	}
	if (!connectedFor("join all groups failed! xmpp disconnect")) {
		return false;
	}
	if (_joinAllTimer) {
		_joinAllTimer->stop();
	}
	_joinAllPending = true;
	if (handOver(new joinAllGroupIq(), replyTo(this, &XmppGroups::onAllGroupsJoined), 60, 3).isEmpty()) {
		_joinAllPending = false;
		return false;
	}
	return true;
}

void XmppGroups::onAllGroupsJoined(XmppResult result, joinAllGroupIq *iq) {
	_joinAllPending = false;
	if (result == XmppResultSuccess && iq && iq->joined()) {
		_joinAllBackoff = 0;
		return;
	}
	PEXI_LOG_WARN(QStringLiteral("join all groups failed(%1)").arg(int(result)));
	scheduleJoinAllGroups();
}

// A failed join-all is asked again after a wait that doubles up to five minutes; while the stream
// is down nothing is sent, and the next session sync asks again.
void XmppGroups::scheduleJoinAllGroups() {
	_joinAllBackoff = _joinAllBackoff ? qMin(_joinAllBackoff * 2, kJoinAllLongestWait) : kJoinAllFirstWait;
	if (!_joinAllTimer) {
		_joinAllTimer = new QTimer(this);
		_joinAllTimer->setSingleShot(true);
		connect(_joinAllTimer, &QTimer::timeout, this, [this] {
			if (xmppConnectState() == 2) {
				joinAllGroups();
			}
		});
	}
	_joinAllTimer->start(_joinAllBackoff * frame().tickInterval());
}

bool XmppGroups::joinGroupRoom(const QString &group, const QDateTime &since) {
	if (!connectedFor("join group room failed! xmpp disconnect")) {
		return false;
	}
	_presences.sendPresence(new JoinGroupPresence(mucroomJid(group, server()->xmppDomain), self(),
		historySince(since)), XmppResultHandlerPtr(), 10, 6);
	return true;
}

// Join applications and friend requests.

QString XmppGroups::sendGroupJoinApplication(const PeerName &group, const QString &reason,
		XmppResultHandlerPtr handler) {
	if (!connectedFor("send group join application failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupJoinApplicationIq(group, reason), handler, 10, 6);
}

QString XmppGroups::fetchGroupApplicationRecords() {
	if (!connectedFor("fetch group application records failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupApplicationRecordsIq(),
		replyTo(this, &XmppGroups::onGroupApplicationRecordsFetched), 10, 6);
}

void XmppGroups::onGroupApplicationRecordsFetched(XmppResult result, GroupApplicationRecordsIq *iq) {
	if (!iq || result != XmppResultSuccess) {
		return; // the maps keep the last fetch
	}
	_sentGroupApplications = iq->sentApplications();
	_pendingGroupApplications = iq->pendingApplications();
	_groupApplicationCounts.clear();
	const auto counts = iq->applicationCounts();
	for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
		_groupApplicationCounts.insert(it.key(), it.value());
	}
	_groupApplicationRecords = iq->applicationRecords();
	QStringList applicants;
	for (const auto &applications : qAsConst(_pendingGroupApplications)) {
		applicants.append(applications.keys());
	}
	for (const auto &applicant : qAsConst(applicants)) {
		_search.searchUsers(applicant);
	}
	emit events().groupApplicationRecordsFetched();
	emit events().userAndGroupInform();
}

bool XmppGroups::autoSubscribeUser(const PeerName &user) {
	if (user.isEmpty()) {
		return false;
	}
	if (!connectedFor("auto subscribe user by phone number failed! xmpp disconnect")) {
		return false;
	}
	const auto iq = new AutoAddUser(user);
	iq->setEleName(AutoAddUser::eleName());
	iq->setXlns(AutoAddUser::xlns());
	iq->setReq(QString::fromLatin1(protobuf::addFriendRequest(user)));
	return !handOver(iq, XmppResultHandlerPtr(), 10, 3).isEmpty();
}

void XmppGroups::clearPendingRequests() {
	const auto hadAny = !_pendingSubscriptions.isEmpty() || !_pendingGroupApplications.isEmpty();
	_pendingSubscriptions.clear();
	_pendingGroupApplications.clear();
	if (hadAny) {
		emit events().userAndGroupInform();
	}
}

int XmppGroups::removePendingGroupApplicationsOf(const QString &group) {
	return _pendingGroupApplications.remove(group);
}

void XmppGroups::removeGroupApplication(const QVariantMap &applications) {
	for (auto it = applications.cbegin(); it != applications.cend(); ++it) {
		auto found = _pendingGroupApplications.find(it.key());
		if (found == _pendingGroupApplications.end()) {
			continue;
		}
		found->remove(it.value().toString());
		if (found->isEmpty()) {
			_pendingGroupApplications.erase(found);
		}
		emit events().userAndGroupInform();
	}
}

void XmppGroups::addPendingSubscription(const QString &user, const QString &text) {
	_pendingSubscriptions.insert(user, text);
	emit events().userAndGroupInform();
}

void XmppGroups::removePendingSubscription(const QString &user, bool notify) {
	if (!_pendingSubscriptions.remove(user)) {
		return;
	}
	if (notify) {
		emit events().userAndGroupInform();
	}
}

bool XmppGroups::subscribeUser(const PeerName &user, const QString &reason) {
	return frame().client().rosterManager().subscribe(bareJidOf(user), reason);
}

bool XmppGroups::acceptSubscription(const PeerName &user, const QString &reason, bool subscribeBack) {
	const auto jid = bareJidOf(user);
	auto &roster = frame().client().rosterManager();
	if (!roster.acceptSubscription(jid, reason)) {
		return false;
	}
	removePendingSubscription(user, true);
	return subscribeBack ? roster.subscribe(jid, reason) : true;
}

bool XmppGroups::refuseSubscription(const PeerName &user, const QString &reason) {
	if (peerData()->isContact(user)) {
		removePendingSubscription(user, true);
		return false;
	}
	if (!frame().client().rosterManager().refuseSubscription(bareJidOf(user), reason)) {
		return false;
	}
	removePendingSubscription(user, true);
	return true;
}

bool XmppGroups::deleteContact(const PeerName &user, const QString &reason) {
	const auto jid = bareJidOf(user);
	auto &roster = frame().client().rosterManager();
	if (!roster.unsubscribe(jid, reason)) {
		return false;
	}
	return roster.refuseSubscription(jid, reason);
}

bool XmppGroups::hasAskedSubscription(const PeerName &user) {
	return frame().client().rosterManager().getRosterEntry(bareJidOf(user)).ask() == QLatin1String("subscribe");
}

// Chat property setters.

bool XmppGroups::setPeerPushState(const PeerName &peer, bool on) {
	const auto domain = server()->xmppDomain;
	const auto address = isUserId(peer) ? peer + QLatin1Char('@') + domain : mucroomJid(peer, domain);
	const auto iq = new SetPushState(address, on);
	iq->setType(XcIq::Set);
	return sendIq(iq, XmppResultHandlerPtr(), 10, 3);
}

bool XmppGroups::setScreenshotPunish(const PeerName &peer, bool on) {
	if (isUserId(peer)) {
		if (peer != self()) {
			return false;
		}
		const auto iq = new SetUserPublic();
		iq->setEleName(SetUserPublic::eleName());
		iq->setXlns(SetUserPublic::xlns());
		iq->setType(XcIq::Set);
		iq->setReq(QString::fromLatin1(protobuf::userPublicSetRequestScreenshotPunish(on)));
		return sendIq(iq, XmppResultHandlerPtr(), 10, 3);
	}
	const auto iq = new GroupPropertySetMessage(peer, on);
	iq->setEleName(GroupPropertySetMessage::eleName());
	iq->setXlns(GroupPropertySetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestScreenshotPunish(peer, on)));
	return sendIq(iq, XmppResultHandlerPtr(), 10, 6);
}

bool XmppGroups::setGroupVoiceOnlyMode(const PeerName &group, bool on) {
	const auto iq = new GroupPropertySetMessage(group, on);
	iq->setEleName(GroupPropertySetMessage::eleName());
	iq->setXlns(GroupPropertySetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestOnlyAudio(group, on)));
	return sendIq(iq, XmppResultHandlerPtr(), 10, 6);
}

bool XmppGroups::setGroupMembersMutedMode(const PeerName &group, bool on) {
	const auto iq = new GroupPropertySetMessage(group, on);
	iq->setEleName(GroupPropertySetMessage::eleName());
	iq->setXlns(GroupPropertySetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestOnlyOwnerVoice(group, on)));
	return sendIq(iq, XmppResultHandlerPtr(), 10, 6);
}

bool XmppGroups::setGroupName(const PeerName &group, const QString &name) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("setGroupName failed! xmpp disconnect"));
		return false;
	}
	const auto iq = new GroupPropertySetMessage(group);
	iq->setEleName(GroupPropertySetMessage::eleName());
	iq->setXlns(GroupPropertySetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestSubject(group, name)));
	return sendIq(iq, XmppResultHandlerPtr(), 10, 6);
}

XmppGroups::XmppGroups(XmppSessionEvents &events, RequestFrame &frame, XmppPresenceManager &presences,
		XmppPeerSearch &search)
: XmppSessionPart(events, frame)
, _presences(presences)
, _search(search) {
}

} // namespace Xmpp
