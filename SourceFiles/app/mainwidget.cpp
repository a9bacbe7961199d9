/*
 * Joins the chat list, the chat screen, the profile and overview pages and the chat chooser into
 * one hub. A request to go somewhere reaches showPeerHistory, showPeerProfile or
 * openMediaOverview, which picture the old content, swap the widgets and start a slide. Opening a
 * page records what is left on a back stack, which goBack unwinds. In wide mode the list and the
 * content stand side by side, otherwise one covers the other, so showAll and updateLayout must
 * agree with the current mode. Forwarding goes through the selection object, and changes in the
 * histories reach the panes by signals connected in the constructor.
 */
#include "mainwidget.h"

#include "model/appart.h"
#include "apphosts.h"
#include "model/appregistry.h"
#include "appshell.h"
#include "appsession.h"
#include "model/audio.h"
#include "model/conversations.h"
#include "boxes/chatbackgroundloader.h"
#include "chatlist/dialogshost.h"
#include "chatselection.h"
#include "groupmembers.h"
#include "backgroundcache.h"
#include "contextactions.h"
#include "logscollection.h"
#include "requestreminder.h"
#include "wantedchats.h"
#include "resends.h"
#include "sharelookup.h"
#include "shownhistories.h"
#include "core/navigation.h"
#include "chatlist/dialogswidget.h"
#include "chatscreen/historywidget.h"
#include "model/hubpanes.h"
#include "model/shellhost.h"
#include "overview/overviewwidget.h"
#include "screenshotpart.h"
#include "settings/settingswidget.h"
#include "chatscreen/sidebarwidget.h"
#include "chatscreen/topbarwidget.h"
#include "model/structs.h"
#include "title.h"
#include "window.h"

#include "boxes/confirmbox.h"
#include "boxes/contactsbox.h"
#include "boxes/layerwidget.h"
#include "boxes/organizationbox.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "profile/profilewidget.h"
#include "style/style.h"
#include "cloudfile/cloudfileloaders.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "chatscreen/historyhider.h"
#include "chatscreen/historyinner.h"
#include "model/history/history_item.h"
#include "model/history/history_media.h"
#include "storage/filelocation.h"
#include "webbroswer/channelwebbroswermanager.h"
#include "records/xmppgroup.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QDebug>
#include <QKeyEvent>
#include <QPainter>
#include <QtMath>

#include <utility>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>

namespace {


qint64 nowMs() {
	return QDateTime::currentMSecsSinceEpoch();
}

// Empty when no web view exists, so sharing an article then hands over an empty string.
QString articleOfWebView() {
	const auto web = ChannelWebBroswer::existing();
	return web ? web->articles() : QString();
}

} // namespace

namespace {

// What the chat list column asks of the hub around it.
class HubDialogsHost final : public DialogsHost {
public:
	explicit HubDialogsHost(MainWidget *main) : _main(main) {
	}

	QString currentPeer() const override { return _main->currentPeer(); }
	QString activeMessageId() const override { return _main->activeMsgId(); }
	bool isSelectingPeer(bool withConfirm) const override { return _main->isSelectingPeer(withConfirm); }
	void offerPeer(const QString &peer) override { _main->offerPeer(peer); }
	void choosePeer(const QString &peer, const QString &messageId) override { _main->choosePeer(peer, messageId); }
	void searchInPeer(const QString &peer) override {
		if (const auto column = _main->dialogsWidget()) {
			column->searchInPeer(peer);
		}
	}
	void queryCloudCapacity() override {
		if (const auto session = Xmpp::xmppManager()) {
			session->queryPexiCloudCapacity();
		}
	}
	void refreshHistoryPeer() override { _main->refreshHistoryPeer(); }
	// The signal carries no peer: showPeerProfile connects it to the profile page it builds, and
	// that page knows its own peer.
	void notifyProfileToSendMessage(const QString &peer) override { emit _main->notifyProfileToSendMessage(); }
	void deleteConversation(const QString &peer, bool deleteHistory, bool tellServer) override {
		_main->deleteConversation(Xmpp::peerData()->peer(peer), deleteHistory, tellServer);
	}
	void remoteDestroyConversation(const QString &peer) override {
		_main->remoteDestroyConversation(Xmpp::peerData()->peer(peer));
	}
	void startChat() override { showBoxInMainWindow(new OrganizationContactBox(int(st::boxWideWidth))); }
	// Through the title's switch: turning the mode on asks for the key's passcode first.
	void toggleSecurityMode() override {
		if (const auto window = App::mainWindow(); window && window->titleWidget()) {
			window->titleWidget()->onPexiClicked();
		}
	}
	int takePendingScroll() override { return _main->scrollAddAfterResize(); }
	void dialogsCancelled() override { _main->dialogsCancelled(); }
	void showForwardChooser() override { _main->showForwardBox(1); }
	int historyDragState(const QMimeData *data) override { return HistoryWidget::computeDragState(data); }
	void dropOnPeer(const QString &peer, const QMimeData *data) override { _main->onFilesOrForwardDrop(peer, data); }
	void dialogsUpdated() override { emit _main->dialogsUpdated(); }

private:
	MainWidget *_main = nullptr;
};

// Where the user goes, in this hub, when no composition root installed the program's navigation.
class HubNavigation final : public Navigation {
public:
	explicit HubNavigation(MainWidget *main) : _main(main) {
	}

	void showPeerHistory(const QString &peer, const QString &messageId) override {
		_main->showPeerHistory(peer, messageId, false);
	}
	void showPeerProfile(const QString &peer) override { emit _main->showPeerProfileSignal(peer); }
	void goBack() override { _main->goBack(); }
	// Answers for the back stack alone. With the stack empty goBack still does something: it
	// closes the open chat.
	bool canGoBack() const override { return !_main->layoutStacks().empty(); }
	void openLink(const QString &url) override { _main->openLink(url, 1); }

private:
	MainWidget *_main = nullptr;
};

} // namespace

