#include "apphosts.h"

#include "model/appart.h"
#include "chatlist/dialogshost.h"
#include "core/navigation.h"
#include "model/appregistry.h"
#include "appshell.h"
#include "model/images.h"
#include "application.h"
#include "appsession.h"
#include "model/audio.h"
#include "model/history.h"
#include "contextactions.h"
#include "mainwidget.h"
#include "messagealerts.h"
#include "model/conversations.h"
#include "model/peerpictures.h"
#include "profilehub.h"
#include "pspecific_linux.h"
#include "settings/settingswidget.h"
#include "model/shellhost.h"
#include "pspecific_linux.h"
#include "model/structs.h"
#include "title.h"
#include "chatscreen/topbarwidget.h"
#include "window.h"

#include "boxes/boxhost.h"
#include "boxes/channeltoparticlebox.h"
#include "core/logs.h"
#include "boxes/confirmbox.h"
#include "boxes/contactsbox.h"
#include "boxes/organizationbox.h"
#include "profile/profilehost.h"
#include "cloudfile/cloudfileloaders.h"
#include "http/cloudsession.h"
#include "cloudfile/sessiontokens.h"
#include "crashReport/pexichatcrash.h"
#include "boxes/windowpicture.h"
#include "calls/callbox.h"
#include "core/hosts.h"
#include "gui/emoji/recent_emoji.h"
#include "gui/guihost.h"
#include "gui/inputs/maskedinput.h"
#include "gui/text/text_links.h"
#include "model/history/history_audio.h"
#include "model/history/history_service.h"
#include "model/images.h"
#include "historyUI/attentionhost.h"
#include "historyUI/attentionwidget.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"
#include "intro/enterprisebox.h"
#include "intro/introhost.h"
#include "lang/lang.h"
#include "lang/langloader.h"
#include "peximanager/departmentmanager.h"
#include "peximanager/grouptopmanager.h"
#include "peximanager/networkmonitoring.h"
#include "peximanager/topicserver.h"
#include "storage/localstorage.h"
#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/videomainwindow.h"
#include "voip/linphoneengine.h"
#include "voip/vidgui.h"
#include "votes/voteshost.h"
#include "webbroswer/channelwebbroswermanager.h"
#include "records/xmpphost.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"

#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <map>
#include <memory>

namespace {

// Parts of installed hosts that their defaults still answer, by the screen or manager that will
// answer them. Whoever builds the owner installs the part and removes its line.
struct Awaiting {
	const char *part;
	const char *owner;
};
const Awaiting kAwaiting[] = {
	{ "Local::Host::recentStickerCodes", "sticker panel" },
};

class AppLocalHost final : public Local::Host {
public:
	// Once the recent emoji were built from the stored codes those are gone: the list in use is written.
	RecentEmojiPreload recentEmojiCodes() override {
		return ::recentEmojiCodes();
	}
};

class AppSessionLayerHost final : public Xmpp::Host {
public:
	// The language table: a key by its name with its tags filled.
	QString text(const QString &keyName, const Xmpp::TextTags &tags) override {
		// A key with tags is named as in the code ("..__tagged"); the table knows it by its file name.
		auto name = keyName.toUtf8();
		if (name.endsWith("__tagged")) {
			name.chop(8);
		}
		const auto key = LangFileLoader::langKeyOf(name);
		if (key == LangKeyCount) {
			return QString();
		}
		QString result = lang(key);
		for (const auto &tag : tags) {
			const auto number = LangFileLoader::langTagOf(tag.first.toUtf8());
			if (number != LangTagCount) {
				result = replaceLangTag(result, number, tag.second);
			}
		}
		return result;
	}
	QString departmentName(quint64 departmentId) override {
		return DepartmentManager::instance()->departmentName(departmentId);
	}
	QString topicOf(const QString &text) override {
		return Topic::subjectFromText(text);
	}
	// The registry's pictures.
	Xmpp::PeerImagePtr cloudImage(const QString &owner, const QString &key) override {
		return App::peerCloudPicture(owner, key);
	}
	Xmpp::PeerImagePtr defaultUserAvatar(int index) override {
		return App::peerDefaultUserAvatar(index);
	}
	Xmpp::PeerImagePtr defaultGroupAvatar() override {
		return App::peerDefaultGroupAvatar();
	}
	Xmpp::PeerImagePtr defaultChannelAvatar() override {
		return App::peerDefaultChannelAvatar();
	}
	Xmpp::PeerImagePtr defaultBotAvatar() override {
		return App::peerDefaultBotAvatar();
	}
};

class AppGuiHost final : public GuiHost {
public:
	void showBox(QWidget *box) override {
		const auto layered = qobject_cast<LayeredWidget *>(box);
		if (const auto window = App::wnd(); window && layered) {
			window->showBox(layered, false, false, false);
		} else {
			GuiHost::showBox(box);
		}
	}
	void hideBox() override {
		if (const auto window = App::wnd()) {
			window->hideBox(false);
		}
	}
	QWidget *createEnterpriseBox() override {
		return new EnterpriseBox();
	}
	QString enterpriseName() override {
		return Xmpp::server()->serverName;
	}
	QObject *audioCapture() override {
		return ::audioCapture();
	}
	QObject *startAudioCapture() override {
		audioStart();
		return ::audioCapture();
	}
	// Links that are not opened at once ask the user first, in the link confirmation box.
	void confirmLink(const QString &url) override {
		if (const auto window = App::wnd()) {
			window->showBox(new ConfirmLinkBox(url));
		}
	}
	// Pages of the application server open in the web-view program; every other address goes to
	// the desktop's browser.
	// Link clicks and the composer reach the main widget; nothing happens while there is none.
	void activateMainWidget(QWidget *from) override {
		if (const auto main = App::mainWidget()) {
			main->activate();
			main->window()->activateWindow();
		} else {
			GuiHost::activateMainWidget(from);
		}
	}
	void openLocalUrl(const QString &url) override {
		if (const auto main = App::mainWidget()) {
			main->openLocalUrl(url);
		}
	}
	void openMentionedPeer(const QString &name, bool showProfile, const QString &startText) override {
		if (const auto main = App::mainWidget()) {
			main->openPeerByName(name, showProfile, startText);
		}
	}
	// A hashtag lists its topic in the side bar, for the chat of the message clicked.
	void searchHashtag(const QString &tag) override {
		if (const auto main = App::mainWidget()) {
			main->showItemTopic(App::mouseItemId(), tag);
		}
	}
	void runBotCommand(const QString &command, const QString &text) override {
		if (const auto main = App::mainWidget()) {
			main->sendBotCommand(command, text);
		}
	}
	void openWithSystem(const QString &url) override {
		// Mail and web addresses only: a link never starts a program or opens a local file.
		const auto scheme = QUrl(url).scheme().toLower();
		if (scheme == QLatin1String("mailto") || scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
			QDesktopServices::openUrl(QUrl(url));
		}
	}
	// The user hears of it where the click was: in the separate window (the workspace, the top
	// articles) that is active, else in a box of the main window.
	void linkNotOpened(const QString &url) override {
		PEXI_LOG_WARN(QStringLiteral("App Warning: no browser opened a link"));
		const auto text = lng_link_no_browser(lt_link, url);
		if (SeparateWindow::showNoticeInActiveWindow(text)) {
			return;
		}
		if (const auto window = App::wnd()) {
			window->activate();
			window->showBox(new InformBox(text));
		}
	}
	void roundPictureCorners(QImage &image) override {
		imageRound(image);
	}
	void paintServiceBubble(QPainter &p, const QRect &rect) override {
		App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), App::serviceMessageBackground(),
			CornerStyle::ServiceBg);
	}
	bool openInWebView(const QString &url) override {
		if (!psWebbroswerInstalled() || !ChannelWebBroswer::isTrustedAddress(url)) {
			return false;
		}
		ChannelWebBroswer::instance()->showUrl(url, false);
		return true;
	}
	QWidget *fileDialogParent() override {
		return App::mainWindow();
	}
};

