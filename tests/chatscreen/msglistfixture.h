#pragma once

// A message list of one chat inside a scroll area of a recording chat screen, over the real
// message store of the history fixture.

#include "historyfixture.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidgetbase.h"

#include "core/session_identity.h"
#include "gui/scrollarea.h"

#include <QtTest>

#include <memory>

// Records the commands the list passes to the chat screen.
class RecordingChatScreen : public HistoryWidgetBase {
public:
	using HistoryWidgetBase::HistoryWidgetBase;

	PeerName peer() const override { return PeerName(); }
	void showPeerHistory(const PeerName &, const QString &) override {}
	void cancelOrClearSelection() override { calls << "escape"; }
	void onMentionHashtagOrBotCommandInsert(QString str, QString jid) override { calls << ("mention " + str + " " + jid); }
	void updateSelection() override { ++selectionChanges; }
	void forwardMessage() override { calls << "forward"; }
	void onForwardSelected() override { calls << "forwardSelected"; }
	void deleteMessage() override { calls << "delete"; }
	void onDeleteSelected() override { calls << "deleteSelected"; }
	void remoteDestroyMessage() override { calls << "destroy"; }
	void onRemoteDestroySelected() override { calls << "destroySelected"; }
	void selectMessage() override { calls << "select"; }
	void onClearSelected() override { calls << "clearSelected"; }
	void onClearOneSelected() override { calls << "clearOne"; }
	void groupMessageStatusFetch() override { calls << "statusFetch"; }
	void onReplyToMessage() override { calls << "reply"; }
	bool isAttentionPanelShown() override { return attentionPanel; }

	QStringList calls;
	int selectionChanges = 0;
	bool attentionPanel = false;
};

// The list of a chat, shown in a 640 x 480 chat screen.
struct ListView {
	explicit ListView(const QString &peer, int width = 640, int height = 480)
	: history(App::historyForPeer(peer)) {
		screen.resize(width, height);
		// The list handles the touch screen itself.
		scroll = new ScrollArea(&screen, st::scrollDef, false);
		scroll->setGeometry(0, 0, width, height);
		list = new HistoryInner(&screen, scroll, history);
		scroll->setWidget(list);
		list->resize(width, height);
		screen.show();
	}
	~ListView() {
		delete scroll;
		delete list;
	}

	// Shows the end of the chat and waits until its first page is laid out.
	bool showEnd() {
		list->showHistoryAt(QString());
		return QTest::qWaitFor([&] { return list->firstLoadIdle() && !history->isEmpty(); }, 5000);
	}
	int top() const { return scroll->scrollPosition(); }
	HistoryItem *row(const QString &id) const { return App::itemById(history->peerName(), id); }
	// A point of the list in the middle of a row's left margin, beside its bubble.
	QPoint besideRow(const HistoryItem *item) const {
		return QPoint(2, list->itemTop(item) + item->height() / 2);
	}
	// The list point over character symbol of a row's text, null when none is found.
	QPoint overSymbol(HistoryItem *item, int symbol) const {
		for (auto y = 0; y < item->height(); y += 2) {
			for (auto x = 0; x < list->width(); x += 1) {
				uint16 found = 0;
				bool after = false, upon = false;
				item->textPositionAt(found, after, upon, x, y);
				if (upon && found == symbol && !after) {
					return QPoint(x, list->itemTop(item) + y);
				}
			}
		}
		return QPoint();
	}
	void scrollTo(int y) {
		scroll->scrollToY(y);
		QCoreApplication::processEvents();
	}

	RecordingChatScreen screen;
	History *history = nullptr;
	ScrollArea *scroll = nullptr;
	HistoryInner *list = nullptr;
};
