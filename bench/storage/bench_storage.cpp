// Cost of the encrypted key-value layer beside raw LevelDB, for the access pattern of the message
// store: every message property is its own record and each message is chained to the previous one.
// Each benchmark runs the raw and the layered variant side by side and reports their ratio.
//
// Storing: 100 000 messages of one chat, each 13 properties, the sequence-number index, the link
// from the previous message and the chat's last-message pointer. Loading: the latest 50 messages
// of the chat by walking the chain back. Chat list: the last message of each of 200 chats.

#include "core/settings.h"
#include "core/types.h"
#include "localdb.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <cstring>
#include <memory>

namespace {

// Writes one chain of messages through raw and layered stores, then times reading it back. The
// writer and the chain walker are templates that take their puts and gets as lambdas, so the
// variants run the same steps and differ only in the store behind them. The benchmarks share
// folders and the one open Local::DB: storing fills the folders and leaves the batched store open,
// loading reads from it, and the chat list closes it and uses a folder of its own. Loading
// therefore needs storing to have run before it in the same process.
constexpr int kMessages = 100000;
constexpr int kLoaded = 50;
constexpr int kChats = 200;
const QString kPeer = QStringLiteral("u100200300");

struct Property {
	const char *name;
	QVariant value;
};

// The values depend on index alone, so a second call gives the same id and the same records. "id"
// must stay first, because idOf and addMessage take it with front(). "prev" and "next" are empty
// placeholders that addMessage fills in.
QVector<Property> messageProperties(int index) {
	// The index is padded to 12 digits, so ids and keys have one length: 42 ends in 000000000042.
	const QString id = QStringLiteral("5b2f6c1e-8d4a-4e7b-9c21-%1").arg(index, 12, 10, QChar('0'));
	return {
		{ "id", id },
		{ "src", QStringLiteral("u000000001") },
		{ "with", kPeer },
		{ "content", QStringLiteral("A message of ordinary length, about as long as most chat lines are, number %1.").arg(index) },
		{ "timestamp", QString::number(1700000000000LL + index * 1000LL) },
		{ "seqNo", index + 1 },
		{ "type", 0 },
		{ "state", 1 },
		{ "dir", 1 },
		{ "readState", 1 },
		{ "security", false },
		{ "prev", QString() },
		{ "next", QString() },
	};
}

QString idOf(int index) {
	return messageProperties(index).front().value.toString();
}

QString messageKey(const QString &id, const char *name) {
	return QStringLiteral("message:%1:%2").arg(id, QLatin1String(name));
}

// Raw LevelDB with the same keys and values of the same size (the plain serialised values).
struct RawStore {
	// Opens two databases side by side, for example "raw" for info and "rawm" for messages. The
	// folder above them must exist already.
	explicit RawStore(const QString &path) {
		leveldb::Options options;
		options.create_if_missing = true;
		options.compression = leveldb::kNoCompression;
		leveldb::DB *db = nullptr;
		leveldb::DB::Open(options, path.toStdString(), &db);
		info.reset(db);
		leveldb::DB::Open(options, (path + "m").toStdString(), &db);
		message.reset(db);
	}
	void put(leveldb::DB *db, const QString &key, const QVariant &value) {
		const QByteArray k = key.toUtf8(), v = Local::DB::serializeValue(value);
		db->Put(leveldb::WriteOptions(), leveldb::Slice(k.constData(), k.size()), leveldb::Slice(v.constData(), v.size()));
	}
	// A missing key leaves the string empty, and the empty bytes go to deserializeValue. The first
	// addMessage in a new store takes this path.
	QVariant get(leveldb::DB *db, const QString &key) {
		std::string value;
		const QByteArray k = key.toUtf8();
		db->Get(leveldb::ReadOptions(), leveldb::Slice(k.constData(), k.size()), &value);
		return Local::DB::deserializeValue(QByteArray::fromStdString(value));
	}
	std::unique_ptr<leveldb::DB> info, message;
};

enum class Mode { Raw, Layer, LayerBatch };

// Adds message number index after the chat's last message.
template <typename PutMessage, typename PutInfo, typename GetInfo>
void addMessage(int index, PutMessage putMessage, PutInfo putInfo, GetInfo getInfo) {
	const auto props = messageProperties(index);
	const QString id = props.front().value.toString();
	// Read before anything is written, since the last line of this function replaces the pointer.
	// It is empty for the first message of the chat.
	const QString last = getInfo(QStringLiteral("user:%1:lastMessage").arg(kPeer)).toString();
	for (const Property &property : props) {
		if (!strcmp(property.name, "prev")) {
			putMessage(messageKey(id, "prev"), last);
		} else {
			putMessage(messageKey(id, property.name), property.value);
		}
	}
	// The index record counts from 1, like "seqNo": message 0 is stored under
	// "message:peer:u100200300:1".
	putMessage(QStringLiteral("message:peer:%1:%2").arg(kPeer).arg(index + 1), id);
	// The previous message's "next" was written empty and is overwritten here, so a message costs
	// 16 puts and the very first one 15.
	if (!last.isEmpty()) {
		putMessage(messageKey(last, "next"), id);
	}
	putInfo(QStringLiteral("user:%1:lastMessage").arg(kPeer), id);
}

// Returns the seconds spent in the message loop; opening the store is outside the timer. The raw
// store closes on return, after the time is taken, so that it can be opened again later. A layered
// store stays open, and the caller has to close it before the next initDB.
double storeMessages(Mode mode, const QString &folder) {
	QElapsedTimer timer;
	if (mode == Mode::Raw) {
		RawStore raw(folder + "/raw");
		const auto putMessage = [&](const QString &k, const QVariant &v) { raw.put(raw.message.get(), k, v); };
		const auto putInfo = [&](const QString &k, const QVariant &v) { raw.put(raw.info.get(), k, v); };
		const auto getInfo = [&](const QString &k) { return raw.get(raw.info.get(), k); };
		timer.start();
		for (int i = 0; i < kMessages; ++i) {
			addMessage(i, putMessage, putInfo, getInfo);
		}
		return timer.nsecsElapsed() / 1e9;
	}
	cSetWorkingDir(folder + "/");
	QByteArray key(32, 'k');
	Local::DB::initDB(QStringLiteral("bench@example.test"), key);
	const auto putMessage = [](const QString &k, const QVariant &v) { Local::DB::putMessageValue(k, v); };
	const auto putInfo = [](const QString &k, const QVariant &v) { Local::DB::putInfoValue(k, v); };
	const auto getInfo = [](const QString &k) { return Local::DB::getInfoValue(k, false); };
	timer.start();
	for (int i = 0; i < kMessages; ++i) {
		if (mode == Mode::LayerBatch) {
			// One batch per message: it is created before the puts and committed after them,
			// within the timed loop, so the cost of the commit is counted.
			Local::DB::Batch batch;
			addMessage(i, putMessage, putInfo, getInfo);
			batch.commit();
		} else {
			addMessage(i, putMessage, putInfo, getInfo);
		}
	}
	const double seconds = timer.nsecsElapsed() / 1e9;
	return seconds;
}

// Walks back from the last message, reading every property of each of the latest kLoaded messages.
template <typename GetMessage, typename GetInfo>
int loadLatest(GetMessage getMessage, GetInfo getInfo) {
	QString cursor = getInfo(QStringLiteral("user:%1:lastMessage").arg(kPeer)).toString();
	int loaded = 0;
	while (!cursor.isEmpty() && loaded < kLoaded) {
		QString prev;
		// Only the names are used here, so any index would do. With 13 names and 50 messages a
		// full walk makes 650 message reads.
		for (const Property &property : messageProperties(0)) {
			const QVariant value = getMessage(messageKey(cursor, property.name));
			if (!strcmp(property.name, "prev")) {
				prev = value.toString();
			}
		}
		// The cursor moves only after the inner loop, because "next" comes after "prev" in the
		// list and still has to be read from the current message.
		cursor = prev;
		++loaded;
	}
	return loaded;
}

// The folders are deleted with this object, so the stores in them should be closed by then.
struct Folders {
	QTemporaryDir raw, layer, batch;
};

// One set of folders for the whole process, made on first use, which lets the load benchmark find
// what the store benchmark wrote.
Folders &stored() {
	static Folders folders;
	return folders;
}

// Takes seconds and shows milliseconds. With raw 2 s and layer 3 s, layer_ms is 3000 and
// layer_ratio 1.5. A batch of 0 means it was not measured, and its counters are left out.
void report(benchmark::State &state, double raw, double layer, double batch = 0) {
	state.counters["raw_ms"] = raw * 1000;
	state.counters["layer_ms"] = layer * 1000;
	state.counters["layer_ratio"] = layer / raw;
	if (batch > 0) {
		state.counters["batch_ms"] = batch * 1000;
		state.counters["batch_ratio"] = batch / raw;
	}
}

void BM_StoreMessages(benchmark::State &state) {
	for (auto _ : state) {
		Local::DB::closeDB();
		const double raw = storeMessages(Mode::Raw, stored().raw.path());
		Local::DB::closeDB();
		const double layer = storeMessages(Mode::Layer, stored().layer.path());
		Local::DB::closeDB();
		// The batched run must stay last and its store open, since BM_LoadLatest50 reads from it.
		const double batch = storeMessages(Mode::LayerBatch, stored().batch.path());
		state.SetIterationTime(raw + layer + batch);
		report(state, raw, layer, batch);
		state.counters["messages"] = kMessages;
	}
}
// One iteration only, as the folders are kept: a second would find message 99999 as the last one
// and link message 0 back to it, turning the chain into a ring.
BENCHMARK(BM_StoreMessages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadLatest50(benchmark::State &state) {
	// Has to be the same path that storeMessages uses for the raw store.
	RawStore raw(stored().raw.path() + "/raw");
	const auto rawMessage = [&](const QString &k) { return raw.get(raw.message.get(), k); };
	const auto rawInfo = [&](const QString &k) { return raw.get(raw.info.get(), k); };
	// The batched store is the one kept open by the last run of the store benchmark.
	const auto layerMessage = [](const QString &k) { return Local::DB::getMessageValue(k, false); };
	const auto layerInfo = [](const QString &k) { return Local::DB::getInfoValue(k, false); };
	constexpr int kRounds = 200;
	for (auto _ : state) {
		QElapsedTimer timer;
		timer.start();
		for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(loadLatest(rawMessage, rawInfo));
		// The mean of 200 walks, so what the first one loads into caches is spread over all of
		// them.
		const double rawSeconds = timer.nsecsElapsed() / 1e9 / kRounds;
		timer.restart();
		int loaded = 0;
		for (int i = 0; i < kRounds; ++i) loaded = loadLatest(layerMessage, layerInfo);
		const double layerSeconds = timer.nsecsElapsed() / 1e9 / kRounds;
		state.SetIterationTime(rawSeconds + layerSeconds);
		report(state, rawSeconds, layerSeconds);
		state.counters["loaded"] = loaded;
	}
}
BENCHMARK(BM_LoadLatest50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The chat list: the last message of each chat and its text and time.
void BM_ChatList(benchmark::State &state) {
	QTemporaryDir folder;
	RawStore raw(folder.path() + "/raw");
	// The store benchmark may have left its batched store open; it is closed before the folder
	// changes.
	Local::DB::closeDB();
	cSetWorkingDir(folder.path() + "/");
	Local::DB::initDB(QStringLiteral("chats@example.test"), QByteArray(32, 'c'));
	QStringList chats;
	for (int c = 0; c < kChats; ++c) {
		const QString chat = QStringLiteral("u%1").arg(500000 + c);
		const QString id = idOf(c);
		chats.append(chat);
		// Both stores get the same records, before any timing starts. Chat u500000 points to
		// message 0, u500001 to message 1 and so on; "with" remains kPeer in all of them, which
		// the listing does not read.
		for (const Property &property : messageProperties(c)) {
			raw.put(raw.message.get(), messageKey(id, property.name), property.value);
			Local::DB::putMessageValue(messageKey(id, property.name), property.value);
		}
		raw.put(raw.info.get(), QStringLiteral("user:%1:lastMessage").arg(chat), id);
		Local::DB::putInfoValue(QStringLiteral("user:%1:lastMessage").arg(chat), id);
	}
	// Three reads per chat: the pointer, then the text and the time. Each non-empty result adds
	// one, so a complete listing returns 400.
	const auto listRaw = [&] {
		int found = 0;
		for (const QString &chat : chats) {
			const QString id = raw.get(raw.info.get(), QStringLiteral("user:%1:lastMessage").arg(chat)).toString();
			found += !raw.get(raw.message.get(), messageKey(id, "content")).toString().isEmpty();
			found += !raw.get(raw.message.get(), messageKey(id, "timestamp")).toString().isEmpty();
		}
		return found;
	};
	const auto listLayer = [&] {
		int found = 0;
		for (const QString &chat : chats) {
			const QString id = Local::DB::getInfoValue(QStringLiteral("user:%1:lastMessage").arg(chat), false).toString();
			found += !Local::DB::getMessageValue(messageKey(id, "content"), false).toString().isEmpty();
			found += !Local::DB::getMessageValue(messageKey(id, "timestamp"), false).toString().isEmpty();
		}
		return found;
	};
	constexpr int kRounds = 50;
	for (auto _ : state) {
		QElapsedTimer timer;
		timer.start();
		for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(listRaw());
		const double rawSeconds = timer.nsecsElapsed() / 1e9 / kRounds;
		timer.restart();
		for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(listLayer());
		const double layerSeconds = timer.nsecsElapsed() / 1e9 / kRounds;
		state.SetIterationTime(rawSeconds + layerSeconds);
		report(state, rawSeconds, layerSeconds);
		state.counters["chats"] = kChats;
	}
	// Closes the store while its folder still exists; the folder is deleted when this function
	// returns.
	Local::DB::closeDB();
}
BENCHMARK(BM_ChatList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	InitOpenSSL openssl;
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	// Needed when a benchmark filter leaves out the chat list, which otherwise closes the store
	// itself. It runs before the static folders are deleted.
	Local::DB::closeDB();
	return 0;
}
