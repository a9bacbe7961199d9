#pragma once

// Carries every message stanza the session sends (chat messages, receipts, destruction notices, call
// signalling) with resend and time-out, and is the first stop of every message stanza that arrives:
// server acknowledgements complete pending sends, control and system messages are handled here, and
// chat messages are parsed on a worker thread; the server's copy of a sent chat message confirms
// that send, every other chat message goes to the session manager.

#include "storage/localdb.h"
#include "xmppcore/XcClientExtension.h"
#include "xmppcore/XcMessage.h"
#include "xmppmessages.h"
#include "xmpprequesttracker.h"
#include "xmppresulthandler.h"

#include <QDomDocument>
#include <QDomElement>
#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QSharedPointer>
#include <QThread>
#include <QThreadPool>
#include <QVector>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

class QTimer;
class SingleTimer;

namespace Xmpp {

class XmppSessionEvents;
class XmppFetch;
class XmppReceivedQueue;
class AckMessage;
class Message;

// Sequence number of the newest stored message with one in the conversation with the peer; 0 if none.
qint64 localSeqNoOf(const QString &peerName);

struct MessageTask {
	~MessageTask();

	XcMessage *message = nullptr;
	XmppResultHandlerPtr handler;
	quint16 timeout = 0;
	quint16 retries = 0;
	quint64 order = 0; // when it was handed over, among the others
	quint64 connection = 0; // the stream connection it last went out on; 0: none yet
};

// Parses received chat-message elements off the GUI thread. The messages go back together, one
// signal for what one wake read (at most a batch), in the order the elements came.
class MessageWorker : public QObject {
	Q_OBJECT

public:
	MessageWorker();

	// Writes the element as UTF-8 XML text and hands it to the worker thread.
	void postElement(const QDomElement &element);
	// Hands the element's XML text to the worker thread as it came.
	void postElementText(const QByteArray &text);
	// Hands the received element to the worker thread as it is; it is read there without a DOM tree.
	// Elements that arrive while the worker is busy wait in a queue it empties before it sleeps
	// again, so a burst wakes it once rather than once an element.
	void postElement(const XcNode &element);
	// The same for several elements at once, in their order: one lock and at most one wake.
	void postElements(std::vector<XcNode> &&elements);

signals:
	void handleChatElementString(QByteArray eleString);
	void receiveChatMessages(QVector<QSharedPointer<Xmpp::ChatMessage>> messages);

public slots:
	void onHandleChatElementString(QByteArray eleString);

private:
	static QSharedPointer<ChatMessage> readElement(const XcNode &element);
	void readQueued();

	QMutex _queueLock;
	std::vector<XcNode> _queue;
	bool _readScheduled = false; // a call of readQueued is on its way or running
};

// A history reply's elements on their way to the manager's thread. Those not taken there (the
// manager went before the queued call came) are deleted with the last copy.
class PulledElements {
public:
	PulledElements() = default;
	explicit PulledElements(QList<QDomElement*> elements);

	// Once: the caller owns them then.
	QList<QDomElement*> take();

private:
	struct Owned {
		QList<QDomElement*> elements;
		~Owned();
	};
	std::shared_ptr<Owned> _owned;
};

// Parses one reply of pulled session messages on a thread of its own and ends itself; asked to
// stop (requestInterruption), it stops between messages and tells nothing.
class receivePulledSessionMsgThread : public QThread {
	Q_OBJECT

public:
	explicit receivePulledSessionMsgThread(QObject *parent = nullptr);

	void setPayload(const QString &payload) { _payload = payload; }
	void setMode(int mode) { _mode = mode; }
	void setHistoryPeer(const QString &peer) { _historyPeer = peer; }
	void setOpenRange(const QString &peer, qint64 from, qint64 to) {
		_rangePeer = peer;
		_rangeFrom = from;
		_rangeTo = to;
	}

signals:
	// A pulled message's text as the server keeps it, read once here to know it can be.
	void chatTextRequested(QByteArray text, int status);
	// After the messages of a reply to an open stretch's pull: the numbers it brought (with their
	// messages' ids), and whether
	// the server answered the request (a reply it refused settles nothing).
	void openRangeAnswered(QString peer, qint64 from, qint64 to, QVector<qint64> numbers, QStringList ids, bool answered);
	// Once for every history reply, also one that failed or brought nothing.
	void historyMessagesReady(QString peer, Xmpp::PulledElements elements, QList<int> statuses);

protected:
	void run() override;

private:
	// False when the reply is no answer to the request.
	bool readMessages(QList<QDomElement*> *elements, QList<int> *statuses, QVector<qint64> *numbers, QStringList *ids);

