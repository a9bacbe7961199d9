// The chat list and the department tree at organisation size, each beside a plain peer measured in
// the same run:
// - a chat list of 5 000 chats under a burst of 1 000 incoming messages: the row moves against a
//   sorted std::vector of (order value, id) kept by binary-search reinsertion, and the whole path
//   of a message (history item, row move, repaint of the moved band) per message;
// - the chat list at 1 000, 10 000 and 50 000 chats: storing each chat's first message, opening
//   the list from the store (the chats read, their rows made) and a burst of 1 000 incoming
//   messages, each per chat or per message, so that sizes compare directly; beside the storing,
//   LevelDB alone writing and reading the same records in the same steps, whose own growth with
//   the database is the floor of the store's, and beside the open LevelDB alone reading the
//   records it reads; the open also on each thread's CPU clock;
// - the department tree fed 300-user pages of an organisation of 100 000 users in 2 000
//   departments, every department open: the last page against the first; then opening a branch and
//   spreading the whole tree against a QTreeView over the same data.
#include "model/appart.h"
#include "model/appregistry.h"
#include "chatlist/dialogshost.h"
#include "chatlist/dialogsinner.h"
#include "chatlist/dialogswidget.h"
#include "model/history.h"
#include "benchwidgets.h"
#include "app/platform/pspecific_linux.h"

#include "boxes/organizationinner.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/listview/listview.h"
#include "gui/painter.h"
#include "storage/localdb.h"
#include "style/style.h"
#include "records/xmppdata.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>
#include <leveldb/db.h>
#include <leveldb/filter_policy.h>
#include <leveldb/write_batch.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ctime>
#include <random>
#include <vector>