// The order of construction matters. The selection must exist before the chat screen, because
// screenHubs hands its pointer over, and the top bar is given the finished screen. The hosts that
// other code calls into are installed near the end, when the panes they pass calls to are in
// place.
MainWidget::MainWidget(TWindow *window)
: TWidget(window)
, _window(window)
, _logs(new LogsCollection(this))
, _shareLookup(new ShareLookup(this))
, _contextActions(new ContextActions(this))
, _background(new BackgroundCache(this)) {
	_leftColumnWidth = int(st::dlgMinWidth);
	if (window) {
		App::loadChatBackground(21, QImage(), false);
		setGeometry(0, int(st::titleHeight), window->width(), window->height() - int(st::titleHeight));
	}

	// The left column: the chat list.
	_dialogs = new DialogsWidget(this);
	// The right column: the chat screen, which sends through the hub. Both columns derive from the
	// pane classes of hubpanes.h; the hub works without either.
	ChatSelection::Parts selection;
	selection.window = window;
	selection.views = this;
	selection.chooseChat = [this](int what) { showForwardBox(what); };
	selection.openChat = [this](const PeerName &peer, const QString &messageId) {
		showPeerHistory(peer, messageId, false);
	};
	selection.webArticles = [] { return articleOfWebView(); };
	_selection = std::make_unique<ChatSelection>(std::move(selection));
	_groupMembers = std::make_unique<GroupMembers>(window, [this](const PeerName &peer) {
		showPeerHistory(peer, QString(), false);
	});
	// One object seen through several interfaces. The local variable keeps the concrete type so
	// that it converts to each of them, and all the members set below point at the same widget,
	// which is why a check of _history also stands for _historyReports and _composerPane.
	const auto screen = new HistoryWidget(this, screenHubs());
	_history = screen;
	_historyReports = screen;
	_selectionPane = screen;
	_composerPane = screen;
	_selection->setScreen(screen, screen, screen);
	MessageResends::Parts resends;
	resends.window = window;
	resends.selection = _selection.get();
	// Asked at each use instead of being stored, so the answer follows _history.
	resends.composer = [this]() -> ChatComposerPane* { return _history ? _composerPane : nullptr; };
	_resends = std::make_unique<MessageResends>(std::move(resends));
	_requestReminder = std::make_unique<RequestReminder>(window);
	_wantedChats = std::make_unique<WantedChats>(window, [this](const PeerName &peer) {
		showPeerHistory(peer, QString(), false);
	});
	_topBar = new TopBarWidget(this, this, _selection.get(), this, screen);
	_sideBar = new SideBarWidget(this, this);

	applyListScrollColors();
	if (window) {
		connect(window, &TWindow::resized, this, &MainWidget::onParentResize);
	}
	if (_dialogs) {
		connect(_dialogs, &ChatListPane::cancelled, this, &MainWidget::dialogsCancelled);
		connect(this, &MainWidget::peerPhotoChanged, _dialogs, &ChatListPane::dialogsUpdated);
		connect(this, &MainWidget::dialogsUpdated, _dialogs, &ChatListPane::dialogsUpdated);
	}
	if (_history) {
		if (_dialogs) {
			connect(_history, &ChatScreenPane::cancelled, _dialogs, &ChatListPane::activate);
		}
		connect(_history, &ChatScreenPane::historyShown, this, &MainWidget::onHistoryShown);
		connect(this, &MainWidget::peerUpdated, _history, [this](Xmpp::Peer *peer) {
			if (peer) {
				_historyReports->peerUpdated(peer->name());
			}
		});
	}
	connect(_topBar, &TopBarWidget::clicked, this, &MainWidget::onTopBarClick);
	connect(this, &MainWidget::resendMsg, this, &MainWidget::onResendMsg);
	connect(this, &MainWidget::fetchGroupMsgStatus, this, &MainWidget::onFetchGroupMsgStatus);
	connect(this, &MainWidget::showPeerProfileSignal, this, &MainWidget::onShowPeerProfile);
	connect(Xmpp::peerSignals(), &Xmpp::PeerSignals::showPeerProfileSignal, this, &MainWidget::onShowPeerProfile);
	connect(this, &MainWidget::securityModeChange, this, &MainWidget::reloadData);
	const auto histories = &App::allHistories();
	connect(histories, &Histories::chatListRowChanged, this, &MainWidget::refreshChatListRow);
	connect(histories, &Histories::unreadCountsChanged, this, &MainWidget::updateCounter);
	connect(histories, &Histories::overviewChanged, this, &MainWidget::overviewChanged);
	connect(histories, &Histories::historyRead, this, &MainWidget::clearNotifications);

	_onlineTimer.setSingleShot(true);
	connect(&_onlineTimer, &QTimer::timeout, this, [this] { updateOnline(); });
	_idleTimer.setSingleShot(true);
	connect(&_idleTimer, &QTimer::timeout, this, &MainWidget::checkIdleFinish);
	// Queued, so the emitter's code finishes before the chat is switched. The cast picks the
	// two-argument overload.
	connect(this, &MainWidget::showPeerAsync, this,
		static_cast<void (MainWidget::*)(const PeerName &, const QString &)>(&MainWidget::showPeerHistory),
		Qt::QueuedConnection);
	// Both player signals are overloaded on the id type, so each overload is named: audio ids go
	// to audioPlayProgress and song ids to documentPlayProgress. A stop goes to the same slot as
	// progress.
	audioWhenPlayer(this, [=](AudioPlayer *player) {
		connect(player, qOverload<const AudioMsgUid&>(&AudioPlayer::updated), this, &MainWidget::audioPlayProgress);
		connect(player, qOverload<const AudioMsgUid&>(&AudioPlayer::stopped), this, &MainWidget::audioPlayProgress);
		connect(player, qOverload<const SongMsgUid&>(&AudioPlayer::updated), this, &MainWidget::documentPlayProgress);
		connect(player, qOverload<const SongMsgUid&>(&AudioPlayer::stopped), this, &MainWidget::documentPlayProgress);
	});
	connect(_background, &BackgroundCache::changed, this, [this] { update(); });
	// The timer sets how often the slide is redrawn, not how long it lasts: each tick computes the
	// progress from the time elapsed since the start, so late ticks skip positions instead of
	// slowing the slide.
	_slideTimer.setInterval(7);
	connect(&_slideTimer, &QTimer::timeout, this, [this] { animStep_show(double(nowMs() - _slideStarted)); });

	if (_dialogs) {
		_dialogs->show();
	}
	if (_history) {
		_history->setVisible(cWideMode());
	}
	if (window && window->titleWidget()) {
		window->titleWidget()->updateControlsVisibility();
	}
	_topBar->hide();
	_sideBar->hide();
	raiseChildren();
	_dialogsHost = std::make_unique<HubDialogsHost>(this);
	// The application's host asks the window's main widget; elsewhere the newest main widget answers.
	if (!dialogsHostInstalled() || dynamic_cast<HubDialogsHost*>(dialogsHost())) {
		setDialogsHost(_dialogsHost.get());
	}
	_navigation = std::make_unique<HubNavigation>(this);
	// The same rule as for the list's host: a navigation installed by other code stays, while one
	// that belongs to another hub is replaced.
	if (!navigationInstalled() || dynamic_cast<HubNavigation*>(&navigation())) {
		setNavigation(_navigation.get());
	}
	// The newest main widget's screens are what the histories ask about.
	_shownHistories = std::make_unique<ShownHistories>(this, _history, _navigation.get());
	setHistoryHost(_shownHistories.get());
	// A send goes only into the chat open here, and that chat shows its end. A message arriving
	// into it while the window is active and the user here is read at once.
	const auto conversations = &Conversations::current();
	conversations->setOpenChat(this, [this] { return _history ? _history->peer() : currentPeer(); },
		[this] { return boxLayerHost().isMainWindowActive() && openChatIsActive(); });
	// A message sent into another chat leaves the open one at its scroll position.
	connect(conversations, &Conversations::sendingInto, this, [this](const QString &peer) {
		if (_history && _history->peer() == peer) {
			_history->scrollToEnd();
		}
	});
	show();
	setFocus();
}

// Each host is taken back only if it is still this hub's own, since a newer main widget may have
// installed its own in the meantime. This has to happen before the objects are destroyed, or the
// global pointers would dangle.
MainWidget::~MainWidget() {
	if (historyHost() == _shownHistories.get()) {
		setHistoryHost(appHistoryHost());
	}
	if (dialogsHost() == _dialogsHost.get()) {
		setDialogsHost(nullptr);
	}
	if (&navigation() == _navigation.get()) {
		setNavigation(nullptr);
	}
	// A background chosen on the signed-in screens does not land after them.
	ChatBackground::cancel();
	// From here on the chat list hears the defaults, as before the hub was built.
	_dialogsHost.reset();
	_navigation.reset();
	// A hub that the window has already replaced leaves its screens as they are.
	if (_window && _window->mainWidget() == this) {
		if (_history) {
			_history->showPeerHistory(PeerName(), QString());
		}
		_sideBar->clear();
	}
	// The chooser calls back into the hub while it goes: it goes while the hub is whole.
	if (const auto chooser = _chatChooser.data()) {
		// Cleared before the delete, so that when the chooser reports its end, chatChooserClosed
		// finds no match and does not start showing content in a hub being destroyed.
		_chatChooser = nullptr;
		delete chooser;
	}
	if (_window) {
		_window->forgetMain(this);
	}
}

void MainWidget::connectTransferSignals() {
	if (_history) {
		_history->connectMainWidgetSignals();
	}
}

// Views and navigation.

void MainWidget::start() {
	if (_window && _window->titleWidget()) {
		_window->titleWidget()->updateControlsVisibility();
	}
	Xmpp::loadData();
	// Ready before the sync's first message sounds, but loaded after the chat list's thread has
	// started (its start was queued when the list was built): a thread started while a library loads
	// waits for the loader, and the sound libraries take it for tens of milliseconds.
	QTimer::singleShot(0, this, [] { audioPreload(); });
	if (const auto session = AppSession::manager()) {
		session->startFetch();
	}
	_resends->resendUnsettled();
	update();
	// The link is used once: it is emptied after opening, so a later start does not open it again.
	if (!cStartUrl().isEmpty()) {
		openLocalUrl(cStartUrl());
		cSetStartUrl(QString());
	}
	_started = true;
	if (_dialogs) {
		_dialogs->loadDialogs(true);
	}
	show();
}

void MainWidget::clearViews() {
	// The forward list points into the histories, which go after this.
	cancelForwarding();
	if (_history) {
		_historyReports->hideAttentionPanel(true);
	}
	showPeerHistory(PeerName(), QString(), false);
	if (_dialogs) {
		_dialogs->onCancelSearch();
		_dialogs->clearAll();
	}
	// showPeerHistory clears the stacked chat and the back stack only when a page was open. They
	// are cleared here for the other case, since their entries point at peer records.
	_stackedPeer = nullptr;
	_stackedMsgId.clear();
	_stack.clear();
}

History *MainWidget::historyOf(const PeerName &peer) const {
	return peer.isEmpty() ? nullptr : App::findHistory(peer);
}

bool MainWidget::isSliding() const {
	return _slideTimer.isActive();
}

// Takes the topmost content in the order overview, profile, one-column chat list, chat screen. The
// list is cut below the height of the top bar, because grabTopBarPicture supplies that strip
// separately and a slide is given both. The last grab serves a hub without a chat screen.
QPixmap MainWidget::grabContentPicture() {
	if (_overview) {
		return _overview->grab();
	} else if (_profile) {
		return _profile->grab();
	} else if (!cWideMode() && _dialogs && (!_history || _history->isHidden())) {
		return _dialogs->grab(QRect(0, int(st::topBarHeight), _dialogs->width(),
			_dialogs->height() - int(st::topBarHeight)));
	} else if (_history) {
		return _history->grab();
	}
	const auto left = cWideMode() ? _leftColumnWidth : 0;
	return grab(QRect(left, int(st::topBarHeight), width() - left, height() - int(st::topBarHeight)));
}

