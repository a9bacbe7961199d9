#include "model/shellhost.h"

#include "core/hosts.h"
#include "gui/layeredwidget.h"
#include "model/hubpanes.h"

namespace {

Hosts::Slot<BoxLayerHost> &boxLayerHostSlot() {
	static Hosts::Slot<BoxLayerHost> slot("BoxLayerHost");
	return slot;
}

Hosts::Slot<MediaHost> &mediaHostSlot() {
	static Hosts::Slot<MediaHost> slot("MediaHost");
	return slot;
}

Hosts::Slot<NavigationHost> &navigationHostSlot() {
	static Hosts::Slot<NavigationHost> slot("NavigationHost");
	return slot;
}

Hosts::Slot<SettingsPageHost> &settingsPageHostSlot() {
	static Hosts::Slot<SettingsPageHost> slot("SettingsPageHost");
	return slot;
}

const bool kHostsRegistered = (boxLayerHostSlot(), mediaHostSlot(), navigationHostSlot(), settingsPageHostSlot(), true);

} // namespace

bool BoxLayerHost::hasMainWindow() {
	Hosts::defaultAnswered("BoxLayerHost::hasMainWindow");
	return false;
}

bool BoxLayerHost::hasMainWidget() {
	Hosts::defaultAnswered("BoxLayerHost::hasMainWidget");
	return false;
}

void BoxLayerHost::showBox(LayeredWidget *box) {
	Hosts::defaultAnswered("BoxLayerHost::showBox");
	delete box;
}

void BoxLayerHost::hideBox() {
	Hosts::defaultAnswered("BoxLayerHost::hideBox");
}

void BoxLayerHost::replaceBox(LayeredWidget *box) {
	Hosts::defaultAnswered("BoxLayerHost::replaceBox");
	delete box;
}

void BoxLayerHost::showModalBox(LayeredWidget *box) {
	Hosts::defaultAnswered("BoxLayerHost::showModalBox");
	delete box;
}

bool BoxLayerHost::isBoxShown() {
	Hosts::defaultAnswered("BoxLayerHost::isBoxShown");
	return false;
}

void BoxLayerHost::confirmOpen(const QString &text, const QString &confirmText, std::function<void()> confirmed) {
	Hosts::defaultAnswered("BoxLayerHost::confirmOpen");
}

QWidget *BoxLayerHost::mainWindowWidget() {
	Hosts::defaultAnswered("BoxLayerHost::mainWindowWidget");
	return nullptr;
}

QScreen *BoxLayerHost::mainWindowScreen() {
	Hosts::defaultAnswered("BoxLayerHost::mainWindowScreen");
	return nullptr;
}

bool BoxLayerHost::isMainWindowActive() {
	Hosts::defaultAnswered("BoxLayerHost::isMainWindowActive");
	return false;
}

void BoxLayerHost::showMainWindowFromTray() {
	Hosts::defaultAnswered("BoxLayerHost::showMainWindowFromTray");
}

void BoxLayerHost::checkHistoryActivation() {
	Hosts::defaultAnswered("BoxLayerHost::checkHistoryActivation");
}

void BoxLayerHost::setMainWindowInnerFocus() {
	Hosts::defaultAnswered("BoxLayerHost::setMainWindowInnerFocus");
}

void BoxLayerHost::followImageLoaded(QObject *context, std::function<void()> callback) {
	Hosts::defaultAnswered("BoxLayerHost::followImageLoaded");
}

void BoxLayerHost::followHiderClicked(QObject *hider) {
	Hosts::defaultAnswered("BoxLayerHost::followHiderClicked");
}

void BoxLayerHost::setHiderOpacity(double opacity) {
	Hosts::defaultAnswered("BoxLayerHost::setHiderOpacity");
}

bool BoxLayerHost::isRectCovered(const QWidget *widget, const QRect &rect) {
	Hosts::defaultAnswered("BoxLayerHost::isRectCovered");
	return false;
}

void BoxLayerHost::updateCounter() {
	Hosts::defaultAnswered("BoxLayerHost::updateCounter");
}

void BoxLayerHost::clearHistoryNotifications(History *history) {
	Hosts::defaultAnswered("BoxLayerHost::clearHistoryNotifications");
}

void BoxLayerHost::windowItemRemoved(HistoryItem *item) {
	Hosts::defaultAnswered("BoxLayerHost::windowItemRemoved");
}