// A picture of the article and workspace windows: the registry's image of the key pair, looked up
// at each use, so that the images deleted at sign-out are never touched.
// A picture of the separate windows: the registry's one image of its key pair, looked up on each
// use (the registry deletes it at sign-out while a window may stay). Once loaded, the decoded
// picture is taken over and the registry's copy forgotten (only its encoded bytes stay), so the
// pictures of a window go with it; the window's last scaled copy is kept for its paints.
class RegistryWindowPicture final : public WindowPicture {
public:
	RegistryWindowPicture(const QString &first, const QString &second) : _first(first), _second(second) {
	}
	bool isLoaded() const override {
		take();
		return _taken;
	}
	void load() override {
		if (!_taken) {
			peerCloudImage(_first, _second)->load(false, true);
			take();
		}
	}
	QSize size() const override {
		take();
		return _picture.size();
	}
	QPixmap pixmap(int w, int h, bool rounded) const override {
		take();
		if (_picture.isNull()) {
			return QPixmap();
		}
		if (_scaled.isNull() || _scaled.width() != w || _scaled.height() != h || _scaledRounded != rounded) {
			_scaled = pixmapFromImage(_picture, w, h, rounded ? (ImageOptionSmooth | ImageOptionRounded) : ImageOptionSmooth);
			_scaledRounded = rounded;
		}
		return _scaled;
	}

private:
	void take() const {
		if (_taken) {
			return;
		}
		const auto image = peerCloudImage(_first, _second);
		if (!image->isLoaded()) {
			return;
		}
		_taken = true;
		// A download that failed leaves nothing to draw: the window keeps its stand-in.
		if (image->width() > 0 && image->height() > 0) {
			_picture = image->pixmapNoCache(0, 0, ImageOptionSmooth).toImage();
			image->forget();
		}
	}

	QString _first;
	QString _second;
	mutable bool _taken = false;
	mutable QImage _picture;
	mutable QPixmap _scaled;
	mutable bool _scaledRounded = false;
};

class AppBoxHost final : public BoxHost {
public:
	QObject *updateSource() override {
		return App::application();
	}
	int updatingState() override {
		const auto application = App::application();
		return application ? application->updatingState() : 0;
	}
	void startUpdateCheck(bool forceWait, bool forceCheck) override {
		if (const auto application = App::application()) {
			application->startUpdateCheck(forceWait, forceCheck);
		}
	}
	bool checkReadyUpdate() override {
		return ::checkReadyUpdate();
	}
	void dropPreparedUpdate() override {
		if (const auto application = App::application()) {
			application->updateChecker().dropPreparedUpdate();
		}
	}
	bool updatesFromPackageManager() override {
		return !::updatesInstallable();
	}
	bool updateWaitsForSpace() override {
		const auto application = App::application();
		return application && application->updateChecker().waitsForSpace();
	}
	void startTestPackage(const QString &path) override {
		if (const auto application = App::application()) {
			application->updateChecker().startTestPackage(path);
		}
	}
	void switchTestMode() override {
		if (const auto application = App::application()) {
			emit application->changedTestMode();
		} else {
			BoxHost::switchTestMode();
		}
	}
	void quitApplication() override {
		App::quitApplication();
	}
	QRect availableDesktopRect() override {
		return psAvailableDesktopRect();
	}
	// A meeting is offered only when the server names a call provider; the hub decides.
	void startVideoMeeting(const QString &name, const QString &subject, const QStringList &members, bool video,
			const QString &group) override {
		Q_UNUSED(video);
		if (const auto main = App::mainWidget()) {
			main->createCall(name, subject, members, true, group);
		}
	}
	void uploadProfilePhoto(const QImage &image, const QString &peer) override {
		if (const auto application = App::application()) {
			application->uploadProfilePhoto(image, peer);
		}
	}
	void hideSettings() override {
		if (const auto window = App::wnd()) {
			window->hideSettings(false);
		}
	}
};

// The login screens hand over to the main screen and show their boxes in the window's layer.
class AppIntroHost final : public IntroHost {
public:
	QString resource() override {
		return App::resource();
	}
	void showMainScreen() override {
		if (const auto window = App::wnd()) {
			window->setupSignedInFromIntro();
		}
	}
	void showBox(LayeredWidget *box, bool modal) override {
		if (const auto window = App::wnd()) {
			window->showBox(box, false, modal, false);
		} else {
			IntroHost::showBox(box, modal);
		}
	}
	void hideBox() override {
		if (const auto window = App::wnd()) {
			window->hideBox(false);
		}
	}
	void signOut() override {
		App::signOut();
	}
};

// The vote and review windows bring the main window forward and stop the registry's downloads.
class AppVotesHost final : public VotesHost {
public:
	void activateMainWindow() override {
		if (const auto window = App::wnd()) {
			window->activate();
		}
	}
	QIcon mainWindowIcon() override {
		const auto window = App::wnd();
		return window ? static_cast<QWidget*>(window)->windowIcon() : QIcon();
	}
	QRect mainWindowGeometry() override {
		const auto window = App::wnd();
		return window ? static_cast<QWidget*>(window)->frameGeometry() : QRect();
	}
	NormalCloudFileLoader *readyAttachment(const QString &key, const QString &url, qint32 size) override {
		const auto record = App::normalFileRecord(key);
		record->cloudKey.second = url;
		record->size = size;
		return record->loader;
	}
	QString attachmentPath(const QString &key, bool recheck) override {
		return App::normalFileRecord(key)->downloadedPath(recheck);
	}
	void downloadAttachment(const QString &key, const QString &path,
			std::function<void(NormalCloudFileLoader*)> hook) override {
		App::normalFileRecord(key)->download(path, std::move(hook));
	}
	void attachmentDownloaded(const QString &key) override {
		App::normalFileRecord(key)->updateProgress();
	}
	void cancelAttachmentDownload(const QString &key) override {
		if (const auto record = App::normalFileRecord(key)) {
			record->cancel(false);
		}
	}
	void showInFolder(const QString &path) override {
		psShowFileInFolder(path);
	}
	QString chooseSavePath(const QString &name) override {
		return chooseSaveFileName(lang(lng_save_file), QString(), QStringLiteral("doc"), name, false);
	}
	void exportWritten(const QString &path) override {
		if (const auto application = App::application()) {
			emit application->groupVoteExportFeedback(path);
		}
	}
};

// The window a settings page was made for, else the main window.
TWindow *windowOf(QWidget *window) {
	return window ? qobject_cast<TWindow*>(window) : App::mainWindow();
}

// A page's main widget: its parent when that is one, else the main window's.
MainWidget *hubOf(const QWidget *page) {
	const auto parent = page ? qobject_cast<MainWidget*>(page->parentWidget()) : nullptr;
	return parent ? parent : App::mainWidget();
}