QPixmap MainWidget::grabTopBarPicture() {
	const auto left = cWideMode() ? _leftColumnWidth : 0;
	if (_topBar && !_topBar->isHidden()) {
		return _topBar->grab();
	} else if (!cWideMode() && _dialogs && (!_history || _history->isHidden())) {
		// In one column the upper strip of the chat list stands in for the hidden bar, so that the
		// two pictures together cover the whole list.
		return _dialogs->grab(QRect(0, 0, _dialogs->width(), int(st::topBarHeight)));
	}
	return grab(QRect(left, 0, width() - left, int(st::topBarHeight)));
}

// Opens, changes or closes the chat; an empty peer closes it. Pictures of the old content are
// taken first, then the screen is switched, any page is dropped and the columns are shown or
// hidden to suit the result. With back set, the slide runs backwards and the chat list is not
// scrolled to the chat. The peer shown is read back from the screen instead of being assumed to be
// the one asked for.
void MainWidget::showPeerHistory(const PeerName &peer, const QString &msgUid, bool back) {
	qDebug().noquote() << QStringLiteral("%1:%2 show peer %3 history, show at msg_id %4")
		.arg(QStringLiteral("mainwidget.cpp")).arg(__LINE__).arg(peer, msgUid);
	if (_window) {
		_window->hideSettings(false);
	}
	// Closing a chat counts as going back, and so does opening the chat that is the sole entry of
	// the back stack. With just u1 on the stack, asking for u1 sets back, while asking for u2
	// leaves it false.
	if (!back) {
		if (peer.isEmpty()) {
			back = true;
		} else if (_stack.size() == 1 && _stack.front()->type() == 0 && _stack.front()->peer
			&& _stack.front()->peer->name() == peer) {
			back = true;
		}
	}
	if (_window) {
		_window->hideBox(false);
	}
	if (const auto chooser = _chatChooser.data()) {
		// Forgotten before it is told to hide, so its closing report no longer matches in
		// chatChooserClosed and cannot bring the earlier content back over the chat being opened.
		_chatChooser = nullptr;
		chooser->startHide();
	}

	// A slide is wanted when a page gives way to a chat and, in one column, when the chat screen
	// comes up or the chat closes. Going from one chat to another on a visible screen happens at
	// once, and so does a change during a slide of the whole hub.
	auto animate = false;
	if (!isSliding()) {
		const auto historyHidden = !_history || _history->isHidden();
		if (historyHidden && (_profile || _overview)) {
			animate = true;
		} else if (!cWideMode()) {
			animate = historyHidden || peer.isEmpty();
		}
	}
	QPixmap content, topBar;
	if (animate && isVisible()) {
		if (!peer.isEmpty()) {
			content = grabContentPicture();
		} else {
			// Closing takes one picture of full height: the right column in wide mode, or the
			// whole hub in one column, where the left column is as wide as the hub.
			content = cWideMode()
				? grab(QRect(_leftColumnWidth, 0, width() - _leftColumnWidth, height()))
				: grab(QRect(0, 0, _leftColumnWidth, height()));
		}
		// Closing in one column needs no picture of the bar: the full-height one already contains
		// it.
		if (!peer.isEmpty() || cWideMode()) {
			topBar = grabTopBarPicture();
		}
		if (_history) {
			_history->show();
		}
	}

	// The side bar belongs to one peer, so it goes when another chat or none takes its place.
	if (!_sideBar->peer().isEmpty() && _sideBar->peer() != peer) {
		_sideBar->clear();
		_sideBar->hide();
	}
	const auto left = _history ? _history->peer() : PeerName();
	if (_history) {
		_history->showPeerHistory(peer, msgUid);
	}
	const auto shown = _history ? _history->peer() : peer;
	// The row of the chat left is painted as active until it is repainted.
	if (left != shown) {
		refreshChatRow(historyOf(left), QString());
	}
	const auto noChat = shown.isEmpty();

	// Opening or closing a chat over a page ends the whole trail. goBack has moved its own entry
	// off the stack before it calls here, so that entry outlives this clearing.
	if (_profile || _overview) {
		dropPages();
		// Must come before the stacked chat is reset, because a null row is found through the
		// stacked peer.
		refreshChatRow(static_cast<DialogRow*>(nullptr));
		setStacked(nullptr, QString());
		_stack.clear();
		// The bar was set while the page still stood.
		if (_topBar) {
			_topBar->updateControls();
		}
	}
	if (!_history) {
		// Without a chat screen the hub still keeps which chat is open, and shows its bar.
		_stackedPeer = peer.isEmpty() ? nullptr : Xmpp::peerData()->peer(peer);
		_stackedMsgId = msgUid;
		_topBar->setVisible(_stackedPeer != nullptr);
		_topBar->updateControls();
	}

	if (noChat && !cWideMode()) {
		if (_topBar) {
			_topBar->hide();
		}
		if (_history) {
			_history->hide();
		}
		if (!isSliding() && _dialogs) {
			_dialogs->show();
			if (!content.isNull()) {
				_dialogs->startShowAnimation(content);
			}
		}
	} else {
		if (noChat && _topBar) {
			_topBar->hide();
		}
		// Called once the bar is shown or hidden as needed, since the layout leaves room for it
		// only while it is visible.
		updateLayout();
		if (!cWideMode() && _dialogs && !_dialogs->isHidden()) {
			_dialogs->hide();
		}
		if (!isSliding() && _history) {
			if (_history->isHidden()) {
				_history->show();
			}
			// No picture means no slide, so the focus is set from here. The call is queued to run
			// after the switch, and with the window as receiver it is dropped if the window goes
			// first.
			if (content.isNull()) {
				if (const auto window = _window) {
					QTimer::singleShot(0, window, &TWindow::setInnerFocus);
				}
			} else {
				_history->startSlideIn(content, topBar, back);
			}
		}
	}
	if (_dialogs && !_dialogs->isHidden()) {
		if (!back) {
			_dialogs->scrollToPeer(peer, msgUid);
		}
		_dialogs->update();
	}
	if (_window && _window->titleWidget()) {
		_window->titleWidget()->updateControlsVisibility();
	}
	update();
}

// Deletion is deferred, so a page whose own handler led here can still return into a live object.
// The pointers are cleared at once, and the code that follows already sees no page.
void MainWidget::dropPages() {
	for (auto page : { &_profile, &_overview }) {
		if (const auto widget = page->data()) {
			widget->hide();
			widget->deleteLater();
		}
		page->clear();
	}
}

void MainWidget::setStacked(Xmpp::Peer *peer, const QString &msgId) {
	_stackedPeer = peer;
	_stackedMsgId = msgId;
}

// Puts the open chat on the back stack with its active message and return points. The stacked
// chat's row is refreshed twice, first for the old stacked chat and then for the new one, since a
// null row stands for whichever is stacked at that moment. Call it before placePage, which empties
// the chat screen.
void MainWidget::pushChatBeingLeft() {
	refreshChatRow(static_cast<DialogRow*>(nullptr));
	const auto peerId = _history ? _history->peer() : (_stackedPeer ? _stackedPeer->name() : PeerName());
	const auto peer = peerId.isEmpty() ? nullptr : Xmpp::peerData()->peer(peerId);
	setStacked(peer, _history ? _history->activeMsgId() : _stackedMsgId);
	refreshChatRow(static_cast<DialogRow*>(nullptr));
	_stack.push_back(std::make_unique<StackItemHistory>(peer, _stackedMsgId,
		_history ? _history->returnPoints() : QList<QString>(), 1));
}

void MainWidget::showPeerProfile(const PeerName &peer) {
	if (const auto record = peer.isEmpty() ? nullptr : Xmpp::peerData()->peer(peer)) {
		showPeerProfile(record, false, -1, false);
	}
}

// Shows the profile page of a peer, or the settings when the peer is the user. With back set
// nothing is pushed on the back stack, because goBack is unwinding it. Without a slide, a negative
// lastScrollTop leaves the new page at its initial position.
void MainWidget::showPeerProfile(Xmpp::Peer *peer, bool back, int lastScrollTop, bool flag) {
	if (!peer) {
		return;
	}
	qDebug().noquote() << QStringLiteral("show peer %1 profile").arg(peer->name());
	if (_window) {
		_window->hideSettings(false);
	}
	if (_profile && _profile->property("peer").toString() == peer->name()) {
		return;
	}
	if (peer->name() == Xmpp::self()) {
		if (_window) {
			_window->showSettings();
		}
		return;
	}
	// The pictures are taken before dropPages hides the old page, or the slide would start from
	// the wrong content.
	const auto animate = isVisible() && !isSliding();
	const auto content = animate ? grabContentPicture() : QPixmap();
	const auto topBar = animate ? grabTopBarPicture() : QPixmap();
	// Only a chat is recorded here. From chat A to profile B to profile C the stack holds just A,
	// so one step back from C returns to A.
	if (!back && !_profile && !_overview) {
		pushChatBeingLeft();
	}
	dropPages();
	const auto page = new ProfileWidget(this, peer, flag);
	connect(this, &MainWidget::notifyProfileToSendMessage, page, &ProfileWidget::onSendMessageRequested);
	_profile = page;
	placePage(page, false);
	if (animate) {
		page->startShowAnimation(content, topBar, back, lastScrollTop);
	} else if (lastScrollTop >= 0) {
		page->scrollArea()->scrollToY(lastScrollTop, -1);
	}
}

