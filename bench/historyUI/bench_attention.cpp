// The attention panel of a group at size, side by side in one run.
//
// Rows: 300 and 3 000 attention messages spread over 90 days, their rows inserted into the panel's
// model (with its view attached, laid out or not) in random order, then removed in another random
// order; the larger must cost at most 15 times the smaller. Scroll: 300 mixed messages (texts of every
// length, files, voice notes, cards, votes) in the panel's view at 1920 x 1080, one wheel step and
// the paint of what it exposed per frame, in turns with the chat's message list over the same messages.
#include "model/appregistry.h"
#include "app/root/apphosts.h"
#include "model/history.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidgetbase.h"

#include "gui/scrollarea.h"
#include "historyUI/historymodel.h"
#include "historyUI/historytreeview.h"
#include "historyUI/items/historyitembase.h"
#include "historyUI/rowfactory.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTemporaryDir>

#include "../app/benchchat.h"
#include "../inturns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <memory>
#include <random>
#include <vector>

namespace {

using Xmpp::Message;

constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;
// One wheel step.
constexpr int kScrollStep = 120;
constexpr int kScrollRows = 300;
const auto kRowsGroup = QStringLiteral("u1_1");
const auto kScrollGroup = QStringLiteral("u1_2");

using BenchChat::messageText;

// A marked group message: a text, or every fifth one a file, voice note, card or vote.
Message *makeMessage(const QString &group, int n, qint64 time, std::mt19937 &random, bool mixed) {
	auto message = new Message(QStringLiteral("%1-a%2").arg(group).arg(n));
	const char *const senders[] = { "u2", "u1", "u3" };
	const auto src = QString::fromLatin1(senders[random() % 3]);
	message->setWith(group);
	message->setSrc(src);
	message->setTimestamp(QString::number(time));
	message->setChatType(Message::GroupChat);
	message->setDir(src == "u1" ? Message::Send : Message::Recv);
	message->setReadState(Message::Read);
	message->setSeqNo(n + 1);
	message->setState(Message::Success);
	message->setAttention(true);
	auto type = Message::Text;
	if (mixed && n % 5 == 4) {
		const Message::ChatMessageType kinds[] = { Message::File, Message::Audio, Message::Card, Message::GroupVote };
		type = kinds[(n / 5) % 4];
	}
	message->setType(type);
	auto attachment = message->attachment();
	switch (type) {
	case Message::File:
		attachment.aTitle = QStringLiteral("quarterly plans %1.pdf").arg(n);
		attachment.size = 40000 + n * 13;
		break;
	case Message::Audio:
		attachment.audioLength = qint16(3 + n % 50);
		attachment.size = 9000 + n * 7;
		break;
	case Message::Card:
		message->setContent(QString::fromUtf8(QJsonDocument(QJsonObject{ { "name", "u3" }, { "nickname", "u3-nick" },
			{ "pexiid", "carol" } }).toJson(QJsonDocument::Compact)));
		break;
	case Message::GroupVote:
		message->setContent(QString::fromUtf8(QJsonDocument(QJsonObject{ { "vote_id", 4294967301. + n },
			{ "vote_subject", messageText(random).left(90) }, { "vote_option1", "yes" },
			{ "vote_option2", "no" } }).toJson(QJsonDocument::Compact)));
		break;
	default:
		message->setContent(messageText(random));
		break;
	}
	if (type == Message::File || type == Message::Audio) {
		attachment.key = QStringLiteral("key-%1").arg(n);
		message->setAttachment(attachment);
	}
	return message;
}

// The rows the panel's delegate painted: how much of the view a frame repaints.
int PaintCount = 0;
class CountingDelegate : public HistoryDelegate {
public:
	void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
		++PaintCount;
		HistoryDelegate::paint(painter, option, index);
	}
};

// The panel's model in its view, as the panel builds them.
struct Panel {
	Panel() {
		view.setModel(&model);
		view.setItemDelegate(&delegate);
		QObject::connect(&view, &HistoryTreeView::widthChanged, &model, &HistoryModel::setWidth);
		view.resize(kViewWidth, kViewHeight);
		model.setWidth(view.width());
	}
	~Panel() {
		view.setModel(nullptr);
		view.setItemDelegate(nullptr);
	}
	HistoryTreeView view;
	HistoryModel model;
	CountingDelegate delegate;
};

// The message list (base) shows the scrolled chat beside the panel; both are torn down
// explicitly before the rest.
struct Setup : BenchChat::MessageList {
	QTemporaryDir dir;
	// Three thousand marked messages over 90 days, in random time order.
	std::vector<Message*> marked;
	std::unique_ptr<Panel> panel;
};
Setup *TheSetup = nullptr;

