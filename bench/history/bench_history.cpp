// The message list's model over a real encrypted store of one chat of 1 000, 10 000 and 100 000
// messages, per message, beside its floors in the same run.
//
// Load: the chat opened as the view opens it (its newest page), then scrolled up page by page to
// its first message, each page a load task on the loader's queue feeding the history; the store's
// table is emptied first, as after a restart. Floor: the same pages read straight from the store,
// without the model. Newer pages: the history holding only the first page, then paged down to the
// end, as after a jump to the first message. Relayout: the whole history laid out at 21 widths;
// floor: QTextLayout of every message's text at the same widths. Open: the newest page alone, as
// when the chat is chosen; floor: that page read from the store, alone and also in turn with each
// open (the medians of both). Viewport: the rows of one screen at the end of the chat painted;
// its time must not grow with the chat.

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_loader.h"
#include "model/history/history_item.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/painter.h"
#include "gui/programart.h"
#include "storage/localdb.h"
#include "gui/animation.h"
#include "style/style.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "records/xmpputils.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif // __GLIBC__

namespace {

using namespace Xmpp;

constexpr int kPage = 50;
constexpr int kWidths = 21;
constexpr int kViewportWidth = 640;
constexpr int kViewportHeight = 800;
const QByteArray kDatabaseKey(32, 'k');
const QString kSelf = QStringLiteral("u1");

QString chatOf(int messages) {
	return QStringLiteral("u%1").arg(200000 + messages);
}

QString messageId(const QString &chat, int index) {
	const auto digest = QCryptographicHash::hash(chat.toUtf8() + ':' + QByteArray::number(index), QCryptographicHash::Md5);
	return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces);
}

QString textOf(int index) {
	static const QStringList lines = {
		QStringLiteral("ok"),
		QStringLiteral("See you at the meeting tomorrow, the room is booked from ten"),
		QStringLiteral("The build is green again: the flaky test waited for a timer that the loaded machine never fired in "
			"time, it now waits for the signal itself and the whole suite runs in under twenty minutes"),
		QStringLiteral("Thanks!"),
		QStringLiteral("Could you review the document before Friday? The second part changed most"),
	};
	return lines.at(index % lines.size()) + QStringLiteral(" #%1").arg(index);
}

Message *storedMessage(const QString &chat, int index) {
	auto message = new Message(messageId(chat, index));
	message->setContent(textOf(index));
	message->setWith(chat);
	message->setSrc((index % 3) ? chat : kSelf);
	// One message a minute: a day separator every 1440 rows.
	message->setTimestamp(QString::number(1700000000000LL + index * 60000LL));
	message->setType(Message::Text);
	message->setChatType(Message::SingleChat);
	message->setDir((index % 3) ? Message::Recv : Message::Send);
	message->setReadState(Message::Read);
	message->setSecurity(false);
	message->setSeqNo(index + 1);
	message->setState(Message::Success);
	return message;
}

// The chat's pages read from the store by the calling thread, newest first, until that many ids
// are read or a page comes short; the number of ids read.
int readPages(const QString &chat, int limit) {
	auto page = messageData()->loadMessages(chat, peerData()->peer(chat)->lastMessage(), 0, kPage, cSecurityMode());
	auto read = page.size();
	while (read < limit && page.size() == kPage) {
		page = messageData()->loadMessages(chat, page.back(), 1, kPage, cSecurityMode());
		read += page.size();
	}
	return read;
}

struct World {
	QTemporaryDir dir;

	World() {
		cSetWorkingDir(dir.path() + '/');
		Local::DB::initDB(kSelf + QStringLiteral("@example.org"), kDatabaseKey);
		setSelf(kSelf);
		setXmppServer(XmppServer { QStringLiteral("example.org") });
		QStringList contacts;
		for (const auto count : { 1000, 10000, 100000 }) {
			contacts.append(chatOf(count));
		}
		for (const auto &id : QStringList { kSelf } + contacts) {
			User user(id);
			user.setNickname(id + QStringLiteral("-nick"));
		}
		peerData()->setContacts(contacts, false);
	}

