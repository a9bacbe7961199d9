// The hub's side of the session: what it does on the session's events (the composition root connects
// them, apphosts.h), online and idle state, group changes, subscriptions, calls and log collection,
// side windows and the media downloads that items wait for.
#include "app/window/mainwidget.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/shell/appsession.h"
#include "app/mainparts/groupmembers.h"
#include "app/mainparts/groupreadstatus.h"
#include "app/mainparts/logscollection.h"
#include "app/mainparts/mediadownloads.h"
#include "app/mainparts/requestreminder.h"
#include "app/mainparts/resends.h"
#include "app/mainparts/sharelookup.h"
#include "app/mainparts/wantedchats.h"
#include "model/audio.h"
#include "model/conversations.h"
#include "model/hubpanes.h"
#include "app/platform/pspecific_linux.h"
#include "model/structs.h"
#include "app/window/title.h"
#include "chatscreen/topbarwidget.h"
#include "votes/groupreviewbox.h"
#include "votes/groupvotebox.h"
#include "votes/voteshost.h"
#include "app/window/window.h"

#include "boxes/channeltoparticlebox.h"
#include "boxes/workspacebox.h"
#include "boxes/confirmbox.h"
#include "boxes/layerwidget.h"
#include "boxes/contactsbox.h"
#include "calls/callbox.h"
#include "calls/callstate.h"
#include "calls/incomingcall.h"
#include "calls/outgoingcall.h"
#include "gui/guihost.h"
#include "chatscreen/sidebarwidget.h"
#include "cloudfile/cloudfileloaders.h"
#include "cloudfile/cloudfilemanager.h"
#include "storage/localstorage.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "model/history/history_message.h"
#include "lang/lang.h"
#include "tee3OEM/tee3avdmanager.h"
#include "voip/vidgui.h"
#include "records/xmppgroup.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "records/xmpputils.h"
#include "webbroswer/channelwebbroswermanager.h"
#include "app/mainparts/chatselection.h"
#include "model/history/history_item.h"
#include "storage/filelocation.h"
#include "records/xmppbot.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessageobject.h"
#include "gui/text/text_utilities.h"

#include <QDebug>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>
#include <QFile>
#include <QFileInfo>

// Session events.

void MainWidget::onSslFatalError() {
	PEXI_LOG_ERROR(QStringLiteral("ssl shakehand error, shutdown."));
	const auto box = new InformBox(lang(lng_security_ssl_fatal_error));
	// The quit hangs on the box's closed signal, so the application stays up until the user has
	// dismissed the message; nothing else in this method ends it.
	connect(box, &InformBox::closed, this, &MainWidget::onExit);
	if (_window) {
		_window->showBox(box);
	}
}

// Both call engines are shut down before the application is asked to quit, so no call outlives the
// rest of the program. onSslFatalError comes here when its box closes.
void MainWidget::onExit() {
	Voip::uninitSipUserAgent();
	Tee3AVDManager::instance()->uninitEngine();
	App::quitApplication();
}

void MainWidget::onLoginConflict(Xmpp::XmppAuthFailCode code) {
	// Only code 409 counts as a conflict. Any other code, 401 for instance, returns here and
	// leaves the session as it is.
	if (int(code) != 409) {
		return;
	}
	qDebug() << "login conflict, exit";
	// The window tells the user why in a box and signs out when it closes; without a window the
	// hub signs out itself.
	if (!_window) {
		App::signOut();
	}
}

void MainWidget::reloadData() {
	// A reload during a chat list load would clear histories that the load is still filling. The
	// call puts itself off by 1000 ms and tests again, as often as needed, until the load is over.
	if (isDialogsLoading()) {
		PEXI_LOG_INFO(QStringLiteral("now in dialogs loading, delay to reload"));
		QTimer::singleShot(1000, this, &MainWidget::reloadData);
		return;
	}
	// Playback ends before the items and histories go, since the players' progress is reported
	// against message items.
	if (const auto player = audioPlayer()) {
		player->stop(OverviewAudios, true);
		player->stop(OverviewAudioDocuments, true);
	}
	// The profile is tested first and the overview afterwards, each against the back stack as it
	// then is. If leaving the profile brings up an overview page, the second test still closes it.
	if (_backStack.profile()) {
		goBack();
	}
	if (_backStack.overview()) {
		goBack();
	}
	// The views let go before the histories are destroyed, because they show items that the
	// histories hold. Swapping these two lines would leave them pointing at freed items.
	clearViews();
	App::allHistories().clearAll();
	if (cChatBackgroundId() == 21) {
		App::loadChatBackground(21, QImage(), false);
	}
	// The list is filled again only now, after the old histories are gone, so its new rows belong
	// to the new ones.
	if (_dialogs) {
		_dialogs->loadContacts();
		_dialogs->loadGroups();
		_dialogs->loadDialogs(false);
		_dialogs->update();
		_dialogs->activate();
	}
	if (_window && _window->titleWidget()) {
		_window->titleWidget()->update();
	}
	if (_history) {
		_history->update();
	}
	update();
}

