// The message store beside raw LevelDB, in the same run. The store side goes through Xmpp::Messages
// as received messages do: the id is looked up, a message object writes each property as its own
// encrypted record (one batch, as a received message's parse writes them), then addMessage links it
// into the chat's chain (one batch). The raw side puts and gets the same keys
// with values of the same size, and nothing else: no objects, no encryption, no chain walk.
//
// Storing: 100 000 messages of one chat (each repetition a chat of its own, so every one stores
// new messages). Delivering again: the oldest 10 000 of them, as a repeated history page brings
// them, each found in its place. Loading: the latest 50 messages of that chat from disk (the
// store's table emptied first, as after a restart), and again while they are held. Chat list: the
// dialogs of 200 chats from disk. Incoming: 1 000 unread messages into a chat of 10 000 unread
// and into a chat of none. Each reports store_ms, raw_ms and their ratio, the same in CPU
// time of the benchmark's thread (store_cpu_ms, raw_cpu_ms, cpu_ratio), and the LevelDB operations
// of both sides.

#include "core/constants.h"
#include "core/settings.h"
#include "storage/localdb.h"
#include "xmppmanager.h"
#include "xmppmessageobject.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppuser.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaProperty>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <leveldb/db.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Xmpp;

constexpr int kMessages = 100000;
constexpr int kLoaded = 50;
constexpr int kChats = 200; // the big chat and 199 small ones
constexpr int kSmallChatMessages = 3;
constexpr int kRedelivered = 10000;
constexpr int kStoreRepetitions = 20; // chats kept for BM_StoreMessages' repetitions
const QByteArray kDatabaseKey(32, 'k');
const QString kSelf = QStringLiteral("u1");
const QString kPeer = QStringLiteral("u2");
constexpr int kUnreadBacklog = 10000;
constexpr int kIncoming = 1000;

// The chats of BM_IncomingUnread: one with the backlog, one without, for each kind of message.
QString incomingChat(bool numbered, bool backlog) {
	return QStringLiteral("u9%1%2").arg(numbered ? 1 : 0).arg(backlog ? 1 : 0);
}

// The chats of BM_IncomingUnreadOutOfOrder: the same messages, unread in one, read in the other.
QString lateChat(bool numbered, bool unread) {
	return QStringLiteral("u8%1%2").arg(numbered ? 1 : 0).arg(unread ? 1 : 0);
}

// The chats of BM_LateNumbered: a long one and a short one.
QString lengthChat(bool longChat) {
	return longChat ? QStringLiteral("u710") : QStringLiteral("u711");
}

// A random-looking but repeatable message id, as the service's ids are.
QString messageId(const QString &chat, int index) {
	const QByteArray digest = QCryptographicHash::hash(chat.toUtf8() + ':' + QByteArray::number(index),
		QCryptographicHash::Md5);
	return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces);
}

Message *receivedMessage(const QString &chat, const QString &id, int index,
		Message::ReadStatus read = Message::Read, bool numbered = true) {
	Local::DB::Batch batch; // as Message::parse writes a received message's records
	auto message = new Message(id);
	message->setContent(QStringLiteral("A message of ordinary length, about as long as most chat lines are, number %1.")
		.arg(index));
	message->setWith(chat);
	message->setSrc(chat);
	message->setTimestamp(QString::number(1700000000000LL + index * 1000LL));
	message->setType(Message::Text);
	message->setChatType(Message::SingleChat);
	message->setDir(Message::Recv);
	message->setReadState(read);
	message->setSecurity(false);
	message->setSourceDevice(QStringLiteral("desktop-1"));
	if (numbered) {
		message->setSeqNo(index + 1);
	}
	message->setState(Message::Success);
	return message;
}

// The names Message::load reads, in its order.
std::vector<std::string> persistedNames() {
	std::vector<std::string> names;
	const QMetaObject &meta = Message::staticMetaObject;
	for (int i = 2; i < meta.propertyCount(); ++i) {
		names.emplace_back(meta.property(i).name());
	}
	return names;
}

