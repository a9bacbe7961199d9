// The group history export over a real store of a group of 1 000 and one of 100 000 messages,
// beside its floor in the same run: the same messages read from the store along the same chain,
// without writing anything. The export must stay within twice the floor, its time per message must
// not grow with the group, and the event loop must never wait more than 50 ms for it (a timer at
// 5 ms measures the longest gap while it runs).

#include "profile/profileexport.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "storage/localdb.h"
#include "records/xmppgroup.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <time.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif // __GLIBC__

namespace {

using namespace Xmpp;

const QByteArray kDatabaseKey(32, 'k');
const QString kSelf = QStringLiteral("u1");

QString groupOf(int messages) {
	return QStringLiteral("u1_%1").arg(messages);
}

QString messageId(const QString &group, int index) {
	const auto digest = QCryptographicHash::hash("profile:" + group.toUtf8() + ':' + QByteArray::number(index),
		QCryptographicHash::Md5);
	return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces);
}

Message *storedMessage(const QString &group, int index) {
	auto message = new Message(messageId(group, index));
	const auto sender = QStringLiteral("u%1").arg(1 + index % 3);
	message->setContent(QStringLiteral("Could you review the document before Friday, the second part changed most #%1")
		.arg(index));
	message->setWith(group);
	message->setSrc(sender);
	message->setTimestamp(QString::number(1700000000000LL + index * 60000LL));
	message->setType((index % 10) ? Message::Text : Message::Image);
	message->setChatType(Message::GroupChat);
	message->setDir(sender == kSelf ? Message::Send : Message::Recv);
	message->setReadState(Message::Read);
	message->setSeqNo(index + 1);
	message->setState(Message::Success);
	return message;
}

struct World {
	QTemporaryDir dir;

	World() {
		cSetWorkingDir(dir.path() + '/');
		Local::DB::initDB(kSelf + QStringLiteral("@example.org"), kDatabaseKey);
		setSelf(kSelf);
		setXmppServer(XmppServer { QStringLiteral("example.org") });
		for (const auto id : { "u1", "u2", "u3" }) {
			User user(QString::fromLatin1(id));
			user.setNickname(QString::fromLatin1(id) + QStringLiteral("-nick"));
		}
		peerData()->setContacts({ "u2", "u3" }, false);
		QStringList groups;
		for (const auto count : { 1000, 100000 }) {
			Group group(groupOf(count));
			group.setNickname(QStringLiteral("team"));
			group.setMembers({ "u1", "u2", "u3" });
			groups.append(groupOf(count));
		}
		peerData()->setGroups(groups, false);
		// Both groups are stored before either is read: a read costs more in a larger store, and
		// both sizes are measured in the same one.
		for (const auto count : { 1000, 100000 }) {
			const auto group = groupOf(count);
			for (auto i = 0; i != count; ++i) {
				messageData()->addMessage(group, storedMessage(group, i));
			}
		}
	}
};

World &world() {
	static auto value = new World();
	return *value;
}

