#pragma once

// The messages of the chats between the session and the histories: a typed message is split,
// stored, held for the peer's keys and sent; a received one, its receipts and the deletes and
// destructions of messages reach the store and the histories here. The views hear of it through
// the histories' signals, not through the shell.

#include "core/types.h"
#include "records/xmppresulthandler.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class History;
class HistoryItem;

namespace Xmpp {
class ChatMessage;
class Message;
class Peer;
} // namespace Xmpp

// What the conversations need of the session; a test hands in its own.
class ConversationTransport {
public:
	virtual ~ConversationTransport() = default;

	// False when no session can take a message now: what is sent fails at once.
	virtual bool ready() = 0;
	// Takes the message; false when it could not be queued. done hears the server's answer.
	virtual bool sendChatMessage(const QString &peer, Xmpp::ChatMessage *message, Xmpp::XmppResultHandlerPtr done) = 0;
	virtual bool hasPeerKeys(const QString &peer) = 0;
	virtual void queryPeerKeys(const QString &peer) = 0;
};

// The signed-in session (Xmpp::xmppManager()) as the conversations' transport.
std::unique_ptr<ConversationTransport> sessionTransport();

class Conversations final : public QObject {
	Q_OBJECT

public:
	explicit Conversations(std::unique_ptr<ConversationTransport> transport, QObject *parent = nullptr);
	~Conversations();

	// The one the composition root installed, else one over the signed-in session.
	static Conversations &current();
	// Null puts the default back. The caller keeps ownership.
	static void install(Conversations *conversations);

	// Whether the signed-in user may write into the peer's chat; attention asks for the group's
	// top-message list (the attention panel). Outside the security mode only the customer-service
	// chat takes messages.
	static bool mayWrite(const Xmpp::Peer *peer, bool attention);

	// Sending. Each returns the id of the (first) message made, empty when none was. sendText and
	// sendCard send nothing into a chat the user may not write to.
	// The text, its links and other entities found, in parts of at most the message length cut
	// where no entity breaks, each trimmed; a lone topic goes as it is.
	QString sendText(const QString &peer, const QString &text, const QString &quotedMessageId,
		const QStringList &mentions, bool attention);
	QString sendTextPart(const QString &peer, const QString &text, const QString &replyUid,
		const QStringList &atNames, bool attention);
	QString sendCard(History *history, Xmpp::Peer *card, bool attention);
	// A stored message to the session, or held until the peer's keys are known.
	void sendPreparedMessage(Xmpp::Message *message, bool attention);
	// The server's answer to a sent message.
	void chatMessageSent(Xmpp::XmppResult result, QString uid);
	// The message's row takes its state (and with refreshTime its time) from the store again.
	void refreshMessageItem(const QString &peer, const QString &uid, bool refreshTime);

	// Read receipts. The chat read up to its last row, its unread messages reported once each
	// until the server answers.
	void reportHistoryRead(History *history, bool force);
	void sendReadReceipts(History *history, const QStringList &uids);
	void forgetReadReceipt(const QString &peer, const QString &uid);
	void historyWasRead(Xmpp::XmppResult result, QString peer, QString uid);
	// The chat's read receipts reported and not answered yet.
	int readReceiptsPending(const QString &peer) const;

	// Receiving.
	// The message into its history, as unread; its row, null when none was made.
	HistoryItem *appendReceived(Xmpp::Message *message);
	void receiptReceived(const QString &peer, const QString &uid, int status);
	// Messages of this very conversation out of the rows and the store.
	void removeLocalMessages(const QString &peer, const QStringList &uids);
	// Destructions the session passed: a chat with a user takes only its two ends' messages.
	void remoteDestroyReceived(const QString &peer, const QStringList &uids);
	// The user's messages in the chat up to the time stamp, when the user may destroy them.
	void peerRemoteDestroyReceived(const QString &peer, const QString &user, qulonglong timestamp);

private:
	std::unique_ptr<ConversationTransport> _transport;
	mutable QMutex _readReportLock;
	// Per peer, reported and not yet answered: a chat opened with a hundred thousand unread checks
	// and forgets each of them.
	QHash<QString, QSet<QString>> _readReported;
};
