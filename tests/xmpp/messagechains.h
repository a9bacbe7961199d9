#pragma once

// A chat's two chains as the message store keeps them, each checked link by link against the
// stored records, and the same steps run into two chats, one with the store's memory emptied
// before each step: the store's tests hold the places it finds to those a walk finds.

#include "chatfixture.h"
#include "testsupport.h"

#include "core/constants.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmpppeer.h"
#include "storage/localdb.h"

#include <QSet>
#include <QStringList>
#include <QVector>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace MessageChains {

using namespace Xmpp;

inline QString storedLink(const QString &id, const char *name) {
	return Local::DB::getMessageValue(messagePropertyKey(id, name), false).toString();
}

// The message chain from the oldest message on, checked against the stored links: neighbours
// point at each other, the ends are empty, no message is visited twice, the sequence index
// finds every numbered message. Returns the ids, oldest first.
inline QStringList checkedChain(const QString &peerId) {
	Peer *peer = peerData()->peer(peerId);
	QStringList newestFirst;
	QSet<QString> seen;
	QString cursor = peer ? peer->lastMessage() : QString();
	QString after;
	while (!cursor.isEmpty()) {
		if (seen.contains(cursor)) {
			qWarning("chain loops at %s", qPrintable(cursor));
			return { "loop" };
		}
		Message *current = messageData()->message(cursor);
		if (!current || storedLink(cursor, "next") != after || current->next() != after) {
			qWarning("bad next link at %s", qPrintable(cursor));
			return { "broken" };
		}
		if (current->seqNo() > 0 && messageData()->messageBySeqNo(peerId, current->seqNo()) != current) {
			return { "index" };
		}
		newestFirst.append(cursor);
		seen.insert(cursor);
		after = cursor;
		cursor = storedLink(cursor, "prev");
		if (cursor != current->prev()) {
			return { "memory" };
		}
	}
	std::reverse(newestFirst.begin(), newestFirst.end());
	return newestFirst;
}

// The unread chain oldest first, with its mirrored links checked.
inline QStringList checkedUnread(const QString &peerId) {
	Peer *peer = peerData()->peer(peerId);
	QStringList ids;
	QSet<QString> seen;
	QString cursor = peer ? peer->firstUnreadMessage() : QString();
	QString before;
	while (!cursor.isEmpty()) {
		Message *current = messageData()->message(cursor);
		if (seen.contains(cursor) || !current || storedLink(cursor, "prevUnread") != before || !current->isUnread()) {
			return { "broken" };
		}
		ids.append(cursor);
		seen.insert(cursor);
		before = cursor;
		cursor = storedLink(cursor, "nextUnread");
	}
	return ids;
}

// The steps of a random placement walk: the emulator runs a third of them, enough to see that the
// platform gives the same chains; the full walk runs natively.
inline int walkSteps(int full) {
	return TestSupport::emulated() ? std::max(20, full / 3) : full;
}

// The same steps into chat u2 with the store's memory kept and into its twin u3 with the memory
// emptied before each step (as after a start: nothing kept, every place found by walking), the
// chains compared after every step. apply does one step to the message of that id (held: the
// object the store has for it, if any); chains gives what is compared, ids without the peer.
// Returns u2's chains after the last step; fails at the first step where the two differ.
template <typename Step>
QStringList placedAsWalked(const QVector<Step> &steps,
	const std::function<void(const QString &peer, const QString &id, Message *held, const Step &step)> &apply,
	const std::function<QStringList(const QString &peer)> &chains) {
	const auto run = [&](const QString &peer, bool restartEachStep) {
		QVector<QStringList> result;
		result.reserve(steps.size());
		for (const Step &step : steps) {
			if (restartEachStep) {
				messageData()->clear();
			}
			const QString id = peer + "-" + QString::number(step.index);
			apply(peer, id, step.action ? messageData()->message(id) : nullptr, step);
			QStringList chain = chains(peer);
			chain.replaceInStrings(peer + "-", QString());
			result.append(chain);
		}
		return result;
	};
	const QVector<QStringList> kept = run("u2", false);
	const QVector<QStringList> walked = run("u3", true);
	for (int i = 0; i < steps.size(); ++i) {
		if (kept.at(i) != walked.at(i)) {
			QTest::qFail(qPrintable(QString("step %1 (action %2 of %3): %4 != %5").arg(i).arg(steps.at(i).action)
				.arg(steps.at(i).index).arg(kept.at(i).join(','), walked.at(i).join(','))), __FILE__, __LINE__);
			return {};
		}
	}
	return kept.isEmpty() ? QStringList() : kept.last();
}

} // namespace MessageChains