void BoxLayerHost::showFileInFolder(const QString &path) {
	Hosts::defaultAnswered("BoxLayerHost::showFileInFolder");
}

void MediaHost::followVideoDownload(PexiCloudFileDownloader *loader) {
	Hosts::defaultAnswered("MediaHost::followVideoDownload");
}

void MediaHost::followDocumentDownload(PexiCloudFileDownloader *loader) {
	Hosts::defaultAnswered("MediaHost::followDocumentDownload");
}

void MediaHost::followAudioDownload(QObject *loader) {
	Hosts::defaultAnswered("MediaHost::followAudioDownload");
}

void MediaHost::itemRemoved(HistoryItem *item, bool fromOverview) {
	Hosts::defaultAnswered("MediaHost::itemRemoved");
}

void MediaHost::itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	Hosts::defaultAnswered("MediaHost::itemReplaced");
}

void MediaHost::markVideoMediaRead(VideoData *video) {
	Hosts::defaultAnswered("MediaHost::markVideoMediaRead");
}

void MediaHost::markAudioMediaRead(AudioData *audio) {
	Hosts::defaultAnswered("MediaHost::markAudioMediaRead");
}

void MediaHost::markDocumentMediaRead(DocumentData *document) {
	Hosts::defaultAnswered("MediaHost::markDocumentMediaRead");
}

void MediaHost::markMediaRead(const QMap<HistoryItem*, bool> &items) {
	Hosts::defaultAnswered("MediaHost::markMediaRead");
}

void MediaHost::documentPlayProgress(const SongMsgUid &song) {
	Hosts::defaultAnswered("MediaHost::documentPlayProgress");
}

FileUploader *MediaHost::fileUploader() {
	Hosts::defaultAnswered("MediaHost::fileUploader");
	return nullptr;
}

QString MediaHost::groupTopMessage(const QString &group) {
	Hosts::defaultAnswered("MediaHost::groupTopMessage");
	return QString();
}

void MediaHost::showPhoto(const PhotoLink *link, HistoryItem *item) {
	Hosts::defaultAnswered("MediaHost::showPhoto");
}

void MediaHost::showItemPhoto(PhotoData *photo, HistoryItem *item) {
	Hosts::defaultAnswered("MediaHost::showItemPhoto");
}

void MediaHost::showSingleMessagePhoto(PhotoData *photo) {
	Hosts::defaultAnswered("MediaHost::showSingleMessagePhoto");
}

bool MediaHost::hideWindowViewer(const MediaView *viewer) {
	Hosts::defaultAnswered("MediaHost::hideWindowViewer");
	return false;
}

void MediaHost::hideMediaViewer() {
	Hosts::defaultAnswered("MediaHost::hideMediaViewer");
}

void NavigationHost::showGroupVote(const QString &group, quint64 voteId) {
	Hosts::defaultAnswered("NavigationHost::showGroupVote");
}

void NavigationHost::showGroupReview(const QString &group, quint64 reviewId) {
	Hosts::defaultAnswered("NavigationHost::showGroupReview");
}

void NavigationHost::resendMessage(const QString &peer, const QString &messageId) {
	Hosts::defaultAnswered("NavigationHost::resendMessage");
}

void NavigationHost::fetchGroupMessageStatus(const QString &group, const QString &messageId) {
	Hosts::defaultAnswered("NavigationHost::fetchGroupMessageStatus");
}

void NavigationHost::showArticle(const QString &channelInnerId, const QString &articleId, const QString &articleJson) {
	Hosts::defaultAnswered("NavigationHost::showArticle");
}

void NavigationHost::repaintMainWidget() {
	Hosts::defaultAnswered("NavigationHost::repaintMainWidget");
}

void NavigationHost::takeScreenShot(int kind) {
	Hosts::defaultAnswered("NavigationHost::takeScreenShot");
}

void NavigationHost::showSelfCardMessage() {
	Hosts::defaultAnswered("NavigationHost::showSelfCardMessage");
}

void NavigationHost::showSelfCloudFiles(Xmpp::User *self) {
	Hosts::defaultAnswered("NavigationHost::showSelfCloudFiles");
}

bool NavigationHost::hasHub(const QWidget *page) {
	Hosts::defaultAnswered("NavigationHost::hasHub");
	return false;
}

TWidget *NavigationHost::topBar(const QWidget *page) {
	Hosts::defaultAnswered("NavigationHost::topBar");
	return nullptr;
}