std::string messageKey(const std::string &id, const std::string &name) {
	return "message:" + id + ':' + name;
}

long residentKiB() {
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly)) {
		return 0;
	}
	for (const QByteArray &line : status.readAll().split('\n')) {
		if (line.startsWith("VmRSS:")) {
			return line.mid(6).trimmed().split(' ').front().toLong();
		}
	}
	return 0;
}

struct Raw {
	explicit Raw(const QString &path) {
		leveldb::Options options;
		options.create_if_missing = true;
		options.compression = leveldb::kNoCompression;
		leveldb::DB *db = nullptr;
		leveldb::DB::Open(options, (path + "/info").toStdString(), &db);
		info.reset(db);
		leveldb::DB::Open(options, (path + "/message").toStdString(), &db);
		message.reset(db);
	}
	void put(leveldb::DB *db, const std::string &key, const std::string &value) {
		db->Put(leveldb::WriteOptions(), key, value);
		++puts;
	}
	bool get(leveldb::DB *db, const std::string &key, std::string *value) {
		++gets;
		return db->Get(leveldb::ReadOptions(), key, value).ok();
	}
	std::unique_ptr<leveldb::DB> info, message;
	quint64 puts = 0, gets = 0;
};

// One record the store keeps for every message: its property name and stored size.
struct RecordShape {
	std::string name;
	std::string filler;
};

struct World {
	QTemporaryDir storeDir, rawDir;
	std::vector<std::string> names = persistedNames();
	QStringList bigChat; // oldest first
	QStringList smallChats;
	QHash<QString, QStringList> smallChatMessages;
	int storeRounds = 0;
	std::unique_ptr<Raw> raw;
	bool stored = false;

	World() {
		for (int i = 0; i < kMessages; ++i) {
			bigChat.append(messageId(kPeer, i));
		}
		for (int c = 1; c < kChats; ++c) {
			const QString chat = QStringLiteral("u%1").arg(1000 + c);
			smallChats.append(chat);
			for (int i = 0; i < kSmallChatMessages; ++i) {
				smallChatMessages[chat].append(messageId(chat, i));
			}
		}
		cSetWorkingDir(storeDir.path() + '/');
		Local::DB::initDB(kSelf + QStringLiteral("@example.org"), kDatabaseKey);
		setSelf(kSelf);
		setXmppServer(XmppServer { QStringLiteral("example.org") });
		QStringList contacts { kPeer };
		contacts += smallChats;
		for (int r = 1; r < kStoreRepetitions; ++r) {
			contacts.append(repetitionChat(r));
		}
		for (const bool numbered : { true, false }) {
			contacts << incomingChat(numbered, true) << incomingChat(numbered, false);
			contacts << lateChat(numbered, true) << lateChat(numbered, false);
		}
		contacts << lengthChat(true) << lengthChat(false);
		for (const QString &id : QStringList { kSelf } + contacts) {
			User user(id);
			user.setNickname(id + QStringLiteral("-nick"));
		}
		peerData()->setContacts(contacts, false);
		for (const QString &chat : qAsConst(smallChats)) {
			const QStringList &ids = smallChatMessages[chat];
			for (int i = 0; i < ids.size(); ++i) {
				messageData()->addMessage(chat, receivedMessage(chat, ids.at(i), i));
			}
		}
		raw = std::make_unique<Raw>(rawDir.path());
		// The raw side of the chat list gets the small chats' records at the same point as the store
		// (before the big chat), so both read them from equally settled tables.
		for (const QString &chat : qAsConst(smallChats)) {
			for (const QString &id : smallChatMessages.value(chat)) {
				for (const RecordShape &shape : recordShapes(id)) {
					raw->put(raw->message.get(), messageKey(id.toStdString(), shape.name), shape.filler);
				}
			}
		}
	}

	static QString repetitionChat(int round) {
		return round ? QStringLiteral("r%1").arg(round) : kPeer;
	}

