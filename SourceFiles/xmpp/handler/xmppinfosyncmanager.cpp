#include "handler/xmppinfosyncmanager.h"

#include "core/logs.h"
#include "core/settings.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "protobuf/syncpayloads.h"
#include "xmppcore/XcClient.h"
#include "xmppcore/XcRosterManager.h"
#include "xmppconfigsync.h"
#include "xmppdeployment.h"
#include "xmppfetch.h"
#include "xmppgroups.h"
#include "xmpppeersearch.h"
#include "xmppsessionevents.h"
#include "xmppservicesettings.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppusersettings.h"
#include "xmpputils.h"

#include <QDomElement>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Xmpp {
namespace {

constexpr auto kAllVersions = ~quint64(0);

QString utf8(const std::string &value) {
	return QString::fromUtf8(value.data(), int(value.size()));
}

QJsonObject jsonObject(const QString &text) {
	return QJsonDocument::fromJson(text.toUtf8()).object();
}

Peer::Switch switchOf(bool on) {
	return on ? Peer::On : Peer::Off;
}

bool isAdministrator(const Group *group, const QString &me) {
	return group->owner() == me || group->groupManagers().contains(me);
}

// Tips about a group are written when its members are visible, or the user administers it.
bool membersVisible(const Group *group, const QString &me) {
	return group && (!group->memberHide() || isAdministrator(group, me));
}

} // namespace

XmppInfoSyncManager::XmppInfoSyncManager(XmppSessionEvents &events, XmppGroups &groups, XmppPeerSearch &search,
	XmppConfigSync &sync, XmppFetch &fetch)
: _events(events)
, _groups(groups)
, _search(search)
, _sync(sync)
, _fetch(fetch) {
}

void XmppInfoSyncManager::setup(XcClient *xmppClient) {
	client = xmppClient;
	connect(&client->rosterManager(), &XcRosterManager::subscriptionReceived, this,
		&XmppInfoSyncManager::onSubscriptionReceived);
}

void XmppInfoSyncManager::connectPeerSignals() {
	const auto events = &_events;
	connect(events, &XmppSessionEvents::peersGroupAdded, this, &XmppInfoSyncManager::onGroupAdded);
	connect(events, &XmppSessionEvents::peersGroupUpdated, this, &XmppInfoSyncManager::onGroupAdded);
	connect(events, &XmppSessionEvents::peersUserAdded, this, &XmppInfoSyncManager::onUserAdded);
	connect(events, &XmppSessionEvents::peersUserUpdated, this, &XmppInfoSyncManager::onUserAdded);
}

QStringList XmppInfoSyncManager::discoveryFeatures() const {
	return QStringList();
}

bool XmppInfoSyncManager::fromService(const QString &from) const {
	const auto domain = xmppServer().domain;
	const auto bare = from.section(QLatin1Char('/'), 0, 0);
	return from.isEmpty() || bare == domain || bare == self() + QLatin1Char('@') + domain;
}

bool XmppInfoSyncManager::fromRoomService(const QString &from) const {
	const auto bare = from.section(QLatin1Char('/'), 0, 0);
	return bare.endsWith(QStringLiteral("@conference.") + xmppServer().domain);
}

void XmppInfoSyncManager::requestGroupSync() {
	_sync.syncGroupInfoWithVersion(QString(), kAllVersions);
}

void XmppInfoSyncManager::announce(Message *tips) {
	if (tips && (cSecurityMode() || !tips->security())) {
		emit _events.newMessageReceived(tips);
	}
}