namespace {

constexpr int kChats = 5000;
constexpr int kBurst = 1000;
constexpr int kDepartments = 2000;
constexpr int kUsers = 100000;
constexpr int kBranchRounds = 5;
constexpr int kPage = 300;
// Chats the chat list opens from the store at every size, in as many opens as that takes.
constexpr int kOpenedChats = 50000;
const auto kSelf = QStringLiteral("u100");

quint64 startMs() {
	static const auto result = quint64(QDateTime(QDate(2026, 3, 1), QTime(9, 0)).toMSecsSinceEpoch());
	return result;
}

// A received message, as the receiving path stores it: looked for first, its records written in one
// batch as its parse writes them, then added to the chat.
Xmpp::Message *storedMessage(const QString &peer, const QString &id, quint64 ms) {
	if (const auto held = Xmpp::messageData()->message(id)) {
		return held;
	}
	Local::DB::Batch batch;
	auto message = new Xmpp::Message(id);
	message->setContent(QStringLiteral("message %1").arg(id));
	message->setWith(peer);
	message->setSrc(peer);
	message->setTimestamp(QString::number(ms));
	message->setType(Xmpp::Message::Text);
	message->setChatType(Xmpp::Message::SingleChat);
	message->setDir(Xmpp::Message::Recv);
	message->setReadState(Xmpp::Message::Unread);
	message->setState(Xmpp::Message::Success);
	batch.commit();
	Xmpp::messageData()->addMessage(peer, message);
	return message;
}

double threadCpu() {
	timespec now {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The CPU seconds of every other thread of the process by its id: the list's loading thread and
// the database's background one. A thread's clock is read by its id, which the kernel allows
// within the process.
QHash<long, double> otherThreadsCpu() {
	QHash<long, double> result;
	const auto self = long(syscall(SYS_gettid));
	for (const auto &name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
		const auto tid = name.toLong();
		timespec now {};
		if (tid > 0 && tid != self && clock_gettime(clockid_t((~tid) << 3) | 6, &now) == 0) {
			result.insert(tid, double(now.tv_sec) + double(now.tv_nsec) / 1e9);
		}
	}
	return result;
}

// Since before: the CPU seconds of the threads started since and of those there before.
std::pair<double, double> otherThreadsCpuSince(const QHash<long, double> &before) {
	std::pair<double, double> result;
	const auto now = otherThreadsCpu();
	for (auto i = now.cbegin(); i != now.cend(); ++i) {
		const auto was = before.constFind(i.key());
		(was == before.cend() ? result.first : result.second) += i.value() - (was == before.cend() ? 0. : *was);
	}
	return result;
}

// The processor's caches emptied of what an open before left there, as at a start: twice
// the largest cache written over.
void evictCaches() {
	static std::vector<char> buffer(std::size_t(64) << 20);
	static char round = 0;
	std::fill(buffer.begin(), buffer.end(), ++round);
	benchmark::DoNotOptimize(buffer.data());
	benchmark::ClobberMemory();
}

// Nothing held from a world before: histories, messages and peers.
void clearHeld() {
	App::allHistories().clear();
	Xmpp::messageData()->clear();
	Xmpp::peerData()->clear();
}

// A fresh account store in dir with contacts u<first> on, each with a nickname; their ids.
QStringList openAccount(const QTemporaryDir &dir, int contacts, int first) {
	cSetWorkingDir(dir.path() + '/');
	Local::DB::initDB(kSelf + QStringLiteral("@example.org"), QByteArray(32, 'k'));
	Xmpp::setSelf(kSelf);
	Xmpp::setXmppServer(Xmpp::XmppServer { QStringLiteral("example.org") });
	Xmpp::initData();
	QStringList peers;
	for (auto i = 0; i != contacts; ++i) {
		peers.append(QStringLiteral("u%1").arg(first + i));
	}
	{
		Local::DB::Batch batch;
		for (const auto &id : QStringList{ kSelf } + peers) {
			Xmpp::User user(id);
			user.setNickname(QStringLiteral("Member %1").arg(id));
		}
	}
	Xmpp::peerData()->setContacts(peers, false);
	return peers;
}

// The list follows the chat order itself; the rows are drawn again as the main widget has them.
struct ListHost : HistoryHost {
	DialogsWidget *widget = nullptr;
};

// 5 000 contacts with one message each, in a chat list on screen.
struct ChatWorld {
	QTemporaryDir dir;
	ListHost host;
	std::unique_ptr<DialogsWidget> widget;
	QStringList peers;

	ChatWorld() : peers(openAccount(dir, kChats, 1000)) {
		widget = std::make_unique<DialogsWidget>(nullptr);
		host.widget = widget.get();
		setHistoryHost(&host);
		QObject::connect(&App::allHistories(), &Histories::chatListRowChanged, widget.get(), [this](History *history) {
			if (historyHost() == &host) {
				widget->refreshChatRow(history, QString());
			}
		});
		widget->resize(1280 * 5 / 14 > 350 ? 350 : 1280 * 5 / 14, 800);
		widget->show();
		for (auto i = 0; i != kChats; ++i) {
			const auto message = storedMessage(peers[i], QStringLiteral("m%1-0").arg(i), startMs() + quint64(i) * 1000);
			App::allHistories().appendMessage(message, NewMessageLast);
		}
		QApplication::processEvents();
	}
	~ChatWorld() {
		setHistoryHost(nullptr);
		widget.reset();
		App::allHistories().clear();
	}
};

void BM_ChatListBurst(benchmark::State &state) {
	ChatWorld world;
	auto &list = world.widget->chatList()->dialogsList().list();
	if (list.count() != kChats) {
		state.SkipWithError("the list did not fill");
		return;
	}
	std::mt19937 random(7);
	// The peer: the same moves on a sorted vector of (order value, id).
	std::vector<std::pair<uint64, QString>> sorted;
	for (auto row = list.begin(); row != list.end(); row = row->next) {
		sorted.emplace_back(row->history->orderValue(), row->history->peerName());
	}
	std::reverse(sorted.begin(), sorted.end());
	for (auto _ : state) {
		double moveSeconds = 0, peerSeconds = 0, messageSeconds = 0;
		QElapsedTimer timer;
		for (auto n = 0; n != kBurst; ++n) {
			const auto index = int(random() % (kChats / 25));
			const auto peer = world.peers[index * 25 % kChats + n % 25];
			const auto history = App::findHistory(peer);
			const auto time = QDateTime::fromMSecsSinceEpoch(qint64(startMs()) + qint64(kChats + n) * 1000);
			const auto was = history->orderValue();
			timer.start();
			history->setChatListOrder(time, true);
			moveSeconds += timer.nsecsElapsed() / 1e9;
			const auto value = history->orderValue();
			timer.start();
			const auto old = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(was, QString()));
			auto from = old;
			while (from != sorted.end() && from->second != peer) {
				++from;
			}
			if (from != sorted.end()) {
				sorted.erase(from);
			}
			sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), std::make_pair(value, peer)), { value, peer });
			peerSeconds += timer.nsecsElapsed() / 1e9;

			// The whole way of one incoming message, the repaint of the moved band included.
			const auto message = storedMessage(peer, QStringLiteral("burst-%1").arg(n),
				startMs() + quint64(kChats + kBurst + n) * 1000);
			timer.start();
			App::allHistories().appendMessage(message, NewMessageUnread);
			QApplication::processEvents();
			messageSeconds += timer.nsecsElapsed() / 1e9;
		}
		state.SetIterationTime(moveSeconds);
		state.counters["ratio"] = moveSeconds / peerSeconds;
		state.counters["move_us"] = moveSeconds * 1e6 / kBurst;
		state.counters["peer_us"] = peerSeconds * 1e6 / kBurst;
		state.counters["message_us"] = messageSeconds * 1e6 / kBurst;
	}
	if (list.count() != kChats) {
		state.SkipWithError("rows were lost or doubled");
	}
}
BENCHMARK(BM_ChatListBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// LevelDB alone doing what storing the first messages did to the store, for scale: the same records
// (keys and stored bytes) read and written in the same steps, with the store's options, on copies of
// the databases as they were before. Per chat: the new message looked for (absent), the peer's
// records read in one pass, then the message's records and the peer's changed ones, each database
// one batch.
class RawFloor {
public:
	static QString infoPath(const QString &dir) {
		return dir + QStringLiteral("/zdata/") + Local::DB::folderName(kSelf + QStringLiteral("@example.org"));
	}
	static QString messagePath(const QString &dir) {
		return dir + QStringLiteral("/zdata/") + Local::DB::folderName(kSelf + QStringLiteral("@example.orgmessage"));
	}

	// The store closed: its databases as the store phase starts.
	RawFloor(const QString &dir, const QString &copy) : _copy(copy) {
		copyFolder(infoPath(dir), copy + QStringLiteral("/info"));
		copyFolder(messagePath(dir), copy + QStringLiteral("/message"));
	}

	// The store closed again after the phase: its databases kept as they are. Only files are copied,
	// so the phases after it find the process as they would without the floor.
	void keep(const QString &dir) {
		copyFolder(infoPath(dir), _copy + QStringLiteral("/info-after"));
		copyFolder(messagePath(dir), _copy + QStringLiteral("/message-after"));
	}

	// What each chat changed, from the records kept.
	void learn(const QStringList &peers) {
		QHash<QString, int> chatOf;
		for (auto i = 0; i != peers.size(); ++i) {
			chatOf.insert(peers[i], i);
		}
		_chats.assign(std::size_t(peers.size()), Chat());
		const auto before = records(_copy + QStringLiteral("/info"));
		const auto chatOfKey = [&](const std::string &key) {
			// "user:<id>:<property>" and "message:m<chat>-0:<property>"
			const auto first = key.find(':');
			const auto second = key.find(':', first + 1);
			if (first == std::string::npos || second == std::string::npos) {
				return -1;
			}
			const auto id = QString::fromStdString(key.substr(first + 1, second - first - 1));
			if (key.compare(0, first, "message") == 0 && id.startsWith('m')) {
				return id.mid(1).section('-', 0, 0).toInt();
			}
			return chatOf.value(id, -1);
		};
		for (const auto &[key, value] : records(_copy + QStringLiteral("/info-after"))) {
			const auto was = before.find(key);
			const auto chat = chatOfKey(key);
			if (chat >= 0 && (was == before.end() || was->second != value)) {
				_chats[std::size_t(chat)].info.emplace_back(key, value);
			}
		}
		for (const auto &[key, value] : records(_copy + QStringLiteral("/message-after"))) {
			const auto chat = chatOfKey(key);
			if (chat >= 0) {
				_chats[std::size_t(chat)].message.emplace_back(key, value);
			}
		}
		for (auto i = 0; i != peers.size(); ++i) {
			_chats[std::size_t(i)].head = ("user:" + peers[i] + ':').toStdString();
			_chats[std::size_t(i)].absent = QStringLiteral("message:m%1-0:content").arg(i).toStdString();
		}
	}

	// Seconds of wall and thread CPU time per chat.
	std::pair<double, double> run() {
		leveldb::DB *info = nullptr;
		leveldb::DB *message = nullptr;
		leveldb::DB::Open(options(), (_copy + QStringLiteral("/info")).toStdString(), &info);
		leveldb::DB::Open(options(), (_copy + QStringLiteral("/message")).toStdString(), &message);
		std::unique_ptr<leveldb::DB> infoDb(info), messageDb(message);
		if (!info || !message) {
			return { 0, 0 };
		}
		const auto read = readOptions();
		std::size_t found = 0;
		QElapsedTimer timer;
		timer.start();
		const auto cpu = threadCpu();
		for (const auto &chat : _chats) {
			std::string value;
			found += message->Get(read, chat.absent, &value).ok() ? 1 : 0;
			std::unique_ptr<leveldb::Iterator> it(info->NewIterator(read));
			for (it->Seek(chat.head); it->Valid() && it->key().starts_with(chat.head); it->Next()) {
				found += it->value().size();
			}
			leveldb::WriteBatch messageBatch, infoBatch;
			for (const auto &[key, bytes] : chat.message) {
				messageBatch.Put(key, bytes);
			}
			for (const auto &[key, bytes] : chat.info) {
				infoBatch.Put(key, bytes);
			}
			message->Write(leveldb::WriteOptions(), &messageBatch);
			info->Write(leveldb::WriteOptions(), &infoBatch);
		}
		const auto chats = double(std::max<std::size_t>(_chats.size(), 1));
		const auto result = std::make_pair(timer.nsecsElapsed() / 1e9 / chats, (threadCpu() - cpu) / chats);
		benchmark::DoNotOptimize(found);
		return result;
	}

	// What opening the list read from the store, for scale: every chat's message records, the
	// messages in key order, a fresh iterator for each run of 32 as the store's reads take them,
	// on a copy of the message database as the open found it, opened afresh each time as the
	// store was. Seconds of wall and thread CPU time per chat.
	std::pair<double, double> runOpen(int chats, int times) {
		std::pair<double, double> result;
		for (auto k = 0; k != times; ++k) {
			const auto [wall, cpu] = readMessages(chats);
			result.first += wall / times;
			result.second += cpu / times;
		}
		return result;
	}

private:
	std::pair<double, double> readMessages(int chats) {
		leveldb::DB *message = nullptr;
		leveldb::DB::Open(options(), (_copy + QStringLiteral("/message-after")).toStdString(), &message);
		std::unique_ptr<leveldb::DB> messageDb(message);
		if (!message || chats <= 0) {
			return { 0, 0 };
		}
		std::vector<std::string> heads;
		heads.reserve(std::size_t(chats));
		for (auto i = 0; i != chats; ++i) {
			heads.push_back(QStringLiteral("message:m%1-0:").arg(i).toStdString());
		}
		std::sort(heads.begin(), heads.end());
		const auto read = readOptions();
		std::size_t found = 0;
		QElapsedTimer timer;
		timer.start();
		const auto cpu = threadCpu();
		constexpr std::size_t kRun = 32;
		for (std::size_t from = 0; from < heads.size(); from += kRun) {
			std::unique_ptr<leveldb::Iterator> it(message->NewIterator(read));
			for (auto i = from; i < std::min(from + kRun, heads.size()); ++i) {
				for (it->Seek(heads[i]); it->Valid() && it->key().starts_with(heads[i]); it->Next()) {
					found += it->value().size();
				}
			}
		}
		const auto result = std::make_pair(timer.nsecsElapsed() / 1e9 / chats, (threadCpu() - cpu) / chats);
		benchmark::DoNotOptimize(found);
		return found ? result : std::make_pair(0., 0.);
	}

	struct Chat {
		std::string absent;
		std::string head;
		std::vector<std::pair<std::string, std::string>> message;
		std::vector<std::pair<std::string, std::string>> info;
	};

	static void copyFolder(const QString &from, const QString &to) {
		QDir().mkpath(to);
		for (const auto &name : QDir(from).entryList(QDir::Files)) {
			QFile::copy(from + '/' + name, to + '/' + name);
		}
	}
	// The store's options: its tables come out the same, filters included.
	// The store's reads: every block checked.
	static leveldb::ReadOptions readOptions() {
		leveldb::ReadOptions result;
		result.verify_checksums = true;
		return result;
	}
	static leveldb::Options options() {
		static const std::unique_ptr<const leveldb::FilterPolicy> filter(leveldb::NewBloomFilterPolicy(10));
		leveldb::Options result;
		result.compression = leveldb::kNoCompression;
		result.filter_policy = filter.get();
		return result;
	}
	static std::map<std::string, std::string> records(const QString &path) {
		std::map<std::string, std::string> result;
		leveldb::DB *db = nullptr;
		leveldb::DB::Open(options(), path.toStdString(), &db);
		std::unique_ptr<leveldb::DB> owned(db);
		if (db) {
			std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
			for (it->SeekToFirst(); it->Valid(); it->Next()) {
				result.emplace(it->key().ToString(), it->value().ToString());
			}
		}
		return result;
	}

	QString _copy;
	std::vector<Chat> _chats;
};

// The chat list at organisation sizes. Every phase is reported per chat (per message for the burst):
// flat figures from 1 000 to 50 000 chats mean the list grows linearly.
struct ScaleWorld {
	QTemporaryDir dir;
	ListHost host;
	std::unique_ptr<DialogsWidget> widget;
	QStringList peers;
	QTemporaryDir floorDir;
	std::unique_ptr<RawFloor> floor;

	explicit ScaleWorld(int chats) : peers((clearHeld(), openAccount(dir, chats, 100000))) {
		// The contacts come from an earlier session; the floor starts from the same databases.
		Local::DB::closeDB();
		floor = std::make_unique<RawFloor>(dir.path(), floorDir.path());
		openStore();
	}
	// As at a start: the store holds what was written in its tables, not in the memory table of the
	// writes just made, which only a small account would still fit.
	static void openStore() {
		Local::DB::initDB(kSelf + QStringLiteral("@example.org"), QByteArray(32, 'k'));
	}
	~ScaleWorld() {
		setHistoryHost(nullptr);
		widget.reset();
		App::allHistories().clear();
		Xmpp::messageData()->clear();
		Xmpp::peerData()->clear();
		Local::DB::closeDB();
	}
};

void BM_ChatListScale(benchmark::State &state) {
	const auto chats = int(state.range(0));
	for (auto _ : state) {
		ScaleWorld world(chats);
		// Under callgrind each phase is a dump of its own (no-ops otherwise): the instructions per
		// chat compare across sizes where the wall clock is too noisy to.
		CALLGRIND_ZERO_STATS;
		QElapsedTimer timer;
		timer.start();
		auto cpu = threadCpu();
		for (auto i = 0; i != chats; ++i) {
			storedMessage(world.peers[i], QStringLiteral("m%1-0").arg(i), startMs() + quint64(i) * 1000);
		}
		const auto store = timer.nsecsElapsed() / 1e9;
		const auto storeCpu = threadCpu() - cpu;
		CALLGRIND_DUMP_STATS_AT("store");

		// Opening: what a restart reads, through the list's own loading task. A small list opens in a
		// tenth of a second, which one busy moment of the shared machine doubles; so it opens again
		// (nothing held, the store reopened, a new list) until as many chats were opened as at the
		// largest size, and every size's figure spans as much of the machine's time.
		const auto opens = std::max(1, kOpenedChats / chats);
		double open = 0, openCpu = 0, openLoaderCpu = 0, openOtherCpu = 0, openFaults = 0, openSeeks = 0, openGets = 0;
		DialogsList *shown = nullptr;
		const auto rows = [&] { return shown->count() - (shown->rowFor(kSelf) ? 1 : 0); };
		// Under callgrind this thread counts only while the list opens (the loading thread works
		// only then).
		CALLGRIND_ZERO_STATS;
		CALLGRIND_TOGGLE_COLLECT;
		for (auto k = 0; k != opens; ++k) {
			setHistoryHost(nullptr);
			world.widget.reset();
			App::allHistories().clear();
			Xmpp::messageData()->clear();
			Local::DB::closeDB();
			if (k == 0) {
				world.floor->keep(world.dir.path());
			}
			ScaleWorld::openStore();
			if (k > 0) {
				evictCaches();
			}
			world.widget = std::make_unique<DialogsWidget>(nullptr);
			world.host.widget = world.widget.get();
			setHistoryHost(&world.host);
			world.widget->resize(350, 800);
			world.widget->show();
			QApplication::processEvents();
			auto &list = world.widget->chatList()->dialogsList().list();
			shown = &list;
			CALLGRIND_TOGGLE_COLLECT;
			const auto othersBefore = otherThreadsCpu();
			rusage usage {};
			getrusage(RUSAGE_SELF, &usage);
			const auto faultsBefore = usage.ru_minflt + usage.ru_majflt;
			const auto readsBefore = Local::DB::counters();
			timer.start();
			cpu = threadCpu();
			world.widget->loadDialogs(false);
			QElapsedTimer limit;
			limit.start();
			while (list.count() < chats && limit.elapsed() < 600000) {
				QApplication::processEvents(QEventLoop::WaitForMoreEvents);
			}
			QApplication::processEvents();
			open += timer.nsecsElapsed() / 1e9;
			openCpu += threadCpu() - cpu;
			// The loading thread is the list's own, started with it.
			const auto [loader, others] = otherThreadsCpuSince(othersBefore);
			openLoaderCpu += loader;
			openOtherCpu += others;
			getrusage(RUSAGE_SELF, &usage);
			openFaults += double(usage.ru_minflt + usage.ru_majflt - faultsBefore);
			const auto readsAfter = Local::DB::counters();
			openSeeks += double(readsAfter.seeks - readsBefore.seeks);
			openGets += double(readsAfter.gets - readsBefore.gets);
			CALLGRIND_TOGGLE_COLLECT;
			// The own chat is always listed beside the others.
			if (rows() != chats) {
				state.SkipWithError("the list did not fill");
				return;
			}
		}
		CALLGRIND_DUMP_STATS_AT("open");
		CALLGRIND_TOGGLE_COLLECT;
		const auto opened = double(opens) * chats;

		std::mt19937 random(7);
		double burstStore = 0, burstList = 0, burstPaint = 0;
		cpu = threadCpu();
		for (auto n = 0; n != kBurst; ++n) {
			const auto &peer = world.peers[int(random() % uint(chats))];
			timer.start();
			const auto message = storedMessage(peer, QStringLiteral("burst-%1").arg(n),
				startMs() + quint64(chats + n) * 1000);
			burstStore += timer.nsecsElapsed() / 1e9;
			timer.start();
			App::allHistories().appendMessage(message, NewMessageUnread);
			burstList += timer.nsecsElapsed() / 1e9;
			timer.start();
			QApplication::processEvents();
			burstPaint += timer.nsecsElapsed() / 1e9;
		}
		const auto burst = burstStore + burstList + burstPaint;
		const auto burstCpu = threadCpu() - cpu;
		if (rows() != chats) {
			state.SkipWithError("rows were lost or doubled");
			return;
		}
		const auto [rawOpen, rawOpenCpu] = world.floor->runOpen(chats, opens);
		world.floor->learn(world.peers);
		const auto [rawStore, rawStoreCpu] = world.floor->run();
		state.SetIterationTime(open / opened);
		state.counters["store_us"] = store * 1e6 / chats;
		state.counters["open_us"] = open * 1e6 / opened;
		state.counters["burst_us"] = burst * 1e6 / kBurst;
		state.counters["burst_store_us"] = burstStore * 1e6 / kBurst;
		state.counters["burst_list_us"] = burstList * 1e6 / kBurst;
		state.counters["burst_paint_us"] = burstPaint * 1e6 / kBurst;
		// The same on this thread's CPU clock, which the machine's load and the database's
		// background compactions change far less.
		state.counters["store_cpu_us"] = storeCpu * 1e6 / chats;
		state.counters["raw_store_us"] = rawStore * 1e6;
		state.counters["raw_store_cpu_us"] = rawStoreCpu * 1e6;
		state.counters["burst_cpu_us"] = burstCpu * 1e6 / kBurst;
		// The open on the list's thread, on its loading thread and on the others (the database's
		// compactions), and the same records read with LevelDB alone.
		state.counters["open_cpu_us"] = openCpu * 1e6 / opened;
		state.counters["open_loader_cpu_us"] = openLoaderCpu * 1e6 / opened;
		state.counters["open_other_cpu_us"] = openOtherCpu * 1e6 / opened;
		state.counters["opens"] = opens;
		// Pages the open touched for the first time (the kernel's faults), per chat.
		state.counters["open_faults"] = openFaults / opened;
		// The store's records read and iterators placed by key, per chat.
		state.counters["open_gets"] = openGets / opened;
		state.counters["open_seeks"] = openSeeks / opened;
		state.counters["raw_open_us"] = rawOpen * 1e6;
		state.counters["raw_open_cpu_us"] = rawOpenCpu * 1e6;
	}
}
BENCHMARK(BM_ChatListScale)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(1)->Repetitions(3)->UseManualTime()
	->Unit(benchmark::kMicrosecond);

// The department tree.

struct TreeDelegate : ListViewDelegate, ListViewDataSource {
	OrganizationTreeRows *rows = nullptr;
	void paintRow(Painter &, ListView *, int, int) override {}
	int rowCount(ListView *) override { return rows->visible().size(); }
	void prepareRow(ListView *view, int index, int) override {
		if (const auto row = view->row(index)) {
			row->setHeight(int(st::publicPeerBoxPeerHeight));
		}
	}
};

quint64 parentOf(int department) {
	// A tree of 2 000 departments, 40 at the top and the rest below them, three levels deep.
	return department <= 40 ? 0 : quint64((department - 1) / 40);
}

void BM_DepartmentPages(benchmark::State &state) {
	for (auto _ : state) {
		TreeDelegate delegate;
		std::unique_ptr<ListView> view;
		OrganizationTreeRows rows({ [&](int index) { view->insertRow(index); }, [&](int index) { view->removeRow(index); },
			[&](int index, int count) { view->insertRows(index, count); },
			[&](int index, int count) { view->removeRows(index, count); }, [&] { view->refresh(); } });
		delegate.rows = &rows;
		view = std::make_unique<ListView>(nullptr, &delegate, &delegate);
		view->resize(350, 800);
		for (auto d = 1; d <= kDepartments; ++d) {
			rows.addDepartmentRow(std::make_unique<OrganizationInnerOrgnization>(parentOf(d), quint64(d),
				QStringLiteral("Department %1").arg(d), quint64(kUsers / kDepartments)));
		}
		rows.showTopLevel();
		view->refresh();
		rows.expandAll();
		const auto lookup = [](const QString &) -> Xmpp::Peer* { return nullptr; };
		std::vector<double> pages;
		auto user = 0;
		QElapsedTimer timer;
		while (user < kUsers) {
			timer.start();
			// A page runs over the users of consecutive departments, one run per department, and
			// goes to the tree whole, as the organisation's pages do.
			std::vector<OrganizationTreeRows::UserRun> runs;
			for (auto i = 0; i != kPage && user < kUsers; ++i, ++user) {
				const auto of = quint64(1 + user / (kUsers / kDepartments));
				if (runs.empty() || runs.back().first != of) {
					runs.emplace_back(of, std::vector<std::unique_ptr<OrganizationInnerPeer>>());
				}
				runs.back().second.push_back(std::make_unique<OrganizationInnerPeer>(QStringLiteral("p%1").arg(user),
					lookup));
			}
			rows.addUserPage(std::move(runs));
			pages.push_back(timer.nsecsElapsed() / 1e9);
		}
		if (rows.visible().size() != kUsers + kDepartments || view->inner()->rowCount() != rows.visible().size()) {
			state.SkipWithError("rows lost");
			return;
		}
		// First and last pages as the median of five, so one scheduling hiccup does not decide.
		const auto median = [](std::vector<double> part) {
			std::nth_element(part.begin(), part.begin() + part.size() / 2, part.end());
			return part[part.size() / 2];
		};
		const auto first = median({ pages.begin(), pages.begin() + 5 });
		const auto last = median({ pages.end() - 5, pages.end() });
		state.SetIterationTime(last);
		state.counters["ratio"] = last / first;
		state.counters["first_page_ms"] = first * 1e3;
		state.counters["last_page_ms"] = last * 1e3;

		// Spreading the whole tree and opening one branch, against a QTreeView over the same data.
		rows.collapseAll();
		view->refresh();
		timer.start();
		rows.expandAll();
		const auto spread = timer.nsecsElapsed() / 1e9;
		// A branch opening takes tens of microseconds: each side's figure is the median of five.
		std::vector<double> branches;
		for (auto round = 0; round != kBranchRounds; ++round) {
			rows.collapseAll();
			view->refresh();
			timer.start();
			rows.expandDepartment(1);
			branches.push_back(timer.nsecsElapsed() / 1e9);
		}
		const auto branch = median(branches);

		QStandardItemModel model;
		std::vector<QStandardItem*> items(kDepartments + 1, nullptr);
		items[0] = model.invisibleRootItem();
		for (auto d = 1; d <= kDepartments; ++d) {
			items[d] = new QStandardItem(QStringLiteral("Department %1").arg(d));
			items[parentOf(d)]->appendRow(items[d]);
		}
		for (auto u = 0; u != kUsers; ++u) {
			items[1 + u / (kUsers / kDepartments)]->appendRow(new QStandardItem(QStringLiteral("p%1").arg(u)));
		}
		QTreeView tree;
		tree.setUniformRowHeights(true);
		tree.setModel(&model);
		tree.resize(350, 800);
		tree.show();
		QApplication::processEvents();
		timer.start();
		tree.expandAll();
		tree.scrollToBottom();
		QApplication::processEvents();
		const auto treeSpread = timer.nsecsElapsed() / 1e9;
		std::vector<double> treeBranches;
		for (auto round = 0; round != kBranchRounds; ++round) {
			tree.collapseAll();
			QApplication::processEvents();
			timer.start();
			tree.expand(model.index(0, 0));
			tree.scrollTo(model.index(0, 0));
			QApplication::processEvents();
			treeBranches.push_back(timer.nsecsElapsed() / 1e9);
		}
		const auto treeBranch = median(treeBranches);
		state.counters["spread_ratio"] = spread / treeSpread;
		state.counters["spread_ms"] = spread * 1e3;
		state.counters["qtree_spread_ms"] = treeSpread * 1e3;
		state.counters["branch_ratio"] = branch / treeBranch;
	}
}
BENCHMARK(BM_DepartmentPages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	BenchWidgets::preferOffscreen();
	QApplication app(argc, argv);
	BenchWidgets::setUp();
	App::initMedia();
	cSetSecurityMode(true);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	Xmpp::messageData()->clear();
	Xmpp::peerData()->clear();
	Local::DB::closeDB();
	return 0;
}