// The main window and its box layer; nothing is shown while there is no window.
class AppBoxLayerHost final : public BoxLayerHost {
public:
	bool hasMainWindow() override {
		return App::mainWindow() != nullptr;
	}
	bool hasMainWidget() override {
		return App::mainWidget() != nullptr;
	}
	void showBox(LayeredWidget *box) override {
		if (const auto window = App::mainWindow()) {
			window->showBox(box);
		} else {
			delete box;
		}
	}
	void hideBox() override {
		if (const auto window = App::mainWindow()) {
			window->hideBox(false);
		}
	}
	void replaceBox(LayeredWidget *box) override {
		if (const auto window = App::mainWindow()) {
			window->replaceBox(box);
		} else {
			delete box;
		}
	}
	void showModalBox(LayeredWidget *box) override {
		if (const auto window = App::mainWindow()) {
			window->showBox(box, false, true, false);
		} else {
			delete box;
		}
	}
	bool isBoxShown() override {
		const auto window = App::mainWindow();
		return window && window->isBoxShown();
	}
	void confirmOpen(const QString &text, const QString &confirmText, std::function<void()> confirmed) override {
		if (const auto window = App::mainWindow()) {
			const auto box = new ConfirmBox(text, confirmText);
			QObject::connect(box, &ConfirmBox::confirmed, std::move(confirmed));
			window->showBox(box);
		}
	}
	QWidget *mainWindowWidget() override {
		return App::mainWindow();
	}
	QScreen *mainWindowScreen() override {
		const auto window = App::mainWindow();
		return window ? QGuiApplication::screenAt(window->geometry().center()) : nullptr;
	}
	bool isMainWindowActive() override {
		const auto window = App::mainWindow();
		return window && window->windowIsActive(false);
	}
	void showMainWindowFromTray() override {
		if (const auto window = App::mainWindow()) {
			window->showFromTray();
		}
	}
	void checkHistoryActivation() override {
		if (const auto window = App::mainWindow()) {
			window->checkHistoryActivation();
		}
	}
	void setMainWindowInnerFocus() override {
		if (const auto window = App::mainWindow()) {
			window->setInnerFocus();
		}
	}
	void followImageLoaded(QObject *context, std::function<void()> callback) override {
		if (const auto window = App::mainWindow()) {
			QObject::connect(window, &TWindow::imageLoaded, context, std::move(callback));
		}
	}
	void followHiderClicked(QObject *hider) override {
		if (const auto window = App::mainWindow(); window && window->titleWidget()) {
			QObject::connect(window->titleWidget(), SIGNAL(hiderClicked()), hider, SLOT(startHide()));
		}
	}
	void setHiderOpacity(double opacity) override {
		if (const auto window = App::mainWindow(); window && window->titleWidget()) {
			window->titleWidget()->setHideLevel(opacity);
		}
	}
	bool isRectCovered(const QWidget *widget, const QRect &rect) override {
		const auto window = App::mainWindow();
		return window && window->isRectCovered(QRect(widget->mapTo(window, rect.topLeft()), rect.size()));
	}
	void updateCounter() override {
		if (const auto window = App::mainWindow()) {
			window->updateCounter();
		}
	}
	void clearHistoryNotifications(History *history) override {
		if (const auto window = App::mainWindow()) {
			window->clearHistoryNotifications(history);
		}
	}
	void windowItemRemoved(HistoryItem *item) override {
		if (const auto window = App::mainWindow()) {
			window->itemRemoved(item);
		}
	}
	void showFileInFolder(const QString &path) override {
		psShowFileInFolder(path);
	}
};

// The registry's media and items are followed by the main widget; nothing happens while there is none.
class AppMediaHost final : public MediaHost {
public:
	void followVideoDownload(PexiCloudFileDownloader *loader) override {
		if (const auto main = App::mainWidget()) {
			QObject::connect(loader, &PexiCloudFileDownloader::progress, main, &MainWidget::videoLoadProgress);
			QObject::connect(loader, &PexiCloudFileDownloader::failed, main, &MainWidget::videoLoadFailed);
		}
	}
	void followDocumentDownload(PexiCloudFileDownloader *loader) override {
		if (const auto main = App::mainWidget()) {
			QObject::connect(loader, &PexiCloudFileDownloader::progress, main, &MainWidget::documentLoadProgress);
			QObject::connect(loader, &PexiCloudFileDownloader::failed, main, &MainWidget::documentLoadFailed);
		}
	}
	void followAudioDownload(QObject *loader) override {
		if (const auto main = App::mainWidget()) {
			QObject::connect(loader, SIGNAL(audioDownloadSucceed(QString)), main, SLOT(onAudioDownloadSucceed(QString)));
			QObject::connect(loader, SIGNAL(audioDownloadProgress(QString,qulonglong,qulonglong)),
				main, SLOT(onAudioDownloadProgress(QString,qulonglong,qulonglong)));
			QObject::connect(loader, SIGNAL(audioDownloadFailed(QString)), main, SLOT(onAudioDownloadFailed(QString)));
		}
	}
	void itemRemoved(HistoryItem *item, bool fromOverview) override {
		if (const auto main = App::mainWidget()) {
			main->itemRemoved(item, fromOverview);
		}
	}
	void itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) override {
		if (const auto main = App::mainWidget()) {
			main->itemReplaced(oldItem, newItem);
		}
	}
	void markVideoMediaRead(VideoData *video) override {
		if (const auto main = App::mainWidget()) {
			main->markVideoMediaRead(video);
		}
	}
	void markAudioMediaRead(AudioData *audio) override {
		if (const auto main = App::mainWidget()) {
			main->markAudioMediaRead(audio);
		}
	}
	void markDocumentMediaRead(DocumentData *document) override {
		if (const auto main = App::mainWidget()) {
			main->markDocumentMediaRead(document);
		}
	}
	void markMediaRead(const QMap<HistoryItem*, bool> &items) override {
		if (const auto main = App::mainWidget()) {
			main->markMediaRead(items);
		}
	}
	void documentPlayProgress(const SongMsgUid &song) override {
		if (const auto main = App::mainWidget()) {
			main->documentPlayProgress(song);
		}
	}
	FileUploader *fileUploader() override {
		return App::fileUploader();
	}
	QString groupTopMessage(const QString &group) override {
		return GroupTopManager::instance()->topMessages(group).value(0);
	}
	void showPhoto(const PhotoLink *link, HistoryItem *item) override {
		if (const auto window = App::mainWindow()) {
			window->showPhoto(link, item);
		}
	}
	void showItemPhoto(PhotoData *photo, HistoryItem *item) override {
		if (const auto window = App::mainWindow()) {
			window->showPhoto(photo, item);
		}
	}
	void showSingleMessagePhoto(PhotoData *photo) override {
		if (const auto window = App::mainWindow()) {
			window->showSingleMsgPhoto(photo);
		}
	}
	bool hideWindowViewer(const MediaView *viewer) override {
		const auto window = App::mainWindow();
		if (!window || window->mediaViewer() != viewer) {
			return false;
		}
		window->hideMediaViewer();
		return true;
	}
	void hideMediaViewer() override {
		if (const auto window = App::mainWindow()) {
			window->hideMediaViewer();
		}
	}
};

// What the links, rows and pages open goes to the main widget; nothing happens while there is none.
// Where the user goes: the window's main widget moves. A link opens without one too (the boxes of
// the sign-in screens have links).
class AppNavigation final : public Navigation {
public:
	void showPeerHistory(const QString &peer, const QString &messageId) override {
		if (const auto main = App::mainWidget()) {
			main->showPeerHistory(peer, messageId, false);
		}
	}
	void showPeerProfile(const QString &peer) override {
		if (const auto main = App::mainWidget()) {
			emit main->showPeerProfileSignal(peer);
		}
	}
	void goBack() override {
		if (const auto main = App::mainWidget()) {
			main->goBack();
		}
	}
	bool canGoBack() const override {
		const auto main = App::mainWidget();
		return main && !main->layoutStacks().empty();
	}
	void openLink(const QString &url) override {
		if (const auto main = App::mainWidget()) {
			main->openLink(url, 1);
		} else {
			openUrlLater(1, url);
		}
	}
};

