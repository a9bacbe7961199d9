#pragma once

// What the histories ask of the screens that show them (HistoryHost): whether a chat's rows are on
// a screen, the highlight of the message a jump went to, and a click on a quote. It answers from
// the hub's views and its chat screen, and opens the quoted message through the hub's navigation;
// the main widget builds and installs it while its screens live.

#include "model/history.h"

class ChatViewsHub;
class ChatScreenPane;
class Navigation;

class ShownHistories final : public HistoryHost {
public:
	// Not owned; each outlives this.
	ShownHistories(const ChatViewsHub *views, ChatScreenPane *screen, Navigation *navigation);

	// The chat open in the chat screen, or the one whose files the overview page shows.
	bool historyShown(const History *history) override;
	// The chat screen's highlight.
	uint64 highlightElapsed(const QString &itemId) override;
	void stopHighlight() override;
	// The quoted message opens in its chat; the chat screen keeps the way back to fromId.
	void showQuotedMessage(const QString &peer, const QString &fromId, const QString &quotedId) override;

private:
	const ChatViewsHub *_views = nullptr;
	ChatScreenPane *_screen = nullptr;
	Navigation *_navigation = nullptr;
};
