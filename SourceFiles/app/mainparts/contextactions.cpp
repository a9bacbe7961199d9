/*
 * Fans context-menu signals out to the message lists that follow them, by connecting each signal
 * to the list slot that does the work. The class keeps no list of followers; the Qt connections
 * are the only record, and they end when either side is destroyed.
 */
#include "app/mainparts/contextactions.h"

#include "chatscreen/historyinner.h"

ContextActions::ContextActions(QObject *parent)
: QObject(parent) {
}

// Call once per list: connections to a lambda are not deduplicated, so a second call would run
// each relayed action twice.
void ContextActions::follow(HistoryInnerBase *list) {
	if (!list) {
		return;
	}
	// The checked flag means nothing.
	using M = ContextActions;
	using L = HistoryInnerBase;
	// Passing list as the context object makes Qt drop the lambda with it, so the captured pointer
	// is not called after the list is gone.
	const auto relay = [&](void (M::*signal)(bool), void (L::*slot)()) {
		connect(this, signal, list, [list, slot](bool) { (list->*slot)(); });
	};
	relay(&M::mentionContextPeer, &L::mentionContextPeer);
	relay(&M::setMsgToCategory, &L::setMsgToCategory);
	relay(&M::storeToPexiCloud, &L::storeToPexiCloud);
	relay(&M::replyMessage, &L::replyMessage);
	relay(&M::openArticle, &L::openArticle);
	// Carries no flag, so it does not fit relay's signal type and is connected directly.
	connect(this, &M::updateContextLink, list, &L::onUpdateContextLink);
	relay(&M::openContextFile, &L::openContextFile);
	relay(&M::openContextUrl, &L::openContextUrl);
	relay(&M::openSharedUrl, &L::openUrl);
	relay(&M::openAttentionContextImage, &L::onOpenAttentionContextImage);
	relay(&M::saveContextImage, &L::saveContextImage);
	relay(&M::saveContextFile, &L::saveContextFile);
	relay(&M::saveAttentionContextImage, &L::onSaveAttentionContextImage);
	relay(&M::copyContextImage, &L::copyContextImage);
	relay(&M::copyContextText, &L::copyContextText);
	relay(&M::copyContextUrl, &L::copyContextUrl);
	relay(&M::copySelectedText, &L::copySelectedText);
	relay(&M::copyAttentionContextImage, &L::onCopyAttentionContextImage);
	relay(&M::cancelContextDownload, &L::cancelContextDownload);
	relay(&M::showContextInFolder, &L::showContextInFolder);
	relay(&M::forwardContextMessage, &L::forwardMessage);
	relay(&M::deleteContextMessage, &L::deleteMessage);
	relay(&M::remoteDestroyContextMessage, &L::remoteDestroyMessage);
	relay(&M::addContextToAttention, &L::addToAttention);
	relay(&M::groupContextMessageStatusFetch, &L::groupMessageStatusFetch);
}
