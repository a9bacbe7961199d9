// The request frame and the group requests of the session manager: group settings and switches,
// group management, join applications and friend requests.

#include "xmppmanager.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/syncpayloads.h"
#include "xmppcore/XcRosterManager.h"
#include "xmppdeployment.h"
#include "xmppgroup.h"
#include "xmppiqgroup.h"
#include "xmppiqgroupsearch.h"
#include "xmppiqprotobuf.h"
#include "xmppiquser.h"
#include "xmpppeers.h"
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

// An available presence sent to a nick inside a room is how multi-user chat enters that room, so
// sending this stanza is the join itself. The nested history element tells the room from which
// moment to replay its messages.
class JoinGroupPresence final : public XcPresence {
public:
	JoinGroupPresence(const QString &roomJid, const QString &nick, const QString &since)
	: XcPresence(XcPresence::Available) {
		// The nick must be the resource part after the slash: it names the occupant that this
		// client becomes in the room.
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

// Writes the moment as XMPP expects it, and an invalid date as an empty string. The conversion to
// UTC must come first, since the closing Z declares the time to be UTC. Milliseconds appear only
// when they are not zero: 14:00:05.250 at UTC+2 ends in 12:00:05.250Z, while 14:00:05.000 ends in
// 12:00:05Z.
QString historySince(const QDateTime &since) {
	if (!since.isValid()) {
		return QString();
	}
	const auto utc = since.toUTC();
	return utc.toString(utc.time().msec()
		? QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ")
		: QStringLiteral("yyyy-MM-ddThh:mm:ssZ"));
}

// The domain is read from the current server record at each call. The name is not checked, so
// callers pass a bare user name without a domain.
QString bareJidOf(const QString &user) {
	return user + QLatin1Char('@') + server()->xmppDomain;
}

// Builds the iq that the plain group switches share. The switch value is held twice, in the
// message and inside the encoded payload, so a caller must pass the same value to both.
GroupPropertySetMessage *propertyIq(const PeerName &group, bool on, const QByteArray &payload) {
	const auto iq = new GroupPropertySetMessage(group, on);
	iq->setEleName(GroupPropertySetMessage::eleName());
	iq->setXlns(GroupPropertySetMessage::xlns());
	// Latin-1 maps each byte to the character of the same number, so the encoded payload passes
	// through the QString unchanged.
	iq->setReq(QString::fromLatin1(payload));
	return iq;
}

} // namespace

QString channelJid(const QString &channel, const QString &domain) {
	return channel + QStringLiteral("@channel.") + domain;
}

QString botJid(const QString &bot, const QString &domain) {
	return bot + QStringLiteral("@bot.") + domain;
}

// There is no @ here: the result addresses a service below the domain, not an account on it.
QString componentJid(const QString &name, const QString &domain) {
	return name + QLatin1Char('.') + domain;
}

// Meant for failures only: any code other than -2 and -1, even 0, gets the text for an unknown
// error.
QString requestErrorText(int code) {
	switch (code) {
	case -2: return uiText(QStringLiteral("lng_pexi_error_server_tiemout"));
	case -1: return uiText(QStringLiteral("lng_pexi_error_server_error"));
	default: return uiText(QStringLiteral("lng_pexi_error_server_unknow"));
	}
}

// The frame.

QString XmppManager::handOver(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	// Read before the hand-over, because the iq is not touched once iqRequest has had it; whether
	// it is still pending is asked by this id.
	const auto id = iq->id();
	// A first send that failed is still recorded and resent: the caller gets its id all the same.
	if (iqManager.iqRequest(iq, handler, timeout, tries) || iqManager.isPending(id)) {
		return id;
	}
	// An empty id is the one sign of failure: the request was neither sent nor kept for resending.
	// The callers that return bool test for exactly this.
	return QString();
}

// Differs from handOver in ownership: a request that was not taken is deleted here, so after an
// empty id the caller must not use or delete the iq.
QString XmppManager::handOverBuilt(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries) {
	const auto id = handOver(iq, handler, timeout, tries);
	if (id.isEmpty()) {
		delete iq;
	}
	return id;
}

// Every family is refused at once while offline, also those that could wait in the request
// manager: such a request is answered only after all its tries (a minute and more), and a switch
// or setter sent without a handler would never tell the view whose change was lost.
bool XmppManager::connectedFor(const char *failureText) const {
	// State 2 is the only one in which requests are let through.
	if (xmppConnectState() == 2) {
		return true;
	}
	// A null text refuses silently, for callers that want no line in the log.
	if (failureText) {
		PEXI_LOG_WARN(QString::fromUtf8(failureText));
	}
	return false;
}

// Group settings and switches.

bool XmppManager::setGroupMemberSendTopMessage(const PeerName &group, bool on) {
	if (!connectedFor("set group member send top message failed! xmpp disconnect")) {
		return false;
	}
	// True means that the request was taken, not that the server agreed. No handler is given, so
	// this call reports no later refusal; the same holds for the next two setters. The 10 and 6
	// are the timeout and the number of tries.
	return !handOver(propertyIq(group, on, protobuf::mucRoomSetPropertiesRequestMemberSendTopMessage(group, on)),
		XmppResultHandlerPtr(), 10, 6).isEmpty();
}

bool XmppManager::setGroupAutoRequestAgree(const PeerName &group, bool on) {
	if (!connectedFor("set group auto request agree failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(propertyIq(group, on, protobuf::mucRoomSetPropertiesRequestAutoRequestAgree(group, on)),
		XmppResultHandlerPtr(), 10, 6).isEmpty();
}

bool XmppManager::setGroupHideMember(const PeerName &group, bool on) {
	if (!connectedFor("set group hide member failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(propertyIq(group, on, protobuf::mucRoomSetPropertiesRequestMemberHide(group, on)),
		XmppResultHandlerPtr(), 10, 6).isEmpty();
}

// The list goes out as given, neither compared with the group's members nor cleared of duplicates.
// The outcome reaches only the handler, and the returned id lets the caller match it to this
// request.
QString XmppManager::setGroupManagers(const PeerName &group, const QStringList &managers,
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

// The returned bool covers the sending alone. Views learn the outcome later from
// onRemoteDestroySwitchChanged, which emits either the new value or groupSwitchRefused. The two
// switches below work in the same way with their own result methods.
bool XmppManager::setGroupRemoteDestroy(const PeerName &group, bool on) {
	if (!connectedFor("set remote destroy switch failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(new GroupRemoteDestroyIq(group, on),
		ownedHandler(this, &XmppManager::onRemoteDestroySwitchChanged), 10, 6).isEmpty();
}

bool XmppManager::setGroupPexiIdSearchable(const PeerName &group, bool on) {
	if (!connectedFor("set group pexiid searchable failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(new GroupPexiIdSearchableIq(group, on),
		ownedHandler(this, &XmppManager::onGroupPexiIdSearchableChanged), 10, 6).isEmpty();
}

bool XmppManager::setGroupPublicSwitch(const PeerName &group, bool on) {
	if (!connectedFor("set group public Switch failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(new GroupPublicSwitchIq(group, on),
		ownedHandler(this, &XmppManager::onGroupPublicSwitchChanged), 10, 6).isEmpty();
}

// Serves both the own account and groups, each with its own message class, payload and result
// method. A peer that is not a user id is taken to be a group without a further check.
bool XmppManager::setPexiID(const PeerName &peer, const QString &id) {
	if (!connectedFor("setPexiID failed! xmpp disconnect")) {
		return false;
	}
	if (isUserId(peer)) {
		// Only the own id can be set. For another user nothing is sent or logged, and no result
		// signal follows.
		if (peer != self()) {
			return false;
		}
		const auto iq = new PexiIDSetMessage();
		iq->setEleName(PexiIDSetMessage::eleName());
		iq->setXlns(PexiIDSetMessage::xlns());
		iq->setReq(QString::fromLatin1(protobuf::userPublicSetRequestPexiId(id)));
		return !handOver(iq, ownedHandler(this, &XmppManager::onSetPexiID), 10, 6).isEmpty();
	}
	const auto iq = new GroupPexiIDSetMessage(peer);
	iq->setEleName(GroupPexiIDSetMessage::eleName());
	iq->setXlns(GroupPexiIDSetMessage::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mucRoomSetPropertiesRequestPexiId(peer, id)));
	return !handOver(iq, ownedHandler(this, &XmppManager::onSetGroupPexiID), 10, 6).isEmpty();
}

namespace {

// The two pexi id results differ only in their class, texts and signal.
template <typename Iq>
void readPexiIdResult(XmppResult result, XcStanza *stanza, const char *nullText, const ReplyTexts &texts,
		const std::function<void(int, QString)> &emitResult) {
	// The cast gives null both for a missing stanza and for one of another class. Either way only
	// the log hears of it, and no result signal is emitted.
	const auto iq = dynamic_cast<Iq*>(stanza);
	if (!iq) {
		PEXI_LOG_WARN(QString::fromUtf8(nullText));
		return;
	}
	if (result == XmppResultFailed) {
		logRequestText(texts.level, texts.failed, iq->id(), int(result));
		// An error reply counts only with the service's own reason; a bare one tells nothing.
		if (!iq->errorDescription().isEmpty()) {
			// A reason that comes with return code 0 is emitted as -1, so that a refusal never
			// carries a zero code. A code of 403 with a reason is emitted as 403.
			emitResult(iq->returnCode() ? iq->returnCode() : -1, iq->errorDescription());
		} else {
			emitResult(-1, requestErrorText(-1));
		}
		return;
	}
	// Everything except XmppResultFailed comes this way, so the result is passed on together with
	// the reply. Both kinds of id, user and group, are answered with this one response type.
	protobuf::UserPublicSetResponse response;
	const auto outcome = readProtobufReply(result, iq, response, texts);
	// The info text is passed on only for a failure; on success the receiver gets an empty string.
	emitResult(outcome.code, outcome.ok() ? QString() : outcome.info);
}

} // namespace

void XmppManager::onSetPexiID(XmppResult result, XcStanza *stanza) {
	readPexiIdResult<PexiIDSetMessage>(result, stanza, "set pexi id failed! resultIq null",
		{ "%1 set pexi id failed(%2)", "%1 set pexi id failed timeout(%2)", " set pexi id failed !res.has_result()",
			" set pexi idfailed.", 40 },
		[this](int code, QString info) { emit setPexiIDResult(code, info); });
}

void XmppManager::onSetGroupPexiID(XmppResult result, XcStanza *stanza) {
	readPexiIdResult<GroupPexiIDSetMessage>(result, stanza, "set group pexi id failed! resultIq null",
		{ "%1 set group pexi id failed(%2)", "%1 set group pexi id failed timeout(%2)",
			" set group pexi id failed !res.has_result()", " set group pexi id failed.", 40 },
		[this](int code, QString info) { emit setGroupPexiIDResult(code, info); });
}

// A switch counts as changed only when the reply's own code says so: a refusal inside a result
// reply leaves the views on the old value.
void XmppManager::onRemoteDestroySwitchChanged(XmppResult result, XcStanza *stanza) {
	const auto iq = dynamic_cast<GroupRemoteDestroyIq*>(stanza);
	if (iq && result == XmppResultSuccess && iq->resultCode() == 0) {
		emit peersRemoteDestorySwitchChanged(iq->room(), iq->remoteDestroy());
		return;
	}
	// Without the iq the room is unknown, so nobody can be told which switch to put back, and the
	// log line below is all that remains.
	if (iq) {
		emit groupSwitchRefused(iq->room());
	}
	// The number logged has two sources. When a result reply carried a refusal it is the reply's
	// own code, say 7; otherwise it is the numeric value of the result.
	PEXI_LOG_WARN(QStringLiteral("set remote destroy switch failed(%1)")
		.arg(result == XmppResultSuccess && iq ? iq->resultCode() : int(result)));
}

void XmppManager::onGroupPexiIdSearchableChanged(XmppResult result, XcStanza *stanza) {
	const auto iq = dynamic_cast<GroupPexiIdSearchableIq*>(stanza);
	if (iq && result == XmppResultSuccess && iq->resultCode() == 0) {
		emit peersGroupPexiIdSearchableChanged(iq->room(), iq->pexiIdSearchable());
		return;
	}
	if (iq) {
		emit groupSwitchRefused(iq->room());
	}
	// The stanza may be null here, as the failed cast above also covers that case, so its id is
	// read only after a check.
	PEXI_LOG_WARN(QStringLiteral("set group pexiid searchable %1 failed(%2)").arg(stanza ? stanza->id() : QString())
		.arg(result == XmppResultSuccess && iq ? iq->resultCode() : int(result)));
}

void XmppManager::onGroupPublicSwitchChanged(XmppResult result, XcStanza *stanza) {
	const auto iq = dynamic_cast<GroupPublicSwitchIq*>(stanza);
	if (iq && result == XmppResultSuccess && iq->resultCode() == 0) {
		emit peersGroupPublicSwitchChanged(iq->room(), iq->publicSwitch());
		return;
	}
	if (iq) {
		emit groupSwitchRefused(iq->room());
	}
	PEXI_LOG_WARN(QStringLiteral("set group public Switch %1 failed(%2)").arg(stanza ? stanza->id() : QString())
		.arg(result == XmppResultSuccess && iq ? iq->resultCode() : int(result)));
}

// Group management.

QString XmppManager::createGroup(const PeerName &group, const QStringList &members, const QString &subject,
		bool memberHide) {
	if (!connectedFor("create group failed! xmpp disconnect")) {
		return QString();
	}
	auto list = members;
	const auto me = self();
	// Leaves this account in the list at most once: [me, a, me] becomes [a, me]. A list that names
	// it once or not at all is unchanged, and repeats of other members stay.
	if (list.count(me) > 1) {
		list.removeAll(me);
		list.append(me);
	}
	return handOver(new GroupCreateIq(group, list, subject, memberHide),
		ownedHandler(this, &XmppManager::onGroupsCreateResult), 10, 6);
}

void XmppManager::onGroupsCreateResult(XmppResult result, XcStanza *stanza) {
	const auto iq = dynamic_cast<GroupCreateIq*>(stanza);
	if (!iq) {
		PEXI_LOG_ERROR(QStringLiteral("create group failed! resultIq null"));
		return;
	}
	// Recorded whatever the outcome, so that the group's first update is recognised as ours.
	peerData()->markGroupCreated(iq->name());
	// Emitted for failures as well, so a receiver must look at the result. It comes after the
	// group is marked, so slots that run at once already find the mark.
	emit groupCreated(iq->id(), result, QString());
}

// Only sends the request. Nothing stored about the group changes here, so acting on the answer is
// left to the handler.
QString XmppManager::leaveGroup(const PeerName &group, XmppResultHandlerPtr handler) {
	if (!connectedFor("leave group failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupLeaveIq(group), handler, 10, 6);
}

QString XmppManager::disbandGroup(const PeerName &group, XmppResultHandlerPtr handler) {
	if (!connectedFor("disband group failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupDisbandIq(group), handler, 10, 6);
}

QString XmppManager::setGroupPhoto(const PeerName &group, const QString &photo, XmppResultHandlerPtr handler) {
	if (!connectedFor("set group photo failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupEditPhotoIq(group, photo), handler, 10, 6);
}

QString XmppManager::searchGroups(const QString &name) {
	if (!connectedFor("search groups failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupsSearchIq(name), ownedHandler(this, &XmppManager::onGroupsSearched), 10, 6);
}

// Invites only those who are not yet members. An empty id can mean three things: offline, a group
// the store does not hold, or nobody left to invite.
QString XmppManager::inviteGroupMembers(const PeerName &group, const QStringList &users) {
	if (!connectedFor("invite group members failed! xmpp disconnect")) {
		return QString();
	}
	auto list = users;
	list.removeAll(self());
	const auto stored = peerData()->group(group);
	if (!stored) {
		return QString();
	}
	// Membership is judged by the stored list. With members [me, a], a call for [me, a, b] invites
	// only b.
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

// Unlike inviteGroupMembers, this passes the users on as given, without comparing them with the
// stored members.
QString XmppManager::kickGroupMembers(const PeerName &group, const QStringList &users, XmppResultHandlerPtr handler) {
	if (!connectedFor("kick group members failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupKickMembersIq(group, users), handler, 10, 6);
}

QString XmppManager::transferGroupOwner(const PeerName &group, const PeerName &owner, XmppResultHandlerPtr handler) {
	if (!connectedFor("transfer group owner failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupTranserIq(group, owner), handler, 10, 6);
}

// Unlike rejectGroupJoin, this leaves the pending applications as they are; a caller that wants
// them gone at once has to remove them itself.
QString XmppManager::acceptGroupJoin(const QVariantMap &applications, XmppResultHandlerPtr handler) {
	if (!connectedFor("accept group join failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupJoinAcceptIq(applications), handler, 10, 6);
}

QString XmppManager::acceptGroupApplications(const QVariantMap &applications) {
	return acceptGroupJoin(applications, XmppResultHandlerPtr());
}

QString XmppManager::rejectGroupJoin(const QVariantMap &applications, XmppResultHandlerPtr handler) {
	if (!connectedFor("reject group join failed! xmpp disconnect")) {
		return QString();
	}
	// Placed after the connection check, so a rejection tried offline leaves the list alone. Once
	// past it, the applications vanish from the views without waiting for the server's answer, and
	// a later successful fetch of the records replaces the whole map.
	removeGroupApplication(applications);
	return handOver(new GroupJoinRejectIq(applications), handler, 10, 6);
}

QString XmppManager::rejectGroupApplications(const QVariantMap &applications) {
	return rejectGroupJoin(applications, XmppResultHandlerPtr());
}

bool XmppManager::joinAllGroups() {
	if (_joinAllPending) {
		// True here means that a request is already on its way, though this call sent nothing.
		return true; // one request at a time
	}
	if (!connectedFor("join all groups failed! xmpp disconnect")) {
		return false;
	}
	// A retry still waiting is cancelled, as this request takes its place; otherwise the timer
	// would ask once more after it.
	if (_joinAllTimer) {
		_joinAllTimer->stop();
	}
	// Set before the hand-over, so that a result delivered during that call would clear it. Set
	// afterwards, the flag could stay true with no request left to reset it.
	_joinAllPending = true;
	if (handOver(new joinAllGroupIq(), ownedHandler(this, &XmppManager::onAllGroupsJoined), 60, 3).isEmpty()) {
		// Without this reset each later call would stop at the first check and report success
		// without sending.
		_joinAllPending = false;
		return false;
	}
	return true;
}

void XmppManager::onAllGroupsJoined(XmppResult result, XcStanza *stanza) {
	// Cleared first and for every outcome, since the retry goes through joinAllGroups, which sends
	// nothing while the flag is set.
	_joinAllPending = false;
	const auto iq = dynamic_cast<joinAllGroupIq*>(stanza);
	// Three things must hold: a successful result, a reply of the right class, and its own word
	// that the groups were joined. Anything else counts as a failure and leads to a retry.
	if (result == XmppResultSuccess && iq && iq->joined()) {
		// The next failure starts again from the shortest wait.
		_joinAllBackoff = 0;
		return;
	}
	PEXI_LOG_WARN(QStringLiteral("join all groups failed(%1)").arg(int(result)));
	scheduleJoinAllGroups();
}

// A failed join-all is asked again after a wait that doubles up to five minutes; while the stream
// is down nothing is sent, and the next session sync asks again.
void XmppManager::scheduleJoinAllGroups() {
	// Zero means that no failure came before. Failures in a row wait 5, 10, 20, 40, 80, 160 and
	// then 300 ticks, as 320 is cut to the limit, and stay at 300.
	_joinAllBackoff = _joinAllBackoff ? qMin(_joinAllBackoff * 2, kJoinAllLongestWait) : kJoinAllFirstWait;
	// Created at the first failure and used again afterwards, so the timeout is connected only
	// once. The manager is its parent and deletes it.
	if (!_joinAllTimer) {
		_joinAllTimer = new QTimer(this);
		_joinAllTimer->setSingleShot(true);
		connect(_joinAllTimer, &QTimer::timeout, this, [this] {
			if (xmppConnectState() == 2) {
				joinAllGroups();
			}
		});
	}
	// The wait is counted in ticks, and the tick length turns it into the milliseconds QTimer
	// takes: 5 ticks of 1000 ms make 5000. Starting a timer that is already running begins its
	// wait anew.
	_joinAllTimer->start(_joinAllBackoff * iqManager.tickInterval());
}

bool XmppManager::joinGroupRoom(const QString &group, const QDateTime &since) {
	if (!connectedFor("join group room failed! xmpp disconnect")) {
		return false;
	}
	// The join is a presence, so it goes through the presence manager and not through handOver.
	// Its outcome is not looked at: true from this method says only that the stream was up.
	presenceManager.sendPresence(new JoinGroupPresence(mucroomJid(group, server()->xmppDomain), self(),
		historySince(since)), XmppResultHandlerPtr(), 10, 6);
	return true;
}

// Join applications and friend requests.

QString XmppManager::sendGroupJoinApplication(const PeerName &group, const QString &reason,
		XmppResultHandlerPtr handler) {
	if (!connectedFor("send group join application failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupJoinApplicationIq(group, reason), handler, 10, 6);
}

QString XmppManager::fetchGroupApplicationRecords() {
	if (!connectedFor("fetch group application records failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(new GroupApplicationRecordsIq(),
		ownedHandler(this, &XmppManager::onGroupApplicationRecordsFetched), 10, 6);
}

void XmppManager::onGroupApplicationRecordsFetched(XmppResult result, XcStanza *stanza) {
	const auto iq = dynamic_cast<GroupApplicationRecordsIq*>(stanza);
	if (!iq || result != XmppResultSuccess) {
		return; // the maps keep the last fetch
	}
	_sentGroupApplications = iq->sentApplications();
	_pendingGroupApplications = iq->pendingApplications();
	// Emptied first, or groups missing from the new reply would keep their old counts.
	_groupApplicationCounts.clear();
	const auto counts = iq->applicationCounts();
	for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
		_groupApplicationCounts.insert(it.key(), it.value());
	}
	_groupApplicationRecords = iq->applicationRecords();
	// The inner maps are keyed by applicant. The names are gathered before any search starts, so
	// the pending map is not being walked while searchUsers runs. Someone who applied to two
	// groups is listed, and searched for, twice.
	QStringList applicants;
	for (const auto &applications : qAsConst(_pendingGroupApplications)) {
		applicants.append(applications.keys());
	}
	for (const auto &applicant : qAsConst(applicants)) {
		searchUsers(applicant);
	}
	// Both signals come last, when all the maps hold the new fetch, so a slot never sees a mix of
	// old and new.
	emit groupApplicationRecordsFetched();
	emit userAndGroupInform();
}

bool XmppManager::autoSubscribeUser(const PeerName &user) {
	// An empty name is refused before the connection is looked at, and without a log line.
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

// Drops all the pending applications of one group. It emits nothing, unlike
// removeGroupApplication, so the caller has to tell the views.
int XmppManager::removePendingGroupApplicationsOf(const QString &group) {
	return _pendingGroupApplications.remove(group);
}

// Each entry maps a group to one applicant. With g1 holding a and b, and g2 holding c, the entries
// g1:a and g2:c leave only g1 with b.
void XmppManager::removeGroupApplication(const QVariantMap &applications) {
	for (auto it = applications.cbegin(); it != applications.cend(); ++it) {
		auto found = _pendingGroupApplications.find(it.key());
		if (found == _pendingGroupApplications.end()) {
			continue;
		}
		found->remove(it.value().toString());
		// A group whose last applicant is gone is erased too, so removal leaves no group with an
		// empty list behind.
		if (found->isEmpty()) {
			_pendingGroupApplications.erase(found);
		}
		// Emitted once for each group found, even if the applicant was not in it. The iterator is
		// not used after this point and is looked up afresh for the next entry, so a slot may
		// change the pending map.
		emit userAndGroupInform();
	}
}

void XmppManager::addPendingSubscription(const QString &user, const QString &text) {
	_pendingSubscriptions.insert(user, text);
	emit userAndGroupInform();
}

void XmppManager::removePendingSubscription(const QString &user, bool notify) {
	// For a user with nothing pending no signal is sent, whatever notify says. With notify false
	// the caller takes over telling the views.
	if (!_pendingSubscriptions.remove(user)) {
		return;
	}
	if (notify) {
		emit userAndGroupInform();
	}
}

// There is no connection check here or in the contact methods below: success is whatever the
// roster manager returns.
bool XmppManager::subscribeUser(const PeerName &user, const QString &reason) {
	return client.rosterManager().subscribe(bareJidOf(user), reason);
}

bool XmppManager::acceptSubscription(const PeerName &user, const QString &reason, bool subscribeBack) {
	const auto jid = bareJidOf(user);
	auto &roster = client.rosterManager();
	// If the acceptance cannot be sent, the request stays pending and can be answered again.
	if (!roster.acceptSubscription(jid, reason)) {
		return false;
	}
	removePendingSubscription(user, true);
	// By now the acceptance is sent and the entry removed, so false from here means only that the
	// request in the other direction failed.
	return subscribeBack ? roster.subscribe(jid, reason) : true;
}

bool XmppManager::refuseSubscription(const PeerName &user, const QString &reason) {
	// In XMPP a refusal sent to an existing contact cancels the subscription they already hold.
	// For a contact only the pending entry is dropped, and false tells the caller that no refusal
	// went out.
	if (peerData()->isContact(user)) {
		removePendingSubscription(user, true);
		return false;
	}
	if (!client.rosterManager().refuseSubscription(bareJidOf(user), reason)) {
		return false;
	}
	removePendingSubscription(user, true);
	return true;
}

bool XmppManager::deleteContact(const PeerName &user, const QString &reason) {
	const auto jid = bareJidOf(user);
	auto &roster = client.rosterManager();
	// A subscription has two directions: this ends ours to the contact, and the refusal below ends
	// theirs to us. If the first cannot be sent the second is not tried; if only the second fails,
	// false is returned although the first has gone out.
	if (!roster.unsubscribe(jid, reason)) {
		return false;
	}
	return roster.refuseSubscription(jid, reason);
}

bool XmppManager::hasAskedSubscription(const PeerName &user) {
	// In an XMPP roster, ask="subscribe" marks a request of ours that the other side has not
	// answered yet.
	return client.rosterManager().getRosterEntry(bareJidOf(user)).ask() == QLatin1String("subscribe");
}

} // namespace Xmpp