void NavigationHost::setTopBarAnimating(const QWidget *page, bool animating) {
	Hosts::defaultAnswered("NavigationHost::setTopBarAnimating");
}

void NavigationHost::showTopBarSelection(const QWidget *page, int count, bool canDelete) {
	Hosts::defaultAnswered("NavigationHost::showTopBarSelection");
}

int NavigationHost::scrollAddAfterResize(const QWidget *page) {
	Hosts::defaultAnswered("NavigationHost::scrollAddAfterResize");
	return 0;
}

void NavigationHost::showForwardBox(const QWidget *page, int what) {
	Hosts::defaultAnswered("NavigationHost::showForwardBox");
}

void NavigationHost::deleteMessages(const QWidget *page, Xmpp::Peer *peer, const QVector<QString> &ids) {
	Hosts::defaultAnswered("NavigationHost::deleteMessages");
}

void NavigationHost::remoteDestroyMessages(const QWidget *page, const QString &peer, const QStringList &ids) {
	Hosts::defaultAnswered("NavigationHost::remoteDestroyMessages");
}

void NavigationHost::storeToCloud(const QWidget *page, const QStringList &ids) {
	Hosts::defaultAnswered("NavigationHost::storeToCloud");
}

int SettingsPageHost::downloadFolderState() {
	Hosts::defaultAnswered("SettingsPageHost::downloadFolderState");
	return -1;
}

void SettingsPageHost::clearLocalData(int task) {
	Hosts::defaultAnswered("SettingsPageHost::clearLocalData");
}

void SettingsPageHost::followLocalDataClearing(QObject *context, std::function<void(int)> cleared,
		std::function<void(int)> failed) {
	Hosts::defaultAnswered("SettingsPageHost::followLocalDataClearing");
}

void SettingsPageHost::syncData() {
	Hosts::defaultAnswered("SettingsPageHost::syncData");
}

void SettingsPageHost::logout() {
	Hosts::defaultAnswered("SettingsPageHost::logout");
}

void SettingsPageHost::logoutAndQuit() {
	Hosts::defaultAnswered("SettingsPageHost::logoutAndQuit");
}

void SettingsPageHost::followPeerPhotoUpload(QObject *context, std::function<void(const QString &)> done,
		std::function<void(const QString &)> failed) {
	Hosts::defaultAnswered("SettingsPageHost::followPeerPhotoUpload");
}

void SettingsPageHost::toggleSettings(QWidget *window) {
	Hosts::defaultAnswered("SettingsPageHost::toggleSettings");
}

void SettingsPageHost::followWindowResized(QWidget *window, QObject *context, std::function<void(const QSize &)> f) {
	Hosts::defaultAnswered("SettingsPageHost::followWindowResized");
}

void SettingsPageHost::forgetSettings(QWidget *window, SettingsWidget *page) {
	Hosts::defaultAnswered("SettingsPageHost::forgetSettings");
}

bool SettingsPageHost::chatBackgroundLoading() {
	Hosts::defaultAnswered("SettingsPageHost::chatBackgroundLoading");
	return false;
}

void SettingsPageHost::checkChatBackground() {
	Hosts::defaultAnswered("SettingsPageHost::checkChatBackground");
}

QImage SettingsPageHost::newBackgroundThumb() {
	Hosts::defaultAnswered("SettingsPageHost::newBackgroundThumb");
	return QImage();
}

void SettingsPageHost::dropBackgroundCache() {
	Hosts::defaultAnswered("SettingsPageHost::dropBackgroundCache");
}

void SettingsPageHost::applyListScrollColors() {
	Hosts::defaultAnswered("SettingsPageHost::applyListScrollColors");
}

BoxLayerHost &boxLayerHost() {
	return boxLayerHostSlot().get();
}

void setBoxLayerHost(BoxLayerHost *host) {
	boxLayerHostSlot().install(host);
}

MediaHost &mediaHost() {
	return mediaHostSlot().get();
}

void setMediaHost(MediaHost *host) {
	mediaHostSlot().install(host);
}

NavigationHost &navigationHost() {
	return navigationHostSlot().get();
}

void setNavigationHost(NavigationHost *host) {
	navigationHostSlot().install(host);
}

SettingsPageHost &settingsPageHost() {
	return settingsPageHostSlot().get();
}

void setSettingsPageHost(SettingsPageHost *host) {
	settingsPageHostSlot().install(host);
}