// One body for both forms: a push's payload element is read from the DOM tree.
template <typename Element>
bool XmppInfoSyncManager::takeElement(const Element &element) {
	const auto tag = element.tagName();
	const auto id = element.attribute(QStringLiteral("id"));
	const auto from = element.attribute(QStringLiteral("from"));
	if (tag == QLatin1String("message")) {
		const auto request = element.firstChildElement(QStringLiteral("request"));
		if (!request.isNull()
				&& serviceNamespacePath(request.namespaceURI()) == QLatin1String("/protocol/xmpp/extend/server-receipts")) {
			_fetch.sendServerReceipt(id);
		}
		const auto x = element.firstChildElement(QStringLiteral("x"));
		if (!x.isNull()) {
			const auto ns = x.namespaceURI();
			if (standardNamespacePath(ns) == QLatin1String("/protocol/muc#roomupdate")) {
				if (!fromRoomService(from)) {
					return false;
				}
				requestGroupSync();
				return groupInfoUpdate(id, from, domElementOf(x));
			}
			if (standardNamespacePath(ns) == QLatin1String("/protocol/muc#user")) {
				if (!fromRoomService(from)) {
					return false;
				}
				requestGroupSync();
				return groupStatusUpdate(id, from, domElementOf(x));
			}
			if (standardNamespacePath(ns) == QLatin1String("/protocol/muc#memberinfoupdate")) {
				if (!fromRoomService(from)) {
					return false;
				}
				requestGroupSync();
				return groupMemberInfoUpdate(id, from, domElementOf(x));
			}
			return false;
		}
		if (!element.hasAttribute(QStringLiteral("type"))) {
			const auto body = element.firstChildElement(QStringLiteral("body")).text();
			if (!body.isEmpty() && body.contains(QLatin1String("mucroomname"))
					&& (fromService(from) || fromRoomService(from))) {
				requestGroupSync();
				return groupApplicationUpdate(id, body);
			}
		}
		return false;
	}
	if (tag != QLatin1String("presence")) {
		return false;
	}
	const auto x = element.firstChildElement(QStringLiteral("x"));
	if (!x.isNull()) {
		const auto ns = x.namespaceURI();
		// Each look-up takes the deployment's lock: once per presence.
		const auto standardPath = standardNamespacePath(ns);
		if (standardPath == QLatin1String("/protocol/muc#user")) {
			return fromRoomService(from) && groupStatusUpdate(id, from, domElementOf(x));
		}
		const auto servicePath = serviceNamespacePath(ns);
		if (standardPath == QLatin1String("/protocol/newsubscribe") && fromService(from)) {
			const auto message = protobuf::partialFrom<protobuf::SubscribedMessage>(x.text().toLatin1());
			if (message.has_type()) {
				return subscriptionPush(domElementOf(x));
			}
		} else if (servicePath == QLatin1String("/protocol/xmpp/iq/subscribebot")
				|| servicePath == QLatin1String("/protocol/xmpp/iq/unsubscribebot")
				|| servicePath == QLatin1String("/protocol/xmpp/iq/updatebot")) {
			if (!fromService(from)) {
				PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: bot push from %1 ignored").arg(from));
				return true;
			}
			botPush(ns.section(QLatin1Char('/'), -1), domElementOf(x));
			return true;
		} else if (servicePath == QLatin1String("/protocol/xmpp/presence/cleanmessage#cleanallmessageincludeselva")
				&& fromService(from)) {
			emit _events.deleteAllDialog();
		}
	}
	return presenceProperties(element);
}

bool XmppInfoSyncManager::handleStanza(const XcNode &element) {
	return takeElement(element);
}

bool XmppInfoSyncManager::handleStanza(const QDomElement &element) {
	return takeElement(element);
}

template <typename Element>
bool XmppInfoSyncManager::presenceProperties(const Element &element) {
	if (!element.firstChildElement(QStringLiteral("status")).isNull()) {
		return false;
	}
	const auto properties = element.firstChildElement(QStringLiteral("properties"));
	if (properties.isNull()) {
		return false;
	}
	const auto property = properties.firstChildElement(QStringLiteral("property"));
	const auto name = property.firstChildElement(QStringLiteral("name")).text();
	const auto value = property.firstChildElement(QStringLiteral("value")).text();
	const auto id = element.attribute(QStringLiteral("id"));
	const auto from = element.attribute(QStringLiteral("from"));
	if (name == QLatin1String("presence.prop.update.global.params")) {
		if (!fromService(from)) {
			return false;
		}
		return _sync.syncGlobalParamWithVersion(kAllVersions);
	}
	if (name.contains(QLatin1String("update"))) {
		return syncContactInfoUpdate(id, from, name, value);
	}
	return false;
}