class AppNavigationHost final : public NavigationHost {
public:
	void showGroupVote(const QString &group, quint64 voteId) override {
		if (const auto main = App::mainWidget()) {
			main->showGroupVote(group, voteId);
		}
	}
	void showGroupReview(const QString &group, quint64 reviewId) override {
		if (const auto main = App::mainWidget()) {
			main->showGroupReview(group, reviewId);
		}
	}
	void resendMessage(const QString &peer, const QString &messageId) override {
		if (const auto main = App::mainWidget()) {
			emit main->resendMsg(peer, messageId);
		}
	}
	void fetchGroupMessageStatus(const QString &group, const QString &messageId) override {
		if (const auto main = App::mainWidget()) {
			emit main->fetchGroupMsgStatus(group, messageId);
		}
	}
	void showArticle(const QString &channelInnerId, const QString &articleId, const QString &articleJson) override {
		if (const auto main = App::mainWidget()) {
			main->showArticle(channelInnerId, articleId, articleJson);
		}
	}
	void repaintMainWidget() override {
		if (const auto main = App::mainWidget()) {
			main->update();
		}
	}
	void takeScreenShot(int kind) override {
		if (const auto main = App::mainWidget()) {
			main->screenShot(kind);
		}
	}
	void showSelfCardMessage() override {
		if (const auto main = App::mainWidget()) {
			main->showSelfCardMessage();
		}
	}
	void showSelfCloudFiles(Xmpp::User *self) override {
		if (const auto main = App::mainWidget()) {
			main->closeOverview();
			main->openMediaOverview(self, 3, -3, false, -1);
		}
	}
	bool hasHub(const QWidget *page) override {
		return hubOf(page) != nullptr;
	}
	TWidget *topBar(const QWidget *page) override {
		const auto main = hubOf(page);
		return main ? main->topBar() : nullptr;
	}
	void setTopBarAnimating(const QWidget *page, bool animating) override {
		if (const auto main = hubOf(page); main && main->topBar()) {
			if (animating) {
				main->topBar()->startAnim();
			} else {
				main->topBar()->stopAnim();
			}
		}
	}
	void showTopBarSelection(const QWidget *page, int count, bool canDelete) override {
		if (const auto main = hubOf(page); main && main->topBar()) {
			main->topBar()->showSelected(count, canDelete, true);
			main->topBar()->update();
		}
	}
	int scrollAddAfterResize(const QWidget *page) override {
		const auto main = hubOf(page);
		return main ? main->scrollAddAfterResize() : 0;
	}
	void showForwardBox(const QWidget *page, int what) override {
		if (const auto main = hubOf(page)) {
			main->showForwardBox(what);
		}
	}
	void deleteMessages(const QWidget *page, Xmpp::Peer *peer, const QVector<QString> &ids) override {
		if (const auto main = hubOf(page)) {
			main->deleteMessages(peer, ids);
		}
	}
	void remoteDestroyMessages(const QWidget *page, const QString &peer, const QStringList &ids) override {
		if (const auto main = hubOf(page)) {
			main->remoteDestroyMessages(peer, ids);
		}
	}
	void storeToCloud(const QWidget *page, const QStringList &ids) override {
		if (const auto main = hubOf(page)) {
			main->selection()->storeToCloud(ids);
		}
	}
};

// The settings page reaches its window, the session buttons and the chat background.
class AppSettingsPageHost final : public SettingsPageHost {
public:
	int downloadFolderState() override {
		const auto window = App::mainWindow();
		return window ? window->downloadFolderState() : -1;
	}
	void clearLocalData(int task) override {
		if (const auto window = App::mainWindow()) {
			window->clearLocalData(task);
		}
	}
	void followLocalDataClearing(QObject *context, std::function<void(int)> cleared,
			std::function<void(int)> failed) override {
		if (const auto window = App::mainWindow()) {
			QObject::connect(window, &TWindow::tempDirCleared, context, std::move(cleared));
			QObject::connect(window, &TWindow::tempDirClearFailed, context, std::move(failed));
		}
	}
	void syncData() override {
		if (const auto window = App::mainWindow()) {
			window->onSyncData();
		}
	}
	void logout() override {
		if (const auto window = App::mainWindow()) {
			window->onLogout();
		}
	}
	void logoutAndQuit() override {
		if (const auto window = App::mainWindow()) {
			window->onLogoutAndQuit();
		}
	}
	void followPeerPhotoUpload(QObject *context, std::function<void(const QString &)> done,
			std::function<void(const QString &)> failed) override {
		if (const auto application = App::application()) {
			QObject::connect(application, &Application::peerPhotoDone, context, std::move(done));
			QObject::connect(application, &Application::peerPhotoFail, context, std::move(failed));
		}
	}
	void toggleSettings(QWidget *window) override {
		if (const auto shown = windowOf(window)) {
			shown->showSettings();
		}
	}
	void followWindowResized(QWidget *window, QObject *context, std::function<void(const QSize &)> f) override {
		if (const auto shown = windowOf(window)) {
			QObject::connect(shown, &TWindow::resized, context, std::move(f));
		}
	}
	void forgetSettings(QWidget *window, SettingsWidget *page) override {
		if (const auto shown = windowOf(window)) {
			shown->forgetSettings(page);
		}
	}
	bool chatBackgroundLoading() override {
		const auto main = App::mainWidget();
		return main && main->chatBackgroundLoading();
	}
	void checkChatBackground() override {
		if (const auto main = App::mainWidget()) {
			main->checkChatBackground();
		}
	}
	QImage newBackgroundThumb() override {
		const auto main = App::mainWidget();
		return main ? main->newBackgroundThumb() : QImage();
	}
	void dropBackgroundCache() override {
		if (const auto main = App::mainWidget()) {
			main->dropBackgroundCache();
		}
	}
	void applyListScrollColors() override {
		if (const auto main = App::mainWidget()) {
			main->applyListScrollColors();
		}
	}
};

// The chat list asks the main window's main widget; while there is none its defaults answer.
class AppDialogsHost final : public DialogsHost {
public:
	QString currentPeer() const override {
		const auto hub = hubHost();
		return hub ? hub->currentPeer() : DialogsHost::currentPeer();
	}
	QString activeMessageId() const override {
		const auto hub = hubHost();
		return hub ? hub->activeMessageId() : DialogsHost::activeMessageId();
	}
	bool isSelectingPeer(bool withConfirm) const override {
		const auto hub = hubHost();
		return hub ? hub->isSelectingPeer(withConfirm) : DialogsHost::isSelectingPeer(withConfirm);
	}
	void offerPeer(const QString &peer) override {
		if (const auto hub = hubHost()) {
			hub->offerPeer(peer);
		}
	}
	void choosePeer(const QString &peer, const QString &messageId) override {
		if (const auto hub = hubHost()) {
			hub->choosePeer(peer, messageId);
		}
	}
	void searchInPeer(const QString &peer) override {
		if (const auto hub = hubHost()) {
			hub->searchInPeer(peer);
		}
	}
	void queryCloudCapacity() override {
		if (const auto hub = hubHost()) {
			hub->queryCloudCapacity();
		}
	}
	void refreshHistoryPeer() override {
		if (const auto hub = hubHost()) {
			hub->refreshHistoryPeer();
		}
	}
	void notifyProfileToSendMessage(const QString &peer) override {
		if (const auto hub = hubHost()) {
			hub->notifyProfileToSendMessage(peer);
		}
	}
	void deleteConversation(const QString &peer, bool deleteHistory, bool tellServer) override {
		if (const auto hub = hubHost()) {
			hub->deleteConversation(peer, deleteHistory, tellServer);
		}
	}
	void remoteDestroyConversation(const QString &peer) override {
		if (const auto hub = hubHost()) {
			hub->remoteDestroyConversation(peer);
		}
	}
	void startChat() override {
		if (const auto hub = hubHost()) {
			hub->startChat();
		}
	}
	void toggleSecurityMode() override {
		if (const auto hub = hubHost()) {
			hub->toggleSecurityMode();
		}
	}
	int takePendingScroll() override {
		const auto hub = hubHost();
		return hub ? hub->takePendingScroll() : DialogsHost::takePendingScroll();
	}
	void showForwardChooser() override {
		if (const auto hub = hubHost()) {
			hub->showForwardChooser();
		}
	}
	void dialogsCancelled() override {
		if (const auto hub = hubHost()) {
			hub->dialogsCancelled();
		}
	}
	int historyDragState(const QMimeData *data) override {
		const auto hub = hubHost();
		return hub ? hub->historyDragState(data) : DialogsHost::historyDragState(data);
	}
	void dropOnPeer(const QString &peer, const QMimeData *data) override {
		if (const auto hub = hubHost()) {
			hub->dropOnPeer(peer, data);
		}
	}
	void dialogsUpdated() override {
		if (const auto hub = hubHost()) {
			hub->dialogsUpdated();
		}
	}

private:
	// A main widget answers from its construction to the start of its destruction.
	static DialogsHost *hubHost() {
		const auto main = App::mainWidget();
		return main ? main->chatListHost() : nullptr;
	}
};

// While no main widget is the histories' host, the window still follows their counts and
// notifications (installAppHosts connects them).
class AppHistoryHost final : public HistoryHost {
public:
	// No chat screen: no history is shown.
	bool historyShown(const History *history) override {
		return false;
	}
};