qint64 threadCpuNs() {
	timespec now {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Each side starts from an empty store, as after sign-in. The allocator's deferred work on the
// hundred thousand objects just freed (merging the small free blocks, done on the next larger
// request) is settled here, before the clock starts: the program never frees a whole store right
// before an export, and neither side should pay for the other's garbage.
void emptyStore() {
	messageData()->clear();
#ifdef __GLIBC__
	malloc_trim(0);
#endif // __GLIBC__
}

// The floor: every message of the chain read from the store, back to the oldest and forward again.
int scan(const QString &group) {
	const auto store = messageData();
	auto id = peerData()->peer(group)->lastMessage();
	QSet<QString> seen;
	while (const auto message = store->message(id)) {
		seen.insert(id);
		const auto prev = message->prev();
		if (prev.isEmpty() || seen.contains(prev) || !store->message(prev)) {
			break;
		}
		id = prev;
	}
	seen.clear();
	auto count = 0;
	while (const auto message = id.isEmpty() ? nullptr : store->message(id)) {
		if (seen.contains(id)) {
			break;
		}
		seen.insert(id);
		count += message->content().isEmpty() ? 0 : 1;
		id = message->next();
	}
	return count;
}

void BM_HistoryExportAgainstScan(benchmark::State &state) {
	const auto messages = int(state.range(0));
	const auto group = groupOf(messages);
	auto &data = world();
	// Read once unmeasured, so that no measured read runs beside the store settling its fresh writes.
	scan(group);
	const auto path = data.dir.filePath(QStringLiteral("history.csv"));
	double floorTotal = 0.;
	double exportTotal = 0.;
	qint64 worstSlice = 0;
	qint64 worstGap = 0;
	qint64 worstGapCpu = 0;
	for (auto _ : state) {
		emptyStore();
		QElapsedTimer floorTimer;
		floorTimer.start();
		const auto scanned = scan(group);
		const auto floorMs = floorTimer.nsecsElapsed() / 1e6;

		emptyStore();
		ProfileExport::HistoryExport exporter(group, QStringLiteral("team"), path);
		QEventLoop loop;
		auto ok = false;
		QObject::connect(&exporter, &ProfileExport::HistoryExport::finished, &loop, [&](bool done) {
			ok = done;
			loop.quit();
		});
		// The longest wait of a 5 ms timer while the export runs: what the window would feel. Beside
		// it the processor time this thread spent in that wait: on a loaded machine the wall time
		// also holds the time the thread was not given a processor.
		QElapsedTimer gap;
		qint64 longestGap = 0;
		qint64 longestGapCpu = 0;
		auto lastCpu = threadCpuNs();
		QTimer ticker;
		ticker.setInterval(5);
		QObject::connect(&ticker, &QTimer::timeout, [&] {
			longestGap = std::max(longestGap, gap.restart());
			const auto cpu = threadCpuNs();
			longestGapCpu = std::max(longestGapCpu, cpu - lastCpu);
			lastCpu = cpu;
		});
		QElapsedTimer exportTimer;
		exportTimer.start();
		QString error;
		if (!exporter.start(&error)) {
			state.SkipWithError("the export file could not be opened");
			return;
		}
		gap.start();
		lastCpu = threadCpuNs();
		ticker.start();
		loop.exec();
		ticker.stop();
		const auto exportMs = exportTimer.nsecsElapsed() / 1e6;
		if (!ok || exporter.exported() != messages || scanned != messages) {
			state.SkipWithError("the export or the scan missed messages");
			return;
		}
		state.SetIterationTime(exportMs / 1000.);
		floorTotal += floorMs;
		exportTotal += exportMs;
		worstSlice = std::max(worstSlice, exporter.longestSlice());
		worstGap = std::max(worstGap, std::max<qint64>(longestGap - 5, 0));
		worstGapCpu = std::max(worstGapCpu, longestGapCpu);
	}
	// Times over all runs, stalls the worst of any run.
	state.counters["floor_ms"] = floorTotal / double(state.iterations());
	state.counters["export_ms"] = exportTotal / double(state.iterations());
	state.counters["ratio"] = exportTotal / floorTotal;
	state.counters["messages"] = messages;
	state.counters["us_per_msg"] = exportTotal * 1e3 / double(state.iterations()) / messages;
	state.counters["floor_us_per_msg"] = floorTotal * 1e3 / double(state.iterations()) / messages;
	state.counters["longest_slice_ms"] = double(worstSlice);
	state.counters["longest_loop_gap_ms"] = double(worstGap);
	state.counters["longest_loop_gap_cpu_ms"] = double(worstGapCpu) / 1e6;
}
BENCHMARK(BM_HistoryExportAgainstScan)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)
	->Iterations(3);

} // namespace

int main(int argc, char **argv) {
	QCoreApplication app(argc, argv);
	cSetLang(0);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	return 0;
}
