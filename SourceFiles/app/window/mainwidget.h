#pragma once

// The main widget of the signed-in window: the frame of the views. It holds the chat list column
// and the chat screen (hubpanes.h), the top bar and the topic side bar, the profile or
// media-overview page that may replace the chat screen, and the back stack. The views follow the
// session's and the histories' events themselves; its names for work another owner does (the
// selection and the chooser, the conversations, the call box) forward there.

#include "cloudfile/cloudfiletypes.h"
#include "core/session_identity.h"
#include "gui/twidget.h"
#include "model/history.h"
#include "model/hubpanes.h"
#include "chatscreen/historyhider.h"
#include "app/columns/backstack.h"
#include "app/columns/maincolumns.h"
#include "app/mainparts/chatselection.h"
#include "gui/text/text.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessageobject.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class TWindow;
class BoxLayerHost;
class ChatBackgroundLoader;
struct WallPaper;
class HistoryItem;
struct DialogRow;
class ChatListPane;
class ChatScreenPane;
class TopBarWidget;
class SideBarWidget;
class LayeredWidget;
class GroupVoteBox;
class GroupReviewBox;
class PexiCloudFileDownloader;
struct SongMsgUid;
struct AudioMsgUid;
class VideoData;
class AudioData;
class DocumentData;
class ChatSelection;
class GroupMembers;
class BackgroundCache;
class ContextActions;
class LogsCollection;
class MediaDownloads;
class MessageResends;
class RequestReminder;
class WantedChats;
class GroupReadStatus;
class SubscriptionNotices;
class SecurityModeWatch;
class ChatDrops;
class ShareLookup;
class SlideIn;
class DialogsHost;
class Navigation;
class ShownHistories;
class ConfirmBox;
class HistoryInnerBase;
class QMimeData;
class Image;

namespace Xmpp {
class Message;
class Peer;
class User;
class Group;
} // namespace Xmpp

class MainWidget : public TWidget, public ChatSendHub, public ChatViewsHub, public ChatReportsHub, public HistoryHiderHost {
	Q_OBJECT

public:
	explicit MainWidget(TWindow *window);
	~MainWidget() override;

	// The two columns. Until their widgets are built the hub runs without them.
	ChatListPane *dialogsWidget() const override { return _dialogs; }
	ChatScreenPane *historyWidget() const override { return _history; }
	TopBarWidget *topBar() const override { return _topBar; }
	SideBarWidget *sideBar() const { return _sideBar; }
	const StackItems &layoutStacks() const { return _backStack.items(); }
	// What the chat list asks of this hub.
	DialogsHost *chatListHost() const { return _dialogsHost.get(); }

	// Window hand-over: after the window stored the hub, the chat screen's upload connections;
	// after sign-in the start (title, start address, first chat-list load).
	void connectTransferSignals();
	void start();
	bool started() const { return _started; }
	void clearViews();

	// Screen capture: kind 0 keeps the window shown, 1 hides it meanwhile, 2 offers the whole
	// desktop at once; startScreenShot covers every screen with an overlay.
	void screenShot(int kind);
	void startScreenShot(bool hideWindow);

	// Views and navigation.
	void showPeerProfile(Xmpp::Peer *peer, bool back = false, int lastScrollTop = -1, bool flag = false);
	void showPeerProfile(const PeerName &peer);
	void openMediaOverview(Xmpp::Peer *peer, int kind, qint64 source, bool back = false, int lastScrollTop = -1) override;
	void goBack();
	void choosePeer(const PeerName &peer, const QString &msgUid);
	void closeChat() override;
	void activate();
	void setInnerFocus();
	void showAll();
	void hideAll();
	void raiseChildren();
	void refreshChatRow(DialogRow *row);
	void refreshChatRow(History *history, const QString &msgId);
	void chatOrderChanged(History *history);
	void refreshHistoryPeer();
	void scrollChatListToTop();
	void applyListScrollColors();
	PeerName historyPeer() const override;
	PeerName currentPeer() const;
	PeerName activePeer() const override;
	QString activeMsgId() const;
	Xmpp::Peer *stackedPeer() const { return _backStack.stackedPeer(); }
	QString stackedMsgId() const { return _backStack.stackedMsgId(); }
	QWidget *profilePage() const override { return _backStack.profile(); }
	QWidget *overviewPage() const override { return _backStack.overview(); }
	qint64 overviewType() const override;
	void closeOverview();
	void paintChatTopBar(QPainter &p, double over, int decreaseWidth) override;
	QPixmap grabContentPicture();
	QPixmap grabTopBarPicture();