// The common end of opening a page. It empties the chat screen, so the pictures and
// pushChatBeingLeft, which read that screen, have to come before. With overChatList the list is
// hidden in one column; otherwise raiseChildren puts the page above it.
void MainWidget::placePage(QWidget *page, bool overChatList) {
	if (_topBar) {
		_topBar->show();
		_topBar->updateControls();
	}
	updateLayout();
	page->show();
	if (_history) {
		_history->finishSlideIn();
		// The page pointer is already set by now, so if the emptied screen reports that no chat is
		// shown, onHistoryShown still finds a page and keeps the top bar visible.
		_history->showPeerHistory(PeerName(), QString());
		_history->hide();
	}
	_sideBar->clear();
	_sideBar->hide();
	if (overChatList && !cWideMode() && _dialogs) {
		_dialogs->hide();
	}
	raiseChildren();
	if (_window && _window->titleWidget()) {
		_window->titleWidget()->updateControlsVisibility();
	}
}

void MainWidget::openMediaOverview(Xmpp::Peer *peer, int kind, qint64 source, bool back, int lastScrollTop) {
	if (!peer) {
		return;
	}
	if (_window) {
		_window->hideSettings(false);
	}
	// The peer's overview is already open: another kind is switched to inside the page, kind 2
	// asked for again goes back, and any other kind asked for again changes nothing. No entry is
	// pushed in these cases.
	if (_overview && _overview->property("peer").toString() == peer->name()) {
		if (_overview->property("kind").toInt() != kind) {
			if (const auto page = qobject_cast<OverviewWidget*>(_overview.data())) {
				page->selectKind(kind);
			}
		} else if (kind == 2) {
			goBack();
		}
		return;
	}
	// The page slides in over a picture of what it replaces.
	const auto animate = isVisible() && !isSliding();
	const auto content = animate ? grabContentPicture() : QPixmap();
	const auto topBar = animate ? grabTopBarPicture() : QPixmap();
	// What is being left is recorded by its type, with what is needed to rebuild it: an overview
	// with its kind and scroll position, a profile with its scroll position, a chat with its
	// message. When going back nothing is recorded, or the user would circle between two pages.
	if (!back) {
		if (const auto page = qobject_cast<OverviewWidget*>(_overview.data())) {
			_stack.push_back(std::make_unique<StackItemOverview>(page->peer(), page->kind(), page->width(),
				page->scrollTop()));
		} else if (_overview) {
			_stack.push_back(std::make_unique<StackItemOverview>(Xmpp::peerData()->peer(
				_overview->property("peer").toString()), _overview->property("kind").toInt(), _overview->width(), 0));
		} else if (_profile) {
			// Back from the overview, the profile is where it was scrolled to.
			const auto page = qobject_cast<ProfileWidget*>(_profile.data());
			_stack.push_back(std::make_unique<StackItemProfile>(Xmpp::peerData()->peer(
				_profile->property("peer").toString()), page ? page->scrollPosition() : 0));
		} else if (!(_history ? _history->peer() : (_stackedPeer ? _stackedPeer->name() : QString())).isEmpty()) {
			pushChatBeingLeft();
		}
	}
	dropPages();
	// For the source of 1 that goBack passes, the user's own page keeps 1, a channel's page gets
	// -4 and another peer's gets -2. A source of -3 passes through unchanged, and so does any
	// other negative one for another peer.
	if (source != -3 && peer->isSelf()) {
		source = 1;
	} else if (source >= 0 && !peer->isSelf()) {
		// The back stack keeps no category: another peer's page lists its chat files or articles.
		source = peer->isChannel() ? -4 : -2;
	}
	const auto page = new OverviewWidget(this, peer, kind, source);
	_overview = page;
	placePage(page, true);
	if (animate && !content.isNull()) {
		page->showAnimated(content, topBar, back, lastScrollTop);
	} else {
		page->showAtOnce(back, lastScrollTop);
	}
}

// Shows the top entry of the back stack by its type: 0 is a chat, 1 a profile and 2 an overview.
// While the chooser is up nothing happens, and with an empty stack the open chat is closed.
void MainWidget::goBack() {
	if (isSelectingPeer(false)) {
		return;
	}
	if (_stack.empty()) {
		closeChat();
		if (_window) {
			QTimer::singleShot(0, _window, &TWindow::setInnerFocus);
		}
		return;
	}
	// Moved out before the pop, so the entry lives to the end of this method even if
	// showPeerHistory clears the stack.
	auto item = std::move(_stack.back());
	_stack.pop_back();
	switch (item->type()) {
	case 0: {
		const auto entry = static_cast<StackItemHistory*>(item.get());
		refreshChatRow(static_cast<DialogRow*>(nullptr));
		setStacked(nullptr, QString());
		// The nearest chat further down becomes the stacked one. With chat A, an overview and chat
		// B on the stack, B is popped, the overview is passed over and A is stacked. If a page is
		// open, showPeerHistory then drops this together with the rest of the trail.
		for (auto i = _stack.rbegin(); i != _stack.rend(); ++i) {
			if ((*i)->type() == 0) {
				setStacked((*i)->peer, static_cast<StackItemHistory*>(i->get())->msgUid);
				refreshChatRow(static_cast<DialogRow*>(nullptr));
				break;
			}
		}
		if (entry->peer && !entry->peer->name().isEmpty()) {
			const auto id = entry->peer->name();
			showPeerHistory(id, entry->msgUid, true);
			// Restored after the chat is shown, so that the screen already has the chat they
			// belong to.
			if (_history) {
				_history->restoreReturnPoints(id, entry->returnPoints);
			}
		} else {
			showPeerHistory(PeerName(), QString(), false);
		}
	} break;
	case 1:
		showPeerProfile(item->peer, true, static_cast<StackItemProfile*>(item.get())->lastScrollTop, false);
		break;
	case 2: {
		const auto entry = static_cast<StackItemOverview*>(item.get());
		openMediaOverview(entry->peer, entry->mediaType, 1, true, entry->lastScrollTop);
	} break;
	}
}

// While the chooser is up, a click in the chat list names the target to send to instead of opening
// that chat.
void MainWidget::choosePeer(const PeerName &peer, const QString &msgUid) {
	if (isSelectingPeer(false)) {
		offerPeer(peer);
		return;
	}
	if (_window) {
		_window->hideSettings(false);
	}
	showPeerHistory(peer, msgUid, false);
}

void MainWidget::closeChat() {
	showPeerHistory(PeerName(), QString(), false);
}

// Sets the bar for what is now shown. In one column an open chooser hides it, because the chat
// list then covers the content; in wide mode the chooser makes no difference.
void MainWidget::onHistoryShown(History *history, QString atMsgUid) {
	if (_topBar) {
		const auto content = _profile || _overview || history;
		_topBar->setVisible((cWideMode() || !_chatChooser) && content);
	}
	updateLayout();
	// The slide paints pictures of the whole hub, and a live bar would be drawn over them. It is
	// hidden after the layout, so the chat screen keeps its place below the bar.
	if (isSliding() && _topBar) {
		_topBar->hide();
	}
	if (_topBar) {
		_topBar->updateControls();
	}
	refreshChatRow(history, atMsgUid);
}

void MainWidget::onTopBarClick() {
	if (_profile || _overview) {
		goBack();
	} else if (_history) {
		_history->topBarClick();
	}
}

void MainWidget::dialogsCancelled() {
	if (const auto chooser = _chatChooser.data()) {
		chooser->startHide();
		// The hub does not wait for the chooser to finish hiding. When the chooser reports its end
		// later, it no longer matches and the report is ignored.
		chatChooserClosed(chooser);
	}
	if (_history) {
		_history->activate();
	}
}