void MainWidget::onXmppOnline() {
	// Chats read before a quit or a kill that had not reported all their unread messages.
	Conversations::current().resumeReadReports();
	// Coming online is one of three events that _wantedChats is told of; a new peer and a changed
	// group, passed on by the next two methods, are the others.
	_wantedChats->online();
}

void MainWidget::onNewPeerAdded(const PeerName &name) {
	_wantedChats->peerAdded(name);
}

void MainWidget::onGroupUpdated(Xmpp::Group *group) {
	_wantedChats->groupChanged(group);
}

void MainWidget::onPeerRemoved(Xmpp::Peer *peer) {
	if (!peer) {
		return;
	}
	// Taken as a copy at the start: the history is removed by this name at the very end, after the
	// steps that take the peer out of the views.
	const auto id = peer->name();
	qDebug().noquote() << QStringLiteral("peer %1 removed, update ui.").arg(id);
	// Closes the chat if it is the current one and deletes it both in the store and on the server.
	// It leaves the chat list row alone when the peer is the user's own chat, so
	// removeChatListEntry below is still needed for that case.
	deleteConversation(peer, true, true);
	// The rows go before the history they point into.
	removeChatListEntry(peer);
	// Drops the peer from the back stack, so that going back cannot lead to a chat or page whose
	// history is gone.
	_backStack.forget(peer);
	App::allHistories().remove(id);
}

void MainWidget::onGroupMembersRemoved(Xmpp::Peer *group, QStringList members) {
	if (!group) {
		return;
	}
	qDebug().noquote() << QStringLiteral("group %1 members %2 removed, update ui.").arg(group->name(), listToString(members));
	// Picks the overload that takes a group name and senders: the strings are member names, not
	// message ids. What the removed members wrote in this group goes from the views and from the
	// store.
	deleteMessages(group->name(), members);
}

void MainWidget::onLoadedDepartment() {
	// Sender names may now carry their department: the rows measure them again.
	const auto &all = App::registeredItems();
	// Walks the items of every chat that has some registered, not just the open one, because the
	// new names can appear in each of them.
	for (const auto &items : all) {
		for (const auto item : items) {
			if (item && item->type() == HistoryItemMessage) {
				if (const auto message = item->toHistoryMessage()) {
					message->fitFromNameWidth();
				}
			}
		}
	}
	// So do the chat list's previews, which name the senders of group chats.
	if (_dialogs) {
		_dialogs->update();
	}
}

// Group member operations chosen in boxes and profile pages.

void MainWidget::inviteGroupMembers(Xmpp::Peer *group, const QStringList &users) {
	// This and the five operations after it keep no state in the hub. Checks and requests belong
	// to _groupMembers, so a rule for member changes has to go there to hold for boxes and profile
	// pages alike.
	_groupMembers->invite(group, users);
}

void MainWidget::kickGroupMember(Xmpp::Peer *group, const QString &member) {
	_groupMembers->kick(group, member);
}

void MainWidget::setGroupManagers(Xmpp::Peer *group, const QStringList &managers) {
	_groupMembers->setManagers(group, managers);
}

void MainWidget::transferGroupOwner(Xmpp::Peer *group, const QString &newOwner) {
	_groupMembers->transferOwner(group, newOwner);
}

void MainWidget::acceptGroupJoin(Xmpp::Peer *group, const QString &applicant) {
	_groupMembers->acceptJoin(group, applicant);
}

void MainWidget::rejectGroupJoin(Xmpp::Peer *group, const QString &applicant) {
	_groupMembers->rejectJoin(group, applicant);
}

void MainWidget::showGroupNotFound() {
	if (_window) {
		_window->showBox(new TipsMessageBox(lang(lng_group_not_found), QString()));
	}
}

void MainWidget::showSelfCardMessage() {
	if (_window) {
		_window->showBox(new TipsMessageBox(lang(lng_self_card_message), QString()));
	}
}

void MainWidget::showRequestsBox() {
	// Stopped first, and also when there is no window to show the box in. The reminder then does
	// not go off over a list the user has just asked for.
	stopRequestsPopTimer();
	if (_window) {
		_window->showBox(new ApplicationInformBox());
	}
}

void MainWidget::stopRequestsPopTimer() {
	_requestReminder->stop();
}

// Online and idle.