	// Every chat is stored before any is read: a read costs more in a larger store, and each size
	// is measured in the same one. Each is then read once, so that no measured read runs beside the
	// store settling its fresh writes.
	void fill() {
		for (const auto count : { 1000, 10000, 100000 }) {
			const auto chat = chatOf(count);
			for (auto i = 0; i != count; ++i) {
				messageData()->addMessage(chat, storedMessage(chat, i));
			}
		}
		for (const auto count : { 1000, 10000, 100000 }) {
			readPages(chatOf(count), count);
		}
	}
};

void world(int) {
	static const auto value = [] {
		const auto result = new World();
		result->fill();
		return result;
	}();
	Q_UNUSED(value);
}

// No rows and no messages held, as after a restart. The allocator's deferred work on the objects
// just freed (merging small free blocks on the next larger request) is settled before the clock
// starts: the program never frees a whole chat of 100 000 rows right before it loads one.
void emptyStore() {
	App::allHistories().clearAll();
	messageData()->clear();
#ifdef __GLIBC__
	malloc_trim(0);
#endif // __GLIBC__
}

// Runs the loader's request and waits for its page.
bool waitForPage(HistoryLoader &loader, const std::function<bool()> &request) {
	QEventLoop loop;
	auto added = false;
	const auto connection = QObject::connect(&loader, &HistoryLoader::pageAdded, &loop, [&] {
		added = true;
		loop.quit();
	});
	if (!request()) {
		QObject::disconnect(connection);
		return false;
	}
	loop.exec();
	QObject::disconnect(connection);
	return added;
}

// A fresh history of the chat, opened at its end and scrolled up to its first message.
History *loadWhole(HistoryLoader &loader, const QString &chat) {
	const auto history = App::historyForPeer(chat);
	history->layoutForWidth(kViewportWidth);
	waitForPage(loader, [&] { return loader.loadNewest(history); });
	while (!history->isLoadedAtTop() && waitForPage(loader, [&] { return loader.loadOlder(history); })) {
	}
	return history;
}

int rowCount(History *history) {
	auto result = 0;
	for (const auto block : qAsConst(history->blocks)) {
		result += block->items.size();
	}
	return result;
}

void perMessage(benchmark::State &state, double seconds, int messages) {
	state.counters["us_per_msg"] = seconds * 1e6 / messages;
	state.counters["messages"] = messages;
	state.SetIterationTime(seconds);
}

void BM_HistoryLoad(benchmark::State &state) {
	const auto count = int(state.range(0));
	world(count);
	const auto chat = chatOf(count);
	HistoryLoader loader(nullptr, kPage);
	for (auto _ : state) {
		emptyStore();
		QElapsedTimer timer;
		timer.start();
		const auto history = loadWhole(loader, chat);
		const auto seconds = timer.nsecsElapsed() / 1e9;
		if (!history->isLoadedAtTop()) {
			state.SkipWithError("the chat did not load to its first message");
			return;
		}
		perMessage(state, seconds, count);
		state.counters["rows"] = rowCount(history);
	}
}

