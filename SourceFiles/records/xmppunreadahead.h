#pragma once

// The read receipts' walk of a chat's unread chain reads each message from the store on the
// window's thread; a record whose table block is not in the page cache is a disk read there. A
// worker of its own walks the chain ahead of it and only reads two records of each message, so that the
// walk finds their blocks in memory: nothing is decrypted but the link to the next unread message,
// no message object is made and the store's lock is never taken.

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>

#include <functional>

namespace Xmpp {

class UnreadReadAhead {
public:
	// How far the worker goes ahead of the walk, in messages: a few of the walk's slices.
	static constexpr int kAhead = 1024;
	// Reads that waited for nothing found the tables' blocks in memory (a chat opened right after
	// its messages came): the walk's own reads find them there too, and reading them ahead only
	// doubles the work. The first kProbe reads of each start are timed; when they waited less
	// than kProbeWaitNs in all, the worker rests until the walk has gone kRest messages past it.
	static constexpr int kProbe = 32;
	static constexpr int kRest = kAhead;
	static constexpr qint64 kProbeWaitNs = kProbe * 20000;

	UnreadReadAhead();
	~UnreadReadAhead();
	UnreadReadAhead(const UnreadReadAhead &) = delete;
	UnreadReadAhead &operator=(const UnreadReadAhead &) = delete;

	// The walk read a stretch of the peer's chain (restarted: from its start), visited messages
	// of it, and goes on from next (empty: the walk ended). Slow: the stretch ended on its time,
	// its loads waited: a rest ends.
	void followed(const QString &peer, bool restarted, int visited, const QString &next, bool slow = false);
	// The walk loads a message that is not held: counted as read ahead or missed.
	void loading(const QString &id);
	// The walk is over: the worker stops after the read under way, without waiting for it.
	void end();
	// The same, waiting for that read: nothing of the worker runs after this returns (the store's
	// clear at sign-out, its destruction).
	void stop();

	struct Counts {
		quint64 readAhead = 0; // messages the worker read
		quint64 found = 0; // loads of the walk that the worker had read before
		quint64 missed = 0; // loads it had not
		quint64 rests = 0; // probes that found the reads waiting for nothing
	};
	Counts counts() const;
	// Tests: runs on the worker before each message it reads.
	static void setBeforeRead(std::function<void(const QString &id)> hook);
	// Tests: what each timed read waited, in nanoseconds, instead of what was measured.
	static void setReadWaited(std::function<qint64(const QString &id)> hook);

	// The message's largest record, its content (the block that holds it holds most of what the
	// store's load reads), and its link on along the unread chain, as its own properties key them.
	static QString contentKey(const QString &id);
	static QString unreadLinkKey(const QString &id);

private:
	void run();
	void startLocked();

	mutable QMutex _lock;
	QString _peer;
	QString _cursor; // the next message the worker reads
	qint64 _workerSteps = 0; // along the chain from where the walk was when it was last followed
	qint64 _walkSteps = 0;
	qint64 _restUntil = 0; // the walk's step from which a resting worker starts again
	quint64 _epoch = 0; // moved on by every new start, so a read of an older one is dropped
	bool _running = false;
	QSet<QString> _read; // read ahead and not loaded by the walk yet
	Counts _counts;
	QThreadPool _pool;
};

} // namespace Xmpp
