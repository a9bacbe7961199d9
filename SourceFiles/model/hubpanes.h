#pragma once

// The two columns of the main widget, as the hub sees them: the chat list on the left
// (DialogsWidget derives from ChatListPane) and the chat screen on the right (HistoryWidget derives
// from ChatScreenPane). The hub only talks to its columns through these, so either can be replaced
// without touching the routing; every operation but the few the hub cannot do without has a quiet
// default.

#include "core/session_identity.h"
#include "gui/twidget.h"
#include "records/xmppresulthandler.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>

class History;
class HistoryItem;
class HistoryInnerBase;
class HistoryWidget;
struct DialogRow;
class Image;
class Text;
class TopBarWidget;
class ChatScreenPane;
class QPainter;
class QMimeData;

namespace Xmpp {
class Message;
class Peer;
} // namespace Xmpp

// The peer's name as the title of the top bar, within width.
void paintPeerTitle(QPainter &p, const PeerName &peer, int width);

class ChatListPane : public TWidget {
	Q_OBJECT

public:
	using TWidget::TWidget;

	// Keyboard focus to the list (or its filter).
	virtual void activate() = 0;
	// The widgets Tab stops at, in order (the main widget goes round them and the chat screen's).
	virtual QList<QWidget*> focusStops() const { return {}; }
	// Loads the chats from local storage (first load: the server fetch starts after it).
	virtual void loadDialogs(bool firstLoad) = 0;
	virtual void loadContacts() {}
	virtual void loadGroups() {}
	virtual bool isDialogsLoading() const { return false; }
	// Drops every row and the search (the signed-in data go away).
	virtual void clearAll() {}
	virtual void onCancelSearch() {}
	virtual void searchInPeer(const PeerName &peer) {}

	// Rows. A null row repaints nothing.
	virtual void refreshRow(DialogRow *row) {}
	virtual void refreshRow(History *history, const QString &messageId) {}
	// The chat's order value changed: the chat gets its rows when it has none, then moves.
	virtual void chatOrderChanged(History *history) {}
	// The peer's rows leave the lists; full also drops its notifications and tells the list's
	// visible range. Always called before the peer's History is deleted.
	virtual void removePeer(const PeerName &peer, bool full) {}
	// A peer's name, picture or state changed.
	virtual void onPeerUpdated(const PeerName &peer) {}
	// Brings the chat's row (at that message) into view.
	virtual void scrollToPeer(const PeerName &peer, const QString &messageId) {}
	// The chat above or below peer's row (for the message the chat is at); an empty peer when none.
	virtual void previousChatOf(const QString &inPeer, const QString &inMessageId, QString &outPeer,
		QString &outMessageId) const {}
	virtual void nextChatOf(const QString &inPeer, const QString &inMessageId, QString &outPeer,
		QString &outMessageId) const {}
	// Scrolls to the top when the filter is empty.
	virtual void scrollToTop() {}
	// Slides in over the picture of what was shown before.
	virtual void startShowAnimation(const QPixmap &picture) { show(); }
	// Repaints the rows in view.
	virtual void dialogsUpdated() { update(); }
	// The bottom pixels of the pane that the window covers with a bar of its own (0 for none).
	virtual void setBottomCover(int height) {}

signals:
	// Escape in the list.
	void cancelled();
};

// What the chat screen, its top bar and side bar ask of the hub around them (the main widget; a
// test may stand in), in four roles, each a narrow interface of its own. The main widget plays
// three, the selection has an owner of its own; each user holds only the roles it asks
// (ChatScreenHubs below for the chat screen).

// Sending and the open chat.
class ChatSendHub {
public:
	virtual ~ChatSendHub() = default;

	// Sends a text typed into the open chat; the id of the first message sent, empty when the
	// hub did not take it (the composer and the stored draft are cleared only when it did).
	virtual QString sendTextMessage(const PeerName &peer, const QString &text, const QString &replyTo,
		const QStringList &mentions, bool attention) = 0;
	// Sends a stored outgoing message (a file message once its storage ids are in it).
	virtual void sendPreparedMessage(Xmpp::Message *message, bool attention) = 0;
	// The outcome of a send; a failed message offers a resend.
	virtual void chatMessageSent(Xmpp::XmppResult result, QString uid) = 0;
	// Closes the open chat (the chat screen's cancel).
	virtual void closeChat() = 0;
};

// The hub's columns and bar, the chat background, and the pages it opens.
class ChatViewsHub {
public:
	virtual ~ChatViewsHub() = default;