void MainWidget::updateOnline(bool gotOtherOffline) {
	// A main widget that is not the application's current one neither reports nor starts its timer
	// again, so its presence cycle ends here.
	if (App::mainWidget() != this) {
		return;
	}
	// The auto-lock check rides on this timer. It has to come before the idle and online decisions
	// and must not be made conditional on their outcome.
	if (_window) {
		_window->checkAutoLock();
	}
	auto isOnline = _window && _window->windowIsActive(true);
	auto updateIn = qint64(cOnlineUpdatePeriod());
	if (isOnline) {
		const auto idle = qint64(psIdleTime());
		if (idle < cOfflineIdleTimeout()) {
			// Wakes up no later than the moment the user would count as idle. With an update
			// period of 60000, an idle limit of 30000 and 10000 already idle, the wait becomes
			// min(60000, 20000) = 20000 ms.
			updateIn = qMin(updateIn, qint64(cOfflineIdleTimeout()) - idle);
		} else {
			// An active window without input for the whole limit counts as offline. The flag makes
			// sure that the 900 ms poll is started once per idle spell; from then on
			// checkIdleFinish keeps it going.
			isOnline = false;
			if (!_userIsIdle) {
				_userIsIdle = true;
				_idleTimer.start(900);
			}
		}
	}
	const auto now = uint64(getms(true));
	// Three cases renew the state: it changed in either direction, the user is online and a full
	// period has passed since the last report, or the user is online while another of their
	// sessions went offline. A user who stays offline is not reported again.
	if (isOnline != _reportedOnline || (isOnline && now >= _reportedOnlineAt + cOnlineUpdatePeriod())
		|| (isOnline && gotOtherOffline)) {
		_reportedOnline = isOnline;
		_reportedOnlineAt = uint64(getms(true));
		updateOnlineDisplay();
	} else if (isOnline) {
		// Online with nothing due yet: wait just for the rest of the period. With a report at
		// 100000, a period of 60000 and now at 130000, that is 160000 - 130000 = 30000 ms, unless
		// the idle limit comes sooner. The casts keep the subtraction signed.
		updateIn = qMin(updateIn, qint64(_reportedOnlineAt + cOnlineUpdatePeriod()) - qint64(now));
	}
	// Started again on each pass, offline ones too, where the full period is used; this is what
	// keeps the cycle alive. The clamp to 0 is there because a timer takes no negative interval.
	_onlineTimer.start(int(qMax<qint64>(updateIn, 0)));
}

void MainWidget::updateOnlineDisplay() {
	if (App::mainWidget() != this) {
		return;
	}
	// The chat screen works out the new status text before the top bar is asked to repaint, so the
	// bar does not draw the old one.
	if (_history) {
		_history->updateStatusText();
	}
	if (_topBar) {
		_topBar->update();
	}
}

void MainWidget::checkIdleFinish() {
	if (App::mainWidget() != this) {
		return;
	}
	// The idle time falls back to nearly nothing at the first key or mouse input, so dropping
	// below the limit means that the user has returned. Up to 900 ms may pass before this is
	// noticed.
	if (qint64(psIdleTime()) < qint64(cOfflineIdleTimeout())) {
		_idleTimer.stop();
		// Cleared before updateOnline, which sets the flag and starts the poll again only when it
		// finds it false. Left set, the next idle spell would never be polled for its end.
		_userIsIdle = false;
		updateOnline(false);
		if (_window) {
			// Messages that came in while the user was away were not taken as seen; the window now
			// looks at the open chat again.
			_window->checkHistoryActivation();
		}
	} else {
		_idleTimer.start(900);
	}
}

// Calls and log collection.

void MainWidget::onIncomingVoipCall(const PeerName &peer, QString callId, QString subject, QString caller,
		QVariantList callees, bool isVideo, bool isConference, QString pin) {
	// The callback captures the window pointer and not the hub, so showing a tip does not depend
	// on this widget still being there. Without a window the tip is dropped.
	Calls::admitIncoming(callId, subject, caller, callees, isVideo, isConference, pin,
		[window = _window](const QString &tip) { if (window) { window->showTrayTips(tip); } });
}

void MainWidget::startVideoCall(bool isVideo, Xmpp::Peer *peer) {
	// One call at a time: while a call box exists, any new request brings that box back instead.
	// This is tested before the peer, so it works even when no peer is given.
	if (Calls::CallState::instance().box()) {
		showVideoConference();
		return;
	}
	if (!peer) {
		return;
	}
	if (!cSecurityMode()) {
		showBoxInMainWindow(new InformBox(lang(lng_voip_not_support_out_of_security)));
		return;
	}
	// The subject joins the caller's name and the current time in milliseconds, for example
	// user1_1700000000000, so that two calls by the same user get different subjects.
	const auto subject = Xmpp::self() + QLatin1Char('_') + QString::number(QDateTime::currentMSecsSinceEpoch());
	if (peer->isGroup()) {
		// A group meeting does not start here. The box receives the subject and the group, with 4
		// for video and 3 for voice, and lets the user pick the members first.
		if (_window) {
			_window->replaceBox(new ContactsBox(subject, QString(), QImage(), isVideo ? 4 : 3,
				static_cast<Xmpp::Group*>(peer)));
		}
	} else if (peer->isUser() && !peer->isSelf() && !peer->isCustomerService()
		&& Xmpp::peerData()->isContact(peer->name())) {
		// Reached only for a user in the contact list who is neither oneself nor customer service;
		// for other peers the method ends without a message. The caller stands first in the member
		// list.
		createCall(subject, QString(), { Xmpp::self(), peer->name() }, false, QString());
	}
}

void MainWidget::createCall(const QString &subject, const QString &text, const QStringList &members,
		bool isConference, const QString &imagePath) {
	Calls::startOutgoing(subject, text, members, isConference, imagePath);
}

