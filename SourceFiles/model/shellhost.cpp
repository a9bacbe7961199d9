#include "model/shellhost.h"

#include "core/hosts.h"

#include "boxes/abstractbox.h"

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

void ShellHost::setHiderOpacity(double opacity) {
	Hosts::defaultAnswered("ShellHost::setHiderOpacity");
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

void ShellHost::showModalBox(LayeredWidget *box) {
	Hosts::defaultAnswered("ShellHost::showModalBox");
	delete box;
}

int ShellHost::downloadFolderState() {
	Hosts::defaultAnswered("ShellHost::downloadFolderState");
	return -1;
}

void ShellHost::clearLocalData(int task) {
	Hosts::defaultAnswered("ShellHost::clearLocalData");
}

void ShellHost::followLocalDataClearing(QObject *context, std::function<void(int)> cleared,
		std::function<void(int)> failed) {
	Hosts::defaultAnswered("ShellHost::followLocalDataClearing");
}

void ShellHost::syncData() {
	Hosts::defaultAnswered("ShellHost::syncData");
}

void ShellHost::logout() {
	Hosts::defaultAnswered("ShellHost::logout");
}

void ShellHost::logoutAndQuit() {
	Hosts::defaultAnswered("ShellHost::logoutAndQuit");
}

void ShellHost::followPeerPhotoUpload(QObject *context, std::function<void(const QString &)> done,
		std::function<void(const QString &)> failed) {
	Hosts::defaultAnswered("ShellHost::followPeerPhotoUpload");
}

void ShellHost::toggleSettings(QWidget *window) {
	Hosts::defaultAnswered("ShellHost::toggleSettings");
}

void ShellHost::followWindowResized(QWidget *window, QObject *context, std::function<void(const QSize &)> f) {
	Hosts::defaultAnswered("ShellHost::followWindowResized");
}

void ShellHost::forgetSettings(QWidget *window, SettingsWidget *page) {
	Hosts::defaultAnswered("ShellHost::forgetSettings");
}

void ShellHost::showSelfCloudFiles(Xmpp::User *self) {
	Hosts::defaultAnswered("ShellHost::showSelfCloudFiles");
}

bool ShellHost::chatBackgroundLoading() {
	Hosts::defaultAnswered("ShellHost::chatBackgroundLoading");
	return false;
}

void ShellHost::checkChatBackground() {
	Hosts::defaultAnswered("ShellHost::checkChatBackground");
}

QImage ShellHost::newBackgroundThumb() {
	Hosts::defaultAnswered("ShellHost::newBackgroundThumb");
	return QImage();
}

bool ShellHost::hasHub(const QWidget *page) {
	Hosts::defaultAnswered("ShellHost::hasHub");
	return false;
}

TWidget *ShellHost::topBar(const QWidget *page) {
	Hosts::defaultAnswered("ShellHost::topBar");
	return nullptr;
}

void ShellHost::setTopBarAnimating(const QWidget *page, bool animating) {
	Hosts::defaultAnswered("ShellHost::setTopBarAnimating");
}

void ShellHost::showTopBarSelection(const QWidget *page, int count, bool canDelete) {
	Hosts::defaultAnswered("ShellHost::showTopBarSelection");
}

int ShellHost::scrollAddAfterResize(const QWidget *page) {
	Hosts::defaultAnswered("ShellHost::scrollAddAfterResize");
	return 0;
}

void ShellHost::goBack(const QWidget *page) {
	Hosts::defaultAnswered("ShellHost::goBack");
}

void ShellHost::showForwardBox(const QWidget *page, int what) {
	Hosts::defaultAnswered("ShellHost::showForwardBox");
}

void ShellHost::deleteMessages(const QWidget *page, Xmpp::Peer *peer, const QVector<QString> &ids) {
	Hosts::defaultAnswered("ShellHost::deleteMessages");
}

void ShellHost::remoteDestroyMessages(const QWidget *page, const QString &peer, const QStringList &ids) {
	Hosts::defaultAnswered("ShellHost::remoteDestroyMessages");
}

void ShellHost::storeToCloud(const QWidget *page, const QStringList &ids) {
	Hosts::defaultAnswered("ShellHost::storeToCloud");
}

void ShellHost::showPeerHistory(const QWidget *page, const QString &peer, const QString &messageId) {
	Hosts::defaultAnswered("ShellHost::showPeerHistory");
}

bool ShellHost::isBoxShown() {
	Hosts::defaultAnswered("ShellHost::isBoxShown");
	return false;
}

void ShellHost::showItemPhoto(PhotoData *photo, HistoryItem *item) {
	Hosts::defaultAnswered("ShellHost::showItemPhoto");
}

QScreen *ShellHost::mainWindowScreen() {
	Hosts::defaultAnswered("ShellHost::mainWindowScreen");
	return nullptr;
}

bool ShellHost::hideWindowViewer(const MediaView *viewer) {
	Hosts::defaultAnswered("ShellHost::hideWindowViewer");
	return false;
}

void ShellHost::hideMediaViewer() {
	Hosts::defaultAnswered("ShellHost::hideMediaViewer");
}

QObject *ShellHost::mainWidgetObject() {
	Hosts::defaultAnswered("ShellHost::mainWidgetObject");
	return nullptr;
}

bool ShellHost::isRectCovered(const QWidget *widget, const QRect &rect) {
	Hosts::defaultAnswered("ShellHost::isRectCovered");
	return false;
}

ShellHost &shellHost() {
	return hostSlot().get();
}

void setShellHost(ShellHost *host) {
	hostSlot().install(host);
}
