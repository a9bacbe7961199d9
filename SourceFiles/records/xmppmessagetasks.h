#pragma once

// Bulk reads of the message store run as tasks on the owner's task queue: process() calls one
// store function on the worker thread, finish() hands the result to the owner on its own thread.
// The task's id (its address, as TaskQueue::addTask returns it) comes back with the result.

#include "storage/taskqueue.h"
#include "xmppmessagestore.h"
#include "xmppresulthandler.h"
#include "xmpptasksession.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <functional>

// The chat list. With fetch, the session's stored data is loaded first, and after delivery the
// server fetch of the changed sessions starts (also without a handler).
class DialogLoadTask : public Task {
public:
	DialogLoadTask(bool fetch, Xmpp::XmppResultHandlerPtr handler);
	void process() override;
	void finish() override;

private:
	bool _fetch = false;
	Xmpp::XmppResultHandlerPtr _handler;
	QMap<QString, Xmpp::Dialog> _dialogs;
	Xmpp::details::TaskSession _session;
};

// A page of a chat from fromId, moved by offset (negative: newer).
class MessageLoadTask : public Task {
public:
	MessageLoadTask(const QString &peer, const QString &fromId, int offset, int count,
		Xmpp::XmppResultHandlerPtr handler);
	// While the page is read, every run of that many of its messages goes to ahead on the
	// context's thread as soon as they are loaded, before the result and unless the session ended
	// meanwhile: the owner starts on them while the rest is read, without waiting for the store's
	// lock that the reading holds. The context outlives the queue's worker (it owns the queue);
	// runs still posted when it goes are dropped with it.
	void readAhead(QObject *context, int run, std::function<void(QVector<Xmpp::Message*> messages)> ahead);
	void process() override;
	void finish() override;

private:
	QString _peer;
	QString _fromId;
	int _offset = 0;
	int _count = 0;
	Xmpp::XmppResultHandlerPtr _handler;
	QVector<QString> _messageIds;
	Xmpp::details::TaskSession _session;
	QObject *_aheadContext = nullptr;
	int _aheadRun = 0;
	std::function<void(QVector<Xmpp::Message*> messages)> _ahead;
};

// The messages of a topic from fromId towards older ones; the peer only travels with the result.
class TopicMessageLoadTask : public Task {
public:
	TopicMessageLoadTask(const QString &peer, const QString &topic, const QString &fromId, int count,
		Xmpp::XmppResultHandlerPtr handler);
	void process() override;
	void finish() override;

private:
	QString _peer;
	QString _topic;
	QString _fromId;
	int _count = 0;
	Xmpp::XmppResultHandlerPtr _handler;
	QVector<QString> _messageIds;
	Xmpp::details::TaskSession _session;
};

// A search page. The first page (no fromId) reports the store's count of matches, later pages 0.
class MessageSearchTask : public Task {
public:
	MessageSearchTask(const QString &keyword, const QString &peer, const QString &fromId, int limit,
		Xmpp::XmppResultHandlerPtr handler);
	void process() override;
	void finish() override;

private:
	QString _keyword;
	QString _peer;
	QString _fromId;
	int _limit = 0;
	Xmpp::XmppResultHandlerPtr _handler;
	int _total = 0;
	QVector<Xmpp::Message *> _messages; // owned by the store
	Xmpp::details::TaskSession _session;
};

// Delivers the attention panel's pages; the panel matches the request id with the task id.
class AttentionMessageLoader : public QObject {
	Q_OBJECT

public:
	explicit AttentionMessageLoader(QObject *parent);

signals:
	void loaded(void *requestID, QStringList messageIds);
};

class AttentionMessageLoadTask : public Task {
public:
	AttentionMessageLoadTask(const QString &group, const QString &fromId, int count, AttentionMessageLoader *loader);
	void process() override;
	void finish() override;

private:
	QString _group;
	QString _fromId;
	int _count = 0;
	QPointer<AttentionMessageLoader> _loader; // the panel may be gone by finish()
	QStringList _messageIds;
	Xmpp::details::TaskSession _session;
};

// Writes a topic's history to a file, each time under timeLabel; the callback gets the path, or an
// empty text on failure.
class TopicMessageExportTask : public Task {
public:
	using Callback = std::function<void(QString path, TaskId task)>;
	TopicMessageExportTask(const QString &peer, const QString &topic, const QString &path, const QString &timeLabel,
		Callback callback);
	void process() override;
	void finish() override;

private:
	QString _peer;
	QString _topic;
	QString _path; // the result replaces it
	QString _timeLabel;
	Callback _callback;
	Xmpp::details::TaskSession _session;
};

// Removes messages of a peer (all of them for an empty list); delivers nothing.
class MessageDeleteTask : public Task {
public:
	MessageDeleteTask(const QString &peer, const QVector<QString> &messageIds);
	void process() override;
	void finish() override;

private:
	QString _peer;
	QVector<QString> _messageIds;
	Xmpp::details::TaskSession _session;
};
