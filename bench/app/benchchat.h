#pragma once

// What the chat-screen benchmarks share: a chat screen that answers nothing (the message list
// needs one above it) and the mixed texts of a lively group chat.

#include "app.h"
#include "history.h"
#include "historyinner.h"
#include "historywidgetbase.h"
#include "gui/scrollarea.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>
#include <random>

namespace BenchChat {

class ChatScreen : public HistoryWidgetBase {
public:
	PeerName peer() const override { return PeerName(); }
	void showPeerHistory(const PeerName &, const QString &) override {}
	void cancelOrClearSelection() override {}
	void onMentionHashtagOrBotCommandInsert(QString, QString) override {}
	void updateSelection() override {}
	void forwardMessage() override {}
	void onForwardSelected() override {}
	void deleteMessage() override {}
	void onDeleteSelected() override {}
	void remoteDestroyMessage() override {}
	void onRemoteDestroySelected() override {}
	void selectMessage() override {}
	void onClearSelected() override {}
	void onClearOneSelected() override {}
	void groupMessageStatusFetch() override {}
	void onReplyToMessage() override {}
	bool isAttentionPanelShown() override { return false; }
};

// Mostly short lines, some paragraphs, now and then a link, a mention, a tag, emoji or Chinese.
inline QString messageText(std::mt19937 &random) {
	static const QStringList words = { "meeting", "tomorrow", "please", "review", "the", "document", "project",
		"release", "server", "thanks", "agreed", "later", "budget", "plans", "room", "floor", "team", "video" };
	static const QStringList extras = { "https://docs.example.org/plans/q3", "@alice", "#release", "😀", "👍", "你好",
		"会议" };
	const auto kind = int(random() % 100);
	const auto length = (kind < 55) ? (1 + int(random() % 8))
		: (kind < 90) ? (8 + int(random() % 40)) : (60 + int(random() % 200));
	QStringList result;
	for (auto i = 0; i != length; ++i) {
		result.append((random() % 12 == 0) ? extras[int(random() % uint(extras.size()))]
			: words[int(random() % uint(words.size()))]);
	}
	return result.join((random() % 4 == 0) ? "\n" : " ");
}

// A chat's message list in a stand-in screen, scrolled by the benchmark itself.
struct MessageList {
	std::unique_ptr<ChatScreen> screen;
	ScrollArea *scroll = nullptr;
	HistoryInner *list = nullptr;

	// Shows the chat's history at the given size and loads it to its top.
	void open(const QString &peer, int width, int height) {
		screen = std::make_unique<ChatScreen>();
		screen->resize(width, height);
		scroll = new ScrollArea(screen.get(), st::scrollDef, false);
		scroll->setGeometry(0, 0, width, height);
		const auto history = App::historyForPeer(peer);
		list = new HistoryInner(screen.get(), scroll, history);
		scroll->setWidget(list);
		list->showHistoryAt(QString());
		while (!list->firstLoadIdle() || history->isEmpty()) {
			QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
		}
		while (!history->isLoadedAtTop()) {
			list->loadMessages();
			QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
		}
	}
};

} // namespace BenchChat
