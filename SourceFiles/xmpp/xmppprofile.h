#pragma once

// The signed-in user's own requests: password, profile fields and contact aliases, setting
// switches, away state and push registration, and the department and workspace requests.

#include "xmppsessionpart.h"

namespace Xmpp {

class ChangePasswordIQ;
class DepartmentPublicPeerQuery;
class RequestWorkspaceIQ;
class SetDepartment;
class SetDepartmentGroup;
class SetFriendAlias;
class SetUserPublic;
class UserSettingsIq;

class XmppProfile : public XmppSessionPart {
	Q_OBJECT

public:
	XmppProfile(XmppSessionEvents &events, RequestFrame &frame);

	// Profile, password and alias.
	bool changePassword(const QString &password);
	bool isCurrentPassword(const QString &password);
	bool setSelfNickname(const QString &nickname);
	bool setSelfPhoto(const QString &photoUrl, const QString &thumbUrl);
	// These three return the request id (empty when not sent); the outcome comes as
	// userSettingResult.
	QString setShowPhoneNumber(bool show);
	QString setSelfScreenshotPunish(bool on);
	QString setSelfDuty(const QString &duty);
	bool setSelfLabel(const QString &label);
	bool setUserAlias(const PeerName &user, const QString &alias);
	// User setting switches, away state and push registration. The switches report their outcome
	// as userSettingResult.
	QString setUserSettingSwitch(const QString &key, bool on);
	QString setUserSearchable(bool on, const QString &which);
	QString sendAway();
	QString sendActive();
	QString registerPush();
	QString unregisterPush();
	// Departments and workspace apps.
	QString setDepartment(quint64 departmentId);
	QString setDepartmentGroup(const QString &group);
	QString queryDepartmentPublicUser(quint64 departmentId, quint64 index, quint64 len, const QString &filter);
	QString requestWorkspace();

private:
	QString sendJsonPush(XcIq *iq);
	QString sendProfile(const QByteArray &payload, bool guarded, bool reported = false);

	// Request outcomes, each with its request as the class it was sent as.
	void onChangedPwd(Xmpp::XmppResult result, ChangePasswordIQ *iq);
	void onUserSettingResult(Xmpp::XmppResult result, XcStanza *stanza);
	void onProfileSwitchResult(Xmpp::XmppResult result, SetUserPublic *iq);
	void onSetUserAlias(Xmpp::XmppResult result, SetFriendAlias *iq);
	void onUserSettingsFetched(Xmpp::XmppResult result, UserSettingsIq *iq);
	void onSetDepartmentResult(Xmpp::XmppResult result, SetDepartment *iq);
	void onSetDepartmentGroupResult(Xmpp::XmppResult result, SetDepartmentGroup *iq);
	void onQueryDepartmentPublicUserResult(Xmpp::XmppResult result, DepartmentPublicPeerQuery *iq);
	void onRequestWorkspaceResult(Xmpp::XmppResult result, RequestWorkspaceIQ *iq);
};

} // namespace Xmpp