void MainWidget::showVideoConference() {
	const auto box = Calls::CallState::instance().box();
	if (box && _window) {
		// Shown in the window already: only the window comes to the front.
		if (!box->parentWidget() || !box->isVisible()) {
			// A box that was put away lost its parent or its visibility but is still the running
			// call's box. The same object goes back into the window, so the call is not touched.
			_window->showBox(box, true, true, true);
		}
		_window->activate();
		_window->raise();
	}
	// Done even when no call box exists, so that the title bar's controls match the call state
	// either way.
	if (_window && _window->titleWidget()) {
		_window->titleWidget()->updateControlsVisibility();
	}
}

void MainWidget::onLogsCollection(QString collectId, QString startTime, QString endTime) {
	_logs->collect(collectId, startTime, endTime);
}

void MainWidget::searchShareParth(QString appid, QString uuid) {
	_shareLookup->lookUp(appid, uuid);
}

// Side windows and links.

void MainWidget::openLocalUrl(const QString &url) {
	const auto options = QRegularExpression::CaseInsensitiveOption;
	static const QRegularExpression resolve(QStringLiteral(
		"^mv://resolve/?\\?name=([a-zA-Z0-9\\.\\_]+)(&(start|groupstart)=([a-zA-Z0-9\\.\\_\\-]+))?(&|$)"), options);
	static const QRegularExpression join(QStringLiteral("^mv://join/?\\?invite=([a-zA-Z0-9\\.\\_\\-]+)(&|$)"), options);
	static const QRegularExpression share(QStringLiteral("^mv://msg_url/?\\?(.+)(#|$)"), options);
	const auto link = url.trimmed();
	const auto starts = [&](const char *prefix) { return link.startsWith(QLatin1String(prefix), Qt::CaseInsensitive); };
	// The prefix picks the branch and the full pattern then decides. A link with a known prefix
	// but an unfit rest, such as a missing name, does nothing and does not reach the log line at
	// the end.
	if (starts("mv://resolve")) {
		if (const auto m = resolve.match(link); m.hasMatch()) {
			openChatByName(m.captured(1), m.captured(3).compare(QLatin1String("groupstart"), Qt::CaseInsensitive) == 0,
				m.captured(4));
		}
	} else if (starts("mv://join")) {
		if (const auto m = join.match(link); m.hasMatch()) {
			joinGroupByInvite(m.captured(1));
		}
	} else if (starts("mv://msg_url")) {
		if (const auto m = share.match(link); m.hasMatch()) {
			QString address, text;
			// Split first and decoded afterwards, so an encoded ampersand inside a value does not
			// cut it. From url=a%26b&text=hi the address becomes a&b and the text hi; decoding
			// first would end the address at a.
			for (const auto &part : m.captured(1).split(QLatin1Char('&'))) {
				if (part.startsWith(QLatin1String("url="), Qt::CaseInsensitive)) {
					// The offset is the length of the prefix, 4 for url= and 5 for text= below. If
					// a parameter is repeated, the last one counts.
					address = QUrl::fromPercentEncoding(part.mid(4).toUtf8());
				} else if (part.startsWith(QLatin1String("text="), Qt::CaseInsensitive)) {
					text = QUrl::fromPercentEncoding(part.mid(5).toUtf8());
				}
			}
			// The address is required, the text may be empty. Nothing is sent yet: the user still
			// has to choose a chat.
			if (!address.isEmpty()) {
				showShareUrlChooser(address, text);
			}
		}
	} else {
		// Only the length is logged, because the link itself may carry names or message text.
		PEXI_LOG_INFO(QStringLiteral("App Info: local url of the client's scheme, %1 characters, ignored").arg(url.size()));
	}
}

void MainWidget::openChatByName(const PeerName &name, bool startGroup, const QString &startParam) {
	Q_UNUSED(startParam);
	if (_window) {
		// The media viewer covers the window and would hide the chat or profile opened next. It is
		// closed even if the name turns out to be unknown.
		_window->hideMediaViewer();
	}
	const auto peer = Xmpp::peerData()->peer(name);
	if (!peer) {
		return;
	}
	// A groupstart link leads to the profile and not into the chat; the value that came with it is
	// not used.
	if (startGroup) {
		showPeerProfile(peer, false, -1, false);
	} else {
		// The chat is asked for through the signal, while openPeerByName below calls
		// showPeerHistory directly.
		emit showPeerAsync(peer->name(), QString());
	}
}

void MainWidget::joinGroupByInvite(const QString &code) {
	// Invite codes join nothing in this service: the link is recognised and left.
	PEXI_LOG_INFO(QStringLiteral("App Info: group invite link of %1 characters").arg(code.size()));
}

void MainWidget::showTopicHistory(const PeerName &peer, const QString &topic) {
	// showItemTopic relies on this test: a message that is not in the store yields no chat name,
	// and the click then does nothing.
	if (peer.isEmpty() || topic.isEmpty()) {
		return;
	}
	// The side bar gets its topic before it is opened, so it does not appear with the previous
	// one.
	_sideBar->showTopic(peer, topic);
	_columns->openSideBar();
}