	// Layout and slide.
	void applyLayoutMode();
	int dialogsWidth() const;
	void startSlideIn(const QPixmap &oldPicture, bool back);
	void finishSlideIn();
	bool isSliding() const;
	int scrollAddAfterResize() const { return _columns->pendingScrollShift(); }
	QPixmap cachedBackground(const QRect &forRect, int &x, int &y) override;
	void backgroundParams(const QRect &forRect, QRect &to, QRect &from) const override;
	void dropBackgroundCache();
	// A background chosen from the gallery downloads first; until it is in, the old one stays and
	// the settings page shows the new one's thumbnail loading.
	void applyWallpaper(const WallPaper &paper);
	bool chatBackgroundLoading() const;
	void checkChatBackground();
	QImage newBackgroundThumb() const;
	bool isCoveredByLayer(const QRect &rect) const;

	// State the window asks.
	bool isActive() const;
	bool openChatIsActive() const override;
	bool isIdle() const { return _userIsIdle; }
	bool isDialogsLoading() const;
	void windowShown();
	void markOpenChatRead();

	// The selection and the forward, owned by the hub (chatselection.h); the hub's names for them
	// forward there. The top bar's selection actions, on the overview page when one is open, else
	// on the chat screen.
	ChatSelection *selection() const { return _selection.get(); }
	ShareLookup *shareLookup() const { return _shareLookup; }
	ContextActions *contextActions() const { return _contextActions; }
	// The roles the chat screen is given.
	ChatScreenHubs screenHubs();
	void forwardSelected();
	void deleteSelected();
	void remoteDestroySelected();
	void moveToCategorySelected();
	void cleanFileSelected();
	void clearSelectedItems();

	// The chat chooser overlay (forwarding and sharing), held by the selection. withConfirm: only a
	// chooser that asks before it acts (a card, files, an article).
	bool isSelectingPeer(bool withConfirm = false) const;
	HistoryHider *chatChooser() const { return _selection->chooser(); }
	// what: below 0 the files handed over from outside, 0 the context message, above 0 the selection.
	void showForwardBox(int what);
	void showShareTextChooser(const QString &text);
	void showShareContactChooser(Xmpp::Peer *contact);
	void showShareUrlChooser(const QString &url, const QString &text);
	void showShareFilesChooser(const QStringList &files);
	void showChatChooser(HistoryHider *chooser);
	// The user picked a chat in the chat list while a chooser is open.
	void offerPeer(const PeerName &peer);
	void chatChooserClosed(HistoryHider *chooser);
	void dialogsActivate();

	// Forwarding: onForward keeps what goes and opens the target chat with the forward preview;
	// the next send from that chat sends it (finishForwarding).
	bool onForward(const PeerName &peer, ForwardWhatMessages what);
	bool hasForwardingItems() const;
	QStringList forwardingIds() const;
	// The sender and preview texts of the forward preview; false when nothing waits. serviceColor:
	// the texts are drawn in the service colour; preview: the picture of a single media message.
	bool fillForwardingInfo(Text *&from, Text *&text, bool &serviceColor, Image *&preview);
	void cancelForwarding();
	void finishForwarding(History *history, bool attention);
	// Copies of one stored message into another chat; the ids of the new messages.
	QStringList forwardMessage(const PeerName &to, const QString &msgUid, bool attention);
	QStringList forwardFileMessage(const PeerName &to, const QString &msgUid, Xmpp::Message::ChatMessageType type,
		bool attention);
	QStringList shareArticles(const PeerName &to, const QString &articlesJson, bool attention);
	QStringList storeArticle(const PeerName &to, const QString &articlesJson);
	void shareArticleToChat(const PeerName &peer);
	void shareContact(const PeerName &to, Xmpp::Peer *contact);
	void sendOutsideFiles(const PeerName &to);
	void sendFilesTo(const PeerName &to, const QStringList &files);
	bool shareUrl(const PeerName &peer, const QString &url, const QString &text);
	// A drop on a chat-list row: a forward drag of the message list, else files.
	void onFilesOrForwardDrop(const PeerName &peer, const QMimeData *data);
	// The menus outside the lists reach each message list through the hub's context actions.
	void connectMessageList(HistoryInnerBase *list) override;
	// The chat screen follows the hub's lookups of shared content and asks for a group message's
	// read states through these.
	void followShareLookup(HistoryWidget *screen) override;
	void requestGroupMessageStatus(const QString &group, const QString &messageId) override;