	QString _payload;
	int _mode = 0;
	QString _historyPeer;
	QString _rangePeer;
	qint64 _rangeFrom = 0;
	qint64 _rangeTo = 0;
};

class XmppMessageManager : public XcClientExtension, public TrackedRequests<MessageTask> {
	Q_OBJECT

public:
	XmppMessageManager();
	~XmppMessageManager() override;

	// Ends what reads for this manager on other threads: the pulls' reads stop between messages
	// and are waited for, as are the long texts' reads, and the worker's thread ends. A pull
	// answered later is not read. The process's end calls it before the application's teardown,
	// which the reads ran into.
	void finish();

	// The session the received messages are told to: its outcomes, the receiver's queue of those
	// waiting to be told, and the catch-up the gaps and open stretches they show are pulled by.
	void setSession(XmppSessionEvents *events, const XmppReceivedQueue *received, XmppFetch *fetch);
	// Acknowledges a stanza of the server's.
	bool sendServerReceipt(const QString &stanzaId);

	// Takes the message once the parameters are accepted. True when it was written to the stream.
	// From another thread the message is handed to this manager's thread and true is returned.
	bool sendMessage(XcMessage *message, XmppResultHandlerPtr handler, quint16 timeout, quint16 retries);
	// One acknowledgement, never tracked; takes it.
	bool sendAckMessage(AckMessage *ack);

	// Also sends again, in the order they were handed over, what went out on a stream that is
	// gone: a copy on the same stream would only queue behind the first.
	void resumeTracking();

	// The chat messages handed over and not settled (confirmed, timed out or cleared) when this run
	// or an earlier one ended, in the order they were handed over, without those pending now: kept
	// in the account's message database, so that a start after a kill sends them again with their
	// ids, which the server takes once.
	QStringList unsettledSends() const;
	void forgetUnsettledSend(const QString &uid);

	bool handleStanza(const XcNode &element) override;
	bool handleStanza(const QDomElement &element) override;
	QStringList discoveryFeatures() const override;

	// Parses a reply of the session-message requests on a thread of its own (mode 1: messages go the
	// live way with the server's status; mode 2: history of the peer, stored and announced).
	// A pull of an open stretch names it (rangePeer, from, to): the owner learns what the reply held.
	void startPulledSessionThread(const QString &payload, int mode, const QString &historyPeer = QString(),
		const QString &rangePeer = QString(), qint64 from = 0, qint64 to = 0);

	void taskDone(const QString &uid, Xmpp::XmppResult result, bool clear);
	// Hands the chat elements held back to the worker now; this thread does so itself once it is
	// back in its event loop.
	void handOverReceived();