// The attention panel draws with the registry's corners and icons, dates and water marks like the
// chat screen, and hands its menu entries to the open chat's message list, which acts on the
// registry's context-menu message.
class AppAttentionHost final : public AttentionHost {
public:
	// The main widget's relay signal of that name when there is one (every message list follows
	// them, contextactions.h), else the open chat's message list directly.
	bool canRelay(const char *entry) override {
		return relaySignal(entry) >= 0 || !slotOf(entry).isEmpty();
	}
	void relayMenuEntry(const QByteArray &entry) override {
		const auto main = App::mainWidget();
		if (main && relaySignal(entry) >= 0) {
			QMetaObject::invokeMethod(main->contextActions(), entry.constData(), Q_ARG(bool, false));
			return;
		}
		const auto slot = slotOf(entry);
		const auto screen = main ? dynamic_cast<HistoryWidget*>(main->historyWidget()) : nullptr;
		if (const auto list = screen ? screen->messageList() : nullptr; list && !slot.isEmpty()) {
			QMetaObject::invokeMethod(list, slot.constData());
		}
	}
	void setContextMenuItemId(const QString &id) override {
		App::setContextMenuItemId(id);
	}
	void setMouseItemId(const QString &id) override {
		App::setMouseItemId(id);
	}
	void paintRounded(QPainter &p, const QRect &rect, Round kind) override {
		switch (kind) {
		case Round::Service:
			App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), App::serviceMessageBackground(),
				CornerStyle::ServiceBg);
			break;
		case Round::DateImage:
			App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), st::msgDateImgBg,
				CornerStyle::DateImgBg);
			break;
		case Round::BubbleIn:
			App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), st::msgInBg,
				CornerStyle::MessageIn, &st::msgInShadow);
			break;
		case Round::BubbleOut:
			App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), st::msgOutBg,
				CornerStyle::MessageOut, &st::msgOutShadow);
			break;
		}
	}
	QPixmap icon(Icon which) override {
		switch (which) {
		case Icon::Attention: return App::attentionMessageIcon();
		case Icon::Security: return App::securityIcon();
		case Icon::SendFailed: return App::msgSendFailedIcon();
		}
		return QPixmap();
	}
	QString dateText(const QDate &date) override {
		return historyDateText(date);
	}
	void paintWaterMark(QPixmap &picture, const QString &text) override {
		HistoryWidget::paintGroupWaterMark(picture, text);
	}
	bool paintCachedBackground(QPainter &p, const QRect &target) override {
		const auto main = App::mainWidget();
		auto x = 0, y = 0;
		const auto cached = main ? main->cachedBackground(target, x, y) : QPixmap();
		if (cached.isNull()) {
			return false;
		}
		p.drawPixmap(x, y, cached);
		return true;
	}
	void requestCloudImage(const QString &keyFirst, const QString &keySecond) override {
		auto &image = _images[keyFirst + QLatin1Char('\n') + keySecond];
		if (!image) {
			image = std::make_unique<CloudImage>(keyFirst, keySecond, 0, false, QString(), 0, 0);
		}
		if (!image->isLoaded()) {
			image->load(false, false);
		}
	}
	QPixmap cloudImage(const QString &keyFirst, const QString &keySecond, const QSize &size) override {
		const auto i = _images.find(keyFirst + QLatin1Char('\n') + keySecond);
		if (i == _images.end() || !i->second->isLoaded()) {
			return QPixmap();
		}
		const auto factor = cIntRetinaFactor();
		return i->second->pixmap(size.width() * factor, size.height() * factor);
	}
	void storeMedia(Media kind, const QString &key, const Xmpp::Attachment &attachment, bool security,
			qint64 time) override {
		switch (kind) {
		case Media::Photo: App::storePhotoRecord(key, attachment, security, time); break;
		case Media::Video: App::storeVideoRecord(key, attachment, security, time); break;
		case Media::Audio: App::storeAudioRecord(key, attachment, security, time); break;
		case Media::Document: App::storeDocumentRecord(key, attachment, security, time); break;
		}
	}
	MediaState mediaState(Media kind, const QString &key, bool recheck) override {
		MediaState result;
		result.known = true;
		switch (kind) {
		case Media::Photo: {
			const auto photo = App::photoRecord(key);
			if (const auto full = photo->full.image) {
				result.dimensions = QSize(full->width(), full->height());
			}
		} break;
		case Media::Video: {
			const auto video = App::videoRecord(key);
			result.status = video->status;
			result.size = video->size;
			result.uploadOffset = video->uploadOffset;
			result.downloading = (video->loader != nullptr);
			result.received = video->loader ? video->loader->ready() : 0;
			result.downloadedPath = video->downloadedPath(recheck);
			result.duration = video->duration;
		} break;
		case Media::Audio: {
			const auto audio = App::audioRecord(key);
			result.status = audio->status;
			result.size = qint64(audio->size);
			result.uploadOffset = audio->uploadOffset;
			result.downloading = (audio->loader != nullptr);
			result.received = qint64(audio->received);
			result.downloadedPath = audio->downloadedPath(recheck);
			result.inMemory = !audio->data().isEmpty();
			result.duration = audio->duration;
		} break;
		case Media::Document: {
			const auto document = App::documentRecord(key);
			result.status = document->status;
			result.size = document->size;
			result.uploadOffset = document->uploadOffset;
			result.downloading = (document->loader != nullptr);
			result.received = document->loader ? document->loader->ready() : 0;
			result.downloadedPath = document->downloadedPath(recheck);
			result.name = document->name;
		} break;
		}
		return result;
	}
	QPixmap mediaPicture(Media kind, const QString &key, const QSize &size) override {
		const auto factor = cIntRetinaFactor();
		const auto scaled = [&](Image *image) {
			return (image && !image->isNull() && image->isLoaded() && image->width() > 0 && image->height() > 0)
				? image->pixmap(size.width() * factor, size.height() * factor) : QPixmap();
		};
		switch (kind) {
		case Media::Photo: {
			const auto photo = App::photoRecord(key);
			const auto thumb = scaled(photo->thumb.image);
			return thumb.isNull() ? scaled(photo->full.image) : thumb;
		}
		case Media::Video: return scaled(App::videoRecord(key)->thumb.image);
		case Media::Document: return scaled(App::documentRecord(key)->thumb.image);
		case Media::Audio: return QPixmap();
		}
		return QPixmap();
	}
	void requestMediaPicture(Media kind, const QString &key, bool full) override {
		if (kind != Media::Audio) {
			scheduleLoad(kind, key, full);
		}
	}
	void requestVoiceNote(const QString &key) override {
		scheduleLoad(Media::Audio, key, false);
	}
	VoicePlayback voicePlayback(const QString &key) override {
		const auto state = HistoryAudio::playState(key);
		VoicePlayback result;
		result.current = state.current;
		result.playing = state.playing;
		result.seconds = state.seconds;
		return result;
	}
	void mediaAction(Media kind, const QString &key, MediaAction action) override {
		switch (kind) {
		case Media::Photo:
			openPhoto(key);
			break;
		case Media::Video: {
			const auto video = App::videoRecord(key);
			switch (action) {
			case MediaAction::Open: VideoOpenLink(video).onClick(Qt::LeftButton); break;
			case MediaAction::Save: VideoSaveLink(video).onClick(Qt::LeftButton); break;
			case MediaAction::SaveAs: VideoSaveLink::doSave(video, true); break;
			case MediaAction::Cancel: video->cancel(false); break;
			case MediaAction::ShowInFolder: psShowFileInFolder(video->downloadedPath(true)); break;
			}
		} break;
		case Media::Audio: {
			const auto audio = App::audioRecord(key);
			switch (action) {
			case MediaAction::Open: AudioOpenLink(audio).onClick(Qt::LeftButton); break;
			case MediaAction::Save: AudioSaveLink(audio).onClick(Qt::LeftButton); break;
			case MediaAction::SaveAs: AudioSaveLink::doSave(audio, true); break;
			case MediaAction::Cancel: audio->cancel(false); break;
			case MediaAction::ShowInFolder: psShowFileInFolder(audio->downloadedPath(true)); break;
			}
		} break;
		case Media::Document: {
			const auto document = App::documentRecord(key);
			switch (action) {
			case MediaAction::Open: DocumentOpenLink(document).onClick(Qt::LeftButton); break;
			case MediaAction::Save: DocumentSaveLink(document).onClick(Qt::LeftButton); break;
			case MediaAction::SaveAs: DocumentSaveAsLink(document).onClick(Qt::LeftButton); break;
			case MediaAction::Cancel: document->cancel(false); break;
			case MediaAction::ShowInFolder: DocumentOpenInFolderLink(document).onClick(Qt::LeftButton); break;
			}
		} break;
		}
	}
	void openPhoto(const QString &key) override {
		if (const auto window = App::wnd()) {
			window->showSingleMsgPhoto(App::photoRecord(key));
		}
	}
	quint64 highlightElapsed(const QString &messageId) override {
		const auto main = App::mainWidget();
		return main ? main->highlightElapsed(messageId) : 0;
	}
	void stopHighlight() override {
		if (const auto main = App::mainWidget()) {
			main->stopHighlight();
		}
	}
	void fetchGroupMsgStatus(const QString &chatId, const QString &messageId) override {
		if (const auto main = App::mainWidget()) {
			emit main->fetchGroupMsgStatus(chatId, messageId);
		}
	}
	void resendMessage(const QString &chatId, const QString &messageId) override {
		if (const auto main = App::mainWidget()) {
			emit main->resendMsg(chatId, messageId);
		}
	}
	void updateContextLink() override {
		const auto main = App::mainWidget();
		if (main) {
			emit main->contextActions()->updateContextLink();
		} else {
			relayMenuEntry("onUpdateContextLink");
		}
	}
	void showArticle(const QString &channelId, const QString &articleId, const QString &json) override {
		if (const auto main = App::mainWidget()) {
			main->showArticle(channelId, articleId, json);
		}
	}
	void showGroupVote(const QString &groupId, quint64 voteId) override {
		if (const auto main = App::mainWidget()) {
			main->showGroupVote(groupId, voteId);
		}
	}
	void showGroupReview(const QString &groupId, quint64 reviewId) override {
		if (const auto main = App::mainWidget()) {
			main->showGroupReview(groupId, reviewId);
		}
	}
	void followPanel(AttentionWidget *panel) override {
		if (const auto main = App::mainWidget()) {
			QObject::connect(main, &MainWidget::updateMsgAudioPlayStatus, panel,
				&AttentionWidget::updateMsgAudioPlayStatus);
		}
		if (const auto window = App::wnd()) {
			QObject::connect(window, &TWindow::imageLoaded, panel, &AttentionWidget::onMediaUpdated);
		}
		// The voice rows' play state and position follow the player.
		audioWhenPlayer(panel, [panel](AudioPlayer *player) {
			const auto repaint = [panel](const AudioMsgUid &audio) {
				panel->updateMsgAudioPlayStatus(panel->peer(), audio.msgUid);
			};
			QObject::connect(player, qOverload<const AudioMsgUid&>(&AudioPlayer::updated), panel, repaint);
			QObject::connect(player, qOverload<const AudioMsgUid&>(&AudioPlayer::stopped), panel, repaint);
		});
	}

