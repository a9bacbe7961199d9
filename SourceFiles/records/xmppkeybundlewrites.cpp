#include "xmppkeybundlewrites.h"

#include "core/freed_memory.h"
#include "core/resident_pages.h"
#include "storage/localdb.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace Xmpp {
namespace KeyBundleWrites {
namespace {

// A write that took this long found the database busy: the next ones wait a while longer.
constexpr qint64 kBusyWriteMs = 10;
constexpr qint64 kLongestPauseMs = 250;
// While the database writes a table out: looked at this often, for this long at most.
constexpr qint64 kFlushLookMs = 20;
constexpr qint64 kLongestHoldMs = 5000;
// The write table is written out once no bundle came for this long after the last.
constexpr qint64 kWriteOutAfterMs = 1000;

struct State {
	std::mutex mutex;
	std::condition_variable changed;
	std::deque<QString> order;
	QHash<QString, QByteArray> values;
	qint64 bytes = 0; // in values and written
	qint64 roomBytes = kRoomBytes;
	QString writing;
	QByteArray written;
	qint64 bytesPerSecond = 4 * 1024 * 1024;
	bool stopping = false;
	std::thread worker;
};

State &state() {
	static State *value = new State(); // the worker may still be writing while statics end
	return *value;
}

void stop() {
	auto &s = state();
	{
		std::lock_guard<std::mutex> lock(s.mutex);
		s.stopping = true;
		s.order.clear();
		s.values.clear();
		s.bytes = s.written.size();
	}
	s.changed.notify_all();
	if (s.worker.joinable()) {
		s.worker.join();
	}
}

void pause(qint64 ms) {
	if (ms > 0) {
		std::this_thread::sleep_for(std::chrono::milliseconds(ms));
	}
}

void work() {
	auto &s = state();
	std::unique_lock<std::mutex> lock(s.mutex);
	QElapsedTimer held; // since the writes held back
	for (;;) {
		s.changed.wait(lock, [&] { return s.stopping || !s.order.empty(); });
		if (s.stopping) {
			return;
		}
		if (s.bytesPerSecond > 0 && !(held.isValid() && held.elapsed() >= kLongestHoldMs)) {
			// Not while the database writes a table out: the bundles filled the next one, and the
			// window's writes waited with them for the disk (1.2-1.6 s on a busy machine at a
			// sign-in with fifty thousand contacts). Held back a while at most.
			lock.unlock();
			const auto flushing = Local::DB::infoTablesFlushing();
			lock.lock();
			// A drop or the end may have come meanwhile: nothing is left to write.
			if (s.stopping || s.order.empty()) {
				continue;
			}
			if (flushing) {
				if (!held.isValid()) {
					held.start();
				}
				s.changed.wait_for(lock, std::chrono::milliseconds(kFlushLookMs),
					[&] { return s.stopping || s.bytesPerSecond == 0; });
				continue;
			}
		}
		held.invalidate();
		s.writing = s.order.front();
		s.order.pop_front();
		s.written = s.values.take(s.writing);
		const auto key = s.writing;
		const auto bundle = s.written;
		const auto rate = s.bytesPerSecond;
		lock.unlock();

		QElapsedTimer took;
		took.start();
		Local::DB::putInfoValue(key, bundle); // a closed database takes nothing: asked for again
		const auto ms = took.elapsed();

		lock.lock();
		s.bytes -= s.written.size();
		s.writing.clear();
		s.written.clear();
		s.changed.notify_all();
		// The bundles of a sign-in are written once no more come for a while: the database's write
		// table that took them (some megabytes of bundles) is written out then, on this thread, not
		// after the databases' quiet delay, and their texts' memory goes back with it. Not at each
		// pause between the key queries' rounds: a sign-in with fifty thousand friends ran dry two
		// hundred times, and each write-out made a table of the message database's few hundred
		// kilobytes, which LevelDB soon merged into the megabytes of the level below (3 GB written
		// for its 50 MB).
		if (s.order.empty()
			&& !s.changed.wait_for(lock, std::chrono::milliseconds(kWriteOutAfterMs),
				[&] { return s.stopping || !s.order.empty(); })) {
			lock.unlock();
			Local::DB::writeOutWriteTables();
			// The table was freed into this thread's heap, whose top the give-back's trim misses.
			ResidentPages::giveBackThisThreadsTop();
			FreedMemory::giveBackSoon();
			lock.lock();
		}
		if (rate > 0) {
			// Below the pace the database compacts at; longer once a write had to wait for it.
			const auto paced = qint64(bundle.size()) * 1000 / rate - ms;
			const auto busy = (ms >= kBusyWriteMs) ? std::min(ms * 4, kLongestPauseMs) : 0;
			lock.unlock();
			pause(std::max(paced, busy));
			lock.lock();
		}
	}
}

} // namespace

bool handles(const QString &key) {
	return key.endsWith(QLatin1String(":keyBundle"))
		&& (key.startsWith(QLatin1String("user:")) || key.startsWith(QLatin1String("group:")));
}

void put(const QString &key, const QByteArray &bundle) {
	auto &s = state();
	{
		std::lock_guard<std::mutex> lock(s.mutex);
		if (s.stopping) {
			return;
		}
		if (!s.worker.joinable()) {
			s.worker = std::thread(work);
			std::atexit(stop);
		}
		const auto found = s.values.find(key);
		if (found == s.values.end()) {
			s.order.push_back(key);
			s.values.insert(key, bundle);
		} else {
			s.bytes -= found->size();
			*found = bundle;
		}
		s.bytes += bundle.size();
	}
	s.changed.notify_all();
}

std::optional<QVariant> pending(const QString &key) {
	auto &s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	const auto found = s.values.constFind(key);
	if (found != s.values.cend()) {
		return QVariant(*found);
	}
	if (s.writing == key) {
		return QVariant(s.written);
	}
	return std::nullopt;
}

void supersede(const QString &key) {
	auto &s = state();
	std::unique_lock<std::mutex> lock(s.mutex);
	const auto found = s.values.find(key);
	if (found != s.values.end()) {
		s.bytes -= found->size();
		s.values.erase(found);
		s.order.erase(std::remove(s.order.begin(), s.order.end(), key), s.order.end());
	}
	s.changed.wait(lock, [&] { return s.writing != key; });
}

void drop() {
	auto &s = state();
	std::unique_lock<std::mutex> lock(s.mutex);
	s.order.clear();
	s.values.clear();
	s.bytes = s.written.size();
	s.changed.wait(lock, [&] { return s.writing.isEmpty(); });
}

void flush() {
	auto &s = state();
	std::unique_lock<std::mutex> lock(s.mutex);
	const auto rate = std::exchange(s.bytesPerSecond, 0);
	s.changed.notify_all();
	s.changed.wait(lock, [&] { return s.stopping || (s.order.empty() && s.writing.isEmpty()); });
	s.bytesPerSecond = rate;
}

qint64 waitingBytes() {
	auto &s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	return s.bytes;
}

bool hasRoom() {
	auto &s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	return s.bytes < s.roomBytes;
}

void setRoomBytes(qint64 bytes) {
	auto &s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	s.roomBytes = bytes;
}

void setBytesPerSecond(qint64 rate) {
	auto &s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	s.bytesPerSecond = std::max<qint64>(0, rate);
}

} // namespace KeyBundleWrites
} // namespace Xmpp