// Gives the focus to the first that applies: a chooser with an offered chat, the chat list while
// choosing, a new chooser for waiting files, the open chat, the chat list, and last the hub
// itself. An open page or box keeps its focus.
void MainWidget::activate() {
	if (isSliding()) {
		return;
	}
	if (!_profile && !_overview) {
		if (_chatChooser) {
			if (_chatChooser->hasOfferedChat()) {
				_chatChooser->setFocus();
			} else if (_dialogs) {
				_dialogs->activate();
			}
		} else if (!_window || !_window->isBoxShown()) {
			if (!cSendPaths().isEmpty()) {
				// Files handed over from outside: the user picks the chat they go to.
				showForwardBox(-1);
			} else if (_history && !_history->peer().isEmpty()) {
				_history->activate();
			} else if (_dialogs) {
				_dialogs->activate();
			} else {
				setFocus();
			}
		}
	}
	if (_window) {
		_window->raiseOverlays();
	}
}

void MainWidget::setInnerFocus() {
	const auto chatOpen = _history && !_history->peer().isEmpty();
	if (_chatChooser || !chatOpen) {
		if (_overview) {
			_overview->setFocus();
		} else if (!_profile && _dialogs) {
			_dialogs->activate();
		} else if (!_profile) {
			setFocus();
		}
	} else if (_overview) {
		_overview->setFocus();
	} else if (!_profile) {
		// Reached only when chatOpen is true, so _history is not null here.
		_history->setInnerFocus();
	} else {
		_profile->setFocus();
	}
}

// Sets the visibility of the children from the mode and the state alone, so it can restore them
// after hideAll or a change of mode. One column shows either the chat list or a single content
// widget with the bar; while a chat is being chosen it shows just the list. Wide mode shows the
// list beside the content.
void MainWidget::showAll() {
	if (cPasswordRecovered()) {
		// Reset before the box is shown, so the notice appears once.
		cSetPasswordRecovered(false);
		showBoxInMainWindow(new InformBox(lang(lng_signin_password_removed)));
	}
	if (_sideBar && !_sideBar->peer().isEmpty()) {
		_sideBar->show();
	}
	const auto chatOpen = _history && !_history->peer().isEmpty();
	if (!cWideMode()) {
		if (_chatChooser) {
			_chatChooser->hide();
		}
		if (isSelectingPeer(false)) {
			if (_dialogs) {
				_dialogs->show();
			}
			for (const auto widget : { static_cast<QWidget*>(_history), static_cast<QWidget*>(_sideBar),
					_overview.data(), _profile.data(), static_cast<QWidget*>(_topBar) }) {
				if (widget) {
					widget->hide();
				}
			}
		} else {
			if (_overview) {
				_overview->show();
			} else if (_profile) {
				_profile->show();
			} else if (chatOpen) {
				_history->show();
				_history->updateControls();
			} else {
				if (_dialogs) {
					_dialogs->show();
				}
				if (_history) {
					_history->hide();
				}
				if (_sideBar) {
					_sideBar->hide();
				}
			}
			if (_overview || _profile || chatOpen) {
				if (_topBar) {
					_topBar->show();
				}
				if (_dialogs) {
					_dialogs->hide();
				}
			}
		}
	} else {
		if (_chatChooser) {
			_chatChooser->show();
		}
		if (_dialogs) {
			_dialogs->show();
		}
		if (_overview) {
			_overview->show();
		} else if (_profile) {
			_profile->show();
		} else if (_history) {
			_history->show();
			_history->updateControls();
		}
		if (_topBar && (_overview || _profile || chatOpen)) {
			_topBar->show();
		}
	}
	// Comes last because the geometry depends on whether the bar and the side bar are hidden.
	updateLayout();
	if (_window) {
		_window->checkHistoryActivation();
	}
}

void MainWidget::hideAll() {
	for (const auto widget : { static_cast<QWidget*>(_dialogs), static_cast<QWidget*>(_history),
			_profile.data(), _overview.data(), static_cast<QWidget*>(_sideBar), static_cast<QWidget*>(_topBar) }) {
		if (widget) {
			widget->hide();
		}
	}
}

// Each widget is raised above the ones before it, so the order of this list is the stacking order:
// the chooser ends on top, then the pages, the chat list, the side bar, the top bar and the chat
// screen.
void MainWidget::raiseChildren() {
	for (const auto widget : { static_cast<QWidget*>(_history), static_cast<QWidget*>(_topBar),
			static_cast<QWidget*>(_sideBar), static_cast<QWidget*>(_dialogs), _profile.data(), _overview.data(),
			static_cast<QWidget*>(_chatChooser.data()) }) {
		if (widget) {
			widget->raise();
		}
	}
}

// A null row means the row of the stacked chat, if there is one. Callers that change the stacked
// chat therefore call this before the change to repaint the old row and after it for the new one.
void MainWidget::refreshChatRow(DialogRow *row) {
	if (!_dialogs) {
		return;
	}
	if (row) {
		_dialogs->refreshRow(row);
	} else if (_stackedPeer) {
		_dialogs->refreshRow(App::historyForPeer(_stackedPeer->name()), _stackedMsgId);
	}
}

void MainWidget::refreshChatRow(History *history, const QString &msgId) {
	if (_dialogs && history) {
		_dialogs->refreshRow(history, msgId);
	}
}

void MainWidget::chatOrderChanged(History *history) {
	chatListOrderChanged(history);
}

void MainWidget::refreshHistoryPeer() {
	if (_history && !_history->peer().isEmpty()) {
		_historyReports->peerUpdated(_history->peer());
	}
}

void MainWidget::scrollChatListToTop() {
	if (_dialogs) {
		_dialogs->scrollToTop();
	}
}

void MainWidget::applyListScrollColors() {
	if (_history) {
		_history->applyScrollColors();
	}
}

// The chat whose messages can be seen. Without a chat screen the stacked chat counts, but not
// while a page covers it.
PeerName MainWidget::historyPeer() const {
	return _history ? _history->peer() : (_stackedPeer && !_profile && !_overview ? _stackedPeer->name() : PeerName());
}

// The chat the user is in, even under a page. After the profile is opened from chat u1 the chat
// screen is empty, so historyPeer is empty too, while this still gives u1 from the stacked chat.
PeerName MainWidget::currentPeer() const {
	const auto open = _history ? _history->peer() : PeerName();
	if (!open.isEmpty()) {
		return open;
	}
	return _stackedPeer ? _stackedPeer->name() : PeerName();
}

PeerName MainWidget::activePeer() const {
	if (_overview) {
		return _overview->property("peer").toString();
	}
	return historyPeer();
}

QString MainWidget::activeMsgId() const {
	if (_history && !_history->peer().isEmpty()) {
		return _history->activeMsgId();
	}
	return _stackedMsgId;
}

// Removes the page without touching the back stack or showing anything in its place; what comes
// next is up to the caller.
void MainWidget::closeOverview() {
	if (_overview) {
		_overview->hide();
		_overview->deleteLater();
		_overview.clear();
	}
}

// The bar is shared by all content, so whatever is on top paints it: the profile, the overview, or
// else the chat screen. The hub paints the stacked peer's title itself when there is no chat
// screen.
void MainWidget::paintChatTopBar(QPainter &p, double over, int decreaseWidth) {
	if (const auto profile = qobject_cast<ProfileWidget*>(_profile.data())) {
		profile->drawTopBar(p, over, decreaseWidth);
		return;
	} else if (const auto page = qobject_cast<OverviewWidget*>(_overview.data())) {
		page->paintInTopBar(p, over, decreaseWidth);
		return;
	}
	if (_history) {
		_history->paintTopBar(p, over, decreaseWidth);
	} else if (_stackedPeer) {
		paintPeerTitle(p, _stackedPeer->name(), _topBar->width() - decreaseWidth);
	}
}

// Layout, slide and background.

void MainWidget::onParentResize(const QSize &size) {
	// The window gives the size below its title bar.
	resize(size);
}

void MainWidget::resizeEvent(QResizeEvent *e) {
	updateLayout();
}

// Places all the panes for the current mode and size. It reads which widgets are hidden but shows
// or hides none, so call it after changing their visibility.
void MainWidget::updateLayout() {
	// A hidden bar takes no room, and the chat screen and the pages then start at the top.
	const auto topBarSpace = (_topBar && !_topBar->isHidden()) ? int(st::topBarHeight) : 0;
	auto x = 0;
	auto w = width();
	if (cWideMode()) {
		// A hub 1400 wide asks for 1400 * 5 / 14 = 500 for the chat list. The style's limits are
		// applied to that, and the content gets what remains.
		_leftColumnWidth = qBound(int(st::dlgMinWidth), width() * 5 / 14, int(st::dlgMaxWidth));
		x = _leftColumnWidth;
		w = width() - _leftColumnWidth;
		if (_dialogs) {
			_dialogs->setGeometry(0, 0, _leftColumnWidth, height());
		}
	} else {
		_leftColumnWidth = width();
		if (_dialogs) {
			_dialogs->setGeometry(0, 0, width(), height());
		}
	}
	if (_topBar) {
		_topBar->setGeometry(x, 0, w, int(st::topBarHeight));
	}
	if (_history) {
		_history->setGeometry(x, topBarSpace, w, height() - topBarSpace);
	}
	if (_chatChooser) {
		_chatChooser->setGeometry(x, 0, w, height());
	}
	if (_sideBar && !_sideBar->isHidden()) {
		_sideBar->setAreaGeometry(QRect(x, 0, w, height()), cWideMode());
	}
	for (const auto page : { _profile.data(), _overview.data() }) {
		if (page) {
			page->setGeometry(x, topBarSpace, w, height() - topBarSpace);
		}
	}
	// Reset once the panes have their new geometry, so a shift pending for this layout is not
	// applied again at the next one.
	_pendingScrollShift = 0;
}

