#include "app/window/mainwidget.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/window/windowboxlayerhost.h"
#include "app/shell/appsession.h"
#include "model/audio.h"
#include "model/conversations.h"
#include "boxes/chatbackgroundloader.h"
#include "chatlist/dialogshost.h"
#include "app/mainparts/chatselection.h"
#include "app/mainparts/groupmembers.h"
#include "app/columns/backgroundcache.h"
#include "app/mainparts/contextactions.h"
#include "app/mainparts/logscollection.h"
#include "app/mainparts/mediadownloads.h"
#include "app/columns/slidein.h"
#include "app/mainparts/requestreminder.h"
#include "app/mainparts/wantedchats.h"
#include "app/mainparts/groupreadstatus.h"
#include "app/mainparts/subscriptionnotices.h"
#include "app/mainparts/securitymodewatch.h"
#include "app/mainparts/chatdrops.h"
#include "app/mainparts/resends.h"
#include "app/mainparts/sharelookup.h"
#include "app/mainparts/shownhistories.h"
#include "core/navigation.h"
#include "chatlist/dialogswidget.h"
#include "chatscreen/historywidget.h"
#include "model/hubpanes.h"
#include "model/shellhost.h"
#include "overview/overviewwidget.h"
#include "app/window/screenshotpart.h"
#include "settings/settingswidget.h"
#include "chatscreen/sidebarwidget.h"
#include "chatscreen/topbarwidget.h"
#include "model/structs.h"
#include "app/window/title.h"
#include "app/window/window.h"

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

#include <QGuiApplication>
#include <QScreen>
#include <QDebug>
#include <QKeyEvent>
#include <QPainter>

#include <utility>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>

namespace {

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
	bool canGoBack() const override { return !_main->layoutStacks().empty(); }
	void openLink(const QString &url) override { _main->openLink(url, 1); }

private:
	MainWidget *_main = nullptr;
};

// The main widget as the area its columns are laid out in.
class HubColumnsHost final : public ColumnsHost {
public:
	HubColumnsHost(MainWidget *main, TWindow *window) : _main(main), _window(window) {
	}

	QWidget *area() const override { return _main; }
	QWidget *chooser() const override { return _main->chatChooser(); }
	void columnsChanged() override {
		if (_window && _window->titleWidget()) {
			_window->titleWidget()->updateControlsVisibility();
		}
	}

private:
	MainWidget *_main = nullptr;
	TWindow *_window = nullptr;
};

// Going back shows again what the hub showed before.
class HubBackTarget final : public BackTarget {
public:
	explicit HubBackTarget(MainWidget *main) : _main(main) {
	}

	void showChat(const QString &peer, const QString &msgId, const QList<QString> &returnPoints) override {
		if (peer.isEmpty()) {
			_main->closeChat();
			return;
		}
		_main->showPeerHistory(peer, msgId, true);
		if (const auto screen = _main->historyWidget()) {
			screen->restoreReturnPoints(peer, returnPoints);
		}
	}
	void showProfile(Xmpp::Peer *peer, int scrollTop) override { _main->showPeerProfile(peer, true, scrollTop, false); }
	void showOverview(Xmpp::Peer *peer, int kind, int scrollTop) override {
		_main->openMediaOverview(peer, kind, 1, true, scrollTop);
	}

private:
	MainWidget *_main = nullptr;
};

} // namespace

