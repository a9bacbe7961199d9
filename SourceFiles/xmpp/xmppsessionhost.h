#pragma once

// What the session manager does itself for the parts and request managers it owns: the fetches of
// a chat's messages and of its open stretches, the server receipts, the chat changes the server
// pushes, and the steps a received message sets off in the parts that own them. The manager
// implements it; a part or request manager is handed it instead of the manager, so that none of
// them needs the manager's header.

#include "core/session_identity.h"
#include "xmppresulthandler.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Xmpp {

class Message;

class XmppSessionHost {
public:
	// Stored received messages wait to be told: the next one is stored after them.
	virtual bool announcing() const = 0;
	virtual bool requestChatMsg(const PeerName &peer, qint64 seq, qint64 count) = 0;
	// The numbers from and to (included) of a chat's open stretch; through: the number of the
	// message that opened it (0 for none).
	virtual bool pullOpenRange(const PeerName &peer, qint64 from, qint64 to, qint64 through = 0) = 0;
	virtual void openRangeAnswered(const PeerName &peer, qint64 from, qint64 to, const QVector<qint64> &numbers,
		const QStringList &ids, bool answered) = 0;
	virtual bool ackStanza(const QString &uniqueId, const QString &stanzaId) = 0;

	// A sync reply that failed or brought nothing to apply.
	virtual void configSyncFailed(bool allSync) = 0;
	virtual bool syncChannelInfoWithVersion(quint64 version) = 0;
	// A peer's keys were asked for: the requests that waited for them go, or are dropped.
	virtual void onPeerBundleKeysQueried(bool result, QString peer) = 0;

	// The server's pushes about the account's chats.
	virtual void onDeleteSessionPresence(QString sessionId) = 0;
	virtual void onCleanSessionUnreadPresence(QString sessionId) = 0;
	virtual void onDeleteSessionMsgsPresence(QString sessionId, QList<quint64> seqNos) = 0;
	virtual void onDeleteAllMessage() = 0;

	// What a received message or control message sets off.
	virtual void updateMsgStatusFromServer(int status, Xmpp::Message *message) = 0;
	virtual QString userMessageRecv(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler) = 0;
	virtual bool messageDestroyed(const PeerName &peer, const QStringList &messageIds, const QString &commandId) = 0;
	virtual bool peerDestroyed(const PeerName &peer, const PeerName &sender, const QString &commandId) = 0;

protected:
	~XmppSessionHost() = default;
};

} // namespace Xmpp
