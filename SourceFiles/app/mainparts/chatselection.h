#pragma once

// The selection of the open chat or overview and what it leads to: the top bar's actions on it,
// deletes and remote destructions with their confirmations, and the forward that waits in a
// chat for its next send. Its own owner, built by the main widget over the conversations, so the
// chat screen and the top bar ask this and not the main widget.

#include "core/session_identity.h"
#include "gui/text/text.h"
#include "model/hubpanes.h"
#include "records/xmppmessageobject.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class ConfirmBox;
class HistoryHider;
class HistoryInnerBase;
class HistoryItem;
class QMimeData;
class SelectCategoryBox;
class LayeredWidget;
class BoxLayerHost;

// What a forward takes: the selection, the message of the context menu, under the pressed mouse
// button, whose link was pressed, or the article of the channel web view.
enum ForwardWhatMessages {
	ForwardSelected = 0,
	ForwardContext = 1,
	ForwardPressed = 2,
	ForwardPressedLink = 3,
	ForwardArticle = 4,
};

class ChatSelection final : public QObject, public ChatSelectionHub {
	Q_OBJECT

public:
	// What the selection works with, from the hub that builds it; not owned, each outlives it.
	struct Parts {
		// The window's box layer: confirmations and notices are shown over it; none without.
		BoxLayerHost *boxes = nullptr;
		// The window's passcode lock is on: no chooser opens then.
		std::function<bool()> passcodeLocked;
		// The open overview page, the chat screen and the chat list.
		ChatViewsHub *views = nullptr;
		// The chat screen's selection and forward preview, and its reports.
		ChatSelectionPane *pane = nullptr;
		ChatHistoryReports *reports = nullptr;
		// The chat screen's uploads, which copy a forwarded picture, voice, video or file.
		ChatComposerPane *composer = nullptr;
		// The hub's chat chooser for a forward (what: as showForwardBox's).
		std::function<void(int what)> chooseChat;
		// Opens a chat (at a message when given); the articles the web view shows, as a JSON array.
		std::function<void(const PeerName &peer, const QString &messageId)> openChat;
		std::function<QString()> webArticles;
		// The columns: a chooser shown takes its place there; once it went, what it covered comes
		// back (one column only).
		std::function<void(HistoryHider *chooser)> placeChooser;
		std::function<void()> chooserGone;
	};
	explicit ChatSelection(Parts parts, QObject *parent = nullptr);
	// The chat screen's roles, once it is built (the screen is built with this selection).
	void setScreen(ChatSelectionPane *pane, ChatHistoryReports *reports, ChatComposerPane *composer);

	// The top bar's actions, on the overview page when one is open, else on the chat screen.
	void forwardSelected() override;
	void deleteSelected() override;
	void remoteDestroySelected() override;
	void moveToCategorySelected() override;
	void cleanFileSelected() override;
	void clearSelectedItems() override;
	void showForwardBox(int kind) override;

	// Confirmations of the chat screen's deletes (count -1: the context message, below: its
	// upload cancelled) and remote destructions (below 0: the context message).
	void closeBox(int count) override;
	void remoteDestroyBox(int count) override;
	// Out of the store, the views and, for messages the server numbered, the server's history.
	void deleteMessages(Xmpp::Peer *peer, const QVector<QString> &uids) override;
	void remoteDestroyMessages(const PeerName &peer, const QStringList &uids) override;
	void removeLocalMessages(const PeerName &peer, const QStringList &uids) override;

	// The forward: takes what goes (0 the selection, 1 the context message, 2 under the pressed
	// button, 3 whose link was pressed) in place of what waited, without self-destroying
	// messages; false when the target takes only voice messages and one is not.
	bool takeForward(int what, bool voiceOnly);
	bool hasForwardingItems() const override { return !_items.isEmpty(); }
	// The ids waiting, in the order the chat shows them.
	QStringList forwardingIds() const;
	bool fillForwardingInfo(Text *&from, Text *&text, bool &serviceColor, Image *&preview) override;
	void cancelForwarding() override;
	// The next send from history's chat: the waiting copies go there first.
	void finishForwarding(History *history, bool attention) override;

	// A forward into peer's chat (what: as takeForward's, 4 the web view's articles, confirmed
	// first), refused with a notice where the chat takes none; the chat opens with the preview.
	bool forwardTo(const PeerName &peer, int what);
	// A link and its text as the chat's draft, the chat opened; refused where the chat takes no text.
	bool shareUrl(const PeerName &peer, const QString &url, const QString &text);

	// Copies of one stored message into a chat, sent (the ids of the copies; none for what may not
	// be copied: self-destroying messages, votes, reviews). Pictures, voice, video and files go
	// through the chat screen's uploads and need their file here; channel articles one message each.
	QStringList copyMessage(const PeerName &to, const QString &messageId, bool attention);
	QStringList copyFileMessage(const PeerName &to, const QString &messageId, Xmpp::Message::ChatMessageType type,
		bool attention);
	QStringList shareArticles(const PeerName &to, const QString &articlesJson, bool attention);

	// The chat chooser (forwards and shares): one at a time, a new one replacing the old, which
	// hides. withConfirm: only a chooser that asks before it acts (a card, files, an article).
	HistoryHider *chooser() const;
	bool isSelectingPeer(bool withConfirm) const;
	// Takes the chooser in (none while the passcode lock is on: it goes at once).
	void showChooser(HistoryHider *chooser);
	// The user picked a chat in the chat list while a chooser is open; in one column the question
	// is a box of its own. cancelOffer: that box went (obj, when given, is the box that went).
	void offerPeer(const PeerName &peer);
	void cancelOffer(QObject *obj);
	// The chooser is going (destroyed, or the chat list cancelled it).
	void chooserClosed(HistoryHider *chooser);
	// Hides the chooser and forgets it, as opening a chat does; dropChooser deletes it at once.
	void hideChooser();
	void dropChooser();
	// A drop on a chat-list row: a forward drag of the message list, else files for that chat.
	void dropOnChat(const PeerName &peer, const QMimeData *data);

	// Filing from a message list (followList connects it): copies of the messages into the user's
	// own cloud chat (in security mode only; what may not be copied is left), and the category
	// chooser for those the server numbered, the asking list (the sender) dropping its selection
	// once one is picked. The chooser is shown over the window when there is one, else the caller's.
	void followList(HistoryInnerBase *list) override;
	void storeToCloud(const QStringList &messageIds);
	SelectCategoryBox *moveToCategory(const QVector<qint64> &seqNos, bool selection);

	// A registry item went or was replaced: the forward follows it (by pointer: a list of its
	// own may hold another item of the same message).
	void itemRemoved(HistoryItem *item);
	void itemReplaced(HistoryItem *oldItem, HistoryItem *newItem);

private:
	ChatScreenPane *screen() const;
	void openChat(const PeerName &peer, const QString &messageId);
	void forwardArticleTo(Xmpp::Peer *peer);
	QWidget *overview() const;
	void updateTexts();
	void inform(const QString &text);
	// Without a window the box is not shown and goes at once.
	void showOverWindow(LayeredWidget *box);

	Parts _parts;
	QPointer<HistoryHider> _chooser;
	ConfirmBox *_offerBox = nullptr;
	QMap<QString, HistoryItem*> _items;
	Text _fromText;
	Text _previewText;
};