	// HistoryHiderHost: the chooser's choice.
	bool shareArticleToPeer(const PeerName &peer, const QString &articleId) override;
	bool forwardTo(const PeerName &peer, int what) override;
	bool shareCardToPeer(const PeerName &peer, Xmpp::Peer *card) override;
	bool sendPathsToPeer(const PeerName &peer) override;
	bool shareUrlToPeer(const PeerName &peer, const QString &url, const QString &text) override;
	bool sendFilesToPeer(const PeerName &peer, const QStringList &files) override;
	void activateChatList() override;
	void hiderGone(HistoryHider *hider) override;

	// Message operations.
	void deleteMessages(Xmpp::Peer *peer, const QVector<QString> &uids);
	void deleteMessages(const PeerName &group, const QStringList &sources);
	void remoteDestroyMessages(const PeerName &peer, const QStringList &uids);
	void remoteDestroyConversation(Xmpp::Peer *peer);
	void deleteConversation(Xmpp::Peer *peer, bool removeStored, bool onServer);
	void clearHistory(Xmpp::Peer *peer);
	void removeChatListEntry(Xmpp::Peer *peer);
	void closeBox(int count);
	void remoteDestroyBox(int count);
	// Takes messages out of the open views and the store (read by the peer, deleted elsewhere).
	void removeLocalMessages(const PeerName &peer, const QStringList &uids);
	void refreshMessageItem(const PeerName &peer, const QString &uid, bool refreshTime);
	// Read receipts of the chat's unread messages, each message once.
	void sendReadReceipts(History *history, const QStringList &uids);
	void forgetReadReceipt(const PeerName &peer, const QString &uid);
	void reportHistoryRead(History *history, bool force) override;

	// Sending.
	// Sends a text typed into the open chat, in parts of at most 4096 characters; the id of the
	// first message, empty when nothing was sent.
	QString sendTextMessage(const QString &peer, const QString &text, const QString &quotedMessageId,
		const QStringList &mentions, bool attention) override;
	QString sendTextPart(const PeerName &peer, const QString &text, const QString &replyUid,
		const QStringList &atNames, bool attention);
	void sendPreparedMessage(Xmpp::Message *message, bool attention) override;
	// A contact card of card into the chat (a bot's card only when the bot is public).
	QString sendCardMessage(History *history, Xmpp::Peer *card, bool attention);
	// A failed message sent again (the resends' rules, resends.h).
	void resendFailedMsg(const PeerName &peerId, const QString &messageId);
	// What a clicked bot command does: nothing, no chat takes commands from a link.
	void sendBotCommand(const QString &command, const QString &second);

	// Links, pages, side windows and own-scheme addresses.
	void openLocalUrl(const QString &url);
	void openPeerByName(const QString &name, bool showProfile, const QString &extra);
	void openLink(const QString &url, int kind);
	// In the web-view program when it is installed, else the server's article page in the desktop's
	// browser; a moment later, out of the click that asked.
	void showArticle(const QString &channelInnerId, const QString &articleId, const QString &articleJson);
	void showRequestsBox();
	void stopRequestsPopTimer();
	// Brings the box of the running call back into the window.
	void showVideoConference();
	void showChannelTopArticles();
	void showWorkspace();
	// Calls: a call to a user or a meeting of a group's members (asked first), and the box of an
	// outgoing call or meeting when the server offers calls.
	void startVideoCall(bool isVideo, Xmpp::Peer *peer) override;
	void createCall(const QString &subject, const QString &text, const QStringList &members, bool isConference,
		const QString &imagePath);
	void openChatByName(const PeerName &name, bool startGroup, const QString &startParam);
	void joinGroupByInvite(const QString &code);
	void showTopicHistory(const PeerName &peer, const QString &topic);
	// A hashtag clicked in the message item itemId: its topic in that message's chat. Nothing when
	// no message is named or it is not in the store.
	void showItemTopic(const QString &itemId, const QString &topic);
	// Group member operations: each one request to the service; the box closes and, but for an
	// owner transfer, the group chat opens.
	void inviteGroupMembers(Xmpp::Peer *group, const QStringList &users);
	void kickGroupMember(Xmpp::Peer *group, const QString &member);
	void setGroupManagers(Xmpp::Peer *group, const QStringList &managers);
	void transferGroupOwner(Xmpp::Peer *group, const QString &newOwner);
	void acceptGroupJoin(Xmpp::Peer *group, const QString &applicant);
	void rejectGroupJoin(Xmpp::Peer *group, const QString &applicant);
	void showGroupNotFound();
	void showSelfCardMessage();
	// The hosts that links are made for and resolved against, from the server's configuration.