int MainWidget::dialogsWidth() const {
	return cWideMode() ? _leftColumnWidth : width();
}

void MainWidget::applyLayoutMode() {
	showAll();
	_topBar->updateWideMode();
	if (_history) {
		_history->updateControls();
	}
}

// Slides the whole hub as two pictures. The one called new is painted on top in both directions:
// going back, the content being left is stored there and moves off to the right, uncovering what
// returns.
void MainWidget::startSlideIn(const QPixmap &oldPicture, bool back) {
	(back ? _slideNewPicture : _slideOldPicture) = oldPicture;
	// isSliding reads this timer. It must be stopped before the grab below, or paintEvent would
	// draw the old slide into the picture instead of the hub at rest.
	_slideTimer.stop();
	showAll();
	(back ? _slideOldPicture : _slideNewPicture) = grab();
	// Child widgets are painted over their parent, so they have to be hidden for the pictures to
	// be seen. The last step of the slide shows them again.
	hideAll();
	_slideBack = back;
	_slideProgress = 0.;
	_slideStarted = nowMs();
	_slideTimer.start();
	show();
	update();
}

// Takes the milliseconds since the start and answers whether the slide goes on. At the full
// duration or later it ends the slide, releases both pictures and brings the widgets back.
bool MainWidget::animStep_show(double ms) {
	const auto dt = ms / st::slideDuration;
	if (dt >= 1.) {
		// Stopped before the calls below, because activate returns at once as long as the slide is
		// running.
		_slideTimer.stop();
		_slideProgress = 1.;
		_slideOldPicture = _slideNewPicture = QPixmap();
		showAll();
		activate();
		update();
		return false;
	}
	_slideProgress = anim::easeOutCirc(1., dt);
	update();
	return true;
}

void MainWidget::finishSlideIn() {
	if (isSliding()) {
		// The full duration gives a ratio of 1, which takes the ending branch at once, whatever
		// time has really passed.
		animStep_show(st::slideDuration);
	}
}

void MainWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	if (isSliding()) {
		// In a hub 800 wide at progress 0.25, newX is 600: the upper picture is drawn from x 600
		// on, and the lower one fills the 600 pixels before it, moved left by a quarter of the
		// shift and darkened in step. Going back uses the same formulas with the progress
		// reversed, so the upper picture leaves to the right.
		const auto shift = int(std::floor(st::slideShift * width()));
		const auto progress = _slideBack ? 1. - _slideProgress : _slideProgress;
		const auto oldX = int(-shift * progress);
		const auto newX = int(width() * (1. - progress));
		const auto shade = progress;
		if (newX > 0) {
			const auto factor = cRetinaFactor();
			// The source rectangle counts the picture's own pixels, so it is multiplied by the
			// retina factor; the target rectangle is in widget coordinates and is not.
			p.drawPixmap(QRect(0, 0, newX, height()), _slideOldPicture,
				QRect(int(-oldX * factor), 0, int(newX * factor), int(height() * factor)));
			p.setOpacity(shade * st::slideFadeOut);
			p.fillRect(0, 0, newX, height(), st::black->brush);
			p.setOpacity(1.);
		}
		p.drawPixmap(newX, 0, _slideNewPicture);
		return;
	}
	// The right column shows the chat background until a chat screen covers it.
	const auto left = cWideMode() ? _leftColumnWidth : 0;
	const auto area = QRect(left, 0, width() - left, height());
	if (!_history || _history->isHidden()) {
		int x = 0, y = 0;
		// When there is no cached picture the background image itself is scaled at each paint, and
		// without a background image the area gets a plain fill. x and y place the cached picture
		// inside the area, whose left edge is not 0 in wide mode.
		const auto cached = cachedBackground(area, x, y);
		if (!cached.isNull()) {
			p.drawPixmap(area.x() + x, area.y() + y, cached);
		} else if (const auto background = cChatBackground(); background && !background->isNull()) {
			QRect to, from;
			backgroundParams(area, to, from);
			p.drawPixmap(to.translated(area.topLeft()), *background, from);
		} else {
			p.fillRect(area, st::wndBG->brush);
		}
	}
	if (!_dialogs && cWideMode()) {
		p.fillRect(QRect(0, 0, left, height()), st::wndBG->brush);
	}
}

QPixmap MainWidget::cachedBackground(const QRect &forRect, int &x, int &y) {
	return _background->cached(forRect, x, y);
}

void MainWidget::backgroundParams(const QRect &forRect, QRect &to, QRect &from) const {
	BackgroundCache::params(forRect, to, from);
}

void MainWidget::onCacheBackground() {
	_background->make();
}

void MainWidget::dropBackgroundCache() {
	_background->drop();
}

void MainWidget::applyWallpaper(const WallPaper &paper) {
	ChatBackground::apply(paper);
}

bool MainWidget::chatBackgroundLoading() const {
	return ChatBackground::loading();
}

void MainWidget::checkChatBackground() {
	ChatBackground::takeArrived();
}

QImage MainWidget::newBackgroundThumb() const {
	return ChatBackground::loadingThumb();
}

bool MainWidget::isCoveredByLayer(const QRect &rect) const {
	Q_UNUSED(rect);
	return false;
}

// Kind 0 opens the screenshot overlay at once, kind 1 hides the window first so that it is not in
// the picture, and kind 2 offers the whole primary screen without the overlay.
void MainWidget::screenShot(int kind) {
	if (kind == 0) {
		startScreenShot(false);
	} else if (kind == 1) {
		if (_window) {
			_window->hide();
		}
		// The delay lets the window system take the hidden window off the screen first. With the
		// hub as context, the call is dropped if the hub is destroyed in the meantime.
		QTimer::singleShot(500, this, [this] { startScreenShot(true); });
	} else if (kind == 2) {
		const auto screen = QGuiApplication::primaryScreen();
		if (screen) {
			ScreenShotPart::offerPicture(screen->grabWindow(0));
		}
	}
}

void MainWidget::startScreenShot(bool hideWindow) {
	ScreenShotPart::openOnAllScreens(hideWindow);
}

// Joins the focus stops of the visible panes into one ring, the chat list's first and the chat
// screen's after them, and leaves out hidden or disabled stops. Without any stop the usual Qt
// order applies.
bool MainWidget::focusNextPrevChild(bool next) {
	QList<QWidget*> stops;
	for (const auto pane : { static_cast<QWidget*>(_dialogs), static_cast<QWidget*>(_history) }) {
		if (!pane || !pane->isVisible()) {
			continue;
		}
		const auto own = (pane == _dialogs) ? _dialogs->focusStops() : _history->focusStops();
		for (const auto stop : own) {
			if (stop && stop->isVisible() && stop->isEnabled()) {
				stops.push_back(stop);
			}
		}
	}
	if (stops.isEmpty()) {
		return TWidget::focusNextPrevChild(next);
	}
	const auto focused = QApplication::focusWidget();
	auto index = -1;
	for (auto i = 0; i != stops.size(); ++i) {
		// The focus may sit on a widget inside a stop, so a stop also matches as an ancestor. If
		// several match, the last one in the list counts.
		if (focused && (stops[i] == focused || stops[i]->isAncestorOf(focused))) {
			index = i;
		}
	}
	const auto count = int(stops.size());
	// With four stops, a step forward from index 3 gives (3 + 1) % 4 = 0, and a step back from 0
	// gives (0 + 3) % 4 = 3. Adding count - 1 instead of subtracting 1 keeps the value from going
	// negative. When no stop has the focus, the ring is entered at its first or last stop.
	const auto target = (index < 0) ? (next ? 0 : count - 1) : (index + (next ? 1 : count - 1)) % count;
	stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
	return true;
}

void MainWidget::keyPressEvent(QKeyEvent *e) {
	// The codes of the function keys follow one another, so Alt with F1, F2 or F3 gives the kinds
	// 0, 1 and 2 of screenShot. Alt has to be the sole modifier.
	if (e->modifiers() == Qt::AltModifier && e->key() >= Qt::Key_F1 && e->key() <= Qt::Key_F3) {
		screenShot(e->key() - Qt::Key_F1);
		return;
	}
	// Here the modifier is tested as a bit, so Ctrl together with Shift also matches.
	if (e->key() == Qt::Key_S && (e->modifiers() & Qt::ControlModifier)) {
		if (_window && _window->titleWidget()) {
			_window->titleWidget()->onPexiClicked();
		}
		return;
	}
	// An ignored key event is passed on to the parent widget.
	e->ignore();
}

