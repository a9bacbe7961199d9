#pragma once

// Outgoing chat messages and control messages: receipts (delivery receipts wait their turn while
// many are in flight), destruction notices, call signalling, the attention mark, the key-data query
// and the log-collection result.

#include "xmppreceiptline.h"
#include "xmppsessionpart.h"

#include <QStringList>
#include <QVariantList>

#include <functional>
#include <utility>
#include <vector>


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
	// The read receipts that went to the connection since the last call, by chat and message id:
	// one given to userMessagesRead may wait its turn first.
	std::vector<std::pair<PeerName, QString>> takeHandedReadReceipts() { return std::exchange(_readHanded, {}); }
	// Told in the same turn whenever read receipts that waited their turn went to the connection,
	// before the event loop can write them out.
	void setReadReceiptsHanded(std::function<void()> handed) { _readHandedTold = std::move(handed); }

	// Outgoing chat messages, receipts, destruction and call signalling.
	bool sendChatMessage(const PeerName &peer, ChatMessage *message, XmppResultHandlerPtr handler);
	QString singleMessageRead(const QString &messageId, XmppResultHandlerPtr handler);
	// Without a handler the receipt may wait its turn (kReceiptsInFlight): then no id is returned.
	QString userMessageRecv(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler);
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
	// the signed-in user is in its room.
	bool voipJoined(const QString &callId, const QString &caller, const QVariantList &callees,
		const QString &answerTo = QString());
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
	std::vector<std::pair<PeerName, QString>> _readHanded;
	std::function<void()> _readHandedTold;
	bool sendCtrl(ChatMessage *message, XmppResultHandlerPtr handler);
	QString sendRecvReceipt(const WaitingReceipt &receipt, XmppResultHandlerPtr handler);
	QString sendReadReceipt(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler);
	bool receiptWaits() const;
	// The waiting receipts dropped; each read receipt's handler told it failed.
	void dropWaitingReceipts();
	void sendWaitingReceipts();
	XmppMessageManager &_messages;
};

} // namespace Xmpp
