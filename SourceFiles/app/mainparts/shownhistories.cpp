/*
 * Answers the message rows by comparing peer names with the hub's open chat and overview peer, and
 * by handing highlight calls to the chat screen, which may be null. A quote click records the
 * return point first, because the navigation that follows changes what the screen shows.
 */
#include "app/mainparts/shownhistories.h"

#include "core/navigation.h"
#include "model/appregistry.h"
#include "model/hubpanes.h"

ShownHistories::ShownHistories(const ChatViewsHub *views, ChatScreenPane *screen, Navigation *navigation)
: _views(views)
, _screen(screen)
, _navigation(navigation) {
}

bool ShownHistories::historyShown(const History *history) {
	const auto peer = history->peerName();
	return peer == _views->historyPeer() || peer == _views->activePeer();
}

uint64 ShownHistories::highlightElapsed(const QString &itemId) {
	return _screen ? _screen->highlightElapsed(itemId) : 0;
}

void ShownHistories::stopHighlight() {
	if (_screen) {
		_screen->stopHighlight();
	}
}

void ShownHistories::showQuotedMessage(const QString &peer, const QString &fromId, const QString &quotedId) {
	if (_screen) {
		_screen->addReturnPoint(App::itemById(peer, fromId));
	}
	_navigation->showPeerHistory(peer, quotedId);
}
