#pragma once

// Incoming chat messages: stored, acknowledged once written, and told in their order, a slice each
// turn; those of chats without keys or unknown to the store wait for them.

#include "xmppreceivedqueue.h"
#include "xmppsessionpart.h"

#include <QHash>
#include <QMap>

#include <deque>

namespace Xmpp {

class XmppConfigSync;
class XmppKeyBundles;
class XmppMessageStatus;
class XmppMessaging;
class XmppFetch;

class XmppReceiver : public XmppSessionPart, public XmppReceivedQueue {
	Q_OBJECT

public:
	// A received message's chat may wait for its keys or its record (the key bundles, the sync), its
	// status goes to the message status and its receipt out by the messaging; the pulls and the
	// server's receipt are the catch-up's.
	XmppReceiver(XmppSessionEvents &events, RequestFrame &frame, XmppFetch &fetch, XmppConfigSync &sync,
		XmppKeyBundles &keys, XmppMessageStatus &status, XmppMessaging &messaging);

	// Stored received messages wait to be told: the next one is stored after them.
	bool announcing() const override { return !_toAnnounce.empty(); }
	// Those of an account signed out of are not told.
	void forgetWaiting() { _toAnnounce.clear(); }
	// A sync took the server's unread count for the chat, which holds its messages up to upTo:
	// those held back for their keys meanwhile are not counted again when they come.
	void countedByServer(const QString &chat, qint64 upTo);

private:
	// A received message stored and chained, and what is to be told of it once it is written.
	struct StoredReceived {
		Message *message = nullptr;
		qint64 localSeqNo = 0;
		bool live = false;
		// Its delivery receipt, owed in the same write as the message (XmppMessaging); none is due
		// for a pulled one the server counts as received already.
		bool receiptDue = false;
		quint64 owedReceipt = 0;
		// A copy of a stored message whose delivery receipt is owed again (nothing else of it is
		// told again).
		Message *receiptAgain = nullptr;
	};
	// Received messages stored and acknowledged whose telling waits for a later turn: storing them
	// took the turn's slice (a text of megabytes, then its row laid out in the same turn). Told in
	// their order, before the next message is stored (announcing()); one removed meanwhile is not.
	std::deque<std::pair<QPointer<Message>, StoredReceived>> _toAnnounce;
	QTimer *_announceNext = nullptr;
	// Parks a pull that brings the received message again once its chat can take it.
	void parkReceived(const Message *message);
	// The storing halves of onXmppMessageReceived and execReceiveChatMsg, inside the caller's write
	// batch; no message when nothing is to be told.
	StoredReceived receiveChatMessage(ChatMessage *message);
	StoredReceived storeReceivedMessage(Message *message);
	void announceReceivedMessage(const StoredReceived &stored);
	void announceLater();
	void announceWaiting();

public slots:
	void onXmppMessageReceived(Xmpp::ChatMessage *message);
	void execReceiveChatMsg(Xmpp::Message *message);

private:
	// Messages that arrived live but waited for their sender's keys: the pull that brings them
	// again carries a status, and they still count as new. Kept as the stretches of numbers they
	// came with, per chat, so that a burst of any length is a few entries (a list of the latest
	// thousand ids left the rest of a longer burst uncounted); those without a number by id.
	void holdLive(const Message *message);
	bool takeHeldLive(const Message *message);
	QHash<QString, QMap<qint64, qint64>> _heldLiveNumbers; // chat -> first -> last
	QHash<QString, qint64> _heldCountedUpTo; // chat -> number the server's count reached
	QStringList _heldLiveMessages;
	XmppFetch &_fetch;
	XmppConfigSync &_sync;
	XmppKeyBundles &_keys;
	XmppMessageStatus &_status;
	XmppMessaging &_messaging;
};

} // namespace Xmpp
