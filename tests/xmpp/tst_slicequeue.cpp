#include "xmppslices.h"

#include <QtTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <vector>

using namespace Xmpp;

namespace {

// A read reply: its entries, and the thread it was freed on.
struct Reply {
	std::vector<int> entries;
	std::atomic<QThread *> *freedOn = nullptr;
	~Reply() {
		if (freedOn) {
			*freedOn = QThread::currentThread();
		}
	}
};

} // namespace

class SliceQueueTest : public QObject {
	Q_OBJECT

private slots:
	void cleanup() {
		SliceQueue::setSliceMs(15);
	}

	// A read reply applied an entry a slice: every entry once, in order, after the reply queued
	// before it, and once done freed off the window's thread (a large one took tens of
	// milliseconds there).
	void readRepliesAreAppliedWholeAndFreedElsewhere() {
		SliceQueue::setSliceMs(0);
		SliceQueue queue;
		std::vector<int> applied;
		std::atomic<QThread *> freedOn { nullptr };
		queue.add([&](const Slice &) {
			applied.push_back(-1);
			return true;
		});
		queue.addRead<std::shared_ptr<Reply>>([&freedOn] {
			auto reply = std::make_shared<Reply>();
			for (auto i = 0; i != 1000; ++i) {
				reply->entries.push_back(i);
			}
			reply->freedOn = &freedOn;
			return reply;
		}, [&, next = 0](std::shared_ptr<Reply> &reply, const Slice &slice) mutable {
			while (next < int(reply->entries.size())) {
				applied.push_back(reply->entries[size_t(next++)]);
				if (slice.over()) {
					return next == int(reply->entries.size());
				}
			}
			return true;
		});
		QTRY_VERIFY_WITH_TIMEOUT(!queue.busy(), 10000);
		QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
		QCOMPARE(int(applied.size()), 1001);
		QCOMPARE(applied.front(), -1);
		for (auto i = 0; i != 1000; ++i) {
			QCOMPARE(applied[size_t(i + 1)], i);
		}
		QVERIFY(freedOn.load());
		QVERIFY(freedOn.load() != QThread::currentThread());
	}
};

QTEST_GUILESS_MAIN(SliceQueueTest)
#include "tst_slicequeue.moc"