private:
	void scheduleLoad(Media kind, const QString &key, bool full) {
		_pictureRequests.insert(qMakePair(int(kind) * 2 + (full ? 1 : 0), key));
		if (_pictureRequests.size() == 1) {
			// After the paint that asked, once for all that asked.
			QTimer::singleShot(0, &_pictureRequestsContext, [this] { loadRequestedPictures(); });
		}
	}
	void loadRequestedPictures() {
		const auto requests = std::exchange(_pictureRequests, {});
		for (const auto &request : requests) {
			const auto full = (request.first % 2) == 1;
			const auto kind = Media(request.first / 2);
			Image *image = nullptr;
			switch (kind) {
			case Media::Photo: {
				const auto photo = App::photoRecord(request.second);
				image = full ? photo->full.image : photo->thumb.image;
			} break;
			case Media::Video: image = App::videoRecord(request.second)->thumb.image; break;
			case Media::Document: image = App::documentRecord(request.second)->thumb.image; break;
			case Media::Audio: HistoryAudio::autoDownload(App::audioRecord(request.second)); break;
			}
			if (image && !image->isLoaded()) {
				image->load(false, true);
			}
		}
	}

	std::map<QString, std::unique_ptr<CloudImage>> _images; // the rows' cloud pictures by key pair
	QSet<QPair<int, QString>> _pictureRequests;
	QObject _pictureRequestsContext;

	static int relaySignal(const QByteArray &entry) {
		return ContextActions::staticMetaObject.indexOfSignal(entry + "(bool)");
	}
	// The panel's entry names and the message-list slots that serve them.
	static QByteArray slotOf(const QByteArray &entry) {
		static const QHash<QByteArray, QByteArray> kSlots = {
			{ "mentionContextPeer", "mentionContextPeer" },
			{ "setMsgToCategory", "setMsgToCategory" },
			{ "storeToPexiCloud", "storeToPexiCloud" },
			{ "replyMessage", "replyMessage" },
			{ "openContextUrl", "openContextUrl" },
			{ "copyContextText", "copyContextText" },
			{ "copyContextUrl", "copyContextUrl" },
			{ "forwardContextMessage", "forwardMessage" },
			{ "deleteContextMessage", "deleteMessage" },
			{ "remoteDestroyContextMessage", "remoteDestroyMessage" },
			{ "addContextToAttention", "addToAttention" },
			{ "groupContextMessageStatusFetch", "groupMessageStatusFetch" },
			{ "openAttentionContextImage", "onOpenAttentionContextImage" },
			{ "saveAttentionContextImage", "onSaveAttentionContextImage" },
			{ "copyAttentionContextImage", "onCopyAttentionContextImage" },
			{ "openContextFile", "openContextFile" },
			{ "saveContextFile", "saveContextFile" },
			{ "showContextInFolder", "showContextInFolder" },
			{ "openArticle", "openArticle" },
			{ "openSharedUrl", "openUrl" },
			{ "onUpdateContextLink", "onUpdateContextLink" },
		};
		return kSlots.value(entry);
	}
};

// The separate article and workspace windows take their pictures from the image registry.
class AppWindowPictureHost final : public WindowPictureHost {
public:
	WindowPicturePtr picture(const QString &first, const QString &second) override {
		return std::make_shared<RegistryWindowPicture>(first, second);
	}
};

// A meeting that ends brings the main window forward.
class AppMeetingWindowHost final : public MeetingWindowHost {
public:
	void activateMainWindow() override {
		if (const auto window = App::mainWindow()) {
			window->activate();
		}
	}
};

struct AppHosts {
	AppLocalHost local;
	AppSessionLayerHost session;
	AppGuiHost gui;
	AppBoxHost boxes;
	AppIntroHost intro;
	AppVotesHost votes;
	AppAttentionHost attention;
	AppBoxLayerHost boxLayer;
	AppMediaHost media;
	AppNavigationHost navigation;
	AppNavigation where;
	AppSettingsPageHost settingsPage;
	AppHistoryHost history;
	AppDialogsHost dialogs;
	AppWindowPictureHost windowPictures;
	AppMeetingWindowHost meetingWindow;
	QObject followers; // context of the event connections, dropped with removeAppHosts
	// Built here when the program installed none before the hosts (a test's screens).
	std::unique_ptr<Conversations> conversations;
	// The sound and notification of what the installed conversations receive.
	std::unique_ptr<MessageAlerts> alerts;
	QPointer<Xmpp::XmppManager> followedSession;
};

AppHosts *&appHosts() {
	static AppHosts *value = nullptr;
	return value;
}

} // namespace

