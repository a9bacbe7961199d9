// Scrolling through a loaded chat in the message list: the paint time of one frame for a chat of
// 1 000 and of 10 000 mixed messages (it must not grow with the chat, and a frame must fit 60 Hz),
// side by side with a QListView with a plain word-wrapping delegate over the same texts.
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidgetbase.h"

#include "gui/scrollarea.h"
#include "storage/localdb.h"
#include "records/xmppmessagestore.h"
#include "records/xmppmessageobject.h"
#include "records/xmpppeers.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>

#include "benchchat.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int kViewWidth = 720;
constexpr int kViewHeight = 900;
// One wheel step.
constexpr int kScrollStep = 120;
constexpr double kFrameBudgetMs = 1000. / 60.;

using BenchChat::messageText;

struct Chat : BenchChat::MessageList {
	QString peer;
	QStringList texts;
};

struct Setup {
	QTemporaryDir dir;
	Chat chats[2];
};
Setup *TheSetup = nullptr;

Chat &chatOf(int messages) {
	return TheSetup->chats[(messages > 1000) ? 1 : 0];
}

void fillChat(Chat &chat, const QString &peer, int count, std::mt19937 &random) {
	chat.peer = peer;
	const auto start = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).toMSecsSinceEpoch();
	const char *const senders[] = { "u2", "u1", "u3" };
	for (auto n = 0; n != count; ++n) {
		using Xmpp::Message;
		auto message = new Message(QStringLiteral("%1-m%2").arg(peer).arg(n));
		const auto text = messageText(random);
		chat.texts.append(text);
		const auto src = QString::fromLatin1(senders[random() % 3]);
		message->setContent(text);
		message->setWith(peer);
		message->setSrc(src);
		message->setTimestamp(QString::number(start + qint64(n) * 7 * 60 * 1000));
		message->setType(Message::Text);
		message->setChatType(Message::GroupChat);
		message->setDir(src == "u1" ? Message::Send : Message::Recv);
		message->setReadState(Message::Read);
		message->setSeqNo(n + 1);
		message->setState(Message::Success);
		Xmpp::messageData()->addMessage(peer, message);
	}
	chat.open(peer, kViewWidth, kViewHeight);
}

void setUp() {
	TheSetup = new Setup();
	BenchChat::signIn(TheSetup->dir.path(), { "u1_1", "u1_2" });
	std::mt19937 random(7);
	fillChat(TheSetup->chats[0], "u1_1", 1000, random);
	fillChat(TheSetup->chats[1], "u1_2", 10000, random);
}

// What holds widgets or Qt objects goes while the application lives: left to the static
// destructors after it, the histories freed memory twice at exit.
void tearDown() {
	for (auto &chat : TheSetup->chats) {
		chat.screen.reset();
	}
	App::allHistories().clearAll();
	Xmpp::messageData()->clear();
	Xmpp::peerData()->clear();
	Local::DB::closeDB();
	App::releaseMedia(true);
	delete TheSetup;
	TheSetup = nullptr;
}

// One frame: the list scrolls by a wheel step and the visible part is painted.
void BM_MessageListScroll(benchmark::State &state) {
	auto &chat = chatOf(int(state.range(0)));
	QImage frame(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
	auto direction = -1;
	double worstMs = 0.;
	QElapsedTimer timer;
	for (auto _ : state) {
		timer.start();
		chat.scrollStep(kScrollStep, direction);
		const auto visible = QRect(0, chat.scroll->scrollPosition(), kViewWidth, kViewHeight);
		chat.list->render(&frame, QPoint(), QRegion(visible));
		worstMs = qMax(worstMs, timer.nsecsElapsed() / 1e6);
	}
	state.counters["worst_frame_ms"] = worstMs;
	state.counters["frame_budget_ms"] = kFrameBudgetMs;
	state.counters["rows"] = double(chat.texts.size());
}
BENCHMARK(BM_MessageListScroll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same texts in a QListView with the plain delegate, wrapping words.
void BM_QListViewScroll(benchmark::State &state) {
	auto &chat = chatOf(10000);
	QStringListModel model(chat.texts);
	QListView view;
	view.setModel(&model);
	view.setWordWrap(true);
	view.setUniformItemSizes(false);
	view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
	view.resize(kViewWidth, kViewHeight);
	view.show();
	QCoreApplication::processEvents();
	QImage frame(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
	const auto bar = view.verticalScrollBar();
	auto direction = 1;
	for (auto _ : state) {
		bar->setValue(BenchChat::nextScroll(bar->value(), 0, bar->maximum(), kScrollStep, direction));
		view.viewport()->render(&frame);
	}
}
BENCHMARK(BM_QListViewScroll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	QApplication app(argc, argv);
	BenchChat::startApp();
	setUp();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	tearDown();
	return 0;
}