void XmppInfoSyncManager::botPush(const QString &kind, const QDomElement &x) {
	const auto payload = x.text().toLatin1();
	if (payload.isEmpty()) {
		return;
	}
	auto peers = peerData();
	const auto store = [&](const protobuf::BotInfo &info) {
		Bot bot(utf8(info.inner_id()));
		bot.setSaving(false);
		bot.parse(info);
		peers->addOrUpdateBot(&bot, true);
		return bot.name();
	};
	if (kind == QLatin1String("subscribebot")) {
		const auto message = protobuf::partialFrom<protobuf::BotSubscribePresence>(payload);
		const auto botId = store(message.botinfo());
		peers->addSubscribedBot(botId, true);
		// Announced by the service, unlike the bots a sync brings: the bot's chat tells the user.
		peers->markBotAwaitingNotice(botId);
		emit _events.peersSubscribedBotsAdded(botId);
	} else if (kind == QLatin1String("unsubscribebot")) {
		const auto message = protobuf::partialFrom<protobuf::BotUnSubscribePresence>(payload);
		const auto botId = utf8(message.bot_inner_id());
		peers->removeSubscribedBot(botId, true);
		emit _events.peersSubscribedBotsRemoved(botId);
	} else {
		const auto message = protobuf::partialFrom<protobuf::BotInfoUpdatePresence>(payload);
		store(message.botinfo());
	}
}

// Group pushes.

bool XmppInfoSyncManager::groupInfoUpdate(QString id, QString from, const QDomElement &x) {
	const auto info = jsonObject(x.firstChildElement(QStringLiteral("roominfo")).text());
	if (info.isEmpty()) {
		PEXI_LOG_WARN(QStringLiteral("invalid group info update msg"));
		return false;
	}
	const auto groupId = info.value(QLatin1String("name")).toString();
	const auto group = groupId.isEmpty() ? nullptr : peerData()->group(groupId);
	if (!group) {
		return false;
	}
	const auto me = self();
	const auto visible = membersVisible(group, me);
	const auto update = protobuf::partialFrom<protobuf::MucRoomUpdatePresenceMessage>(
		info.value(QLatin1String("protoinfo")).toString().toLatin1());
	const auto fields = update.update_fields();
	const auto operatorId = resourceFromJid(from);
	const auto operatorName = (operatorId == me || !peerData()->user(operatorId))
		? QString()
		: peerData()->memberDisplayName(groupId, operatorId);
	auto changed = false;
	Message *tips = nullptr;
	const auto writeTips = [&](Tips::Type type, bool sw) {
		if (visible) {
			if (const auto created = messageData()->createTipsMessage(id, groupId, type, operatorId, operatorName,
					QString(), QString(), sw, QString(), QString(), QString())) {
				tips = created;
			}
		}
	};

	const auto owner = utf8(update.owner());
	if (update.has_owner() && !owner.isEmpty() && group->members().contains(owner)) {
		if (visible) {
			if (const auto created = messageData()->createTipsMessage(id, groupId, Tips::GroupOwnerChanged,
					group->owner(), QString(), owner, QString(), false, QString(), QString(), QString())) {
				tips = created;
			}
		}
		group->setOwner(owner);
		_groups.fetchGroupApplicationRecords();
		changed = true;
	}

	if (fields.has_subject()) {
		if (!fields.subject().empty()) {
			group->setNickname(utf8(fields.subject()));
			writeTips(Tips::GroupNameChanged, false);
			changed = true;
		}
	} else if (fields.has_avatarurl()) {
		if (!fields.avatarurl().empty()) {
			const auto previous = group->avatar();
			group->setAvatar(utf8(fields.avatarurl()));
			group->updatePhoto(previous);
			writeTips(Tips::GroupAvatarChanged, false);
			changed = true;
		}
	} else if (fields.has_news()) {
		group->setNews(utf8(fields.news()));
		writeTips(Tips::GroupNewsChanged, false);
		changed = true;
	} else if (fields.has_pexiid()) {
		if (!fields.pexiid().empty()) {
			group->setPexiId(utf8(fields.pexiid()));
			group->setPexiIdSearchable(true);
			writeTips(Tips::GroupPexiIdChanged, false);
			changed = true;
		}
	} else if (fields.has_pexiidsearch()) {
		if (fields.pexiidsearch() != group->pexiIdSearchable()) {
			group->setPexiIdSearchable(fields.pexiidsearch());
			writeTips(Tips::GroupPexiIdOrNicknameSearchable, fields.pexiidsearch());
			changed = true;
		}
	} else if (fields.has_only_owner_voice()) {
		if (fields.only_owner_voice() != group->forbiddenState()) {
			group->setForbiddenState(fields.only_owner_voice());
			writeTips(Tips::GroupForbiddenMode, fields.only_owner_voice());
			changed = true;
		}
	} else if (fields.has_only_audio()) {
		if (fields.only_audio() != group->voiceState()) {
			group->setVoiceState(fields.only_audio());
			writeTips(Tips::GroupAudioMode, fields.only_audio());
			changed = true;
		}
	} else if (fields.has_screenshot_punish()) {
		const auto value = switchOf(fields.screenshot_punish());
		if (value != group->screenshotPunishSwitch()) {
			group->setScreenshotPunish(value);
			writeTips(Tips::GroupScreenshotPunish, fields.screenshot_punish());
			changed = true;
		}
	} else if (fields.has_ispublic()) {
		if (fields.ispublic() != group->groupPublicSwitchState()) {
			group->setGroupPublicSwitchState(fields.ispublic());
			writeTips(Tips::GroupPublicSwitch, fields.ispublic());
			changed = true;
		}
	} else if (fields.has_membersendtopmessage()) {
		if (fields.membersendtopmessage() != group->memberSendTopMessage()) {
			group->setMemberSendTopMessage(fields.membersendtopmessage());
			writeTips(Tips::GroupMemberSendAttention, fields.membersendtopmessage());
			changed = true;
		}
	} else if (fields.has_autorequestagree()) {
		if (fields.autorequestagree() != group->autoRequestAgree()) {
			group->setAutoRequestAgree(fields.autorequestagree());
			writeTips(Tips::GroupAutoRequestAgree, fields.autorequestagree());
			changed = true;
		}
	} else if (fields.has_emptymucroommanagers() || fields.mucroommanagers_size() > 0) {
		QStringList now;
		for (const auto &managerId : fields.mucroommanagers()) {
			now.append(utf8(managerId));
		}
		const auto before = group->groupManagers().keys();
		QString changedManager;
		const auto added = now.size() > before.size();
		for (const auto &candidate : (added ? now : before)) {
			if (!(added ? before : now).contains(candidate)) {
				changedManager = candidate;
				break;
			}
		}
		if (!changedManager.isEmpty()) {
			const auto name = peerData()->memberDisplayName(groupId, changedManager);
			if (!group->memberHide() || group->owner() == me || now.contains(me)) {
				if (const auto created = messageData()->createTipsMessage(id, groupId, Tips::GroupManagerChanged,
						group->owner(), QString(), changedManager, name, added, QString(), QString(), QString())) {
					tips = created;
				}
			}
			changed = true;
		}
	} else if (fields.has_remotedestroyallowed()) {
		if (fields.remotedestroyallowed() != group->remoteDestroy()) {
			group->setRemoteDestroy(fields.remotedestroyallowed());
			writeTips(Tips::GroupRemoteDestroySwitch, fields.remotedestroyallowed());
			changed = true;
		}
	}

	if (changed) {
		emit _events.peersGroupUpdated(group);
		announce(tips);
	}
	return true;
}