MainWidget::MainWidget(TWindow *window)
: TWidget(window)
, _window(window)
, _logs(new LogsCollection(this))
, _shareLookup(new ShareLookup(this))
, _contextActions(new ContextActions(this))
, _background(new BackgroundCache(this)) {
	_columnsHost = std::make_unique<HubColumnsHost>(this, window);
	if (window) {
		_windowBoxes = std::make_unique<WindowBoxLayerHost>([window] { return window; });
	}
	const auto boxes = _windowBoxes.get();
	_columns = std::make_unique<MainColumns>(*_columnsHost, _backStack);
	_slide = std::make_unique<SlideIn>(this, SlideIn::Steps{ [this] { showAll(); }, [this] { hideAll(); }, [this] {
		showAll();
		activate();
	} });
	if (window) {
		App::loadChatBackground(21, QImage(), false);
		setGeometry(0, int(st::titleHeight), window->width(), window->height() - int(st::titleHeight));
	}

	// The left column: the chat list.
	_dialogs = new DialogsWidget(this);
	// The right column: the chat screen, which sends through the hub. Both columns derive from the
	// pane classes of hubpanes.h; the hub works without either.
	ChatSelection::Parts selection;
	selection.boxes = boxes;
	selection.passcodeLocked = [] { return App::isPasscodeLocked(); };
	selection.views = this;
	selection.chooseChat = [this](int what) { showForwardBox(what); };
	selection.openChat = [this](const PeerName &peer, const QString &messageId) {
		showPeerHistory(peer, messageId, false);
	};
	selection.webArticles = [] { return articleOfWebView(); };
	selection.placeChooser = [this](HistoryHider *chooser) { _columns->openChooser(chooser); };
	selection.chooserGone = [this] {
		const auto chatOpen = _history && !_history->peer().isEmpty();
		onHistoryShown(chatOpen ? historyOf(_history->peer()) : nullptr, QString());
		_columns->chooserClosed();
	};
	_selection = std::make_unique<ChatSelection>(std::move(selection));
	_backStack.setRowRepaint([this] { refreshChatRow(static_cast<DialogRow*>(nullptr)); });
	_groupMembers = std::make_unique<GroupMembers>(boxes, [this](const PeerName &peer) {
		showPeerHistory(peer, QString(), false);
	});
	const auto screen = new HistoryWidget(this, screenHubs());
	_history = screen;
	_historyReports = screen;
	_selectionPane = screen;
	_composerPane = screen;
	_selection->setScreen(screen, screen, screen);
	MessageResends::Parts resends;
	resends.boxes = boxes;
	resends.selection = _selection.get();
	resends.composer = [this]() -> ChatComposerPane* { return _history ? _composerPane : nullptr; };
	_resends = std::make_unique<MessageResends>(std::move(resends));
	const auto session = Xmpp::xmppManager();
	const auto showTip = window ? RequestReminder::ShowTip([window](const QString &tip) { window->showTrayTips(tip); })
		: RequestReminder::ShowTip();
	_requestReminder = std::make_unique<RequestReminder>(boxes, showTip, session);
	_downloads = std::make_unique<MediaDownloads>(boxes,
		window ? std::function<void()>([window] { window->showSettings(); }) : std::function<void()>());
	_groupReadStatus = std::make_unique<GroupReadStatus>(boxes, session);
	_topBar = new TopBarWidget(this, this, _selection.get(), this, screen);
	_sideBar = new SideBarWidget(this, this);
	// After the panes: a group's change reaches them before a chat opens on it.
	_wantedChats = std::make_unique<WantedChats>(boxes, [this](const PeerName &peer) {
		showPeerHistory(peer, QString(), false);
	}, session);
	_subscriptions = std::make_unique<SubscriptionNotices>(session, [this](Xmpp::Peer *peer) {
		deleteConversation(peer, true, false);
	});
	_securityModeWatch = std::make_unique<SecurityModeWatch>(boxes,
		SecurityModeWatch::Shell{ [](bool on) { App::setSecurityMode(on); }, [] { App::quitApplication(); } }, session);
	_chatDrops = std::make_unique<ChatDrops>(session, [this](Xmpp::Peer *peer) {
		deleteConversation(peer, true, false);
	});
	_columns->setPanes({ _dialogs, _history, _topBar, _sideBar });

	applyListScrollColors();
	if (window) {
		connect(window, &TWindow::resized, this, &MainWidget::onParentResize);
	}
	if (_dialogs) {
		connect(_dialogs, &ChatListPane::cancelled, this, &MainWidget::dialogsCancelled);
		connect(this, &MainWidget::dialogsUpdated, _dialogs, &ChatListPane::dialogsUpdated);
	}
	if (_history) {
		if (_dialogs) {
			connect(_history, &ChatScreenPane::cancelled, _dialogs, &ChatListPane::activate);
		}
		connect(_history, &ChatScreenPane::historyShown, this, &MainWidget::onHistoryShown);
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
	connect(this, &MainWidget::showPeerAsync, this,
		static_cast<void (MainWidget::*)(const PeerName &, const QString &)>(&MainWidget::showPeerHistory),
		Qt::QueuedConnection);
	audioWhenPlayer(this, [=](AudioPlayer *player) {
		connect(player, qOverload<const AudioMsgUid&>(&AudioPlayer::updated), this, &MainWidget::audioPlayProgress);
		connect(player, qOverload<const AudioMsgUid&>(&AudioPlayer::stopped), this, &MainWidget::audioPlayProgress);
		connect(player, qOverload<const SongMsgUid&>(&AudioPlayer::updated), this, &MainWidget::documentPlayProgress);
		connect(player, qOverload<const SongMsgUid&>(&AudioPlayer::stopped), this, &MainWidget::documentPlayProgress);
	});
	connect(_background, &BackgroundCache::changed, this, [this] { update(); });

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
	_backTarget = std::make_unique<HubBackTarget>(this);
	if (!navigationInstalled() || dynamic_cast<HubNavigation*>(&navigation())) {
		setNavigation(_navigation.get());
	}
	// The newest main widget's screens are what the histories ask about.
	_shownHistories = std::make_unique<ShownHistories>(this, _history, _navigation.get());
	setHistoryHost(_shownHistories.get());
	// A send goes only into the chat open here, and that chat shows its end. A message arriving
	// into it while the user is here is read at once, in an active window (the window reports it).
	const auto conversations = &Conversations::current();
	conversations->setOpenChat(this, [this] { return _history ? _history->peer() : currentPeer(); },
		[this] { return openChatIsActive(); });
	connect(conversations, &Conversations::sendingInto, this, [this](const QString &peer) {
		if (_history && _history->peer() == peer) {
			_history->scrollToEnd();
		}
	});
	show();
	setFocus();
}

MainWidget::~MainWidget() {
	if (historyHost() == _shownHistories.get()) {
		setHistoryHost(_historiesAfter ? _historiesAfter() : nullptr);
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
	if (_window && _window->mainWidget() == this) {
		if (_history) {
			_history->showPeerHistory(PeerName(), QString());
		}
		_sideBar->clear();
	}
	// The chooser calls back into the hub while it goes: it goes while the hub is whole.
	_selection->dropChooser();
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
	_backStack.clear();
}

History *MainWidget::historyOf(const PeerName &peer) const {
	return peer.isEmpty() ? nullptr : App::findHistory(peer);
}

bool MainWidget::isSliding() const {
	return _slide->running();
}

QPixmap MainWidget::grabContentPicture() {
	return _columns->grabContent();
}

QPixmap MainWidget::grabTopBarPicture() {
	return _columns->grabTopBar();
}

void MainWidget::showPeerHistory(const PeerName &peer, const QString &msgUid, bool back) {
	qDebug().noquote() << QStringLiteral("%1:%2 show peer %3 history, show at msg_id %4")
		.arg(QStringLiteral("mainwidget.cpp")).arg(__LINE__).arg(peer, msgUid);
	if (_window) {
		_window->hideSettings(false);
	}
	if (!back) {
		if (peer.isEmpty()) {
			back = true;
		} else if (const auto &stack = _backStack.items(); stack.size() == 1 && stack.front()->type() == 0
			&& stack.front()->peer && stack.front()->peer->name() == peer) {
			back = true;
		}
	}
	if (_window) {
		_window->hideBox(false);
	}
	_selection->hideChooser();

	auto animate = false;
	if (!isSliding()) {
		const auto historyHidden = !_history || _history->isHidden();
		if (historyHidden && _backStack.hasPage()) {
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
			content = cWideMode()
				? grab(QRect(_columns->leftWidth(), 0, width() - _columns->leftWidth(), height()))
				: grab(QRect(0, 0, _columns->leftWidth(), height()));
		}
		if (!peer.isEmpty() || cWideMode()) {
			topBar = grabTopBarPicture();
		}
		if (_history) {
			_history->show();
		}
	}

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

	if (_backStack.hasPage()) {
		_backStack.dropPages();
		refreshChatRow(static_cast<DialogRow*>(nullptr));
		_backStack.clear();
		// The bar was set while the page still stood.
		if (_topBar) {
			_topBar->updateControls();
		}
	}
	if (!_history) {
		// Without a chat screen the hub still keeps which chat is open, and shows its bar.
		_backStack.keepChat(peer.isEmpty() ? nullptr : Xmpp::peerData()->peer(peer), msgUid);
		_topBar->setVisible(_backStack.stackedPeer() != nullptr);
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
		updateLayout();
		if (!cWideMode() && _dialogs && !_dialogs->isHidden()) {
			_dialogs->hide();
		}
		if (!isSliding() && _history) {
			if (_history->isHidden()) {
				_history->show();
			}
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

void MainWidget::showPeerProfile(const PeerName &peer) {
	if (const auto record = peer.isEmpty() ? nullptr : Xmpp::peerData()->peer(peer)) {
		showPeerProfile(record, false, -1, false);
	}
}

void MainWidget::showPeerProfile(Xmpp::Peer *peer, bool back, int lastScrollTop, bool flag) {
	if (!peer) {
		return;
	}
	qDebug().noquote() << QStringLiteral("show peer %1 profile").arg(peer->name());
	if (_window) {
		_window->hideSettings(false);
	}
	if (_backStack.profile() && _backStack.profile()->property("peer").toString() == peer->name()) {
		return;
	}
	if (peer->name() == Xmpp::self()) {
		if (_window) {
			_window->showSettings();
		}
		return;
	}
	const auto animate = isVisible() && !isSliding();
	const auto content = animate ? grabContentPicture() : QPixmap();
	const auto topBar = animate ? grabTopBarPicture() : QPixmap();
	if (!back && !_backStack.hasPage()) {
		const auto left = _history ? _history->peer() : _backStack.stackedPeerId();
		_backStack.pushChat(left.isEmpty() ? nullptr : Xmpp::peerData()->peer(left),
			_history ? _history->activeMsgId() : _backStack.stackedMsgId(),
			_history ? _history->returnPoints() : QList<QString>());
	}
	_backStack.dropPages();
	const auto page = new ProfileWidget(this, peer, flag);
	connect(this, &MainWidget::notifyProfileToSendMessage, page, &ProfileWidget::onSendMessageRequested);
	_backStack.setProfile(page);
	_columns->placePage(page, false);
	if (animate) {
		page->startShowAnimation(content, topBar, back, lastScrollTop);
	} else if (lastScrollTop >= 0) {
		page->scrollArea()->scrollToY(lastScrollTop, -1);
	}
}

void MainWidget::openMediaOverview(Xmpp::Peer *peer, int kind, qint64 source, bool back, int lastScrollTop) {
	if (!peer) {
		return;
	}
	if (_window) {
		_window->hideSettings(false);
	}
	if (_backStack.overview() && _backStack.overview()->property("peer").toString() == peer->name()) {
		if (_backStack.overview()->property("kind").toInt() != kind) {
			if (const auto page = qobject_cast<OverviewWidget*>(_backStack.overview())) {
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
	if (!back) {
		if (const auto page = qobject_cast<OverviewWidget*>(_backStack.overview())) {
			_backStack.push(std::make_unique<StackItemOverview>(page->peer(), page->kind(), page->width(),
				page->scrollTop()));
		} else if (const auto other = _backStack.overview()) {
			_backStack.push(std::make_unique<StackItemOverview>(Xmpp::peerData()->peer(
				other->property("peer").toString()), other->property("kind").toInt(), other->width(), 0));
		} else if (_backStack.profile()) {
			// Back from the overview, the profile is where it was scrolled to.
			const auto page = qobject_cast<ProfileWidget*>(_backStack.profile());
			_backStack.push(std::make_unique<StackItemProfile>(Xmpp::peerData()->peer(
				_backStack.profile()->property("peer").toString()), page ? page->scrollPosition() : 0));
		} else if (const auto left = _history ? _history->peer() : _backStack.stackedPeerId(); !left.isEmpty()) {
			_backStack.pushChat(Xmpp::peerData()->peer(left),
				_history ? _history->activeMsgId() : _backStack.stackedMsgId(),
				_history ? _history->returnPoints() : QList<QString>());
		}
	}
	_backStack.dropPages();
	if (source != -3 && peer->isSelf()) {
		source = 1;
	} else if (source >= 0 && !peer->isSelf()) {
		// The back stack keeps no category: another peer's page lists its chat files or articles.
		source = peer->isChannel() ? -4 : -2;
	}
	const auto page = new OverviewWidget(this, peer, kind, source);
	_backStack.setOverview(page);
	_columns->placePage(page, true);
	if (animate && !content.isNull()) {
		page->showAnimated(content, topBar, back, lastScrollTop);
	} else {
		page->showAtOnce(back, lastScrollTop);
	}
}

void MainWidget::goBack() {
	if (isSelectingPeer(false)) {
		return;
	}
	if (!_backStack.back(*_backTarget)) {
		closeChat();
		if (_window) {
			QTimer::singleShot(0, _window, &TWindow::setInnerFocus);
		}
	}
}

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

void MainWidget::onHistoryShown(History *history, QString atMsgUid) {
	if (_topBar) {
		const auto content = _backStack.hasPage() || history;
		_topBar->setVisible((cWideMode() || !_selection->chooser()) && content);
	}
	updateLayout();
	if (isSliding() && _topBar) {
		_topBar->hide();
	}
	if (_topBar) {
		_topBar->updateControls();
	}
	refreshChatRow(history, atMsgUid);
}

void MainWidget::onTopBarClick() {
	if (_backStack.hasPage()) {
		goBack();
	} else if (_history) {
		_history->topBarClick();
	}
}

void MainWidget::dialogsCancelled() {
	if (const auto chooser = _selection->chooser()) {
		chooser->startHide();
		chatChooserClosed(chooser);
	}
	if (_history) {
		_history->activate();
	}
}

void MainWidget::activate() {
	if (isSliding()) {
		return;
	}
	if (!_backStack.hasPage()) {
		if (const auto chooser = _selection->chooser()) {
			if (chooser->hasOfferedChat()) {
				chooser->setFocus();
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
	_columns->focusInner();
}

void MainWidget::showAll() {
	if (cPasswordRecovered()) {
		cSetPasswordRecovered(false);
		showBoxInMainWindow(new InformBox(lang(lng_signin_password_removed)));
	}
	_columns->showAll();
	if (_window) {
		_window->checkHistoryActivation();
	}
}

void MainWidget::hideAll() {
	_columns->hideAll();
}

void MainWidget::raiseChildren() {
	_columns->raise();
}

void MainWidget::refreshChatRow(DialogRow *row) {
	if (!_dialogs) {
		return;
	}
	if (row) {
		_dialogs->refreshRow(row);
	} else if (const auto stacked = _backStack.stackedPeer()) {
		_dialogs->refreshRow(App::historyForPeer(stacked->name()), _backStack.stackedMsgId());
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

PeerName MainWidget::historyPeer() const {
	return _history ? _history->peer() : (_backStack.hasPage() ? PeerName() : _backStack.stackedPeerId());
}

PeerName MainWidget::currentPeer() const {
	const auto open = _history ? _history->peer() : PeerName();
	if (!open.isEmpty()) {
		return open;
	}
	return _backStack.stackedPeerId();
}

PeerName MainWidget::activePeer() const {
	if (_backStack.overview()) {
		return _backStack.overview()->property("peer").toString();
	}
	return historyPeer();
}

QString MainWidget::activeMsgId() const {
	if (_history && !_history->peer().isEmpty()) {
		return _history->activeMsgId();
	}
	return _backStack.stackedMsgId();
}

void MainWidget::closeOverview() {
	_backStack.dropOverview();
}

void MainWidget::paintChatTopBar(QPainter &p, double over, int decreaseWidth) {
	if (const auto profile = qobject_cast<ProfileWidget*>(_backStack.profile())) {
		profile->drawTopBar(p, over, decreaseWidth);
		return;
	} else if (const auto page = qobject_cast<OverviewWidget*>(_backStack.overview())) {
		page->paintInTopBar(p, over, decreaseWidth);
		return;
	}
	if (_history) {
		_history->paintTopBar(p, over, decreaseWidth);
	} else if (const auto stacked = _backStack.stackedPeer()) {
		paintPeerTitle(p, stacked->name(), _topBar->width() - decreaseWidth);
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

void MainWidget::updateLayout() {
	_columns->layout();
}

int MainWidget::dialogsWidth() const {
	return _columns->listWidth();
}

void MainWidget::applyLayoutMode() {
	showAll();
	_topBar->updateWideMode();
	if (_history) {
		_history->updateControls();
	}
}

void MainWidget::startSlideIn(const QPixmap &oldPicture, bool back) {
	_slide->start(oldPicture, back);
}

bool MainWidget::animStep_show(double ms) {
	return _slide->step(ms);
}

void MainWidget::finishSlideIn() {
	_slide->finish();
}

void MainWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	if (_slide->paint(p)) {
		return;
	}
	// The right column shows the chat background until a chat screen covers it.
	const auto left = cWideMode() ? _columns->leftWidth() : 0;
	const auto area = QRect(left, 0, width() - left, height());
	if (!_history || _history->isHidden()) {
		int x = 0, y = 0;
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

void MainWidget::screenShot(int kind) {
	if (kind == 0) {
		startScreenShot(false);
	} else if (kind == 1) {
		if (_window) {
			_window->hide();
		}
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

bool MainWidget::focusNextPrevChild(bool next) {
	return _columns->focusNext(next) || TWidget::focusNextPrevChild(next);
}

void MainWidget::keyPressEvent(QKeyEvent *e) {
	if (e->modifiers() == Qt::AltModifier && e->key() >= Qt::Key_F1 && e->key() <= Qt::Key_F3) {
		screenShot(e->key() - Qt::Key_F1);
		return;
	}
	if (e->key() == Qt::Key_S && (e->modifiers() & Qt::ControlModifier)) {
		if (_window && _window->titleWidget()) {
			_window->titleWidget()->onPexiClicked();
		}
		return;
	}
	e->ignore();
}

// State the window asks.

bool MainWidget::isActive() const {
	return !_userIsIdle && isVisible() && !isSliding();
}

bool MainWidget::openChatIsActive() const {
	return isActive() && !_backStack.hasPage() && _history && _history->openChatIsActive();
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

qint64 MainWidget::overviewType() const {
	const auto page = qobject_cast<OverviewWidget*>(_backStack.overview());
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

void MainWidget::itemRemoved(HistoryItem *item, bool fromOverview) {
	Q_UNUSED(fromOverview);
	if (const auto page = qobject_cast<OverviewWidget*>(_backStack.overview()); page && item) {
		page->listItemRemoved(item);
	}
	if (item && _history) {
		_historyReports->itemRemoved(item);
	}
	if (item && _sideBar) {
		_sideBar->itemRemoved(item->id());
	}
	_selection->itemRemoved(item);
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

// The chooser, owned by the selection (chatselection.h).

bool MainWidget::isSelectingPeer(bool withConfirm) const {
	return _selection->isSelectingPeer(withConfirm);
}

void MainWidget::showForwardBox(int what) {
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

void MainWidget::showChatChooser(HistoryHider *chooser) {
	_selection->showChooser(chooser);
}

void MainWidget::offerPeer(const PeerName &peer) {
	_selection->offerPeer(peer);
}

void MainWidget::chatChooserClosed(HistoryHider *chooser) {
	_selection->chooserClosed(chooser);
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

QStringList MainWidget::storeArticle(const PeerName &to, const QString &articlesJson) {
	return shareArticles(to, articlesJson, false);
}

void MainWidget::shareArticleToChat(const PeerName &peer) {
	if (peer.isEmpty() || !Xmpp::peerData()->peer(peer)) {
		return;
	}
	showPeerHistory(peer, QString(), false);
	if (_history && _history->peer() == peer) {
		shareArticles(peer, articleOfWebView(), false);
	}
}

void MainWidget::shareContact(const PeerName &to, Xmpp::Peer *contact) {
	if (to.isEmpty() || !contact || !Xmpp::peerData()->peer(to)) {
		return;
	}
	showPeerHistory(to, QString(), false);
	sendCardMessage(App::historyForPeer(to), contact, false);
}

void MainWidget::sendOutsideFiles(const PeerName &to) {
	const auto files = cSendPaths();
	cSetSendPaths(QStringList());
	sendFilesTo(to, files);
}

void MainWidget::sendFilesTo(const PeerName &to, const QStringList &files) {
	if (to.isEmpty() || !Xmpp::peerData()->peer(to)) {
		return;
	}
	showPeerHistory(to, QString(), false);
	if (_history && _history->peer() == to && !files.isEmpty()) {
		_composerPane->uploadFiles(files);
	}
}

bool MainWidget::shareUrl(const PeerName &peerId, const QString &url, const QString &text) {
	return _selection->shareUrl(peerId, url, text);
}

void MainWidget::onFilesOrForwardDrop(const PeerName &peer, const QMimeData *data) {
	_selection->dropOnChat(peer, data);
}

// The message list's own-chat operations.

void MainWidget::followShareLookup(HistoryWidget *screen) {
	_shareLookup->follow(screen);
}

void MainWidget::requestGroupMessageStatus(const QString &group, const QString &messageId) {
	emit fetchGroupMsgStatus(group, messageId);
}

void MainWidget::connectMessageList(HistoryInnerBase *list) {
	_contextActions->follow(list);
}