	// The records the store left for a message in the middle of the big chat, with their sizes.
	std::vector<RecordShape> recordShapes() const {
		return recordShapes(bigChat.at(kMessages / 2));
	}
	std::vector<RecordShape> recordShapes(const QString &sample) const {
		std::vector<RecordShape> shapes;
		for (const std::string &name : names) {
			const QVariant value = Local::DB::getMessageValue(messagePropertyKey(sample, QString::fromStdString(name)));
			if (value.isValid()) {
				shapes.push_back({ name, std::string(storedSize(value), 'x') });
			}
		}
		return shapes;
	}
	static int storedSize(const QVariant &value) {
		return Local::DB::encryptValue(Local::DB::serializeValue(value), kDatabaseKey).size();
	}
};

// Made on first use and dropped at exit, which removes its folders (hundreds of MB).
std::unique_ptr<World> &worldSlot() {
	static std::unique_ptr<World> value;
	return value;
}

World &world() {
	auto &slot = worldSlot();
	if (!slot) {
		slot = std::make_unique<World>();
	}
	return *slot;
}

struct Operations {
	Local::DB::Counters before = Local::DB::counters();
	Local::DB::Counters delta() const {
		const Local::DB::Counters now = Local::DB::counters();
		return { now.gets - before.gets, now.puts - before.puts, now.deletes - before.deletes,
			now.putBytes - before.putBytes };
	}
};

// Wall time of one side, which the ratio is made of, and the CPU time of this thread, which the
// load of a shared machine and LevelDB's background compactions change far less.
class SideTimer {
public:
	void start() {
		_wall.start();
		_cpu = threadCpu();
	}
	void restart() { start(); }
	qint64 nsecsElapsed() const { return _wall.nsecsElapsed(); }
	double cpuSeconds() const { return threadCpu() - _cpu; }

private:
	static double threadCpu() {
		timespec now {};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
		return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
	}
	QElapsedTimer _wall;
	double _cpu = 0;
};

void report(benchmark::State &state, double storeSeconds, double rawSeconds, double storeCpu, double rawCpu) {
	state.counters["store_ms"] = storeSeconds * 1000;
	state.counters["raw_ms"] = rawSeconds * 1000;
	state.counters["ratio"] = storeSeconds / rawSeconds;
	state.counters["store_cpu_ms"] = storeCpu * 1000;
	state.counters["raw_cpu_ms"] = rawCpu * 1000;
	state.counters["cpu_ratio"] = storeCpu / rawCpu;
	state.SetIterationTime(storeSeconds + rawSeconds);
}