bool XmppInfoSyncManager::groupMemberInfoUpdate(QString, QString from, const QDomElement &x) {
	const auto text = x.firstChildElement(QStringLiteral("memberinfoupdate")).text();
	const auto info = jsonObject(text);
	if (from.isEmpty() || text.isEmpty() || info.isEmpty()) {
		PEXI_LOG_INFO(QStringLiteral("invalid group member info update msg"));
		return false;
	}
	const auto groupId = userFromJid(from);
	const auto group = groupId.isEmpty() ? nullptr : peerData()->group(groupId);
	if (!group) {
		return false;
	}
	const auto user = info.value(QLatin1String("username")).toString();
	const auto nickname = info.value(QLatin1String("nickname")).toString();
	auto nicks = group->memberNicks();
	if (group->members().contains(user) && nicks.contains(user) && nicks.value(user).toString() != nickname) {
		nicks.insert(user, nickname);
		group->setMemberNicks(nicks);
		emit _events.peersGroupUpdated(group);
	}
	return true;
}

bool XmppInfoSyncManager::groupStatusUpdate(QString id, QString from, const QDomElement &x) {
	const auto groupId = userFromJid(from);
	if (groupId.isEmpty()) {
		return false;
	}
	const auto item = x.firstChildElement(QStringLiteral("item"));
	const auto invite = x.firstChildElement(QStringLiteral("invite"));
	if (item.isNull()) {
		if (invite.isNull()) {
			return false;
		}
		if (invite.firstChildElement(QStringLiteral("reason")).isNull()) {
			PEXI_LOG_WARN(QStringLiteral("invalid invite or reason of group status update msg"));
			return false;
		}
		if (!invitedGroups.contains(groupId)) {
			invitedGroups.append(groupId);
		}
		requestGroupSync();
		_groups.joinGroupRoom(groupId, QDateTime());
		return true;
	}
	const auto group = peerData()->group(groupId);
	if (!group) {
		return false;
	}
	const auto jid = item.attribute(QStringLiteral("jid"));
	const auto role = item.attribute(QStringLiteral("role"));
	if (jid.isEmpty()) {
		const auto reason = jsonObject(item.firstChildElement(QStringLiteral("reason")).text());
		if (reason.isEmpty()) {
			PEXI_LOG_WARN(QStringLiteral("invalid reason of group status update msg"));
			return false;
		}
		if (reason.value(QLatin1String("reason")).toString() != QLatin1String("destory")) {
			return false;
		}
		peerData()->removeGroup(groupId, true);
		_groups.removePendingGroupApplicationsOf(groupId);
		peerData()->addRemovedGroup(groupId);
		emit _events.groupDestroyed();
		requestGroupSync();
		return true;
	}
	const auto member = userFromJid(jid);
	if (member.isEmpty()) {
		return false;
	}
	const auto me = self();
	if (member == me) {
		if (role == QLatin1String("none") && group->members().contains(me)) {
			requestGroupSync();
			return true;
		}
		return false;
	}
	const auto actorElement = item.firstChildElement(QStringLiteral("actor"));
	const auto reasonElement = item.firstChildElement(QStringLiteral("reason"));
	const auto actor = userFromJid(actorElement.attribute(QStringLiteral("jid")));
	const auto visible = membersVisible(group, me);
	if (role == QLatin1String("none") && !actorElement.isNull() && !reasonElement.isNull()) {
		if (!group->members().contains(member)) {
			return false;
		}
		PEXI_LOG_WARN(QStringLiteral("XmppInfoSyncManager::groupStatusUpdate.none correct group member.%1").arg(groupId));
		const auto name = peerData()->memberDisplayName(groupId, member);
		auto nicks = group->memberNicks();
		nicks.remove(member);
		auto members = group->members();
		members.removeAll(member);
		group->setMembers(members);
		group->setMemberNicks(nicks);
		emit _events.peersGroupMembersRemoved(group, { member });
		emit _events.peersGroupUpdated(group);
		if (visible) {
			const auto kicked = reasonElement.text() == QLatin1String("kick");
			announce(kicked
				? messageData()->createTipsMessage(id, groupId, Tips::SomeoneBeKickedFromGroup, actor, QString(),
					member, name, false, QString(), QString(), QString())
				: messageData()->createTipsMessage(id, groupId, Tips::SomeoneQuitGroup, member, name, QString(),
					QString(), false, QString(), QString(), QString()));
		}
		requestGroupSync();
		return true;
	}
	if (role == QLatin1String("moderator") && !actorElement.isNull()) {
		if (group->members().contains(member)) {
			return false;
		}
		PEXI_LOG_WARN(QStringLiteral("XmppInfoSyncManager::groupStatusUpdate.moderator correct group member.%1").arg(groupId));
		auto members = group->members();
		members.append(member);
		auto nicks = group->memberNicks();
		nicks.insert(member, item.attribute(QStringLiteral("nickname")));
		group->setMembers(members);
		group->setMemberNicks(nicks);
		const auto applied = _groups.pendingGroupApplications().value(groupId).contains(member);
		_groups.removeGroupApplication({ { groupId, member } });
		if (!peerData()->user(member)) {
			if (!pendingGroupMembers.contains(member)) {
				pendingGroupMembers.insert(member, groupId);
			}
			_search.searchUsers(member);
		} else {
			emit _events.peersGroupUpdated(group);
			if (visible) {
				announce(messageData()->createTipsMessage(id, groupId,
					applied ? Tips::SomeoneJoinGroupByApplication : Tips::SomeoneJoinGroupByInvitation, actor, QString(),
					member, QString(), false, QString(), QString(), QString()));
			}
		}
		requestGroupSync();
		return true;
	}
	return false;
}