void installAppHosts() {
	if (appHosts()) {
		return;
	}
	const auto hosts = appHosts() = new AppHosts();
	Local::setHost(&hosts->local);
	Xmpp::setHost(&hosts->session);
	setGuiHost(&hosts->gui);
	setBoxHost(&hosts->boxes);
	setWindowPictureHost(&hosts->windowPictures);
	setMeetingWindowHost(&hosts->meetingWindow);
	setIntroHost(&hosts->intro);
	setProfileHost(appProfileHost());
	setVotesHost(&hosts->votes);
	setAttentionHost(&hosts->attention);
	setBoxLayerHost(&hosts->boxLayer);
	setMediaHost(&hosts->media);
	setNavigationHost(&hosts->navigation);
	setNavigation(&hosts->where);
	setSettingsPageHost(&hosts->settingsPage);
	setHistoryHost(&hosts->history);
	const auto histories = &App::allHistories();
	const auto history = &hosts->history;
	QObject::connect(histories, &Histories::unreadCountsChanged, &hosts->followers, [history] {
		if (historyHost() == history) {
			boxLayerHost().updateCounter();
		}
	});
	QObject::connect(histories, &Histories::historyRead, &hosts->followers, [history](History *read) {
		if (historyHost() == history) {
			boxLayerHost().clearHistoryNotifications(read);
		}
	});
	setDialogsHost(&hosts->dialogs);
	// No session yet: the transfers hear "no session" until it starts.
	cloudFile::installSessionHost(nullptr);
	for (const auto &awaiting : kAwaiting) {
		Hosts::setAwaiting(awaiting.part, awaiting.owner);
	}
	// The application installs its conversations first; elsewhere they are built here, over the
	// signed-in session.
	if (!Conversations::installed()) {
		hosts->conversations = std::make_unique<Conversations>(sessionTransport(), Xmpp::messageData(), Xmpp::peerData());
		Conversations::install(hosts->conversations.get());
	}
	hosts->alerts = std::make_unique<MessageAlerts>(&Conversations::current());

	QObject::connect(Local::events(), &Local::Events::desktopNotifyRead, &hosts->followers, [] {
		if (const auto window = App::mainWindow()) {
			window->updateTrayMenu();
		}
	});
	QObject::connect(guiEvents(), &GuiEvents::fileDialogFolderChanged, &hosts->followers, [] {
		Local::writeUserSettings();
	});
	// The stores tell from the threads that store messages, some with the store's lock held; both
	// managers lock on their own and never wait for the store.
	QObject::connect(Xmpp::messageData(), &Xmpp::Messages::textMessageSeen, &hosts->followers,
		[](const QString &content, bool recent) { TopicServer::instance()->topicFromMessage(content, recent); },
		Qt::DirectConnection);
	QObject::connect(Xmpp::messageData(), &Xmpp::Messages::messageRemoved, &hosts->followers,
		[](const QString &peer, const QString &id) { GroupTopManager::instance()->removeTopMsg(peer, id); },
		Qt::DirectConnection);
	// The local data of a session was read: its user's topics.
	QObject::connect(Xmpp::peerData(), &Xmpp::Peers::peersLoaded, &hosts->followers, [] {
		TopicServer::instance()->setOwner(Xmpp::self());
	});
	// A stored chat background read at start-up becomes the one drawn, without writing it back.
	QObject::connect(Local::events(), &Local::Events::backgroundRead, &hosts->followers,
		[](qint32 id, const QImage &image) {
			App::loadChatBackground(id, image, true);
		});

#ifndef NDEBUG
	Hosts::checkInstalled();
#endif
}

void removeAppHosts() {
	const auto hosts = appHosts();
	if (!hosts) {
		return;
	}
	Local::setHost(nullptr);
	Xmpp::setHost(nullptr);
	setGuiHost(nullptr);
	setBoxHost(nullptr);
	setWindowPictureHost(nullptr);
	setMeetingWindowHost(nullptr);
	setIntroHost(nullptr);
	setProfileHost(nullptr);
	setVotesHost(nullptr);
	setAttentionHost(nullptr);
	setBoxLayerHost(nullptr);
	setMediaHost(nullptr);
	setNavigationHost(nullptr);
	setNavigation(nullptr);
	setSettingsPageHost(nullptr);
	// A main widget still alive keeps the histories' host until it goes.
	if (historyHost() == &hosts->history) {
		setHistoryHost(nullptr);
	}
	setDialogsHost(nullptr);
	cloudFile::setSessionHost(nullptr);
	for (const auto &awaiting : kAwaiting) {
		Hosts::clearAwaiting(awaiting.part);
	}
	appHosts() = nullptr;
	delete hosts;
}

namespace {

// The login configured SIP calls: the one agent starts (or moves to the new user and MCU), with the
// stack's files in the working folder's cache.
void startSipCalls(const QString &self, const QString &host, quint16 port) {
	if (!Voip::engineFactory()) {
		Voip::LinphoneEngineSettings settings;
		settings.folder = cWorkingDir() + QStringLiteral("cache/sip");
		Voip::setEngineFactory(Voip::linphoneEngineFactory(settings));
	}
	const auto existed = (Voip::sipUserAgent() != nullptr);
	Voip::initSipUserAgent(self, host, port);
	// The agent lets through only the MCU calling back into the user's own call: answered at once.
	const auto agent = Voip::sipUserAgent();
	if (agent && !existed) {
		QObject::connect(agent, &Voip::SipUserAgent::incomingCall, agent, [agent](QString caller, bool) {
			agent->answer(caller);
		});
	}
}

} // namespace

HistoryHost *appHistoryHost() {
	const auto hosts = appHosts();
	return hosts ? &hosts->history : nullptr;
}

namespace {

// The links of messages and the user-name inputs name the application server the session found.
void applyLinkHosts() {
	const auto server = Xmpp::server();
	const auto host = server->appSrvHost;
	if (host.isEmpty()) {
		return;
	}
	const auto port = server->appSrvPort;
	setTextLinkServer(QStringLiteral("https://") + host + (port ? QStringLiteral(":%1").arg(port) : QString()));
	setTextPublicLinkHost(host);
	UsernameInput::setLinkHost(host);
}

} // namespace