void MainWidget::showItemTopic(const QString &itemId, const QString &topic) {
	// The message's own chat, which need not be the open one: the attention panel and the topic
	// list show messages of other chats too.
	showTopicHistory(Xmpp::messageData()->chatOf(itemId), topic);
}

void MainWidget::openPeerByName(const QString &name, bool showProfile, const QString &extra) {
	Q_UNUSED(extra);
	if (_window) {
		_window->hideMediaViewer();
	}
	if (!Xmpp::peerData()->peer(name)) {
		return;
	}
	if (showProfile) {
		showPeerProfile(name);
	} else {
		showPeerHistory(name, QString(), false);
	}
}

void MainWidget::sendBotCommand(const QString &command, const QString &second) {
	// A clicked command is not sent: the links are in profiles' texts, and the open chat behind
	// them is not the one they were written for.
	Q_UNUSED(command);
	Q_UNUSED(second);
}

void MainWidget::openLink(const QString &url, int kind) {
	Q_UNUSED(kind);
	// Lowercased, so that HTTP passes as well as http. Text without any scheme gives an empty one
	// and is refused below with the other schemes.
	const auto scheme = QUrl(url).scheme().toLower();
	// Links from messages open in a browser only when they are web addresses.
	if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
		PEXI_LOG_WARN(QStringLiteral("App Warning: link of scheme %1 not opened").arg(scheme));
		return;
	}
	// Files go to the desktop's handler; pages to the web-view program when it is installed.
	if (isFileLink(url)) {
		// Opening waits for the event loop, so that the click handler has returned before another
		// program takes the focus. The link is captured by value because the caller's string may
		// be gone by then.
		QTimer::singleShot(1, Qt::PreciseTimer, [url] { QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)); });
		return;
	}
	QTimer::singleShot(1, [url] { openUrlLater(1, url); });
}

void MainWidget::showArticle(const QString &channelInnerId, const QString &articleId, const QString &articleJson) {
	// With the hub as the timer's context, nothing runs if the hub is destroyed in between. The
	// strings are copied into the lambda, and whether the web-view program is installed is asked
	// when the timer fires.
	QTimer::singleShot(1, this, [=] {
		const auto user = Xmpp::self();
		if (psWebbroswerInstalled()) {
			ChannelWebBroswer::instance()->showArticle(user, channelInnerId, articleId, articleJson);
		} else {
			openInBrowser(ChannelWebBroswer::articleAddress(articleId, user));
		}
	});
}

namespace {

// One window of each kind; the pointer goes when the window is deleted.
QPointer<ChannelTopArticleBox> TopArticlesWindow;
QPointer<WorkspaceBox> WorkspaceWindow;

void bringForward(QWidget *window) {
	// Raising alone does not bring back a minimized window, so its state is reset first.
	if (window->isMinimized()) {
		window->setWindowState(Qt::WindowActive);
	}
	if (!window->isVisible()) {
		window->show();
	}
	window->raise();
}

} // namespace

void MainWidget::showChannelTopArticles() {
	// A deleted window leaves this pointer null, so the next request builds a new one; a window
	// that was merely hidden is shown again.
	if (TopArticlesWindow) {
		bringForward(TopArticlesWindow);
		return;
	}
	const auto window = new ChannelTopArticleBox();
	connect(window->list(), &ChannelTopArticleListView::articleChosen, this, &MainWidget::showArticle);
	// The window has no parent in the main window and would miss the change of mode, so the hub
	// passes it on.
	connect(this, &MainWidget::securityModeChange, window, &SeparateWindow::onSecurityModeChange);
	connect(window, &SeparateWindow::closing, this, [this] { if (_window) _window->activate(); });
	TopArticlesWindow = window;
	window->show();
}

void MainWidget::showWorkspace() {
	// The server decides whether there is a workspace at all. The test comes before the look for
	// an open window, so once the feature is switched off an existing window is not brought
	// forward either.
	if (!Xmpp::server()->functionInfo.workspaceEnabled) {
		return;
	}
	if (WorkspaceWindow) {
		bringForward(WorkspaceWindow);
		return;
	}
	const auto name = Xmpp::server()->workspaceName;
	const auto window = new WorkspaceBox(name.isEmpty() ? lang(lng_menu_workspace) : name);
	// Goes through openLink, so an application of the workspace is held to the same rule as a link
	// in a message: http and https only.
	connect(window->apps(), &WorkspaceApp::appChosen, this, [this](QString url) { openLink(url, 1); });
	connect(this, &MainWidget::securityModeChange, window, &SeparateWindow::onSecurityModeChange);
	connect(window, &SeparateWindow::closing, this, [this] { if (_window) _window->activate(); });
	WorkspaceWindow = window;
	window->show();
}

void MainWidget::onShowPeerProfile(QString peer) {
	if (!peer.isEmpty()) {
		showPeerProfile(peer);
	}
}