void setUp() {
	TheSetup = new Setup();
	auto &setup = *TheSetup;
	BenchChat::signIn(setup.dir.path(), { kRowsGroup, kScrollGroup });

	std::mt19937 random(11);
	const auto end = QDateTime(QDate(2026, 3, 1), QTime(18, 0)).toMSecsSinceEpoch();
	const auto span = qint64(90) * 24 * 3600 * 1000;
	for (auto n = 0; n != 3000; ++n) {
		const auto message = makeMessage(kRowsGroup, n, end - qint64(random() % quint64(span)), random, true);
		message->setSaving(false);
		setup.marked.push_back(message);
	}

	// A chat whose newest 300 messages, one every seven minutes, are all marked.
	const auto start = end - qint64(kScrollRows) * 7 * 60 * 1000;
	for (auto n = 0; n != kScrollRows; ++n) {
		Xmpp::messageData()->addMessage(kScrollGroup,
			makeMessage(kScrollGroup, n, start + qint64(n) * 7 * 60 * 1000, random, true));
	}
	setup.open(kScrollGroup, kViewWidth, kViewHeight);
	setup.screen->show();
	setup.panel = std::make_unique<Panel>();
	for (auto n = 0; n != kScrollRows; ++n) {
		const auto message = Xmpp::messageData()->message(QStringLiteral("%1-a%2").arg(kScrollGroup).arg(n));
		setup.panel->model.addMessageItem(AttentionRows::createMessageRow(message));
	}
	setup.panel->view.expandAll();
	setup.panel->view.show();
	QCoreApplication::processEvents();
	setup.panel->view.scrollToBottom();
}

void tearDown() {
	TheSetup->panel.reset();
	TheSetup->screen.reset();
	App::allHistories().clearAll();
	removeAppHosts();
	delete std::exchange(TheSetup, nullptr);
}

// The rows of count marked messages made, then inserted in random order and removed in another;
// only the insertions and removals are timed, with the removed rows' deletion. Shown: the tree
// laid out between the two, as on screen.
void BM_AttentionRows(benchmark::State &state) {
	const auto count = int(state.range(0));
	const auto shown = (state.range(1) != 0);
	std::mt19937 random(3);
	Panel panel;
	for (auto _ : state) {
		std::vector<HistoryItemBase*> rows;
		rows.reserve(count);
		std::vector<int> order(TheSetup->marked.size());
		for (auto i = 0; i != int(order.size()); ++i) {
			order[i] = i;
		}
		std::shuffle(order.begin(), order.end(), random);
		for (auto i = 0; i != count; ++i) {
			rows.push_back(AttentionRows::createMessageRow(TheSetup->marked[order[i]]));
		}
		QStringList keys;
		for (const auto row : rows) {
			keys.append(row->key());
		}
		std::shuffle(keys.begin(), keys.end(), random);
		const auto started = BenchTurns::threadSeconds();
		for (const auto row : rows) {
			panel.model.addMessageItem(row);
		}
		if (shown) {
			// Shown once, as the panel shows what it added; the removals then go through the tree.
			panel.view.expandAll();
		}
		for (const auto &key : keys) {
			panel.model.removeItem(key);
		}
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		state.SetIterationTime(BenchTurns::threadSeconds() - started);
		if (panel.model.containsKey(keys.front())) {
			state.SkipWithError("a row stayed");
			break;
		}
		panel.model.clear();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}
	state.counters["rows"] = count;
}
BENCHMARK(BM_AttentionRows)->ArgNames({ "rows", "shown" })->Args({ 300, 0 })->Args({ 3000, 0 })->Args({ 300, 1 })
	->Args({ 3000, 1 })->UseManualTime()->Unit(benchmark::kMillisecond);

// Paints what the last scroll exposed, as the event loop would before the next frame.
void flushPaints() {
	QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// One frame of the panel (a wheel step, the view moved and what it exposed painted) in turns with
// the same frame in the chat's message list over the same messages.
void BM_AttentionScroll(benchmark::State &state) {
	auto &setup = *TheSetup;
	const auto bar = setup.panel->view.verticalScrollBar();
	auto panelDirection = -1;
	auto listDirection = -1;
	const auto painted = PaintCount;
	BenchTurns::inTurns(state, [&] {
		bar->setValue(BenchChat::nextScroll(bar->value(), bar->minimum(), bar->maximum(), kScrollStep,
			panelDirection));
		flushPaints();
	}, [&] {
		setup.scrollStep(kScrollStep, listDirection);
		flushPaints();
	}, "panel", "list");
	state.counters["rows"] = kScrollRows;
	state.counters["range"] = bar->maximum();
	state.counters["list_range"] = setup.scroll->maxScrollPosition();
	state.counters["rows_painted"] = benchmark::Counter(double(PaintCount - painted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AttentionScroll)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	QApplication app(argc, argv);
	BenchChat::startApp();
	// The registry's records and pictures for the rows, as in the program.
	installAppHosts();
	setUp();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	tearDown();
	return 0;
}
