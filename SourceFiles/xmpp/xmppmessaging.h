#pragma once

// Outgoing chat messages and control messages: receipts (delivery receipts wait their turn while
// many are in flight), destruction notices, call signalling, the attention mark, the key-data query
// and the log-collection result.

#include "xmppreceiptline.h"
#include "xmppsessionpart.h"

#include <QHash>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <functional>
#include <utility>
#include <vector>


class QTimer;

namespace Xmpp {

class XmppMessageManager;
class operateVorinIq;

class XmppMessaging : public XmppSessionPart {
	Q_OBJECT

public:
	// Sends its messages through the message request manager.
	XmppMessaging(XmppSessionEvents &events, RequestFrame &frame, XmppMessageManager &messages);

	int waitingReceiptCount() const { return int(_receiptsWaiting.size()); }
	// The receipts of an account signed out of never go out on another one; a read receipt's
	// handler is told it failed (the chat sends it again once read again).
	void forgetWaitingReceipts();
	// The delivery receipts the account still owed when the program last ended (a kill with
	// receipts waiting their turn or not answered yet, a sign-out): each goes now, under the id it
	// went with before. Called once the sign-in's chats are fetched.
	void resumeOwedReceipts();
	// A one-to-one receipt's id, made from what it answers: one sent again, on a later connection
	// or after the program started again, goes under the id it went with, and the server takes it
	// once.
	static QString receiptId(const QString &kind, const PeerName &peer, const QString &messageId);
	int owedReceiptCount() const;
	// Whether the message's delivery receipt went on its way this run and waits for its answer.
	bool recvReceiptHanded(const QString &messageId) const { return _owedByMessage.contains(messageId); }