bool XmppInfoSyncManager::groupApplicationUpdate(QString, QString body) {
	const auto json = jsonObject(body);
	if (json.isEmpty()) {
		return false;
	}
	const auto groupId = json.value(QLatin1String("mucroomname")).toString();
	const auto reply = json.value(QLatin1String("reply")).toString();
	QString requester;
	if (body.contains(QLatin1String("reason"))) {
		requester = json.value(QLatin1String("requester")).toString();
		const auto group = peerData()->group(groupId);
		if (group && !group->autoRequestAgree()) {
			emit _events.groupJoinReqeust();
		}
	} else if (body.contains(QLatin1String("reply"))) {
		requester = json.value(QLatin1String("requester_username")).toString();
	}
	if (reply == QLatin1String("allow")) {
		if (!approvedGroups.contains(groupId)) {
			approvedGroups.append(groupId);
		}
		requestGroupSync();
		_groups.joinGroupRoom(groupId, QDateTime());
		_groups.fetchGroupApplicationRecords();
		return true;
	}
	if (reply == QLatin1String("reject")) {
		_groups.removePendingGroupApplicationsOf(groupId);
		emit _events.userAndGroupInform();
		return false;
	}
	if (!requester.isEmpty()) {
		_groups.fetchGroupApplicationRecords();
		return true;
	}
	return false;
}