// State the window asks.

bool MainWidget::isActive() const {
	return !_userIsIdle && isVisible() && !isSliding();
}

// Together with the window being active, this decides whether an arriving message is read at once.
// An idle user, a running slide or a page over the chat must therefore make it false, or messages
// nobody saw would be marked as read.
bool MainWidget::openChatIsActive() const {
	return isActive() && !_profile && !_overview && _history && _history->openChatIsActive();
}

bool MainWidget::isDialogsLoading() const {
	return _dialogs && _dialogs->isDialogsLoading();
}

void MainWidget::windowShown() {
	if (_history) {
		_history->updateControls();
	}
}

void MainWidget::markOpenChatRead() {
	if (const auto history = historyOf(historyPeer())) {
		reportHistoryRead(history, false);
	}
}

// Called from the constructor while the chat screen is being built, so _selection must be set by
// then.
ChatScreenHubs MainWidget::screenHubs() {
	return { this, this, _selection.get(), this };
}

void MainWidget::forwardSelected() {
	_selection->forwardSelected();
}

void MainWidget::deleteSelected() {
	_selection->deleteSelected();
}

void MainWidget::remoteDestroySelected() {
	_selection->remoteDestroySelected();
}

void MainWidget::moveToCategorySelected() {
	_selection->moveToCategorySelected();
}

void MainWidget::cleanFileSelected() {
	_selection->cleanFileSelected();
}

// Answers -1 when no overview page is open.
qint64 MainWidget::overviewType() const {
	const auto page = qobject_cast<OverviewWidget*>(_overview.data());
	return page ? qint64(page->category()) : -1;
}

void MainWidget::clearSelectedItems() {
	_selection->clearSelectedItems();
}

// What the histories report.

void MainWidget::unreadMessageAdded(History *history, HistoryItem *item) {
	if (history) {
		history->unreadItemAdded(item);
	}
}

void MainWidget::refreshChatListRow(History *history) {
	if (_dialogs && history) {
		_dialogs->refreshRow(history, QString());
	}
}

void MainWidget::chatListOrderChanged(History *history) {
	if (history) {
		history->orderChanged();
	}
}

// No item: any row of the chat shown (in the overview or the chat screen) may have changed.
void MainWidget::itemResized(HistoryItem *item, bool scrollToIt) {
	if (const auto history = item ? item->history() : App::findHistory(activePeer())) {
		history->itemResized(item, scrollToIt);
	}
}

void MainWidget::repaintItem(const QString &peer, const HistoryItem *item) {
	Q_UNUSED(peer);
	if (const auto history = item ? item->history() : nullptr) {
		history->itemChanged(item);
	}
}

void MainWidget::addReturnPoint(HistoryItem *item) {
	if (_history) {
		_history->addReturnPoint(item);
	}
}

HistoryHost *MainWidget::shownHistories() const {
	return _shownHistories.get();
}

uint64 MainWidget::highlightElapsed(const QString &itemId) {
	return _history ? _history->highlightElapsed(itemId) : 0;
}

void MainWidget::stopHighlight() {
	if (_history) {
		_history->stopHighlight();
	}
}

void MainWidget::updateCounter() {
	if (_window) {
		_window->updateCounter();
	}
}

void MainWidget::overviewChanged(History *history, int kind) {
	if (_window && history && history->peer()) {
		_window->overviewListChanged(history->peer(), kind);
	}
}

void MainWidget::clearNotifications(History *history) {
	if (_window) {
		_window->clearHistoryNotifications(history);
	}
}

// Tells each part that may hold the item to let go of it. The item must still be alive during the
// call, as its ids are read here after the panes have been told.
void MainWidget::itemRemoved(HistoryItem *item, bool fromOverview) {
	Q_UNUSED(fromOverview);
	if (const auto page = qobject_cast<OverviewWidget*>(_overview.data()); page && item) {
		page->listItemRemoved(item);
	}
	if (item && _history) {
		_historyReports->itemRemoved(item);
	}
	if (item && _sideBar) {
		_sideBar->itemRemoved(item->id());
	}
	_selection->itemRemoved(item);
	// A time other than 0 means that the removed message is the one highlighted, so the highlight
	// ends with it.
	if (item && highlightElapsed(item->messageId())) {
		stopHighlight();
	}
}

void MainWidget::itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	if (_history && newItem) {
		_historyReports->itemChanged(newItem);
	}
	_selection->itemReplaced(oldItem, newItem);
}


// Moving messages and content between chats: the chat chooser overlay, forwarding (kept until the
// next send from the target chat), copies of stored messages, articles, contact cards, links and
// files shared into a chat, and copies stored to the cloud disk.

namespace {

using Message = Xmpp::Message;

// Marks for drags that start inside the program. onFilesOrForwardDrop checks just which mark is
// present to learn which messages are meant; it does not read any data stored under it.
const auto kForwardSelectedMime = QStringLiteral("application/x-mw-forward-selected");
const auto kForwardPressedLinkMime = QStringLiteral("application/x-mw-forward-pressed-link");
const auto kForwardPressedMime = QStringLiteral("application/x-mw-forward-pressed");

} // namespace

// The chooser.

bool MainWidget::isSelectingPeer(bool withConfirm) const {
	if (!_chatChooser) {
		return false;
	}
	// With withConfirm the question is narrower: a chooser that is up but asks for no confirmation
	// gives false.
	return !withConfirm || _chatChooser->asksConfirmation();
}

void MainWidget::showForwardBox(int what) {
	// A negative value, which activate passes for waiting files, builds the chooser without the
	// flag. 0 passes false and a positive value passes true.
	showChatChooser((what < 0) ? new HistoryHider(this, this) : new HistoryHider(this, this, what > 0));
}

void MainWidget::showShareTextChooser(const QString &text) {
	showChatChooser(new HistoryHider(this, this, text));
}

void MainWidget::showShareContactChooser(Xmpp::Peer *contact) {
	if (contact) {
		showChatChooser(new HistoryHider(this, this, contact));
	}
}

void MainWidget::showShareUrlChooser(const QString &url, const QString &text) {
	showChatChooser(new HistoryHider(this, this, url, text));
}

void MainWidget::showShareFilesChooser(const QStringList &files) {
	showChatChooser(new HistoryHider(this, this, files));
}

// Takes over the chooser and makes it the current one, sending away an earlier one. In wide mode
// it appears over the right column beside the list; in one column it stays hidden while the user
// picks from the list.
void MainWidget::showChatChooser(HistoryHider *chooser) {
	if (!chooser) {
		return;
	}
	// While the program is locked the chooser is deleted, not just left unshown, because the
	// callers build it and keep no pointer to it.
	if (App::isPasscodeLocked()) {
		delete chooser;
		return;
	}
	if (const auto old = _chatChooser.data()) {
		_chatChooser = nullptr;
		old->startHide();
	}
	_chatChooser = chooser;
	qDebug().noquote() << QStringLiteral("chat chooser shown, mode %1").arg(int(chooser->mode()));
	if (_dialogs) {
		connect(chooser, &HistoryHider::forwarded, _dialogs, &ChatListPane::onCancelSearch);
	}
	if (cWideMode()) {
		chooser->show();
		updateLayout();
		raiseChildren();
		if (_dialogs) {
			_dialogs->activate();
		}
		return;
	}
	// One column: the chat list slides in over what was shown, the chooser waits behind it.
	if (_dialogs) {
		_dialogs->scrollToTop();
	}
	chooser->hide();
	// Taken while the old content is still visible. The chat list slides in over this picture
	// after the content below has been hidden.
	const auto picture = grab(QRect(0, 0, dialogsWidth(), height()));
	onHistoryShown(nullptr, QString());
	if (_overview) {
		_overview->hide();
	} else if (_profile) {
		_profile->hide();
	} else if (_history) {
		_history->hide();
	}
	_topBar->hide();
	if (_dialogs) {
		_dialogs->show();
	}
	updateLayout();
	if (_dialogs) {
		_dialogs->startShowAnimation(picture);
	}
	if (_window && _window->titleWidget()) {
		_window->titleWidget()->updateControlsVisibility();
	}
}