namespace {

// One window of a kind at a time: the same group's comes forward, another group's is replaced.
template <typename Box>
void showPollWindow(MainWidget *main, TWindow *window, QPointer<Box> &box, const QString &group, quint64 id) {
	if (box && box->groupName() == group) {
		// Takes away just the minimized bit, so a maximized window comes back maximized.
		box->setWindowState(box->windowState() & ~Qt::WindowMinimized);
		box->show();
		box->raise();
		return;
	} else if (box) {
		// Deletion is left to the event loop, since the old window may still be handling an event.
		// The pointer is set to the new window below, so it never names the old one after this
		// call.
		box->close();
		box->deleteLater();
	}
	// This runs for each new window while the votes' host is one shared object; without the unique
	// flag every further window would make it receive each change once more. That flag works with
	// member functions, not with lambdas.
	QObject::connect(main, &MainWidget::securityModeChange, &votesHost(), &VotesHost::securityModeChanged,
		Qt::UniqueConnection);
	if (window) {
		QObject::connect(window, &TWindow::imageLoaded, &votesHost(), &VotesHost::imageLoaded, Qt::UniqueConnection);
	}
	box = new Box(group, id);
	box->show();
}

} // namespace

void MainWidget::showGroupVote(QString group, quint64 voteId) {
	showPollWindow(this, _window, _groupVote, group, voteId);
}

void MainWidget::showGroupReview(QString group, quint64 reviewId) {
	showPollWindow(this, _window, _groupReview, group, reviewId);
}

// Media records the items wait for.

void MainWidget::markMediaRead(const QMap<HistoryItem*, bool> &items) {
	// May be null. The messages are then still marked read in the store, but no receipt is sent
	// for them.
	const auto session = Xmpp::xmppManager();
	for (auto i = items.cbegin(); i != items.cend(); ++i) {
		const auto item = i.key();
		const auto message = item ? item->message() : nullptr;
		// Own messages and those whose media is already read are passed over, so playing or
		// opening something again sends no further receipt.
		if (!message || item->isOutgoing() || message->mediaIsRead()) {
			continue;
		}
		Xmpp::messageData()->markRead(message);
		if (session) {
			session->singleMessageRead(message->uniqueId(), Xmpp::sentReply(this, &MainWidget::historyWasRead));
		}
	}
}

void MainWidget::markVideoMediaRead(VideoData *video) {
	// One video can appear in several messages, and all of them are marked. A record without items
	// gives an empty map and nothing happens; the audio and document versions work the same way.
	markMediaRead(App::videoItems().value(video));
}

void MainWidget::markAudioMediaRead(AudioData *audio) {
	markMediaRead(App::audioItems().value(audio));
}

void MainWidget::markDocumentMediaRead(DocumentData *document) {
	markMediaRead(App::documentItems().value(document));
}

void MainWidget::documentLoadRetry() {
	_downloads->retryDocument();
}

void MainWidget::onZurodazCloudDiskFull() {
	showBoxInMainWindow(new InformBox(lang(lng_lack_of_pexi_cloud_capacity)));
}

void MainWidget::onZurodazUploadFileError(QString error) {
	Q_UNUSED(error);
	showBoxInMainWindow(new InformBox(lang(lng_lack_of_single_cloud_capacity)));
}

void MainWidget::onZurodazGroupUploadFileError(QString error) {
	Q_UNUSED(error);
	showBoxInMainWindow(new InformBox(lang(lng_lack_of_group_cloud_capacity)));
}

void MainWidget::onGroupVoteExportFeedback(QString filePath) {
	if (filePath.isEmpty()) {
		return;
	}
	// The exported file is not sent here, only offered. The main window is then activated because
	// the vote has a window of its own, which may be covering the chooser.
	showShareFilesChooser({ filePath });
	if (_window) {
		_window->activate();
	}
}

void MainWidget::audioPlayProgress(const AudioMsgUid &audio) {
	_downloads->voicePlayProgress(audio);
	// Without a message id there is no item to look for and only the downloads hear of the
	// progress. An item without a history is repainted under an empty peer name.
	if (const auto item = audio.msgUid.isEmpty() ? nullptr : App::itemByMessageId(audio.msgUid)) {
		repaintItem(item->history() ? item->history()->peerName() : QString(), item);
	}
}

void MainWidget::documentPlayProgress(const SongMsgUid &song) {
	_downloads->songPlayProgress(song);
	if (const auto item = song.msgUid.isEmpty() ? nullptr : App::itemByMessageId(song.msgUid)) {
		repaintItem(item->history() ? item->history()->peerName() : QString(), item);
	}
}

// A media download's progress, end and failure: MediaDownloads handles them (mediadownloads.h).

void MainWidget::videoLoadProgress(PexiCloudFileDownloader *loader) {
	// Looked up before the downloads handle the loader, so that nothing has to be read from the
	// loader after that call. documentLoadProgress keeps the same order.
	const auto video = App::videoRecord(loader->key().first);
	if (_downloads->videoProgress(loader)) {
		// Saved where the user chose: now the sender may be told that it was received.
		markVideoMediaRead(video);
	}
}

void MainWidget::videoLoadFailed(PexiCloudFileDownloader *loader, bool, CloudFileResult result) {
	_downloads->videoFailed(loader, result);
}