void XmppInfoSyncManager::onGroupAdded(Group *group) {
	if (!group) {
		return;
	}
	const auto me = self();
	const auto id = group->name();
	const auto visible = membersVisible(group, me);
	if (invitedGroups.contains(id)) {
		invitedGroups.removeAll(id);
		if (visible) {
			announce(messageData()->createTipsMessage(QString(), id,
				group->owner() != me ? Tips::JoinGroupByInvitation : Tips::JoinGroupByCreate, group->owner(),
				QString(), QString(), QString(), false, QString(), QString(), QString()));
		}
	} else if (approvedGroups.contains(id)) {
		approvedGroups.removeAll(id);
		if (visible && !isAdministrator(group, me)) {
			announce(messageData()->createTipsMessage(QString(), id, Tips::JoinGroupByApplication, group->owner(),
				QString(), QString(), QString(), false, QString(), QString(), QString()));
		}
	}
}

// User pushes and friend requests.

bool XmppInfoSyncManager::syncContactInfoUpdate(QString, QString from, QString name, QString value) {
	if (name == QLatin1String("presence.privateprop.update.info")) {
		// The settings are the signed-in user's: only the server or his own devices tell them.
		if (!fromService(from)) {
			PEXI_LOG_WARN(QStringLiteral("no such contact info update msg"));
			return false;
		}
		return privateSettings(value);
	}
	if (name == QLatin1String("presence.prop.update.info")) {
		return publicProfile(from, value);
	}
	return false;
}

bool XmppInfoSyncManager::fromUser(const QString &from, const QString &user) const {
	const auto bare = from.section(QLatin1Char('/'), 0, 0);
	return !user.isEmpty() && bare == user + QLatin1Char('@') + xmppServer().domain;
}