	// Its columns and bar; null while not built.
	virtual ChatListPane *dialogsWidget() const { return nullptr; }
	virtual ChatScreenPane *historyWidget() const { return nullptr; }
	virtual TopBarWidget *topBar() const { return nullptr; }
	virtual QWidget *profilePage() const { return nullptr; }
	virtual QWidget *overviewPage() const { return nullptr; }
	// The open overview's file category (-3 the files to clean), -1 when none is open.
	virtual qint64 overviewType() const { return -1; }
	// The chat open in the chat screen, and the peer of what is shown (chat, profile or files).
	virtual PeerName historyPeer() const { return PeerName(); }
	virtual PeerName activePeer() const { return PeerName(); }
	virtual bool openChatIsActive() const { return false; }
	virtual void paintChatTopBar(QPainter &p, double over, int decreaseWidth) {}
	// The chat background at forRect of the hub: the cached picture and where it goes (null when
	// not cached), or the parts of the background picture to draw.
	virtual QPixmap cachedBackground(const QRect &forRect, int &x, int &y) { return QPixmap(); }
	virtual void backgroundParams(const QRect &forRect, QRect &to, QRect &from) const {}

	// What the chat screen opens besides a chat, a profile and going back (core/navigation.h).
	virtual void openMediaOverview(Xmpp::Peer *peer, int kind, qint64 source, bool back = false,
		int lastScrollTop = -1) {}
	virtual void showGroupVote(QString group, quint64 voteId) {}
	virtual void showGroupReview(QString group, quint64 reviewId) {}
	virtual void startVideoCall(bool isVideo, Xmpp::Peer *peer) {}
};

// Selection of the top bar, deletes and remote destructions with their confirmations, forwards.
class ChatSelectionHub {
public:
	virtual ~ChatSelectionHub() = default;

	// The chat chooser for a forward: 0 the context message, 1 the selected messages.
	virtual void showForwardBox(int kind) {}
	// The open chat's message list files its messages (the own cloud chat, categories) through this.
	virtual void followList(HistoryInnerBase *list) {}

	virtual void forwardSelected() {}
	virtual void deleteSelected() {}
	virtual void remoteDestroySelected() {}
	virtual void moveToCategorySelected() {}
	virtual void cleanFileSelected() {}
	virtual void clearSelectedItems() {}
	virtual void closeBox(int count) {}
	virtual void remoteDestroyBox(int count) {}
	virtual void deleteMessages(Xmpp::Peer *peer, const QVector<QString> &uids) {}
	virtual void remoteDestroyMessages(const PeerName &peer, const QStringList &uids) {}
	virtual void removeLocalMessages(const PeerName &peer, const QStringList &uids) {}

	// A forward waiting for the next send.
	virtual bool hasForwardingItems() const { return false; }
	virtual bool fillForwardingInfo(Text *&from, Text *&text, bool &serviceColor, Image *&preview) { return false; }
	virtual void cancelForwarding() {}
	virtual void finishForwarding(History *history, bool attention) {}
};

// What the open chat reports to the hub and asks it to follow: reads, lookups of shared content,
// a group message's read states.
class ChatReportsHub {
public:
	virtual ~ChatReportsHub() = default;

	// The open chat's message list follows the hub's requests; the screen follows the hub's
	// lookups of shared content (their outcome reaches its onParseShareSuccess, onParseShareFailed).
	virtual void connectMessageList(HistoryInnerBase *list) {}
	virtual void followShareLookup(HistoryWidget *screen) {}
	virtual void searchShareParth(QString appid, QString uuid) {}
	virtual void reportHistoryRead(History *history, bool force) {}
	virtual void requestGroupMessageStatus(const QString &group, const QString &messageId) {}
};

// The hub's roles as the chat screen holds them, not owned; a role not given is not asked. The main
// widget gives all four (the selection is its ChatSelection), a test's stand-in only those it plays.
struct ChatScreenHubs {
	ChatSendHub *send = nullptr;
	ChatViewsHub *views = nullptr;
	ChatSelectionHub *selection = nullptr;
	ChatReportsHub *reports = nullptr;

	bool empty() const { return !send && !views && !selection && !reports; }
};

// What the hub tells the chat screen of its chat. What the histories report (messages arrived,
// removed or gone, rows resized, a history cleared) the screen follows on Histories' signals.
class ChatHistoryReports {
public:
	virtual ~ChatHistoryReports() = default;

	virtual void repaintItem(const HistoryItem *item) {}
	virtual void itemChanged(HistoryItem *item) {}
	virtual void itemRemoved(HistoryItem *item) {}
	virtual void peerUpdated(const PeerName &peer) {}
	virtual void reloadLastMessage(const PeerName &peer) {}
	virtual void refreshPinnerPanel(bool force) {}
	virtual void hideAttentionPanel(bool destroy) {}
};

// The top bar's selection actions on the chat screen, and the forward they start.
class ChatSelectionPane {
public:
	virtual ~ChatSelectionPane() = default;