	// Outgoing chat messages, receipts, destruction and call signalling.
	bool sendChatMessage(const PeerName &peer, ChatMessage *message, XmppResultHandlerPtr handler);
	QString singleMessageRead(const QString &messageId, XmppResultHandlerPtr handler);
	// Without a handler the receipt may wait its turn (kReceiptsInFlight): then no id is returned.
	// It is owed until it has left the program (owed: as oweRecvReceipt numbered it).
	QString userMessageRecv(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler,
		quint64 owed = 0);
	// The delivery receipt of a message being stored, owed in the write under way: its number, or
	// 0 when none is due.
	quint64 oweRecvReceipt(const Message *message);
	// Read receipts wait their turn too, in one line with the delivery receipts, handler and all: then
	// no id is returned, and the handler hears of the receipt once it is answered.
	void userMessagesRead(const PeerName &peer, const QStringList &messageIds, XmppResultHandlerPtr handler);
	QString userMessageRead(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler);
	QString userMessageBurnt(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler);
	QString groupMessagesRead(const PeerName &group, const QStringList &messageIds, XmppResultHandlerPtr handler,
		bool direct);
	QString groupMessagesBurnt(const PeerName &group, const QStringList &messageIds, XmppResultHandlerPtr handler);
	bool remoteDestroyMessages(const PeerName &peer, const QStringList &messageIds);
	bool messageDestroyed(const PeerName &peer, const QStringList &messageIds, const QString &commandId);
	bool peerDestroyed(const PeerName &peer, const PeerName &sender, const QString &commandId);
	// pin: the meeting room's, which each callee's own message carries.
	bool voipCall(const QString &callId, const QString &caller, const QString &subject, const QVariantList &callees,
		bool video, bool conference, const QString &pin = QString());
	bool voipCallDuringVideo(const QString &callId, const QString &caller, const QString &subject,
		const QVariantList &allCallees, const QVariantList &newCallees, bool video, bool conference,
		const QString &pin = QString());
	bool voipKick(const QString &callId, const QString &unused, const QString &member, const QString &caller,
		const QVariantList &callees);
	// Tells the meeting's members (the caller and the callees, or only answerTo, as an answer) that
	// the signed-in user is in its room, in the feed that feed tags.
	bool voipJoined(const QString &callId, const QString &caller, const QVariantList &callees,
		const QString &answerTo = QString(), const QString &feed = QString());
	// Asks for the signed-in user's place in the meeting's room: of the caller (its host) and of the
	// user's own other sessions; feed tags the join that asks.
	bool voipPlace(const QString &callId, const QString &caller, const QVariantList &callees,
		const QString &feed = QString());
	bool voipAudioCtrl(const QString &callId, const QString &unused, const QString &member, const QString &caller,
		const QVariantList &callees, bool on);
	bool voipVideoCtrl(const QString &callId, const QString &unused, const QString &member, const QString &caller,
		const QVariantList &callees, bool on);
	QString voipVideoInviteRequest(const QString &callId, const QString &subject, const QStringList &memberList,
		const QStringList &pushList);
	bool addMsgToAttention(const PeerName &group, const QString &messageId);
	bool sendLogsCollectResult(const QString &collectId, const QString &logUrl);
	// Queries the stored key data of a user (operation 3) and returns the request's stanza id;
	// empty when nothing was sent, as while there is no connection. The outcome arrives through
	// vorinOperateReceived.
	QString queryVorinData(const QString &username);
	// The result function of that query: announces every outcome, failures included, so that a
	// waiting passcode check always gets its answer.
	void onVorinOperateResult(Xmpp::XmppResult result, operateVorinIq *iq);

private:
	// Delivery and read receipts of received messages go out while fewer than kReceiptsInFlight
	// messages wait for the server's answer; the others wait in the line as copies of their chat,
	// message id and device (xmppreceiptline.h), in the order they were asked for. A burst built and tracked a whole stanza for each of
	// thousands at once while the server, busy sending the burst, answered the first few; the read
	// receipts of a burst into the open chat, all of them in flight, left 26 MiB of freed pieces
	// among the burst's messages once answered.
	static constexpr int kReceiptsInFlight = 256;
	ReceiptLine _receiptsWaiting;
	bool _receiptsDrainAsked = false;
	bool sendCtrl(ChatMessage *message, XmppResultHandlerPtr handler);
	QString sendRecvReceipt(const WaitingReceipt &receipt, XmppResultHandlerPtr handler);
	QString sendReadReceipt(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler);
	bool receiptWaits();
	// While the databases hold writes in memory: true, and the waiting receipts go once they write.
	bool waitForWrites();
	static constexpr int kWritesPollMs = 500;
	QTimer *_writesPoll = nullptr;
	// The waiting receipts dropped; each read receipt's handler told it failed. The delivery
	// receipts owed stay in the account's database for its next sign-in, unless forgetOwed.
	void dropWaitingReceipts(bool forgetOwed = false);
	// Each delivery receipt of a received message is kept in the account's database from when it
	// is asked for until the server answered it: a kill before that sends it again at the next
	// start. Written out is not enough: what the server's system took its end may still drop
	// unread. A record each, numbered in the order asked for.
	struct Owed {
		quint64 number = 0;
		bool handed = false;
		bool done = false;
		QString messageId; // while handed and not done
	};
	std::deque<Owed> _owed; // numbers in a row from the front's
	QHash<QString, quint64> _owedByMessage; // handed and not done: message id -> number
	QString _owedOf; // the account whose records these are; empty: not read yet
	quint64 _owedNext = 0; // the next number
	quint64 _owedReserved = 0; // the end of the numbers the database says are in use
	quint64 _owedFirstKept = 0; // the first number it says is in use
	quint64 _owedReservedKept = 0;
	quint64 _owedStoredFrom = 0; // those of the program's last run, not resumed yet
	quint64 _owedStoredTo = 0;
	bool _owedResumed = false;
	bool loadOwed();
	quint64 owe(const WaitingReceipt &receipt);
	Owed *owedByNumber(quint64 number);
	void owedHanded(quint64 number, const QString &messageId);
	void owedDone(Owed &owed);
	void settleOwed();
	void writeOwedRange();
	void forgetOwed(bool records);
	void recvReceiptAnswered(XmppResult result, QString peer, QString messageId);
	void sendWaitingReceipts();
	XmppMessageManager &_messages;
};

} // namespace Xmpp
