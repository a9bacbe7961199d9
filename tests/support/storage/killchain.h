#pragma once

// The record chain of the kill test, written by the child and checked by the test.

#include "localdb.h"

#include <QSet>
#include <QString>

namespace KillChain {

inline const QString kAccount = QStringLiteral("kill@example.test");

constexpr int kAddedPerStep = 60;
constexpr int kRemovedPerStep = 20;

inline QString idFor(quint32 step, int index) {
	return QStringLiteral("m%1_%2").arg(step, 8, 10, QChar('0')).arg(index, 3, 10, QChar('0'));
}

// The records of one child of the kill test's run of many writes.
inline QString recordKey(const char *run, quint32 index) {
	return QStringLiteral("message:r%1_%2:content").arg(QLatin1String(run)).arg(index);
}

inline QString link(const QString &id, const char *name) {
	return QStringLiteral("message:%1:%2").arg(id, QLatin1String(name));
}

inline void addLast(const QString &id) {
	using namespace Local::DB;
	const QString last = getMessageValue("chain:last").toString();
	putMessageValue(link(id, "prev"), last);
	putMessageValue(link(id, "next"), QString());
	if (!last.isEmpty()) {
		putMessageValue(link(last, "next"), id);
	} else {
		putMessageValue("chain:first", id);
	}
	putMessageValue("chain:last", id);
}

inline void removeFirst() {
	using namespace Local::DB;
	const QString first = getMessageValue("chain:first").toString();
	if (first.isEmpty()) {
		return;
	}
	const QString next = getMessageValue(link(first, "next")).toString();
	if (next.isEmpty()) {
		putMessageValue("chain:last", QString());
	} else {
		putMessageValue(link(next, "prev"), QString());
	}
	putMessageValue("chain:first", next);
	deleteMessageValue(link(first, "prev"));
	deleteMessageValue(link(first, "next"));
}

// One step, in one batch: records added at the end, some removed from the start, the step noted.
inline bool writeStep(quint32 step) {
	Local::DB::Batch batch;
	for (int i = 0; i < kAddedPerStep; ++i) {
		addLast(idFor(step, i));
	}
	for (int i = 0; i < kRemovedPerStep; ++i) {
		removeFirst();
	}
	Local::DB::putMessageValue("chain:step", step);
	return batch.commit();
}

// Walks the chain from its last record back; empty when it is whole (links mirror each other,
// no repeated record, the walk ends at "chain:first"), else what is wrong. count gets its length.
inline QString check(int *count) {
	using namespace Local::DB;
	const QString first = getMessageValue("chain:first").toString();
	QString cursor = getMessageValue("chain:last").toString(), after;
	QSet<QString> seen;
	*count = 0;
	while (!cursor.isEmpty()) {
		if (seen.contains(cursor)) {
			return "repeated " + cursor;
		}
		seen.insert(cursor);
		++*count;
		if (getMessageValue(link(cursor, "next")).toString() != after) {
			return "next of " + cursor + " is not " + after;
		}
		const QVariant prev = getMessageValue(link(cursor, "prev"));
		if (!prev.isValid()) {
			return "no prev for " + cursor;
		}
		after = cursor;
		cursor = prev.toString();
	}
	return (after == first) ? QString() : ("walk ends at " + after + ", first is " + first);
}

} // namespace KillChain
