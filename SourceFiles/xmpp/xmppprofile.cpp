// The signed-in user's own requests: password, profile fields and contact aliases, setting
// switches, away state and push registration, and the department and workspace requests.

#include "xmppprofile.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/channelpayloads.h"
#include "protobuf/storagepayloads.h"
#include "protobuf/syncpayloads.h"
#include "xmppaccounts.h"
#include "xmppcore/XcClient.h"
#include "xmppiqprotobuf.h"
#include "xmppiquser.h"
#include "xmpppeers.h"
#include "xmpppushtoken.h"
#include "xmpprequestframe.h"
#include "xmpphost.h"
#include "xmppuser.h"
#include "xmppusersettings.h"

namespace Xmpp {
namespace {

// The fixed name of the outside token platform whose push service the desktop registers with.
const auto kPushServiceType = QStringLiteral("ketrova");
const auto kPasswordMechanism = QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD");

// The setting keys the settings page may switch, in the order they are matched.
const char *const kSettingKeys[] = {
	"sendDestroyReceipts", "sendRecvReadReceipts", "showReceiptsLabel", "publicSwitch", "secModeSwitchHidden",
};

} // namespace

// Password, profile and alias.

bool XmppProfile::changePassword(const QString &password) {
	if (password.size() <= 5) {
		return false;
	}
	if (!connectedFor("change password failed! xmpp disconnect")) {
		return false;
	}
	const auto iq = new ChangePasswordIQ(self(), password);
	iq->setType(XcIq::Set);
	return !handOver(iq, replyTo(this, &XmppProfile::onChangedPwd), 10, 3).isEmpty();
}

bool XmppProfile::isCurrentPassword(const QString &password) {
	// After a code login the configured password is the code (or "0"): it says nothing about the
	// account's password, and the server never sees the old one.
	const auto &config = frame().client().configuration();
	return config.saslAuthMechanism() == kPasswordMechanism && password == config.password();
}

void XmppProfile::onChangedPwd(XmppResult result, ChangePasswordIQ *iq) {
	const auto id = iq ? iq->id() : QString();
	if (result == XmppResultFailed || !iq) {
		PEXI_LOG_WARN(QStringLiteral("%1 change password failed(%2)").arg(id).arg(int(XmppResultFailed)));
		emit events().changePasswordResult(false, uiText(QStringLiteral("lng_change_password_failed")));
		return;
	}
	if (result == XmppResultTimeout) {
		PEXI_LOG_WARN(QStringLiteral("%1 change password timeout(%2)").arg(id).arg(int(result)));
		emit events().changePasswordResult(false, uiText(QStringLiteral("lng_change_password_timeout")));
		return;
	}
	auto &config = frame().client().configuration();
	if (config.saslAuthMechanism() == kPasswordMechanism) {
		config.setPassword(iq->password());
		XmppStorage::AccountManager::instance()->renewPassword(config.user(), iq->password());
	}
	emit events().changePasswordResult(true, uiText(QStringLiteral("lng_change_password_succ")));
}

QString XmppProfile::sendProfile(const QByteArray &payload, bool guarded, bool reported) {
	if (guarded ? xmppConnectState() != 2 : !connectedFor("set user public info failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = new SetUserPublic();
	iq->setEleName(SetUserPublic::eleName());
	iq->setXlns(SetUserPublic::xlns());
	iq->setType(XcIq::Set);
	iq->setReq(QString::fromLatin1(payload));
	return handOver(iq, reported ? replyTo(this, &XmppProfile::onProfileSwitchResult) : XmppResultHandlerPtr(), 10, 3);
}

void XmppProfile::onProfileSwitchResult(XmppResult result, SetUserPublic *iq) {
	if (!iq) {
		return;
	}
	protobuf::UserPublicSetResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 set user public info failed(%2)",
		"%1 set user public info timeout(%2)", "set user public info !res.has_result()",
		"set user public info refused." });
	emit events().userSettingResult(iq->id(), outcome.ok());
}

bool XmppProfile::setSelfNickname(const QString &nickname) {
	return !sendProfile(protobuf::userPublicSetRequestNickname(nickname), false).isEmpty();
}

bool XmppProfile::setSelfPhoto(const QString &photoUrl, const QString &thumbUrl) {
	return !sendProfile(protobuf::userPublicSetRequestPhoto(photoUrl, thumbUrl), false).isEmpty();
}

QString XmppProfile::setShowPhoneNumber(bool show) {
	return sendProfile(protobuf::userPublicSetRequestShowPhoneSwitch(show), false, true);
}

QString XmppProfile::setSelfScreenshotPunish(bool on) {
	return sendProfile(protobuf::userPublicSetRequestScreenshotPunish(on), false, true);
}

QString XmppProfile::setSelfDuty(const QString &duty) {
	return sendProfile(protobuf::userPublicSetRequestDuty(duty), true, true);
}

bool XmppProfile::setSelfLabel(const QString &label) {
	return !sendProfile(protobuf::userPublicSetRequestLabel(label), true).isEmpty();
}

bool XmppProfile::setUserAlias(const PeerName &user, const QString &alias) {
	if (!peerData()->user(user) || !peerData()->isContact(user)) {
		return false;
	}
	if (!connectedFor("set user alias failed! xmpp disconnect")) {
		return false;
	}
	const auto iq = new SetFriendAlias(user, alias);
	iq->setType(XcIq::Set);
	return !handOver(iq, replyTo(this, &XmppProfile::onSetUserAlias), 10, 3).isEmpty();
}

void XmppProfile::onSetUserAlias(XmppResult result, SetFriendAlias *iq) {
	if (!iq) {
		return;
	}
	if (result != XmppResultSuccess) {
		PEXI_LOG_WARN(QStringLiteral("%1 set user alias failed(%2)").arg(iq->id()).arg(int(result)));
		emit events().setUserAliasResult(false, iq->username(), iq->alias());
		return;
	}
	const auto user = peerData()->user(iq->username());
	if (!user || !peerData()->isContact(iq->username())) {
		return;
	}
	user->setAlias(iq->alias());
	emit events().setUserAliasResult(true, iq->username(), iq->alias());
}

// Setting switches, away state and push registration.

QString XmppProfile::setUserSettingSwitch(const QString &key, bool on) {
	if (!connectedFor("set user setting switch failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = new UserSettingsIq();
	iq->setType(XcIq::Set);
	for (const auto known : kSettingKeys) {
		if (key == QLatin1String(known)) {
			iq->setSetting(key, on ? QStringLiteral("on") : QStringLiteral("off"));
			break;
		}
	}
	return handOver(iq, replyTo(this, &XmppProfile::onUserSettingResult), 10, 6);
}

void XmppProfile::onUserSettingResult(XmppResult result, XcStanza *stanza) {
	if (!stanza) {
		return;
	}
	if (result != XmppResultSuccess) {
		PEXI_LOG_WARN(QStringLiteral("%1 set user setting failed(%2)").arg(stanza->id()).arg(int(result)));
	}
	emit events().userSettingResult(stanza->id(), result == XmppResultSuccess);
}

QString XmppProfile::setUserSearchable(bool on, const QString &which) {
	if (!connectedFor("set user searchable failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = new UserIdSearchableIq();
	iq->setType(XcIq::Set);
	iq->setTo(QString());
	if (which == QLatin1String("phonesearch")) {
		iq->setPhoneSearchable(on);
	} else {
		iq->setPexiIdSearchable(on);
	}
	return handOver(iq, replyTo(this, &XmppProfile::onUserSettingResult), 10, 6);
}

QString XmppProfile::sendJsonPush(XcIq *iq) {
	const auto me = self();
	if (xmppConnectState() != 2 || me.isEmpty()) {
		delete iq;
		return QString();
	}
	return handOver(iq, XmppResultHandlerPtr(), 10, 6);
}

QString XmppProfile::sendAway() {
	return sendJsonPush(new SetAwayIQ(self(), true));
}

QString XmppProfile::sendActive() {
	return sendJsonPush(new SetAwayIQ(self(), false));
}

QString XmppProfile::registerPush() {
	return sendJsonPush(new RegisterPushIQ(self(), true, kPushServiceType, ketrovaDeviceToken()));
}

QString XmppProfile::unregisterPush() {
	return sendJsonPush(new RegisterPushIQ(self(), false, QString(), QString()));
}

void XmppProfile::onUserSettingsFetched(XmppResult result, UserSettingsIq *iq) {
	if (result != XmppResultSuccess || !iq) {
		PEXI_LOG_WARN(QStringLiteral("users settings fetched %1 failed(%2)").arg(iq ? iq->id() : QString())
			.arg(int(result)));
		return;
	}
	const auto jid = selfJid();
	if (const auto record = userSettings(jid, false)) {
		record->parse(iq->settings());
		saveUserSettings(jid);
	}
	emit events().peersSelfUpdated();
}

// Departments and workspace apps.

QString XmppProfile::setDepartment(quint64 departmentId) {
	if (!connectedFor("set department id failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = new SetDepartment(departmentId);
	iq->setEleName(SetUserPublic::eleName());
	iq->setXlns(SetUserPublic::xlns());
	iq->setReq(QString::fromLatin1(protobuf::userPublicSetRequestDepartmentId(departmentId)));
	return handOver(iq, replyTo(this, &XmppProfile::onSetDepartmentResult), 10, 3);
}

QString XmppProfile::setDepartmentGroup(const QString &group) {
	if (!connectedFor("set department group failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = new SetDepartmentGroup(group);
	iq->setEleName(SetUserPublic::eleName());
	iq->setXlns(SetUserPublic::xlns());
	iq->setReq(QString::fromLatin1(protobuf::userPublicSetRequestGroup(group)));
	return handOver(iq, replyTo(this, &XmppProfile::onSetDepartmentGroupResult), 10, 3);
}

QString XmppProfile::queryDepartmentPublicUser(quint64 departmentId, quint64 index, quint64 len,
		const QString &filter) {
	if (!connectedFor("query department public user failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = new DepartmentPublicPeerQuery(departmentId, filter);
	iq->setEleName(DepartmentPublicPeerQuery::eleName());
	iq->setXlns(DepartmentPublicPeerQuery::xlns());
	iq->setReq(QString::fromLatin1(protobuf::publicUserDepartmentRequest(departmentId, index, len)));
	return handOver(iq, replyTo(this, &XmppProfile::onQueryDepartmentPublicUserResult), 10, 3);
}

void XmppProfile::onSetDepartmentResult(XmppResult result, SetDepartment *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("set department id Result failed! resultIq null"));
		emit events().setDepartmentIDResult(false, 0, requestErrorText(-1));
		return;
	}
	protobuf::UserPublicSetResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 set department id failed(%2)",
		"%1 set department id timeout(%2)", "set department id !res.has_result()", "set department id failed." });
	emit events().setDepartmentIDResult(outcome.ok(), iq->departmentId(), outcome.ok() ? iq->id() : outcome.info);
}

void XmppProfile::onSetDepartmentGroupResult(XmppResult result, SetDepartmentGroup *iq) {
	if (!iq) {
		PEXI_LOG_ERROR(QStringLiteral("set department group Result failed! resultIq null"));
		emit events().setDepartmentGroupResult(false, QString(), requestErrorText(-1));
		return;
	}
	protobuf::UserPublicSetResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 set department group failed(%2)",
		"%1 set department group timeout(%2)", "set department group !res.has_result()",
		"set department group failed." });
	emit events().setDepartmentGroupResult(outcome.ok(), iq->departmentGroup(), outcome.ok() ? iq->id() : outcome.info);
}

void XmppProfile::onQueryDepartmentPublicUserResult(XmppResult result, DepartmentPublicPeerQuery *iq) {
	UserRefs users;
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("query department public user Result failed! resultIq null"));
		emit events().queryDepartmentPublicUserResult(false, 0, users, 0, QString(), requestErrorText(-1));
		return;
	}
	protobuf::PublicUserDepartmentResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 query department public user failed(%2)",
		"%1 query department public user timeout(%2)", "query department public user !res.has_result()",
		"query department public user failed." });
	if (!outcome.ok()) {
		emit events().queryDepartmentPublicUserResult(false, iq->departmentId(), users, 0, iq->filter(), outcome.info);
		return;
	}
	// The users are not the store's: they live while the signal is delivered (then read as null).
	std::vector<std::unique_ptr<User>> owned;
	for (const auto &info : response.publicuserlist()) {
		auto user = std::make_unique<User>(QString::fromStdString(info.username()));
		user->setSaving(false);
		user->parse(info);
		users.append(user.get());
		owned.push_back(std::move(user));
	}
	emit events().departmentUsersReceived(iq->result().toLatin1());
	for (const auto &department : response.department()) {
		emit events().departmentUserCountReceived(department.departmentid(), department.count());
	}
	const qulonglong total = response.has_totalcount() ? response.totalcount() : 0;
	emit events().queryDepartmentPublicUserResult(true, iq->departmentId(), users, total, iq->filter(), iq->id());
}

QString XmppProfile::requestWorkspace() {
	const auto me = self();
	if (xmppConnectState() != 2 || me.isEmpty()) {
		return QString();
	}
	const auto iq = new RequestWorkspaceIQ();
	iq->setReq(QString::fromLatin1(protobuf::externalApplicationsRequest()));
	return handOver(iq, replyTo(this, &XmppProfile::onRequestWorkspaceResult), 60, 1);
}

void XmppProfile::onRequestWorkspaceResult(XmppResult result, RequestWorkspaceIQ *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("request work space failed !resultIq"));
		return;
	}
	if (result != XmppResultSuccess) {
		PEXI_LOG_WARN(QStringLiteral(" request work space Result failed"));
		emit events().requestWorkspaceFailed(iq->id());
		return;
	}
	// Passed on as it came: the workspace box reads the reply and its result itself.
	emit events().requestWorkspaceReceived(iq->id(), iq->result().toLocal8Bit());
}

XmppProfile::XmppProfile(XmppSessionEvents &events, RequestFrame &frame) : XmppSessionPart(events, frame) {
}

} // namespace Xmpp
