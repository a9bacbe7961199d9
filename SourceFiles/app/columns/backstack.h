#pragma once

// What was shown before a profile or an overview page, and the chat that stays open beneath them.
// The entries point at peers the session owns; a removed peer is forgotten, never left dangling.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace Xmpp {
class Peer;
} // namespace Xmpp

class StackItem {
public:
	explicit StackItem(Xmpp::Peer *peer) : peer(peer) {}
	virtual ~StackItem() = default;
	virtual int type() const = 0;

	Xmpp::Peer *peer = nullptr;
};

class StackItemHistory final : public StackItem {
public:
	StackItemHistory(Xmpp::Peer *peer, const QString &msgUid, const QList<QString> &returnPoints, int flag)
	: StackItem(peer), msgUid(msgUid), returnPoints(returnPoints), flag(flag) {}
	int type() const override { return 0; }

	QString msgUid;
	QList<QString> returnPoints;
	int flag = 1;
};

class StackItemProfile final : public StackItem {
public:
	StackItemProfile(Xmpp::Peer *peer, int lastScrollTop) : StackItem(peer), lastScrollTop(lastScrollTop) {}
	int type() const override { return 1; }

	int lastScrollTop = 0;
};

class StackItemOverview final : public StackItem {
public:
	StackItemOverview(Xmpp::Peer *peer, int mediaType, int lastWidth, int lastScrollTop)
	: StackItem(peer), mediaType(mediaType), lastWidth(lastWidth), lastScrollTop(lastScrollTop) {}
	int type() const override { return 2; }

	int mediaType = 0;
	int lastWidth = 0;
	int lastScrollTop = 0;
};

using StackItems = std::vector<std::unique_ptr<StackItem>>;

// What going back shows again, by the kind of entry taken off the stack.
class BackTarget {
public:
	virtual ~BackTarget() = default;
	// An empty peer: the chat was forgotten, no chat is shown.
	virtual void showChat(const QString &peer, const QString &msgId, const QList<QString> &returnPoints) = 0;
	virtual void showProfile(Xmpp::Peer *peer, int scrollTop) = 0;
	virtual void showOverview(Xmpp::Peer *peer, int kind, int scrollTop) = 0;
};

class BackStack {
public:
	const StackItems &items() const { return _items; }
	bool empty() const { return _items.empty(); }
	// The chat left for a page, whose row stays marked while the page stands.
	Xmpp::Peer *stackedPeer() const { return _stackedPeer; }
	QString stackedMsgId() const { return _stackedMsgId; }
	QString stackedPeerId() const;

	// Called before and after a push or a pop changes the stacked chat, so that its row is painted
	// unmarked and marked; it reads the stacked chat, which is why the order matters.
	void setRowRepaint(std::function<void()> repaint) { _repaintRow = std::move(repaint); }
	// Without a chat screen the stacked chat is the open one; nothing is pushed.
	void keepChat(Xmpp::Peer *peer, const QString &msgId);
	// The chat left becomes the stacked chat and the entry going back returns to.
	void pushChat(Xmpp::Peer *peer, const QString &msgId, const QList<QString> &returnPoints);
	void push(std::unique_ptr<StackItem> item);
	// Taking a chat's entry makes the chat entered before it the stacked one again.
	std::unique_ptr<StackItem> pop();
	// Pops the newest entry and shows it again on target; false when there was none.
	bool back(BackTarget &target);
	void clear();
	void forget(const Xmpp::Peer *peer);

	// The profile or overview page standing over the chat area; at most one of them at a time.
	QWidget *profile() const { return _profile; }
	QWidget *overview() const { return _overview; }
	bool hasPage() const { return _profile || _overview; }
	void setProfile(QWidget *page) { _profile = page; }
	void setOverview(QWidget *page) { _overview = page; }
	void dropPages();
	void dropOverview();

private:
	void repaintRow() const;

	StackItems _items;
	Xmpp::Peer *_stackedPeer = nullptr;
	QString _stackedMsgId;
	QPointer<QWidget> _profile;
	QPointer<QWidget> _overview;
	std::function<void()> _repaintRow;
};