void MainWidget::documentLoadProgress(PexiCloudFileDownloader *loader) {
	const auto document = App::documentRecord(loader->key().first);
	if (_downloads->documentProgress(loader)) {
		markDocumentMediaRead(document);
	}
}

void MainWidget::documentLoadFailed(PexiCloudFileDownloader *loader, bool, CloudFileResult result) {
	_downloads->documentFailed(loader, result);
}

void MainWidget::onAudioDownloadSucceed(QString audioId) {
	if (_downloads->audioSucceeded(audioId)) {
		// Played or opened: heard.
		markAudioMediaRead(App::audioRecord(audioId));
	}
}

void MainWidget::onAudioDownloadProgress(QString audioId, qulonglong received, qulonglong total) {
	_downloads->audioProgress(audioId, received, total);
}

void MainWidget::onAudioDownloadFailed(QString audioId) {
	_downloads->audioFailed(audioId);
}

// The hub's part of the message traffic. What reaches the store and the histories, which received
// messages a history shows and whether a chat takes a send are the conversations'
// (model/conversations.h), which the hub's prescribed slots forward to; the sound and notification
// of a received message are the alerts' (messagealerts.h). The hub keeps the deletes that close
// chats, the read receipts' forwards and resending failed messages.

namespace {

using Message = Xmpp::Message;

} // namespace

// Received messages.

void MainWidget::newMessageReceived(Xmpp::Message *msg) {
	Conversations::current().appendReceived(msg);
}

void MainWidget::chatMessageSent(Xmpp::XmppResult result, QString uid) {
	Conversations::current().chatMessageSent(result, uid);
}

void MainWidget::refreshMessageItem(const PeerName &peer, const QString &uid, bool refreshTime) {
	Conversations::current().refreshMessageItem(peer, uid, refreshTime);
}

void MainWidget::onDeleteLocalMsgReceived(const PeerName &peer, const QStringList &uids) {
	removeLocalMessages(peer, uids);
}

void MainWidget::removeLocalMessages(const PeerName &peer, const QStringList &uids) {
	_selection->removeLocalMessages(peer, uids);
}

void MainWidget::peerRemoteDestroyReceived(const PeerName &peer, const PeerName &user, qulonglong timestamp) {
	Conversations::current().peerRemoteDestroyReceived(peer, user, timestamp);
}

void MainWidget::onPeerUnreadUpdate(const QString &peerName) {
	const auto peer = Xmpp::peerData()->peer(peerName);
	const auto history = App::findHistory(peerName);
	// A count for a chat without a history object is not applied here; there is nothing to update
	// yet.
	if (peer && history) {
		history->setUnreadMessageCount(peer->unreadNumber(), true);
		// A count pushed for the chat on screen is read when the chat is seen, not left as its
		// badge until the window is next activated.
		if (history->unreadCount() && _window && peerName == historyPeer()) {
			_window->checkHistoryActivation();
		}
	}
}

void MainWidget::onTranslateAttention(const PeerName &peer, const QString &uid) {
	const auto item = App::itemById(peer, uid);
	// Both halves are needed: the stored message and the item that shows it. If either is missing,
	// there is nothing to redraw.
	if (!Xmpp::messageData()->message(uid) || !item) {
		return;
	}
	// Laid out before the chat screen is told, so that the screen works with the item's new size.
	item->computeLayout();
	if (_history) {
		// _historyReports is the same object as _history, so the test above covers both pointers.
		_historyReports->itemChanged(item);
		if (_history->peer() == peer) {
			_historyReports->refreshPinnerPanel(false);
		}
	}
	if (Xmpp::isGroupRoomId(peer) && _dialogs) {
		_dialogs->onPeerUpdated(peer);
	}
}

void MainWidget::updateInforms() {
	if (_window) {
		if (_window->titleWidget()) {
			_window->titleWidget()->updateControlsVisibility();
		}
		_window->updateCounter();
	}
}

// Deleting.

void MainWidget::closeBox(int count) {
	_selection->closeBox(count);
}

void MainWidget::remoteDestroyBox(int count) {
	_selection->remoteDestroyBox(count);
}

void MainWidget::deleteMessages(Xmpp::Peer *peer, const QVector<QString> &uids) {
	_selection->deleteMessages(peer, uids);
}

void MainWidget::remoteDestroyMessages(const PeerName &peer, const QStringList &uids) {
	_selection->remoteDestroyMessages(peer, uids);
}

void MainWidget::deleteMessages(const PeerName &group, const QStringList &sources) {
	qDebug().noquote() << QStringLiteral("delete %1 sources %2 messages").arg(group, listToString(sources));
	if (group.isEmpty() || sources.isEmpty()) {
		return;
	}
	for (const auto &source : sources) {
		for (const auto item : App::itemsFromSender(group, source)) {
			// Only real messages are destroyed in the view; items of other types from the same
			// sender stay.
			if (item->type() == HistoryItemMessage) {
				item->destroy();
			}
		}
	}
	// The store comes last, so the items are gone before the messages they show. The last argument
	// is the largest 64-bit value, the same one that remoteDestroyConversation passes as its
	// timestamp.
	Xmpp::messageData()->removeSendersMessages(group, sources, ~quint64(0));
}

