/*
 * Offers multi-user chat to the application: the manager hands out rooms and announces
 * invitations, and a room shows its state as properties with change signals. The usual path is
 * addRoom(), setNickName(), then join(). Outcomes arrive as signals, since the bool returned by
 * the slots tells about sending and not about the server's answer.
 */
#pragma once

#include "XcClientExtension.h"
#include "XcDataForm.h"
#include "XcMessage.h"
#include "XcMucItem.h"
#include "XcPresence.h"

#include <memory>

class XcDiscoveryIq;
class XcMucRoom;
class XcMucManagerPrivate;
class XcMucRoomPrivate;

// XEP-0045 multi-user chat: the rooms, their administration replies and invitations.
class XcMucManager : public XcClientExtension {
	Q_OBJECT
	Q_PROPERTY(QList<XcMucRoom*> rooms READ rooms NOTIFY roomAdded)

public:
	XcMucManager();
	// Defined in the .cpp, where XcMucManagerPrivate is complete; unique_ptr cannot delete a type
	// that is only declared.
	~XcMucManager() override;

	XcMucRoom *addRoom(const QString &roomJid);
	QList<XcMucRoom*> rooms() const;

	QStringList discoveryFeatures() const override;
	bool handleStanza(const XcNode &element) override;
	bool handleStanza(const QDomElement &element) override;
	void setClient(XcClient *client) override;

signals:
	void invitationReceived(const QString &roomJid, const QString &inviter, const QString &reason);
	void roomAdded(XcMucRoom *room);

private slots:
	void _q_messageReceived(const XcMessage &message);
	void _q_roomDestroyed(QObject *object);

private:
	std::unique_ptr<XcMucManagerPrivate> d;
};

// One room.
class XcMucRoom : public QObject {
	Q_OBJECT
	Q_PROPERTY(XcMucRoom::Actions allowedActions READ allowedActions NOTIFY allowedActionsChanged)
	Q_PROPERTY(bool isJoined READ isJoined NOTIFY isJoinedChanged)
	Q_PROPERTY(QString jid READ jid CONSTANT)
	Q_PROPERTY(QString name READ name NOTIFY nameChanged)
	Q_PROPERTY(QString nickName READ nickName WRITE setNickName NOTIFY nickNameChanged)
	Q_PROPERTY(QStringList participants READ participants NOTIFY participantsChanged)
	Q_PROPERTY(QString password READ password WRITE setPassword)
	Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY subjectChanged)

public:
	// The values are separate bits, so rights combine: 5 is SubjectAction with PermissionsAction.
	// They are derived from the user's own role and affiliation and are cleared on leaving.
	enum Action {
		NoAction = 0,
		SubjectAction = 1,
		ConfigurationAction = 2,
		PermissionsAction = 4,
		KickAction = 8,
	};
	Q_DECLARE_FLAGS(Actions, Action)
	Q_FLAG(Actions)

	XcMucRoom(XcClient *client, const QString &jid, QObject *parent = nullptr);
	~XcMucRoom() override;

	Actions allowedActions() const;
	bool isJoined() const;
	QString jid() const;
	QString name() const;
	QString nickName() const;
	// Takes effect at once outside the room; inside it, only when the server confirms the change.
	void setNickName(const QString &nickName);
	QStringList participants() const;
	QString password() const;
	void setPassword(const QString &password);
	QString subject() const;
	void setSubject(const QString &subject);

	// The user's real JID behind an occupant JID, or an empty string if the occupant is unknown or
	// the room did not give it.
	Q_INVOKABLE QString participantFullJid(const QString &jid) const;
	XcPresence participantPresence(const QString &jid) const;

	// Used by the manager for administration replies.
	bool takePermissionsReply(const QString &id, const QList<XcMucItem> &items);

signals:
	void allowedActionsChanged(XcMucRoom::Actions actions);
	void configurationReceived(const XcDataForm &configuration);
	void error(const XcStanza::Error &error);
	void joined();
	// Tells of the user's own removal; jid is the actor who did it, not the one removed.
	void kicked(const QString &jid, const QString &reason);
	void isJoinedChanged();
	void left();
	void messageReceived(const XcMessage &message);
	void nameChanged(const QString &name);
	void nickNameChanged(const QString &nickName);
	void participantAdded(const QString &jid);
	void participantChanged(const QString &jid);
	// Emitted while participantPresence() can still find the occupant; participantsChanged()
	// follows after the removal.
	void participantRemoved(const QString &jid);
	void participantsChanged();
	void permissionsReceived(const QList<XcMucItem> &permissions);
	void subjectChanged(const QString &subject);

public slots:
	bool ban(const QString &jid, const QString &reason);
	bool join();
	bool kick(const QString &jid, const QString &reason);
	bool leave(const QString &message = QString());
	bool requestConfiguration();
	bool requestPermissions();
	bool setConfiguration(const XcDataForm &form);
	// Takes the complete wanted list, not just the changes: a fetched user missing from it loses
	// the affiliation. Call it after permissionsReceived().
	bool setPermissions(const QList<XcMucItem> &permissions);
	bool sendInvitation(const QString &jid, const QString &reason);
	bool sendMessage(const QString &text);

private slots:
	void _q_disconnected();
	void _q_discoveryInfoReceived(const XcDiscoveryIq &iq);
	void _q_messageReceived(const XcMessage &message);
	void _q_presenceReceived(const XcPresence &presence);

private:
	QString ownJid() const;
	void setAllowedActions(Actions actions);
	void removeAllParticipants();

	std::unique_ptr<XcMucRoomPrivate> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(XcMucRoom::Actions)
