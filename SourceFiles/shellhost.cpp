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

QWidget *ShellHost::mainWindowWidget() {
	Hosts::defaultAnswered("ShellHost::mainWindowWidget");
	return nullptr;
}

void ShellHost::replaceBox(LayeredWidget *box) {
	Hosts::defaultAnswered("ShellHost::replaceBox");
	delete box;
}

bool ShellHost::isMainWindowActive() {
	Hosts::defaultAnswered("ShellHost::isMainWindowActive");
	return false;
}

void ShellHost::showMainWindowFromTray() {
	Hosts::defaultAnswered("ShellHost::showMainWindowFromTray");
}

void ShellHost::checkHistoryActivation() {
	Hosts::defaultAnswered("ShellHost::checkHistoryActivation");
}

bool ShellHost::isMainWindowRectCovered(const QRect &rect) {
	Hosts::defaultAnswered("ShellHost::isMainWindowRectCovered");
	return false;
}

void ShellHost::setMainWindowInnerFocus() {
	Hosts::defaultAnswered("ShellHost::setMainWindowInnerFocus");
}

void ShellHost::showSingleMessagePhoto(PhotoData *photo) {
	Hosts::defaultAnswered("ShellHost::showSingleMessagePhoto");
}

void ShellHost::followImageLoaded(QObject *context, std::function<void()> callback) {
	Hosts::defaultAnswered("ShellHost::followImageLoaded");
}

void ShellHost::followHiderClicked(QObject *hider) {
	Hosts::defaultAnswered("ShellHost::followHiderClicked");
}

ChatScreenHub *ShellHost::mainWidgetHub() {
	Hosts::defaultAnswered("ShellHost::mainWidgetHub");
	return nullptr;
}

FileUploader *ShellHost::fileUploader() {
	Hosts::defaultAnswered("ShellHost::fileUploader");
	return nullptr;
}

void ShellHost::takeScreenShot(int kind) {
	Hosts::defaultAnswered("ShellHost::takeScreenShot");
}

void ShellHost::showPeerProfile(const QString &peer) {
	Hosts::defaultAnswered("ShellHost::showPeerProfile");
}

void ShellHost::showPeerProfile(Xmpp::Peer *peer) {
	Hosts::defaultAnswered("ShellHost::showPeerProfile");
}

void ShellHost::showSelfCardMessage() {
	Hosts::defaultAnswered("ShellHost::showSelfCardMessage");
}

void ShellHost::markMediaRead(const QMap<HistoryItem*, bool> &items) {
	Hosts::defaultAnswered("ShellHost::markMediaRead");
}

void ShellHost::repaintMainWidget() {
	Hosts::defaultAnswered("ShellHost::repaintMainWidget");
}

void ShellHost::showFileInFolder(const QString &path) {
	Hosts::defaultAnswered("ShellHost::showFileInFolder");
}

ShellHost &shellHost() {
	return hostSlot().get();
}

void setShellHost(ShellHost *host) {
	hostSlot().install(host);
}