void MainWidget::remoteDestroyConversation(Xmpp::Peer *peer) {
	if (!peer) {
		return;
	}
	qDebug().noquote() << QStringLiteral("remote destroy conversation for %1").arg(peer->name());
	// A chat with customer service is not destroyed on the other side, but its local part below
	// still goes.
	if (!peer->isCustomerService()) {
		if (const auto session = Xmpp::xmppManager()) {
			// The empty list singles out no message, in contrast to remoteDestroyMessages, which
			// names them: the whole conversation is meant.
			session->remoteDestroyMessages(peer->name(), QStringList());
		}
	}
	// The local side is handled as if the user's own destroy order had just arrived, even without
	// a session. No message can be later than the largest timestamp, so none is spared by its
	// time.
	peerRemoteDestroyReceived(peer->name(), Xmpp::self(), ~qulonglong(0));
}

void MainWidget::removeChatListEntry(Xmpp::Peer *peer) {
	if (peer && _dialogs) {
		_dialogs->removePeer(peer->name(), false);
	}
}

void MainWidget::deleteConversation(Xmpp::Peer *peer, bool removeStored, bool onServer) {
	if (!peer) {
		return;
	}
	const auto id = peer->name();
	// The chat screen leaves the chat first, so that it does not show a history while its messages
	// are being deleted.
	if (currentPeer() == id) {
		closeChat();
	}
	// The user's own chat keeps its row and notifications; only its contents are deleted below.
	if (id != Xmpp::self()) {
		// The rows go first: they point into the history.
		if (_dialogs) {
			_dialogs->removePeer(id, true);
		}
		if (_window) {
			if (const auto history = App::findHistory(id)) {
				_window->clearHistoryNotifications(history);
			}
		}
	}
	// Comes last, when the screen, the list and the notifications have let go. The two flags are
	// passed on as given; onPeerRemoved sets both.
	Conversations::current().deleteChat(id, removeStored, onServer);
}

void MainWidget::clearHistory(Xmpp::Peer *peer) {
	if (!peer) {
		return;
	}
	Conversations::current().clearChat(peer->name());
	// Shows the chat again after it was emptied, so the screen starts from the cleared history.
	// This also opens a chat that was not the open one.
	showPeerHistory(peer->name(), QString(), false);
}

// Sending.

void MainWidget::reportHistoryRead(History *history, bool force) {
	Conversations::current().reportHistoryRead(history, force);
}

void MainWidget::sendReadReceipts(History *history, const QStringList &uids) {
	Conversations::current().sendReadReceipts(history, uids);
}

void MainWidget::forgetReadReceipt(const PeerName &peer, const QString &uid) {
	Conversations::current().forgetReadReceipt(peer, uid);
}

void MainWidget::historyWasRead(Xmpp::XmppResult result, QString peer, QString uid) {
	Conversations::current().historyWasRead(result, peer, uid);
}

QString MainWidget::sendTextMessage(const QString &peer, const QString &text, const QString &quotedMessageId,
		const QStringList &mentions, bool attention) {
	return Conversations::current().sendText(peer, text, quotedMessageId, mentions, attention);
}

QString MainWidget::sendCardMessage(History *history, Xmpp::Peer *card, bool attention) {
	const auto uid = Conversations::current().sendCard(history, card, attention);
	// An empty id means that no card was sent, and messages waiting to be forwarded then stay
	// waiting. After a successful send they follow the card, without the attention mark even if
	// the card had it.
	if (!uid.isEmpty()) {
		finishForwarding(history, false);
	}
	return uid;
}

QString MainWidget::sendTextPart(const PeerName &peer, const QString &text, const QString &replyUid,
		const QStringList &atNames, bool attention) {
	return Conversations::current().sendTextPart(peer, text, replyUid, atNames, attention);
}

void MainWidget::sendPreparedMessage(Xmpp::Message *message, bool attention) {
	Conversations::current().sendPreparedMessage(message, attention);
}

// Resending.

void MainWidget::onResendMsg(QString peer, QString msgId) {
	if (peer.isEmpty() || msgId.isEmpty()) {
		return;
	}
	const auto box = new ConfirmBox(lang(lng_resend_title), lang(lng_box_ok), st::defaultBoxButton,
		lang(lng_cancel), st::cancelBoxButton);
	// The ids are copied into the lambda, since the answer comes long after this method has
	// returned. Cancelling leaves the message failed as it was.
	connect(box, &ConfirmBox::confirmed, this, [=] {
		if (_window) {
			// Hidden before the resend starts, so that closing this box cannot take away one that
			// the resend might put up.
			_window->hideBox(false);
		}
		resendFailedMsg(peer, msgId);
	});
	if (_window) {
		_window->showBox(box);
	}
}

void MainWidget::resendFailedMsg(const PeerName &peerId, const QString &messageId) {
	_resends->resendFailed(peerId, messageId);
}

void MainWidget::onFetchGroupMsgStatus(QString group, QString msgId) {
	_groupReadStatus->fetch(group, msgId);
}