	// Chat messages read ahead of their handling: taken from the stream or a pull and not handled
	// yet, at the worker or waiting for this thread. At kReadAhead the stream's reading is held
	// and pulled messages wait as their elements, until half of them are handled: a burst waits on
	// the network, not in memory.
	static constexpr int kReadAhead = 512;
	// Pulled messages go to the worker while fewer than this are read ahead, and again once half of
	// them are handled: a sign-in's pull brings thousands at once, and what the worker made of them,
	// waiting, lay among the chats' lasting records made meanwhile, in memory that could not go back
	// to the system once it was freed.
	static constexpr int kPulledAhead = 32;
	int unhandledCount() const;
	// A pulled reply is still read on its thread, or its messages wait here to be handled.
	bool pulledBusy() const { return _readingPulls > 0 || !_pulled.empty(); }

signals:
	void messageReceived(Xmpp::ChatMessage *message);
	void taskResend(QString uid);
	void taskTimeout(QString uid);
	void taskFinish(QString uid);
	// Every element handed to the worker and every message the worker returned: tests wait on these.
	void chatElementPosted(QString id);
	// A message handed over was settled (answered, timed out or cleared): pendingCount() fell.
	void taskSettled();
	// What a received message or control message sets off in the parts that own it: the status the
	// server gave it, its delivery receipt owed, and the destruction a peer asked for.
	void statusFromServer(int status, Xmpp::Message *message);
	void deliveryReceiptOwed(const QString &peer, const QString &messageId);
	void messagesDestroyedByPeer(const QString &peer, const QStringList &messageIds, const QString &commandId);
	void chatDestroyedByPeer(const QString &peer, const QString &sender, const QString &commandId);

public slots:
	void timeoutHandler();
	void clearMessageTask(QString uid);
	void onReceiveChatMessages(QVector<QSharedPointer<Xmpp::ChatMessage>> messages);
	void onChatDomRequested(QDomElement *element, int status);
	void onHistoryMessagesReady(QString peer, Xmpp::PulledElements pulled, QList<int> statuses);
	void onOpenRangeAnswered(QString peer, qint64 from, qint64 to, QVector<qint64> numbers, QStringList ids, bool answered);
	void handleCtrlMessage(QSharedPointer<Xmpp::ChatMessage> msg);
	void handleSysMessage(QSharedPointer<Xmpp::ChatMessage> msg);

protected:
	virtual bool transmit(const XcStanza &stanza);
	// The stream connection a message sent now goes out on; 0 while there is none.
	virtual quint64 connectionNumber() const;

private slots:
	void messageResend(QString uid);
	void messageTimeout(QString uid);
	void messageSent(QString uid);

private:
	bool transmitTask(MessageTask &task);
	template <typename Element>
	bool takeElement(const Element &element);
	void postChatElement(const XcNode &element);
	void postChatElement(const QDomElement &element);
	void onReceiveChatMessage(const QSharedPointer<ChatMessage> &msg);
	void handleReturned();
	// After unhandledCount() changed: the stream's reading held or let go.
	void boundReadAhead();
	void queuePulled(QByteArray text, int status);
	void handlePulled();
	// A pulled text of kReadPulledElsewhere bytes or more: its tree, read on a worker.
	struct PulledRead {
		std::atomic<bool> ready { false };
		bool read = false; // well-formed
		QDomDocument document;
	};
	void handlePulledText(const QByteArray &text, int status, const PulledRead *read);
	void readPulledElsewhere(const std::shared_ptr<PulledRead> &read, const QByteArray &text);
	// A database writes its tables out and the next store would wait for it in this
	// turn: the messages wait instead, looked at again a few milliseconds later (again), at most
	// WritesHold::kHoldMs at a time. True while they wait.
	bool holdForTables(QTimer *again);
	Message *storeHistoryMessage(QDomElement *element, int status);
	Message *screenshotTips(const ChatMessage &msg);

	QPointer<XmppSessionEvents> _events;
	const XmppReceivedQueue *_receivedQueue = nullptr;
	XmppFetch *_fetch = nullptr;
	QThread *_workerThread = nullptr;
	MessageWorker _worker;
	bool _finished = false;
	// Chat elements of the stream not handed to the worker yet: they go together once this thread
	// is back in its event loop (the read they came in is done) or once a batch is full, so a
	// burst wakes the worker once a batch, not once a message.
	std::vector<XcNode> _received;
	QTimer *_handOver = nullptr;
	// Messages the worker returned, handled a few milliseconds' worth at a time, the rest at the
	// next turn of the event loop: a burst of a thousand held the window for all of them at once.
	std::deque<QSharedPointer<ChatMessage>> _returned;
	QTimer *_handReturned = nullptr;
	std::atomic<int> _atWorker { 0 }; // handed to the worker, not returned yet
	bool _readAheadFull = false; // the stream's reading is held, and pulled messages wait
	// Messages handled since the memory freed was last given back; a burst of this many gives it.
	static constexpr int kGiveBackAfter = 256;
	int _handledSinceGiveBack = 0;
	// Pulled messages as their threads read them, handled the same way: five thousand chats'
	// newest messages come in one go after a sign-in. They wait as their texts, one block each:
	// as trees they were tens of small pieces each, made and freed among the chats' records while
	// those were made, and what they left free between the records stayed with the allocator.
	// The XML of a long text took the window's thread 150-250 ms a 10 MB text: read one at a
	// time on a worker, in order, so that only one such tree is held ahead.
	static constexpr int kReadPulledElsewhere = 64 * 1024;
	struct Pulled {
		QByteArray text;
		int status = 0;
		std::shared_ptr<PulledRead> read;
	};
	std::deque<Pulled> _pulled;
	QThreadPool _pulledReads; // the long texts' reads, one at a time
	// While a pulled message's element is taken: its text, posted to the worker as it came.
	const QByteArray *_pulledText = nullptr;
	int _readingPulls = 0; // replies whose threads have not finished
	QTimer *_handPulled = nullptr;
	QTimer *_returnedAfterTables = nullptr;
	QTimer *_pulledAfterTables = nullptr;
	Local::DB::WritesHold _tablesHold;
	SingleTimer *_timer = nullptr;
	quint64 _handedOver = 0;
};

} // namespace Xmpp

Q_DECLARE_METATYPE(QSharedPointer<Xmpp::ChatMessage>)
Q_DECLARE_METATYPE(XcNode)
Q_DECLARE_METATYPE(Xmpp::PulledElements)