bool XmppInfoSyncManager::publicProfile(const QString &from, const QString &value) {
	const auto message = protobuf::userPublicPresenceMessageFrom(value.toLatin1());
	const auto userId = utf8(message.username());
	// The server, the user's own devices, or the user the profile is: never a third user's word
	// about someone else.
	if (!fromService(from) && !fromUser(from, userId)) {
		PEXI_LOG_WARN(QStringLiteral("no such contact info update msg"));
		return false;
	}
	const auto user = (message.has_username() && !userId.isEmpty()) ? peerData()->user(userId) : nullptr;
	if (!user || !message.has_update_fields()) {
		return false;
	}
	const auto me = self();
	const auto isSelf = userId == me;
	const auto &fields = message.update_fields();
	auto changed = false;
	auto settingsChanged = false;
	auto pexiChanged = false;
	UserSettings *settings = isSelf ? userSettings(selfJid(), false) : nullptr;
	if (fields.has_sex()) {
		const auto sex = int(fields.sex());
		user->setGender(sex == 0 ? User::Male : sex == 1 ? User::Female : User::Unknown);
		changed = true;
	}
	if (fields.has_pexiid()) {
		user->setPexiId(utf8(fields.pexiid()));
		changed = true;
		if (isSelf) {
			saveUserSettings(selfJid());
			emit _events.peersSelfUpdated();
		}
	}
	if (fields.has_region()) {
		user->setLocation(utf8(fields.region()));
		changed = true;
	}
	if (fields.has_remark()) {
		user->setRemark(utf8(fields.remark()));
		changed = true;
	}
	if (fields.has_nickname() && !fields.nickname().empty()) {
		user->setNickname(utf8(fields.nickname()));
		changed = true;
	}
	if (fields.has_passcode()) {
		user->setPasscode(fields.passcode());
		changed = true;
	}
	if (fields.has_binding_id()) {
		user->setBindingId(utf8(fields.binding_id()));
		changed = true;
		pexiChanged = isSelf && user->pexiType() == User::None;
	}
	if (fields.has_photo_thumb_url()) {
		user->setAvatarThumb(utf8(fields.photo_thumb_url()));
		changed = true;
	}
	if (fields.has_photo_original_url()) {
		const auto previous = user->avatar();
		user->setAvatarSrc(utf8(fields.photo_original_url()));
		user->updatePhoto(previous);
		changed = true;
	}
	if (fields.has_screenshot_punish()) {
		user->setScreenshotPunish(switchOf(fields.screenshot_punish()));
		changed = true;
		if (settings) {
			settings->screenshotPunish = fields.screenshot_punish();
			settingsChanged = true;
		}
	}
	if (fields.has_show_phone_switch()) {
		user->setShowPhone(switchOf(fields.show_phone_switch()));
		changed = true;
		if (settings) {
			settings->showPhoneToContacts = fields.show_phone_switch();
			settingsChanged = true;
		}
	}
	if (fields.has_departmentid()) {
		user->setDepartmentID(fields.departmentid());
		changed = true;
	}
	if (fields.has_group()) {
		user->setDepartmentGroup(utf8(fields.group()));
		changed = true;
	}
	if (fields.has_sortnumber()) {
		user->setSortNumber(fields.sortnumber());
		changed = true;
	}
	if (fields.has_duty()) {
		user->setDuty(utf8(fields.duty()));
		changed = true;
	}
	if (fields.has_label()) {
		QStringList labels;
		for (const auto &item : QJsonDocument::fromJson(QByteArray::fromStdString(fields.label())).array()) {
			labels.append(item.toString());
		}
		user->setLabels(labels);
		changed = true;
	}
	if (changed) {
		if (settingsChanged) {
			saveUserSettings(selfJid());
		}
		if (isSelf) {
			emit _events.peersSelfUpdated();
		} else {
			emit _events.peersUserUpdated(user);
		}
		if (pexiChanged) {
			emit _events.peersSelfPexiChanged();
		}
	}
	_sync.syncPublicInfoWithVersion(kAllVersions);
	return true;
}

bool XmppInfoSyncManager::privateSettings(const QString &value) {
	const auto message = protobuf::userPrivateSyncResponseFrom(value.toLatin1());
	if (!message.has_username()) {
		return false;
	}
	if (utf8(message.username()) != self()) {
		PEXI_LOG_WARN(QStringLiteral("user private sync, ignore it"));
		return false;
	}
	auto settings = userSettings(selfJid(), false);
	auto changed = false;
	const auto set = [&](bool has, bool value, bool &field, const char *log) {
		if (!has) {
			return;
		}
		field = value;
		changed = true;
		PEXI_LOG_INFO(QString::fromLatin1(log).arg(value ? 1 : 0));
	};
	if (message.has_applock()) {
		switch (message.applock()) {
		case protobuf::HESPER_LOCK: settings->appLock = 2; break;
		case protobuf::PATTERN_LOCK: settings->appLock = 3; break;
		case protobuf::TOUCH_ID_LOCK: settings->appLock = 1; break;
		case protobuf::CLOSE_LOCK: settings->appLock = 0; break;
		default: break;
		}
		changed = true;
		PEXI_LOG_INFO(QStringLiteral("sync info applock change to %1").arg(settings->appLock));
	}
	set(message.has_secmodeswitchhidden(), message.secmodeswitchhidden(), settings->secModeSwitchHidden,
		"sync info secModeSwitchHidden change to %1");
	set(message.has_phonesearch(), message.phonesearch(), settings->phoneSearchable,
		"sync info phoneSearchable change to %1");
	set(message.has_pexiidsearch(), message.pexiidsearch(), settings->pexiIdSearchable,
		"sync info pexiIdSearchable change to %1");
	set(message.has_showreceiptslabel(), message.showreceiptslabel(), settings->showReceiptsLabel,
		"sync info showReceiptsLabel change to %1");
	set(message.has_senddestroyreceipts(), message.senddestroyreceipts(), settings->sendDestroyReceipts,
		"sync info sendDestroyReceipts change to %1");
	set(message.has_sendrecvreadreceipts(), message.sendrecvreadreceipts(), settings->sendRecvReadReceipts,
		"sync info sendRecvReadReceipts change to %1");
	set(message.has_publicswitch(), message.publicswitch(), settings->publicSwitch,
		"sync info publicSwitch change to %1");
	if (changed) {
		saveUserSettings(selfJid());
		emit _events.peersSelfUpdated();
	}
	if (message.has_with_properties()) {
		const auto &with = message.with_properties();
		const auto peerOf = [](const std::string &id) {
			return userFromJid(utf8(id));
		};
		for (const auto &entry : with.pushstatus()) {
			const auto id = peerOf(entry.with_id());
			if (isUserId(id)) {
				if (const auto user = peerData()->user(id)) {
					user->setPushState(entry.value());
					emit _events.peersUserUpdated(user);
				}
			} else if (isGroupRoomId(id)) {
				if (const auto group = peerData()->group(id)) {
					group->setPushState(entry.value());
					emit _events.peersGroupUpdated(group);
				}
			}
		}
		for (const auto &entry : with.alias()) {
			if (const auto user = peerData()->user(peerOf(entry.with_id()))) {
				user->setAlias(utf8(entry.value()));
				emit _events.peersUserUpdated(user);
			}
		}
		for (const auto &entry : with.focuslist()) {
			if (const auto group = peerData()->group(peerOf(entry.with_id()))) {
				group->setFocusList(focusListFromJson(utf8(entry.value())));
				emit _events.peersGroupUpdated(group);
			}
		}
	}
	_sync.syncPrivateInfoWithVersion(kAllVersions);
	return true;
}