	virtual void onForwardSelected() {}
	virtual void onDeleteSelected() {}
	virtual void onRemoteDestroySelected() {}
	virtual void onMoveToCategorySelected() {}
	virtual void onClearSelected() {}

	// Forwarding: the whole selected messages by id; the reply in progress dropped when a forward
	// starts; the forward preview above the composer changed (MainWidget::fillForwardingInfo).
	virtual void fillSelectedItems(QMap<QString, HistoryItem*> &items) {}
	virtual void cancelReply() {}
	virtual void updateForwarding() {}
};

// What the hub hands to the chat screen's composer to send: drafts, uploads, files, shared content.
class ChatComposerPane {
public:
	virtual ~ChatComposerPane() = default;

	// Content handed over from another program, sent into the open chat.
	virtual void sendSharedContent(const QString &content, const QString &extra) {}

	// The chat's draft (History::draftText) changed: the open chat takes it and parses its preview.
	virtual void applyDraft() {}
	// Uploads into a chat, the open one or another (to); the new message's id, empty when nothing
	// was sent.
	virtual QString uploadPhoto(const QImage &full, const QImage &thumb, bool attention, const PeerName &to) { return QString(); }
	// A picture sent on as its own bytes (nothing decoded whole); its thumbnail made from them when
	// thumb is null.
	virtual QString uploadPhotoBytes(const QByteArray &picture, const QImage &thumb, bool attention, const PeerName &to) {
		return QString();
	}
	virtual QString uploadVoice(const QByteArray &bytes, int duration, bool attention, const PeerName &to) { return QString(); }
	virtual QString uploadVideo(const QString &path, const QImage &thumb, bool attention, const PeerName &to) { return QString(); }
	virtual QString uploadDocument(const QString &path, bool attention, const PeerName &to) { return QString(); }
	// Files sent into the open chat, or dropped on its row in the chat list.
	virtual void uploadFiles(const QStringList &files) {}
	virtual void onFilesDrop(const QMimeData *data) {}
};

// The chat screen as the hub's right-hand column: its own lifecycle, navigation and top bar. The
// roles above it plays too (HistoryWidgetBase); the hub reaches each through a pointer of its own.
class ChatScreenPane : public TWidget {
	Q_OBJECT

public:
	using TWidget::TWidget;

	// The open chat, empty when none.
	virtual PeerName peer() const = 0;
	// Opens the chat of peer at the message (empty: the end; empty peer: closes the chat). Emits
	// historyShown once the chat is laid out.
	virtual void showPeerHistory(const PeerName &peer, const QString &messageId) = 0;
	// The message the screen is at, empty when at the end.
	virtual QString activeMsgId() const { return QString(); }
	// The messages a reply jump can return to; handed back when the chat is shown again from the
	// back stack.
	virtual QList<QString> returnPoints() const { return {}; }
	virtual void addReturnPoint(HistoryItem *item) {}
	virtual void restoreReturnPoints(const PeerName &peer, const QList<QString> &points) {}
	// The message a jump went to is lit for a moment: milliseconds since it was (0 for another
	// message, or once it is over), and its end. The rows ask while they paint.
	virtual uint64 highlightElapsed(const QString &messageId) const { return 0; }
	virtual void stopHighlight() {}
	// Slides in over pictures of the content and of the top bar shown before.
	virtual void startSlideIn(const QPixmap &content, const QPixmap &topBar, bool back) { show(); }
	virtual void finishSlideIn() {}
	// The open chat is seen: the window active and nothing over the list.
	virtual bool openChatIsActive() const { return !peer().isEmpty() && isVisible(); }
	virtual void updateControls() {}
	// The top bar's status line for the open chat, laid out again.
	virtual void updateStatusText() {}
	virtual void setInnerFocus() { setFocus(); }
	virtual void activate() { setInnerFocus(); }
	// The widgets Tab stops at, in order, after those of the chat list.
	virtual QList<QWidget*> focusStops() const { return {}; }
	// Connects the hub's upload signals to the screen (each unique) and the screen's own session
	// connections; called once the window has stored the hub.
	virtual void connectMainWidgetSignals() {}
	virtual void applyScrollColors() {}

	// The list jumps to its newest message: the hub runs it before it sends into the open chat, so
	// what the user sends is in view.
	virtual void scrollToEnd() {}
	// A page of the open chat's older messages came from the server, as the user scrolled back:
	// shown in its list. False when the screen shows no list.
	virtual bool showOlderPulled() { return false; }

	// The top bar: a click on it, and its title painted by the screen (by default the peer's name).
	virtual void topBarClick() {}
	virtual void paintTopBar(QPainter &p, double over, int decreaseWidth);

	// The top bar's group-members button: the open group's member popup opened or closed.
	virtual void toggleGroupMembers() {}

signals:
	// Escape on the screen.
	void cancelled();
	void historyShown(History *history, QString atMessageId);
};