	// Items and media.
	void itemRemoved(HistoryItem *item, bool fromOverview);
	void itemReplaced(HistoryItem *oldItem, HistoryItem *newItem);
	void markVideoMediaRead(VideoData *video);
	void markAudioMediaRead(AudioData *audio);
	void markDocumentMediaRead(DocumentData *document);
	// The incoming items among these whose media is not yet read: read, and a receipt sent.
	void markMediaRead(const QMap<HistoryItem*, bool> &items);

	// What the histories report (Histories' signals, followed while the main widget lives). The
	// views follow the histories' signals themselves; the first four tell them through the registry
	// for callers of the hub. What they ask is the hub's ShownHistories, installed while it lives.
	HistoryHost *shownHistories() const;
	// Whose histories' host goes back in when this goes (none set: the defaults).
	void setHistoriesAfter(HistoryHost *(*host)()) { _historiesAfter = host; }
	void unreadMessageAdded(History *history, HistoryItem *item);
	void chatListOrderChanged(History *history);
	void itemResized(HistoryItem *item, bool scrollToIt);
	void repaintItem(const QString &peer, const HistoryItem *item);
	void refreshChatListRow(History *history);
	// The chat screen's highlight of the message a jump went to.
	uint64 highlightElapsed(const QString &itemId);
	void stopHighlight();
	void updateCounter();
	void overviewChanged(History *history, int kind);
	void clearNotifications(History *history);
	// A jump inside the open chat (to a quoted message) leaves a way back to this item.
	void addReturnPoint(HistoryItem *item);

	// Owned result handlers.
	void chatMessageSent(Xmpp::XmppResult result, QString uid) override;
	void historyWasRead(Xmpp::XmppResult result, QString peer, QString uid);

signals:
	void dialogsUpdated();
	void showPeerAsync(PeerName peer, QString showAtMsgUid);
	void securityModeChange();
	void notifyProfileToSendMessage();
	void fetchGroupMsgStatus(QString group, QString messageId);
	void resendMsg(QString peer, QString messageId);
	void showPeerProfileSignal(QString peer);


public slots:
	// Views.
	void showPeerHistory(const PeerName &peer, const QString &msgUid, bool back);
	void showPeerHistory(const PeerName &peer, const QString &msgUid) { showPeerHistory(peer, msgUid, false); }
	void onHistoryShown(History *history, QString atMsgUid);
	void onTopBarClick();
	void dialogsCancelled();
	void onParentResize(const QSize &size);

	// Incoming messages. The composition root connects the session's receipts and remote
	// destructions to the conversations.
	void newMessageReceived(Xmpp::Message *msg);
	void peerRemoteDestroyReceived(const PeerName &peer, const PeerName &user, qulonglong timestamp);
	void onDeleteLocalMsgReceived(const PeerName &peer, const QStringList &uids);
	void onPeerUnreadUpdate(const QString &peerName);
	void onTranslateAttention(const PeerName &peer, const QString &uid);
	void updateInforms();

	// Session and peer events.
	void onSslFatalError();
	void onExit();
	void onLoginConflict(Xmpp::XmppAuthFailCode code);
	void reloadData();
	void onXmppOnline();
	void onNewPeerAdded(const PeerName &name);
	void onGroupUpdated(Xmpp::Group *group);
	void onPeerRemoved(Xmpp::Peer *peer);
	void onGroupMembersRemoved(Xmpp::Peer *group, QStringList members);
	void onLoadedDepartment();
	void updateOnline(bool gotOtherOffline = false);
	void checkIdleFinish();
	// The open chat's status line in the top bar (presence, remark, members, capacity).
	void updateOnlineDisplay();

	// Calls and log collection.
	void onIncomingVoipCall(const PeerName &peer, QString callId, QString subject, QString caller,
		QVariantList callees, bool isVideo, bool isConference, QString pin);
	void onLogsCollection(QString collectId, QString startTime, QString endTime);
	// Looks up the application that shared content comes from (sharelookup.h).
	void searchShareParth(QString appid, QString uuid) override;