void BM_StoreMessages(benchmark::State &state) {
	World &w = world();
	if (w.storeRounds >= kStoreRepetitions) {
		state.SkipWithError("more repetitions than chats kept for them");
		return;
	}
	const QString chat = World::repetitionChat(w.storeRounds++);
	QStringList ids;
	for (int i = 0; i < kMessages; ++i) {
		ids.append(chat == kPeer ? w.bigChat.at(i) : messageId(chat, i));
	}
	for (auto _ : state) {
		// Through the store.
		const long residentBefore = residentKiB();
		const Operations operations;
		SideTimer timer;
		timer.start();
		for (int i = 0; i < kMessages; ++i) {
			// As the receiving path does: a message not held is looked for in the store first.
			if (!messageData()->message(ids.at(i))) {
				messageData()->addMessage(chat, receivedMessage(chat, ids.at(i), i));
			}
		}
		const double storeSeconds = timer.nsecsElapsed() / 1e9;
		const double storeCpu = timer.cpuSeconds();
		const Local::DB::Counters done = operations.delta();
		const long residentAfter = residentKiB();
		w.stored = true;

		// Raw: the same records with values of the same size, the link from the previous message
		// and the chat's last-message pointer.
		const std::vector<RecordShape> shapes = w.recordShapes();
		const std::string seqFiller(World::storedSize(QVariant(w.bigChat.front())), 'x');
		const std::string lastFiller = seqFiller;
		const std::string lastKey = userPropertyKey(chat, QStringLiteral("lastMessage")).toStdString();
		std::string nextFiller;
		for (const RecordShape &shape : shapes) {
			if (shape.name == "next") {
				nextFiller = shape.filler;
			}
		}
		std::vector<std::string> rawIds;
		rawIds.reserve(kMessages);
		for (const QString &id : qAsConst(ids)) {
			rawIds.push_back(id.toStdString());
		}
		Raw &raw = *w.raw;
		raw.puts = 0;
		timer.restart();
		for (int i = 0; i < kMessages; ++i) {
			for (const RecordShape &shape : shapes) {
				if (shape.name != "next") { // written by the message after it
					raw.put(raw.message.get(), messageKey(rawIds[i], shape.name), shape.filler);
				}
			}
			raw.put(raw.message.get(), "message:peer:" + chat.toStdString() + ':' + std::to_string(i + 1), seqFiller);
			if (i > 0) {
				raw.put(raw.message.get(), messageKey(rawIds[i - 1], "next"), nextFiller);
			}
			raw.put(raw.info.get(), lastKey, lastFiller);
		}
		const double rawSeconds = timer.nsecsElapsed() / 1e9;
		const double rawCpu = timer.cpuSeconds();

		report(state, storeSeconds, rawSeconds, storeCpu, rawCpu);
		state.counters["messages"] = kMessages;
		state.counters["store_puts_per_msg"] = double(done.puts) / kMessages;
		state.counters["store_gets_per_msg"] = double(done.gets) / kMessages;
		state.counters["store_deletes_per_msg"] = double(done.deletes) / kMessages;
		state.counters["store_bytes_per_msg"] = double(done.putBytes) / kMessages;
		state.counters["raw_puts_per_msg"] = double(raw.puts) / kMessages;
		state.counters["store_MiB_held"] = (residentAfter - residentBefore) / 1024.0;
	}
}
BENCHMARK(BM_StoreMessages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reads every property record of a message, as Message::load does (missing ones included).
int rawLoad(Raw &raw, const std::vector<std::string> &names, const std::string &id) {
	std::string value;
	int found = 0;
	for (const std::string &name : names) {
		found += raw.get(raw.message.get(), messageKey(id, name), &value);
	}
	return found;
}

// The oldest messages of the big chat delivered again, as the receiving paths do: the stored object
// is looked up (from disk: nothing is held) and added. Raw: the same message's records read.
void BM_RedeliverMessages(benchmark::State &state) {
	World &w = world();
	if (!w.stored) {
		state.SkipWithError("needs BM_StoreMessages first");
		return;
	}
	std::vector<std::string> ids;
	for (int i = 0; i < kRedelivered; ++i) {
		ids.push_back(w.bigChat.at(i).toStdString());
	}
	for (auto _ : state) {
		messageData()->clear();
		const Operations operations;
		SideTimer timer;
		timer.start();
		for (int i = 0; i < kRedelivered; ++i) {
			messageData()->addMessage(kPeer, messageData()->message(w.bigChat.at(i)));
		}
		const double storeSeconds = timer.nsecsElapsed() / 1e9;
		const double storeCpu = timer.cpuSeconds();
		const Local::DB::Counters done = operations.delta();
		Raw &raw = *w.raw;
		raw.gets = 0;
		timer.restart();
		for (const std::string &id : ids) {
			benchmark::DoNotOptimize(rawLoad(raw, w.names, id));
		}
		const double rawSeconds = timer.nsecsElapsed() / 1e9;
		const double rawCpu = timer.cpuSeconds();
		report(state, storeSeconds, rawSeconds, storeCpu, rawCpu);
		state.counters["messages"] = kRedelivered;
		state.counters["store_gets_per_msg"] = double(done.gets) / kRedelivered;
		state.counters["store_puts_per_msg"] = double(done.puts) / kRedelivered;
		state.counters["raw_gets_per_msg"] = double(raw.gets) / kRedelivered;
	}
}
BENCHMARK(BM_RedeliverMessages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadLatest50(benchmark::State &state) {
	World &w = world();
	if (!w.stored) {
		state.SkipWithError("needs BM_StoreMessages first");
		return;
	}
	constexpr int kRounds = 100;
	std::vector<std::string> latest;
	for (int i = kMessages - 1; i >= kMessages - kLoaded; --i) {
		latest.push_back(w.bigChat.at(i).toStdString());
	}
	for (auto _ : state) {
		const QString last = peerData()->user(kPeer)->lastMessage();
		Raw &raw = *w.raw;
		raw.gets = 0;
		double storeSeconds = 0, warmSeconds = 0, rawSeconds = 0, storeCpu = 0, rawCpu = 0;
		int loaded = 0;
		quint64 storeGets = 0;
		// Rounds alternate between the sides, so both see the same load of the machine.
		for (int round = 0; round < kRounds; ++round) {
			messageData()->clear(); // nothing held: every message comes from disk
			const Operations operations;
			SideTimer timer;
			timer.start();
			loaded = messageData()->loadMessages(kPeer, last, 0, kLoaded, true).size();
			storeSeconds += timer.nsecsElapsed() / 1e9;
			storeCpu += timer.cpuSeconds();
			storeGets += operations.delta().gets;
			timer.restart();
			benchmark::DoNotOptimize(messageData()->loadMessages(kPeer, last, 0, kLoaded, true));
			warmSeconds += timer.nsecsElapsed() / 1e9;
			timer.restart();
			for (const std::string &id : latest) {
				benchmark::DoNotOptimize(rawLoad(raw, w.names, id));
			}
			rawSeconds += timer.nsecsElapsed() / 1e9;
			rawCpu += timer.cpuSeconds();
		}
		report(state, storeSeconds / kRounds, rawSeconds / kRounds, storeCpu / kRounds, rawCpu / kRounds);
		state.counters["store_held_ms"] = warmSeconds / kRounds * 1000;
		state.counters["loaded"] = loaded;
		state.counters["store_gets"] = double(storeGets) / kRounds;
		state.counters["raw_gets"] = double(raw.gets) / kRounds;
	}
}
BENCHMARK(BM_LoadLatest50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChatList(benchmark::State &state) {
	World &w = world();
	if (!w.stored) {
		state.SkipWithError("needs BM_StoreMessages first");
		return;
	}
	constexpr int kRounds = 20;
	std::vector<std::string> lastIds { w.bigChat.back().toStdString() };
	for (const QString &chat : qAsConst(w.smallChats)) {
		lastIds.push_back(w.smallChatMessages.value(chat).back().toStdString());
	}
	for (auto _ : state) {
		Raw &raw = *w.raw;
		raw.gets = 0;
		double storeSeconds = 0, rawSeconds = 0, storeCpu = 0, rawCpu = 0;
		int dialogs = 0;
		quint64 storeGets = 0;
		std::string value;
		for (int round = 0; round < kRounds; ++round) {
			messageData()->clear();
			const Operations operations;
			SideTimer timer;
			timer.start();
			dialogs = messageData()->lastDialogs(true, false).size();
			storeSeconds += timer.nsecsElapsed() / 1e9;
			storeCpu += timer.cpuSeconds();
			storeGets += operations.delta().gets;
			// Raw: the security flag of each chat's last message, then the whole message.
			timer.restart();
			for (const std::string &id : lastIds) {
				raw.get(raw.message.get(), messageKey(id, "security"), &value);
				benchmark::DoNotOptimize(rawLoad(raw, w.names, id));
			}
			rawSeconds += timer.nsecsElapsed() / 1e9;
			rawCpu += timer.cpuSeconds();
		}
		report(state, storeSeconds / kRounds, rawSeconds / kRounds, storeCpu / kRounds, rawCpu / kRounds);
		state.counters["dialogs"] = dialogs;
		state.counters["store_gets"] = double(storeGets) / kRounds;
		state.counters["raw_gets"] = double(raw.gets) / kRounds;
	}
}
BENCHMARK(BM_ChatList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A message received as the receiving path stores it, all in one write: looked up (not there), its
// records written, the chat's sequence number asked for, chained and counted.
void receiveUnread(const QString &chat, int index, bool numbered, Message::ReadStatus read = Message::Unread) {
	Local::DB::Batch batch;
	const QString id = messageId(chat, index);
	if (messageData()->message(id)) {
		return;
	}
	Message *message = receivedMessage(chat, id, index, read, numbered);
	Peer *peer = peerData()->peer(chat);
	if (!peer->lastMessage().isEmpty()) {
		benchmark::DoNotOptimize(messageData()->nearestMessageWithSeqNo(peer->lastMessage(), true));
	}
	messageData()->addMessage(chat, message);
	if (read == Message::Unread) {
		peer->increaseUnreadNumber();
	}
}

// 1 000 unread messages into a chat of 10 000 unread beside 1 000 into a chat of none, in turns of
// 100 so that both see the same load of the machine: an arriving message must cost the same.
// Argument 1: messages with sequence numbers; 0: without (the chat's number is then looked for
// back from its newest message at every arrival).
void BM_IncomingUnread(benchmark::State &state) {
	world();
	const bool numbered = state.range(0) != 0;
	const QString backlogChat = incomingChat(numbered, true);
	const QString emptyChat = incomingChat(numbered, false);
	QElapsedTimer filling;
	filling.start();
	for (int i = 0; i < kUnreadBacklog; ++i) {
		receiveUnread(backlogChat, i, numbered);
	}
	const double fillSeconds = filling.nsecsElapsed() / 1e9;
	for (auto _ : state) {
		double wall[2] = { 0, 0 }, cpu[2] = { 0, 0 };
		constexpr int kTurn = 100;
		for (int done = 0; done < kIncoming; done += kTurn) {
			for (int side = 0; side < 2; ++side) {
				const QString &chat = side ? emptyChat : backlogChat;
				const int first = (side ? 0 : kUnreadBacklog) + done;
				SideTimer timer;
				timer.start();
				for (int i = first; i < first + kTurn; ++i) {
					receiveUnread(chat, i, numbered);
				}
				wall[side] += timer.nsecsElapsed() / 1e9;
				cpu[side] += timer.cpuSeconds();
			}
		}
		state.counters["backlog_us"] = wall[0] / kIncoming * 1e6;
		state.counters["empty_us"] = wall[1] / kIncoming * 1e6;
		state.counters["ratio"] = wall[0] / wall[1];
		state.counters["cpu_ratio"] = cpu[0] / cpu[1];
		state.counters["fill_10000_s"] = fillSeconds;
		state.counters["unread"] = peerData()->peer(backlogChat)->unreadNumber();
		state.SetIterationTime(wall[0] + wall[1]);
	}
}
BENCHMARK(BM_IncomingUnread)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The two chats of a late-arrival row, filled side by side at even indices (times 2 s apart) up
// to each one's size, the backlog as given; and for each the odd indices of kIncoming late
// messages spread through it, every one apart.
struct LateArrivals {
	QString chats[2];
	std::vector<int> late[2];
	bool numbered = false;
};

LateArrivals lateArrivals(const QString (&chats)[2], const int (&sizes)[2], bool numbered,
	const Message::ReadStatus (&backlog)[2]) {
	LateArrivals result;
	result.numbered = numbered;
	for (int i = 0; i < std::max(sizes[0], sizes[1]); ++i) {
		for (int side = 0; side < 2; ++side) {
			if (i < sizes[side]) {
				receiveUnread(chats[side], 2 * i, numbered, backlog[side]);
			}
		}
	}
	for (int side = 0; side < 2; ++side) {
		result.chats[side] = chats[side];
		result.late[side].reserve(kIncoming);
		for (int i = 0; i < kIncoming; ++i) {
			result.late[side].push_back(2 * int((quint64(i) * 7919) % quint64(sizes[side])) + 1);
		}
	}
	return result;
}

// The late messages received into both chats in turns of 100, the sides taking turns so that
// both see the same load of the machine. Wall and thread CPU seconds of each side.
struct SideTimes {
	double wall[2] = { 0, 0 };
	double cpu[2] = { 0, 0 };
};

SideTimes receiveLate(const LateArrivals &rows, Message::ReadStatus read) {
	SideTimes times;
	constexpr int kTurn = 100;
	for (int done = 0; done < kIncoming; done += kTurn) {
		for (int side = 0; side < 2; ++side) {
			SideTimer timer;
			timer.start();
			for (int i = done; i < done + kTurn; ++i) {
				receiveUnread(rows.chats[side], rows.late[side][std::size_t(i)], rows.numbered, read);
			}
			times.wall[side] += timer.nsecsElapsed() / 1e9;
			times.cpu[side] += timer.cpuSeconds();
		}
	}
	return times;
}

// 1 000 messages that arrive late (a device that was offline, a stretch fetched again), their
// times spread through a chat of 10 000 unread, beside the same into a chat whose same 10 000 are
// read: where a message goes among the unread must not cost by how many there are. Both chats
// hold the same messages, so placing numbered messages (argument 1) by time in the message chain
// costs the same on both sides; without numbers (0) messages go at the newest end of that chain.
void BM_IncomingUnreadOutOfOrder(benchmark::State &state) {
	world();
	const bool numbered = state.range(0) != 0;
	const QString chats[2] = { lateChat(numbered, true), lateChat(numbered, false) };
	const LateArrivals rows = lateArrivals(chats, { kUnreadBacklog, kUnreadBacklog }, numbered,
		{ Message::Unread, Message::Read });
	for (auto _ : state) {
		const SideTimes times = receiveLate(rows, Message::Unread);
		state.counters["backlog_us"] = times.wall[0] / kIncoming * 1e6;
		state.counters["read_us"] = times.wall[1] / kIncoming * 1e6;
		state.counters["ratio"] = times.wall[0] / times.wall[1];
		state.counters["cpu_ratio"] = times.cpu[0] / times.cpu[1];
		state.counters["unread"] = peerData()->peer(chats[0])->unreadNumber();
		state.SetIterationTime(times.wall[0] + times.wall[1]);
	}
}
BENCHMARK(BM_IncomingUnreadOutOfOrder)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 1 000 numbered messages that arrive late (a stretch fetched again, a server catching up), their
// times spread through a chat of 10 000 messages, beside the same into a chat of 1 000: where a
// message goes in the chat's chain by time must not cost by how long the chat is. All read, so
// only the message chain differs; in turns of 100.
void BM_LateNumbered(benchmark::State &state) {
	world();
	const QString chats[2] = { lengthChat(true), lengthChat(false) };
	const LateArrivals rows = lateArrivals(chats, { kUnreadBacklog, 1000 }, true, { Message::Read, Message::Read });
	for (auto _ : state) {
		const SideTimes times = receiveLate(rows, Message::Read);
		state.counters["long_us"] = times.wall[0] / kIncoming * 1e6;
		state.counters["short_us"] = times.wall[1] / kIncoming * 1e6;
		state.counters["ratio"] = times.wall[0] / times.wall[1];
		state.counters["cpu_ratio"] = times.cpu[0] / times.cpu[1];
		state.SetIterationTime(times.wall[0] + times.wall[1]);
	}
}
BENCHMARK(BM_LateNumbered)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	QCoreApplication app(argc, argv);
	qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
		if (type >= QtWarningMsg) {
			fprintf(stderr, "%s\n", qPrintable(text));
		}
	});
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	messageData()->clear();
	peerData()->clear();
	Local::DB::closeDB();
	worldSlot().reset();
	return 0;
}
