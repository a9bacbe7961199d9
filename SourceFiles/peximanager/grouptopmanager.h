#pragma once

// The top messages of every group that the signed-in user has not confirmed yet: messages of other
// members marked for attention, mentioning the user, replying to the user, or listed by the server.
// Per group a list ordered by the messages' times, oldest first; the newest is shown in the chat's
// pinned bar. When fewer than two are left, the next ones are asked of the server, four at a time
// from the oldest one known. Only the newest id per group is stored (info database).

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>

#include <functional>

namespace Xmpp {
class Message;
class XmppManager;
} // namespace Xmpp

class GroupTopManager : public QObject {
	Q_OBJECT

public:
	static GroupTopManager *instance();

	GroupTopManager();
	~GroupTopManager();

	// Follows the session's answers, new messages and confirmations, and sends through it.
	void connectXmppManager(Xmpp::XmppManager *manager);

	// The message to show in the group's pinned bar; empty when none. With fewer than two left,
	// asks for more from the event loop.
	QString currentTopMsg(const QString &group);
	// Takes every entry of the message out of the group's list; false when the group has none.
	bool removeTopMsg(const QString &group, const QString &msgId);
	// Forgets every list and request, then starts each known group's list from its stored newest id.
	void reload();
	// The group's list, oldest first.
	QStringList topMessages(const QString &group) const;

	// Milliseconds since the epoch for the request throttle (tests turn the clock).
	void setClock(std::function<qint64()> clock);
	// Sends a page request (group, start sequence number, count) and returns its id, empty when
	// nothing was sent; by default the connected session's request.
	using Requester = std::function<QString(const QString &group, qint64 seqNo, int count)>;
	void setRequester(Requester requester);

	static constexpr int kPageSize = 2;
	static constexpr int kThrottleMs = 10000;

signals:
	void groupTopRequested(QString groupname);

public slots:
	void preloadTopMsg(QString groupname, QString startMsgID);
	void onGroupTopMsgsFailed(QString id);
	void onGroupTopMsgsReceived(QString id, QByteArray content);
	void onNewMessageReceived(Xmpp::Message *message);
	void onGroupTopConfirmed(QString groupname);
	void onMsgAttentionChanged(QString groupname, QString uuid);

private:
	struct RequestState {
		bool requesting = false;
		QString requestId;
		qint64 requestTime = 0;
		bool allFetched = false;
	};
	// Message times by id, read from the store before the lock is taken: the store's own lock may
	// be held by a thread that waits for this one's (removal of messages).
	using Times = QMap<QString, quint64>;

	Times timesOf(const QStringList &ids, const QString &extra) const;
	QStringList listCopy(const QString &group) const;
	// Inserts after the entries not newer than the message (from the oldest on), or after the last
	// entry not newer than it (from the newest on, with fromNewest). Ids without a time are passed.
	void insertLocked(const QString &group, const QString &msgId, const Times &times, bool fromNewest);
	// Saves the group's newest id when it is not what it was.
	void saveIfChanged(const QString &group, const QString &before);
	void saveLastTop(const QString &group, const QString &msgId);
	QString loadLastTop(const QString &group) const;
	void resetGroupTop(const QString &group, const QString &msgId, bool save);
	bool addNewTopMsg(const QString &group, const QString &msgId);
	qint64 now() const;

	mutable QMutex _mutex;
	QMap<QString, QSharedPointer<RequestState>> _requestStates;
	QMap<QString, QString> _requestGroups;
	QMap<QString, QStringList> _topMsgs;
	QPointer<Xmpp::XmppManager> _session;
	std::function<qint64()> _clock;
	Requester _requester;
};