void MainWidget::offerPeer(const PeerName &peer) {
	qDebug().noquote() << QStringLiteral("chat %1 offered to the chooser").arg(peer);
	if (_window) {
		_window->hideBox(false);
	}
	const auto chooser = _chatChooser.data();
	// Nothing more is to be done if there is no chooser, if it refuses the chat, or if no offer is
	// left to confirm. In wide mode the chooser is visible and asks the question itself.
	if (!chooser || !chooser->offerChat(peer) || cWideMode() || !chooser->hasOfferedChat()) {
		return;
	}
	// One column: the question is a box of its own, the chooser is hidden behind the chat list.
	const auto box = new ConfirmBox(chooser->offeredText(), lang(lng_forward_send));
	_forwardConfirmBox = box;
	connect(box, &ConfirmBox::confirmed, chooser, &HistoryHider::forward);
	// A cancel arrives without an object and the destruction of the box with one; onForwardCancel
	// uses this to tell a living box from one that is already going.
	connect(box, &ConfirmBox::cancelled, this, [this] { onForwardCancel(); });
	connect(box, &QObject::destroyed, this, &MainWidget::onForwardCancel);
	if (_window) {
		_window->showBox(box);
	}
}

// Withdraws the offer and leaves the chooser open for another chat. With obj set the call comes
// from a box being destroyed: a box that is no longer the current one is ignored, and the current
// one is not closed a second time.
void MainWidget::onForwardCancel(QObject *obj) {
	if (obj && obj != _forwardConfirmBox) {
		return;
	}
	if (const auto box = _forwardConfirmBox) {
		// Cleared before the box is closed, so that its later destroyed signal no longer matches
		// and stops at the check above.
		_forwardConfirmBox = nullptr;
		if (!obj) {
			box->onClose();
		}
	}
	if (_chatChooser) {
		_chatChooser->offerChat(PeerName());
	}
}

// One chooser can lead here twice, through dialogsCancelled and through its own end, and a
// replaced chooser may still report as well. The comparison lets just the first call for the
// current chooser do the work.
void MainWidget::chatChooserClosed(HistoryHider *chooser) {
	if (!chooser || chooser != _chatChooser.data()) {
		return;
	}
	_chatChooser = nullptr;
	// The member is emptied before the box goes. With the chooser pointer cleared as well, the
	// cancel and destroyed signals of the box find nothing to withdraw.
	const auto box = std::exchange(_forwardConfirmBox, nullptr);
	if (cWideMode()) {
		if (box) {
			box->deleteLater();
		}
		return;
	}
	if (box) {
		box->onClose();
	}
	const auto chatOpen = _history && !_history->peer().isEmpty();
	// The chooser is already forgotten here, so in one column the bar may become visible again for
	// the content that returns.
	onHistoryShown(chatOpen ? historyOf(_history->peer()) : nullptr, QString());
	if (_profile || _overview || chatOpen) {
		// For a chat, the pictures are taken while the list is still shown and the chat screen
		// hidden, so the chat slides in over a picture of the list.
		const auto content = grabContentPicture();
		const auto topBar = grabTopBarPicture();
		if (_dialogs) {
			_dialogs->hide();
		}
		if (_overview) {
			_overview->show();
		} else if (_profile) {
			_profile->show();
		} else {
			_history->show();
			_history->startSlideIn(content, topBar, true);
		}
		if (_topBar) {
			_topBar->show();
		}
		updateLayout();
	}
	if (_window && _window->titleWidget()) {
		_window->titleWidget()->updateControlsVisibility();
	}
}

void MainWidget::dialogsActivate() {
	if (_dialogs) {
		_dialogs->activate();
	}
}

// What the chooser hands back.

bool MainWidget::shareArticleToPeer(const PeerName &peer, const QString &articleId) {
	Q_UNUSED(articleId);
	shareArticleToChat(peer);
	return true;
}

// 0 forwards the selected messages and any other number the context message, matching the value
// given to showForwardBox.
bool MainWidget::forwardTo(const PeerName &peer, int what) {
	return onForward(peer, (what == 0) ? ForwardSelected : ForwardContext);
}

bool MainWidget::shareCardToPeer(const PeerName &peer, Xmpp::Peer *card) {
	shareContact(peer, card);
	return true;
}

bool MainWidget::sendPathsToPeer(const PeerName &peer) {
	sendOutsideFiles(peer);
	return true;
}

bool MainWidget::shareUrlToPeer(const PeerName &peer, const QString &url, const QString &text) {
	return shareUrl(peer, url, text);
}

bool MainWidget::sendFilesToPeer(const PeerName &peer, const QStringList &files) {
	sendFilesTo(peer, files);
	return true;
}

void MainWidget::activateChatList() {
	dialogsActivate();
}

void MainWidget::hiderGone(HistoryHider *hider) {
	chatChooserClosed(hider);
}

// Forwarding.

bool MainWidget::onForward(const PeerName &peerId, ForwardWhatMessages what) {
	return _selection->forwardTo(peerId, int(what));
}

bool MainWidget::hasForwardingItems() const {
	return _selection->hasForwardingItems();
}

QStringList MainWidget::forwardingIds() const {
	return _selection->forwardingIds();
}

bool MainWidget::fillForwardingInfo(Text *&from, Text *&text, bool &serviceColor, Image *&preview) {
	return _selection->fillForwardingInfo(from, text, serviceColor, preview);
}

void MainWidget::cancelForwarding() {
	_selection->cancelForwarding();
}

void MainWidget::finishForwarding(History *history, bool attention) {
	_selection->finishForwarding(history, attention);
}

QStringList MainWidget::forwardMessage(const PeerName &to, const QString &msgUid, bool attention) {
	return _selection->copyMessage(to, msgUid, attention);
}

QStringList MainWidget::forwardFileMessage(const PeerName &to, const QString &msgUid,
		Xmpp::Message::ChatMessageType type, bool attention) {
	return _selection->copyFileMessage(to, msgUid, type, attention);
}

QStringList MainWidget::shareArticles(const PeerName &to, const QString &articlesJson, bool attention) {
	return _selection->shareArticles(to, articlesJson, attention);
}

// Unlike shareArticleToChat, this leaves the user where they are: the target chat is not opened.
QStringList MainWidget::storeArticle(const PeerName &to, const QString &articlesJson) {
	const auto result = shareArticles(to, articlesJson, false);
	App::allHistories().tellArrived(to);
	return result;
}

void MainWidget::shareArticleToChat(const PeerName &peer) {
	if (peer.isEmpty() || !Xmpp::peerData()->peer(peer)) {
		return;
	}
	showPeerHistory(peer, QString(), false);
	// The articles go out only if the screen really switched to the target chat; otherwise nothing
	// is sent.
	if (_history && _history->peer() == peer) {
		shareArticles(peer, articleOfWebView(), false);
		App::allHistories().tellArrived(peer);
	}
}

void MainWidget::shareContact(const PeerName &to, Xmpp::Peer *contact) {
	if (to.isEmpty() || !contact || !Xmpp::peerData()->peer(to)) {
		return;
	}
	showPeerHistory(to, QString(), false);
	// The history is looked up by the target's name, so sending the card does not depend on which
	// chat the screen shows, unlike articles and files.
	sendCardMessage(App::historyForPeer(to), contact, false);
}

void MainWidget::sendOutsideFiles(const PeerName &to) {
	const auto files = cSendPaths();
	// Taken and emptied before the chat is switched: activate opens a new chooser for as long as
	// paths are waiting.
	cSetSendPaths(QStringList());
	sendFilesTo(to, files);
}

void MainWidget::sendFilesTo(const PeerName &to, const QStringList &files) {
	if (to.isEmpty() || !Xmpp::peerData()->peer(to)) {
		return;
	}
	showPeerHistory(to, QString(), false);
	// The composer uploads into the chat that is open, so the files are handed over only when that
	// is the target.
	if (_history && _history->peer() == to && !files.isEmpty()) {
		_composerPane->uploadFiles(files);
	}
}

bool MainWidget::shareUrl(const PeerName &peerId, const QString &url, const QString &text) {
	return _selection->shareUrl(peerId, url, text);
}

void MainWidget::onFilesOrForwardDrop(const PeerName &peer, const QMimeData *data) {
	if (!data) {
		return;
	}
	// The program's own marks are tested first, so a drag that also carries ordinary data is still
	// treated as a forward. Anything else is left to the composer of the target chat.
	if (data->hasFormat(kForwardSelectedMime)) {
		onForward(peer, ForwardSelected);
	} else if (data->hasFormat(kForwardPressedLinkMime)) {
		onForward(peer, ForwardPressedLink);
	} else if (data->hasFormat(kForwardPressedMime)) {
		onForward(peer, ForwardPressed);
	} else {
		showPeerHistory(peer, QString(), false);
		if (_history && _history->peer() == peer) {
			_composerPane->onFilesDrop(data);
		}
	}
}

// The message list's own-chat operations.

void MainWidget::followShareLookup(HistoryWidget *screen) {
	_shareLookup->follow(screen);
}

void MainWidget::requestGroupMessageStatus(const QString &group, const QString &messageId) {
	// Goes through the signal that the constructor connects to onFetchGroupMsgStatus, so a direct
	// call and an emitted signal take the same path.
	emit fetchGroupMsgStatus(group, messageId);
}

void MainWidget::connectMessageList(HistoryInnerBase *list) {
	_contextActions->follow(list);
}
