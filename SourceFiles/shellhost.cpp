#include "shellhost.h"

#include "core/hosts.h"

#include "boxes/layerwidget.h"

namespace {

Hosts::Slot<ShellHost> &hostSlot() {
	static Hosts::Slot<ShellHost> slot("ShellHost");
	return slot;
}

const bool kHostRegistered = (hostSlot(), true);

} // namespace

bool ShellHost::hasMainWindow() {
	Hosts::defaultAnswered("ShellHost::hasMainWindow");
	return false;
}

bool ShellHost::hasMainWidget() {
	Hosts::defaultAnswered("ShellHost::hasMainWidget");
	return false;
}

void ShellHost::showBox(LayeredWidget *box) {
	Hosts::defaultAnswered("ShellHost::showBox");
	delete box;
}

void ShellHost::hideBox() {
	Hosts::defaultAnswered("ShellHost::hideBox");
}

void ShellHost::showPhoto(const PhotoLink *link, HistoryItem *item) {
	Hosts::defaultAnswered("ShellHost::showPhoto");
}

void ShellHost::windowItemRemoved(HistoryItem *item) {
	Hosts::defaultAnswered("ShellHost::windowItemRemoved");
}

void ShellHost::updateCounter() {
	Hosts::defaultAnswered("ShellHost::updateCounter");
}

void ShellHost::clearHistoryNotifications(History *history) {
	Hosts::defaultAnswered("ShellHost::clearHistoryNotifications");
}

void ShellHost::followVideoDownload(PexiCloudFileDownloader *loader) {
	Hosts::defaultAnswered("ShellHost::followVideoDownload");
}

void ShellHost::followDocumentDownload(PexiCloudFileDownloader *loader) {
	Hosts::defaultAnswered("ShellHost::followDocumentDownload");
}

void ShellHost::followAudioDownload(QObject *loader) {
	Hosts::defaultAnswered("ShellHost::followAudioDownload");
}

void ShellHost::itemRemoved(HistoryItem *item, bool fromOverview) {
	Hosts::defaultAnswered("ShellHost::itemRemoved");
}

void ShellHost::itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	Hosts::defaultAnswered("ShellHost::itemReplaced");
}

void ShellHost::markVideoMediaRead(VideoData *video) {
	Hosts::defaultAnswered("ShellHost::markVideoMediaRead");
}

void ShellHost::markAudioMediaRead(AudioData *audio) {
	Hosts::defaultAnswered("ShellHost::markAudioMediaRead");
}

void ShellHost::markDocumentMediaRead(DocumentData *document) {
	Hosts::defaultAnswered("ShellHost::markDocumentMediaRead");
}

void ShellHost::documentPlayProgress(const SongMsgUid &song) {
	Hosts::defaultAnswered("ShellHost::documentPlayProgress");
}

void ShellHost::showGroupVote(const QString &group, quint64 voteId) {
	Hosts::defaultAnswered("ShellHost::showGroupVote");
}

void ShellHost::showGroupReview(const QString &group, quint64 reviewId) {
	Hosts::defaultAnswered("ShellHost::showGroupReview");
}

void ShellHost::resendMessage(const QString &peer, const QString &messageId) {
	Hosts::defaultAnswered("ShellHost::resendMessage");
}

void ShellHost::fetchGroupMessageStatus(const QString &group, const QString &messageId) {
	Hosts::defaultAnswered("ShellHost::fetchGroupMessageStatus");
}

void ShellHost::openLink(const QString &url, int kind) {
	Hosts::defaultAnswered("ShellHost::openLink");
}

void ShellHost::showArticle(const QString &channelInnerId, const QString &articleId, const QString &articleJson) {
	Hosts::defaultAnswered("ShellHost::showArticle");
}

void ShellHost::dropBackgroundCache() {
	Hosts::defaultAnswered("ShellHost::dropBackgroundCache");
}

void ShellHost::applyListScrollColors() {
	Hosts::defaultAnswered("ShellHost::applyListScrollColors");
}

ShellHost &shellHost() {
	return hostSlot().get();
}

void setShellHost(ShellHost *host) {
	hostSlot().install(host);
}
