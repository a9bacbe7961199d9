#pragma once

// The dimmed overlay over the chat area that asks for the target chat of a forward, a shared
// contact card, article or link, or files handed over from outside: the user picks a chat in the
// chat list, the overlay asks to confirm or acts at once.

#include "gui/animation.h"
#include "gui/boxshadow.h"
#include "gui/flatbutton.h"
#include "gui/text/text.h"
#include "gui/twidget.h"

#include "core/session_identity.h"

#include <QStringList>

class BoxButton;
class HistoryHider;

namespace Xmpp {
class Peer;
} // namespace Xmpp

// What the overlay has the main widget do with the chosen chat. true: done (the overlay hides).
class HistoryHiderHost {
public:
	virtual bool shareArticleToPeer(const PeerName &peer, const QString &articleId) = 0;
	// what: 0 the selected messages, 1 the context-menu message.
	virtual bool forwardTo(const PeerName &peer, int what) = 0;
	virtual bool shareCardToPeer(const PeerName &peer, Xmpp::Peer *card) = 0;
	virtual bool sendPathsToPeer(const PeerName &peer) = 0;
	virtual bool shareUrlToPeer(const PeerName &peer, const QString &url, const QString &text) = 0;
	virtual bool sendFilesToPeer(const PeerName &peer, const QStringList &files) = 0;
	// Escape took the offer back: the chat list gets the keyboard again.
	virtual void activateChatList() = 0;
	// The overlay is being deleted.
	virtual void hiderGone(HistoryHider *hider) = 0;

protected:
	~HistoryHiderHost() = default;
};

class HistoryHider : public TWidget, public Animated {
	Q_OBJECT

public:
	enum class Mode { Article, Forward, Card, SendPaths, Link, FileList };

	HistoryHider(QWidget *parent, HistoryHiderHost *host, const QString &articleId);
	HistoryHider(QWidget *parent, HistoryHiderHost *host, bool forwardSelected);
	HistoryHider(QWidget *parent, HistoryHiderHost *host, Xmpp::Peer *card);
	HistoryHider(QWidget *parent, HistoryHiderHost *host);
	HistoryHider(QWidget *parent, HistoryHiderHost *host, const QString &url, const QString &text);
	HistoryHider(QWidget *parent, HistoryHiderHost *host, const QStringList &files);
	~HistoryHider() override;

	// The user picked a chat: true when a question or a refusal is shown, false when the overlay
	// acted at once or the peer is empty.
	bool offerChat(const PeerName &peer);
	QString offeredText() const;
	bool hasOfferedChat() const { return _offered != nullptr; }
	bool asksConfirmation() const;
	Mode mode() const { return _mode; }
	bool isHiding() const { return _hiding; }
	QRect boxRect() const { return _box; }

	bool animStep(double ms) override;

signals:
	void forwarded();

public slots:
	void startHide();
	void forward();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;

private:
	void init();
	void clearOffer();
	void setOfferText(const QString &text);
	void refuse(const QString &text);
	bool act(const PeerName &peer);

	HistoryHiderHost *_host = nullptr;
	Mode _mode = Mode::Forward;
	Xmpp::Peer *_card = nullptr;
	QString _articleId;
	bool _forwardSelected = false;
	QStringList _files;
	QString _url;
	QString _text;
	BoxButton *_send = nullptr;
	BoxButton *_cancel = nullptr;
	Xmpp::Peer *_offered = nullptr;
	anim::FloatValue _opacity;
	QRect _box;
	bool _hiding = false;
	int _chooseWidth = 0;
	Text _toText;
	int _toTextWidth = 0;
	QPixmap _cache;
	BoxShadow _shadow;
};