bool XmppInfoSyncManager::subscriptionPush(const QDomElement &x) {
	const auto message = protobuf::subscribedMessageFrom(x.text().toLatin1());
	const auto me = self();
	const auto subscriber = utf8(message.subscriber());
	const auto authorizer = utf8(message.authorizer());
	QString other;
	if (authorizer == me) {
		other = subscriber;
	} else if (subscriber == me) {
		other = authorizer;
	}
	if (!other.isEmpty()) {
		if (message.type() == protobuf::Subscribed) {
			if (!newFriends.contains(other)) {
				newFriends.append(other);
			}
		} else {
			_groups.removePendingSubscription(other, true);
		}
	}
	return _sync.syncFriendInfoWithVersion(kAllVersions);
}

void XmppInfoSyncManager::onSubscriptionReceived(const QString &bareJid, const QString &text) {
	if (!client) {
		return;
	}
	const auto entry = client->rosterManager().getRosterEntry(bareJid);
	const auto userId = userFromJid(bareJid);
	const auto state = entry.subscriptionType();
	if (state == XcRosterIq::Item::To) {
		_groups.acceptSubscription(userId, QString(), false);
		return;
	}
	if (state != XcRosterIq::Item::None && state != XcRosterIq::Item::Unset) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("received subscription:%1").arg(QString::fromLatin1(text.toUtf8().toBase64())));
	if (userId == self()) {
		return;
	}
	if (!peerData()->isContact(userId)) {
		pendingSubscriptionTexts.insert(userId, text);
		emit _events.userSubscribedReqeust();
	}
	_search.searchUsers(userId);
}

void XmppInfoSyncManager::onUserAdded(User *user) {
	if (!user) {
		return;
	}
	const auto id = user->name();
	if (newFriends.contains(id)) {
		newFriends.removeAll(id);
		pendingSubscriptionTexts.remove(id);
		_groups.removePendingSubscription(id, true);
		announce(messageData()->createTipsMessage(QString(), id, Tips::BecomeFriend, id, QString(), QString(),
			QString(), false, QString(), QString(), QString()));
		emit _events.newPeerAdded(id);
	} else if (pendingGroupMembers.contains(id)) {
		const auto groupId = pendingGroupMembers.take(id);
		if (const auto group = peerData()->group(groupId)) {
			emit _events.peersGroupUpdated(group);
			if (membersVisible(group, self())) {
				announce(messageData()->createTipsMessage(QString(), groupId, Tips::SomeoneJoinGroupByInvitation,
					group->owner(), QString(), id, QString(), false, QString(), QString(), QString()));
			}
		}
	} else if (pendingSubscriptionTexts.contains(id)) {
		_groups.addPendingSubscription(id, pendingSubscriptionTexts.take(id));
	}
}

} // namespace Xmpp