// The CPU time of the whole process so far.
double processCpuSeconds() {
	timespec now {};
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
	return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// The chat's pages read from an emptied store by the thread that shows them, until that many
// messages are read; the seconds it took, and the CPU seconds of the process.
double storeRead(const QString &chat, int limit, int *read = nullptr, double *cpu = nullptr) {
	emptyStore();
	const auto cpuStart = processCpuSeconds();
	QElapsedTimer timer;
	timer.start();
	const auto messages = readPages(chat, limit);
	const auto seconds = timer.nsecsElapsed() / 1e9;
	if (read) {
		*read = messages;
	}
	if (cpu) {
		*cpu = processCpuSeconds() - cpuStart;
	}
	return seconds;
}

// The pages read from the store by the thread that shows them: the whole chat, or its first page.
void storePages(benchmark::State &state, bool firstOnly) {
	const auto count = int(state.range(0));
	world(count);
	const auto chat = chatOf(count);
	for (auto _ : state) {
		auto read = 0;
		const auto seconds = storeRead(chat, firstOnly ? kPage : count, &read);
		perMessage(state, seconds, read);
	}
}

double median(std::vector<double> values) {
	if (values.empty()) {
		return 0.;
	}
	std::sort(values.begin(), values.end());
	const auto middle = values.size() / 2;
	return (values.size() % 2) ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The floor of loading: every page.
void BM_StorePages(benchmark::State &state) {
	storePages(state, false);
}

// A chat opened alone: its newest page read on the loader's queue and laid out, from a store
// whose table was emptied, as the first look at a chat after a restart. Each open is taken in turn
// with its floor, that page read from a store emptied the same way (in alternating order), so
// that both see the same load of a shared machine; open_us and floor_us are their medians, the
// _cpu_us ones those of the process's CPU time (both threads of the open), which waits for a busy
// core do not change.
void BM_HistoryOpen(benchmark::State &state) {
	const auto count = int(state.range(0));
	world(count);
	const auto chat = chatOf(count);
	HistoryLoader loader(nullptr, kPage);
	std::vector<double> opens, floors, openCpus, floorCpus;
	const auto floorRead = [&] {
		auto cpu = 0.;
		floors.push_back(storeRead(chat, kPage, nullptr, &cpu));
		floorCpus.push_back(cpu);
	};
	for (auto _ : state) {
		const auto floorFirst = (opens.size() % 2) != 0;
		if (floorFirst) {
			floorRead();
		}
		emptyStore();
		const auto history = App::historyForPeer(chat);
		history->layoutForWidth(kViewportWidth);
		const auto cpuStart = processCpuSeconds();
		QElapsedTimer timer;
		timer.start();
		if (!waitForPage(loader, [&] { return loader.loadNewest(history); }) || rowCount(history) < kPage) {
			state.SkipWithError("the chat did not open");
			return;
		}
		opens.push_back(timer.nsecsElapsed() / 1e9);
		openCpus.push_back(processCpuSeconds() - cpuStart);
		state.SetIterationTime(opens.back());
		state.counters["rows"] = rowCount(history);
		if (!floorFirst) {
			floorRead();
		}
	}
	state.counters["open_us"] = median(opens) * 1e6;
	state.counters["floor_us"] = median(floors) * 1e6;
	state.counters["open_cpu_us"] = median(openCpus) * 1e6;
	state.counters["floor_cpu_us"] = median(floorCpus) * 1e6;
}

// Its floor: the first page.
void BM_StoreFirstPage(benchmark::State &state) {
	storePages(state, true);
}

void BM_HistoryNewerPages(benchmark::State &state) {
	const auto count = int(state.range(0));
	world(count);
	const auto chat = chatOf(count);
	HistoryLoader loader(nullptr, kPage);
	QVector<QString> first;
	for (auto i = kPage; i != 0;) {
		first.append(messageId(chat, --i));
	}
	for (auto _ : state) {
		emptyStore();
		const auto history = App::historyForPeer(chat);
		history->layoutForWidth(kViewportWidth);
		QElapsedTimer timer;
		timer.start();
		// As after a jump to the first message: the rows there are not the chat's end.
		history->getReadyFor(first.back());
		history->addNewerSlice(first);
		while (!history->isLoadedToEnd() && waitForPage(loader, [&] { return loader.loadNewer(history); })) {
		}
		const auto seconds = timer.nsecsElapsed() / 1e9;
		if (!history->isLoadedToEnd()) {
			state.SkipWithError("the chat did not load to its end");
			return;
		}
		perMessage(state, seconds, count);
		state.counters["rows"] = rowCount(history);
	}
}

int widthAt(int index) {
	return 400 + index * 20;
}

void BM_HistoryRelayout(benchmark::State &state) {
	const auto count = int(state.range(0));
	world(count);
	HistoryLoader loader(nullptr, kPage);
	emptyStore();
	const auto history = loadWhole(loader, chatOf(count));
	for (auto _ : state) {
		QElapsedTimer timer;
		timer.start();
		for (auto i = 0; i != kWidths; ++i) {
			history->layoutForWidth(widthAt(i));
		}
		perMessage(state, timer.nsecsElapsed() / 1e9 / kWidths, count);
	}
}

// The floor of relayout: each message's text broken into lines by Qt at the same widths.
void BM_QtTextRelayout(benchmark::State &state) {
	const auto count = int(state.range(0));
	world(count);
	std::vector<std::unique_ptr<QTextLayout>> layouts;
	layouts.reserve(count);
	for (auto i = 0; i != count; ++i) {
		layouts.push_back(std::make_unique<QTextLayout>(textOf(i), st::msgFont->qfont));
	}
	const auto textWidth = [](int width) {
		return width - st::msgMargin.left() - st::msgMargin.right() - st::msgPadding.left() - st::msgPadding.right();
	};
	for (auto _ : state) {
		QElapsedTimer timer;
		timer.start();
		qint64 height = 0;
		for (auto w = 0; w != kWidths; ++w) {
			const auto lineWidth = textWidth(widthAt(w));
			for (const auto &layout : layouts) {
				layout->beginLayout();
				for (auto line = layout->createLine(); line.isValid(); line = layout->createLine()) {
					line.setLineWidth(lineWidth);
					height += qint64(line.height());
				}
				layout->endLayout();
			}
		}
		benchmark::DoNotOptimize(height);
		perMessage(state, timer.nsecsElapsed() / 1e9 / kWidths, count);
	}
}

// One screen at the end of the chat, as the list paints it: only the rows it crosses.
void BM_HistoryViewport(benchmark::State &state) {
	const auto count = int(state.range(0));
	world(count);
	HistoryLoader loader(nullptr, kPage);
	emptyStore();
	const auto history = loadWhole(loader, chatOf(count));
	history->layoutForWidth(kViewportWidth);
	QImage screen(kViewportWidth, kViewportHeight, QImage::Format_ARGB32_Premultiplied);
	const auto top = qMax(history->height() - kViewportHeight, 0);
	for (auto _ : state) {
		QElapsedTimer timer;
		timer.start();
		screen.fill(Qt::white);
		Painter p(&screen);
		auto painted = 0;
		// Blocks are searched from the end: the screen shows the chat's last rows.
		for (auto b = history->blocks.size(); b != 0;) {
			const auto block = history->blocks[--b];
			if (block->y + block->height <= top) {
				break;
			}
			for (const auto item : qAsConst(block->items)) {
				const auto y = block->y + item->y();
				if (y + item->height() <= top) {
					continue;
				}
				p.save();
				p.translate(0, y - top);
				item->draw(p, 0);
				p.restore();
				++painted;
			}
		}
		p.end();
		state.SetIterationTime(timer.nsecsElapsed() / 1e9);
		state.counters["rows_painted"] = painted;
		state.counters["messages"] = count;
	}
}

void sizes(benchmark::internal::Benchmark *benchmark) {
	benchmark->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

// The smallest chat is taken five times: one pass is too short a time on a shared machine to
// hold the others to it.
void smallSize(benchmark::internal::Benchmark *benchmark) {
	benchmark->Arg(1000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}

void largeSizes(benchmark::internal::Benchmark *benchmark) {
	benchmark->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_HistoryLoad)->Apply(smallSize);
BENCHMARK(BM_HistoryLoad)->Apply(largeSizes);
BENCHMARK(BM_StorePages)->Apply(smallSize);
BENCHMARK(BM_StorePages)->Apply(largeSizes);
BENCHMARK(BM_HistoryNewerPages)->Apply(smallSize);
BENCHMARK(BM_HistoryNewerPages)->Apply(largeSizes);
// Both open the chat 20 times: one page is too short a time to take once on a shared machine.
BENCHMARK(BM_HistoryOpen)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreFirstPage)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryRelayout)->Apply(sizes);
BENCHMARK(BM_QtTextRelayout)->Apply(sizes);
BENCHMARK(BM_HistoryViewport)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
	// A line per row would be timed with the rows.
	qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
	QApplication app(argc, argv);
	initProgramArt();
	style::initResources();
	style::registerFonts();
	cSetRealScale(dbisOne);
	style::initStyles();
	anim::createManager();
	App::initMedia();
	// The service plates take their colour from the chat background.
	App::loadChatBackground(21, QImage(), true);
	cSetSecurityMode(true);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	App::allHistories().clearAll();
	return 0;
}