void followMainWidget(MainWidget *main) {
	if (!main) {
		return;
	}
	if (const auto application = App::application()) {
		QObject::connect(application, &Application::zurodazCloudDiskFull, main, &MainWidget::onZurodazCloudDiskFull);
		QObject::connect(application, &Application::zurodazUploadFileError, main,
			&MainWidget::onZurodazUploadFileError);
		QObject::connect(application, &Application::zurodazGroupUploadFileError, main,
			&MainWidget::onZurodazGroupUploadFileError);
		QObject::connect(application, &Application::groupVoteExportFeedback, main,
			&MainWidget::onGroupVoteExportFeedback);
	}
	const auto session = Xmpp::xmppManager();
	if (!session) {
		return;
	}
	using M = Xmpp::XmppManager;
	QObject::connect(session, &M::xmppOnline, main, &MainWidget::onXmppOnline);
	QObject::connect(session, &M::newPeerAdded, main, &MainWidget::onNewPeerAdded);
	QObject::connect(session, &M::peersGroupAdded, main, &MainWidget::onGroupUpdated);
	QObject::connect(session, &M::peersGroupUpdated, main, &MainWidget::onGroupUpdated);
	QObject::connect(session, &M::peersPeerRemoved, main, &MainWidget::onPeerRemoved);
	QObject::connect(session, &M::peersGroupMembersRemoved, main, &MainWidget::onGroupMembersRemoved);
	QObject::connect(session, &M::peersSelfPexiChanged, main, &MainWidget::onSelfPexiChanged);
	QObject::connect(session, &M::loginFailed, main, [main](Xmpp::XmppAuthFailCode code, QString) {
		main->onLoginConflict(code);
	});
	QObject::connect(session, &M::userAndGroupInform, main, &MainWidget::updateInforms);
	QObject::connect(session, &M::newMessageReceived, main, &MainWidget::newMessageReceived);
	// A page of a chat's older messages pulled as the user scrolled back: shown in the open chat,
	// and read from the store when another chat is opened again.
	QObject::connect(session, &M::historyMsgPulled, main, [main](Xmpp::Peer *peer) {
		const auto history = peer ? App::findHistory(peer->name()) : nullptr;
		if (!history) {
			return;
		}
		const auto screen = dynamic_cast<HistoryWidget*>(main->historyWidget());
		const auto list = screen ? screen->messageList() : nullptr;
		if (list && main->historyPeer() == peer->name()) {
			list->olderPulled();
		} else {
			history->setNotLoadedAtTop();
		}
	});
	QObject::connect(session, &M::deleteLocalMsgReceived, main, &MainWidget::onDeleteLocalMsgReceived);
	QObject::connect(session, &M::deleteSessionReceived, main, &MainWidget::onDeleteSessionReceived);
	QObject::connect(session, &M::cleanSessionUnreadReceived, main, &MainWidget::onCleanSessionUnreadReceived);
	QObject::connect(session, &M::deleteAllDialog, main, &MainWidget::onDeleteAllSessions);
	QObject::connect(session, &M::logsCollectionCmdReceived, main, &MainWidget::onLogsCollection);
	QObject::connect(session, &M::sslFatalError, main, &MainWidget::onSslFatalError);
	QObject::connect(session, &M::groupMessageStatusFetched, main, &MainWidget::onGroupMessageReadStatusFetched);
	QObject::connect(session, &M::userSubscribedReqeust, main, &MainWidget::onUserSubscribedReqeust);
	QObject::connect(session, &M::groupJoinReqeust, main, &MainWidget::onGroupsJoinRequest);
	QObject::connect(DepartmentManager::instance(), &DepartmentManager::firstLoadedDepartments, main,
		&MainWidget::onLoadedDepartment, Qt::UniqueConnection);
	QObject::connect(session, &M::incomingVoipCall, main, &MainWidget::onIncomingVoipCall);
	// A member telling that it is in a meeting's room: the chat service vouches for it. A member in
	// that room answers once, so that one who came later learns of those there before.
	QObject::connect(session, &M::incomingVoipJoin, main,
		[session](QString peer, QString callId, QString caller, QVariantList callees, bool answer) {
			const auto meetings = Tee3AVDManager::instance();
			meetings->vouch(callId, peer, !answer);
			if (!answer && meetings->isInRoom(callId)) {
				session->voipJoined(callId, caller, callees, peer);
			}
		});
	QObject::connect(session, &M::sessionPexiCloudCapacityUpdate, main, [main](bool flag, QString, QString) {
		if (flag) {
			main->updateOnlineDisplay();
		}
	});
	QObject::connect(session, &M::translateAttention, main, &MainWidget::onTranslateAttention);
	QObject::connect(session, &M::receiveAttentionMsg, main, &MainWidget::onReceiveAttention);
	QObject::connect(session, &M::receiveReplayMsg, main, &MainWidget::onReceiveReply);
	QObject::connect(session, &M::receiveAtMsg, main, &MainWidget::onReceiveAt);
	QObject::connect(session, &M::peersSubscribedChannelsAdded, main, &MainWidget::onPeersSubscribedChannelsAdded);
	QObject::connect(session, &M::peersSubscribedChannelsRemoved, main,
		&MainWidget::onPeersSubscribedChannelsRemoved);
	QObject::connect(session, &M::peersSubscribedBotsAdded, main, &MainWidget::onPeersSubscribedBotsAdded);
	QObject::connect(session, &M::peersSubscribedBotsRemoved, main, &MainWidget::onPeersSubscribedBotsRemoved);
	QObject::connect(session, &M::peerUnreadUpdate, main, &MainWidget::onPeerUnreadUpdate);
	QObject::connect(session, &M::peersSelfUpdated, main, [main] { main->update(); });
}

void followSessionTraffic(Xmpp::XmppManager *session, Conversations *conversations) {
	static QPointer<Xmpp::XmppManager> followedSession;
	static QPointer<Conversations> followedBy;
	if (!session || !conversations || (followedSession == session && followedBy == conversations)) {
		return;
	}
	followedSession = session;
	followedBy = conversations;
	using M = Xmpp::XmppManager;
	using Message = Xmpp::Message;
	const auto to = conversations;
	const auto receipt = [=](int status) {
		return [=](const QString &peer, const QString &uid) { to->receiptReceived(peer, uid, status); };
	};
	QObject::connect(session, &M::recvReceiptReceived, to, receipt(Message::peerReceived));
	QObject::connect(session, &M::readReceiptReceived, to, receipt(Message::peerRead));
	QObject::connect(session, &M::groupSomeoneReadReceiptReceived, to, receipt(Message::groupSomeoneRead));
	QObject::connect(session, &M::groupAllReadReceiptReceived, to, receipt(Message::groupAllRead));
	QObject::connect(session, &M::groupSomeoneBurntReceiptReceived, to, receipt(Message::groupSomeoneBurnt));
	QObject::connect(session, &M::burnReceiptReceived, to, &Conversations::removeLocalMessages);
	QObject::connect(session, &M::groupAllBurntReceiptReceived, to, [=](const QString &peer, const QString &uid) {
		to->removeLocalMessages(peer, { uid });
	});
	QObject::connect(session, &M::remoteDestroyReceived, to, &Conversations::remoteDestroyReceived);
	QObject::connect(session, &M::peerRemoteDestroyReceived, to, &Conversations::peerRemoteDestroyReceived);
}

void installSessionHosts(Xmpp::XmppManager *session) {
	cloudFile::installSessionHost(session);
	if (!session || !appHosts()) {
		return;
	}
	if (Conversations::installed()) {
		followSessionTraffic(session, &Conversations::current());
	}
	const auto hosts = appHosts();
	if (hosts->followedSession == session) {
		return;
	}
	hosts->followedSession = session;
	QObject::connect(session, &Xmpp::XmppManager::reachabilityHostKnown, &hosts->followers, [](const QString &host) {
		NetworkMonitoring::instance()->lookupHost(host);
	});

	const auto context = &hosts->followers;
	const auto departments = DepartmentManager::instance();
	QObject::connect(session, &Xmpp::XmppManager::departmentsWanted, context, [=] { departments->requestDepartment(); });
	QObject::connect(session, &Xmpp::XmppManager::departmentsReset, context, [=] { departments->reset(); });
	QObject::connect(session, &Xmpp::XmppManager::departmentUsersReceived, context, [=](const QByteArray &payload) {
		departments->loadFromResponseText(payload);
	});
	QObject::connect(session, &Xmpp::XmppManager::departmentUserCountReceived, context, [=](quint64 id, quint64 count) {
		departments->setPublicUserCount(id, count);
	});

	const auto tops = GroupTopManager::instance();
	tops->connectXmppManager(session);
	QObject::connect(session, &Xmpp::XmppManager::groupTopsReset, context, [=] { tops->reload(); });
	QObject::connect(session, &Xmpp::XmppManager::groupTopMessageKnown, context,
		[=](const QString &group, const QString &id) { tops->preloadTopMsg(group, id); });

	// A crash record names the last user and the server as they are known now.
	const auto crashRecord = [] {
		PexiChatCrash::setLastUsername(AppSession::lastUsername());
		PexiChatCrash::setServerHost(Xmpp::server()->xmppHost);
	};
	crashRecord();
	QObject::connect(session, &Xmpp::XmppManager::serverDiscoverSucceed, context, crashRecord);
	QObject::connect(session, &Xmpp::XmppManager::loginSucceed, context, crashRecord);
	QObject::connect(session, &Xmpp::XmppManager::reloginSucceed, context, crashRecord);
	applyLinkHosts();
	QObject::connect(session, &Xmpp::XmppManager::serverDiscoverSucceed, context, applyLinkHosts);
	QObject::connect(session, &Xmpp::XmppManager::loginSucceed, context, applyLinkHosts);

	QObject::connect(session, &Xmpp::XmppManager::sipServerKnown, context, startSipCalls);
	// The login configured meetings ("three"): the engine starts towards that server.
	QObject::connect(session, &Xmpp::XmppManager::conferenceServerKnown, context, [] {
		Tee3AVDManager::instance()->initEngine();
	});
	QObject::connect(session, &Xmpp::XmppManager::securityModeAllowed, &hosts->followers, [](bool on) {
		App::setSecurityMode(on);
	});
}