	// Resending.
	void onResendMsg(QString peer, QString msgId);
	void onFetchGroupMsgStatus(QString group, QString msgId);
	void onShowPeerProfile(QString peer);

	// Side windows and media.
	void showGroupVote(QString group, quint64 voteId) override;
	void showGroupReview(QString group, quint64 reviewId) override;
	void videoLoadProgress(PexiCloudFileDownloader *loader);
	void videoLoadFailed(PexiCloudFileDownloader *loader, bool started, CloudFileResult result);
	void documentLoadProgress(PexiCloudFileDownloader *loader);
	void documentLoadFailed(PexiCloudFileDownloader *loader, bool started, CloudFileResult result);
	// A voice note's download: finished (the note is played when it was asked to), progressed,
	// failed.
	void onAudioDownloadSucceed(QString audioId);
	void onAudioDownloadProgress(QString audioId, qulonglong received, qulonglong total);
	void onAudioDownloadFailed(QString audioId);
	// The last failed document download again, to the same place (the failure box's retry).
	void documentLoadRetry();
	void onZurodazCloudDiskFull();
	void onZurodazUploadFileError(QString error);
	void onZurodazGroupUploadFileError(QString error);
	// An exported vote file: the user picks the chat it is sent to.
	void onGroupVoteExportFeedback(QString filePath);
	void audioPlayProgress(const AudioMsgUid &audio);
	void documentPlayProgress(const SongMsgUid &song);

protected:
	// Tab and Shift+Tab go round the chat list's search, the open chat and its composer.
	bool focusNextPrevChild(bool next) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;

private:
	void updateLayout();
	bool animStep_show(double ms);
	History *historyOf(const PeerName &peer) const;

	TWindow *_window = nullptr;

	// The columns: the chat list goes into the left one, the chat screen into the right one.
	ChatListPane *_dialogs = nullptr;
	ChatScreenPane *_history = nullptr;
	// The roles the chat screen plays besides the pane, the same object as _history.
	ChatHistoryReports *_historyReports = nullptr;
	ChatSelectionPane *_selectionPane = nullptr;
	ChatComposerPane *_composerPane = nullptr;
	TopBarWidget *_topBar = nullptr;
	SideBarWidget *_sideBar = nullptr;
	// The window's box layer and counter as the parts below ask for them; none without a window.
	std::unique_ptr<BoxLayerHost> _windowBoxes;
	// Messages waiting to be forwarded, by id; their items leave the map when destroyed.
	std::unique_ptr<ChatSelection> _selection;
	std::unique_ptr<GroupMembers> _groupMembers;
	std::unique_ptr<MessageResends> _resends;
	std::unique_ptr<RequestReminder> _requestReminder;
	std::unique_ptr<WantedChats> _wantedChats;

	BackStack _backStack;
	// Where each column goes and which shows (maincolumns.h).
	std::unique_ptr<ColumnsHost> _columnsHost;
	std::unique_ptr<MainColumns> _columns;
	bool _started = false;

	// Slide over a picture of what was shown before (slidein.h).
	std::unique_ptr<SlideIn> _slide;

	// Presence.
	QTimer _onlineTimer;
	QTimer _idleTimer;
	bool _reportedOnline = false;
	uint64 _reportedOnlineAt = 0;
	bool _userIsIdle = false;

	// Pending read receipts, per peer.


	// The media downloads, their failures and retries (mediadownloads.h).
	std::unique_ptr<MediaDownloads> _downloads;
	QPointer<GroupVoteBox> _groupVote;
	QPointer<GroupReviewBox> _groupReview;
	std::unique_ptr<GroupReadStatus> _groupReadStatus;
	std::unique_ptr<SubscriptionNotices> _subscriptions;
	std::unique_ptr<SecurityModeWatch> _securityModeWatch;
	std::unique_ptr<ChatDrops> _chatDrops;
	Xmpp::Peer *_subscriptionUser = nullptr;
	LogsCollection *_logs = nullptr;
	ShareLookup *_shareLookup = nullptr;
	ContextActions *_contextActions = nullptr;
	BackgroundCache *_background = nullptr;
	std::unique_ptr<DialogsHost> _dialogsHost;
	std::unique_ptr<Navigation> _navigation;
	std::unique_ptr<BackTarget> _backTarget;
	std::unique_ptr<ShownHistories> _shownHistories;
	HistoryHost *(*_historiesAfter)() = nullptr;
};
