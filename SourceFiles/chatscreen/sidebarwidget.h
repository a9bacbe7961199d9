#pragma once

// The topic side bar: slides in from the right over the chat screen and lists the messages of one
// hash-tag topic of a chat (under a bar with the topic, a way back and an export button), or of
// one member of a group (with a close button).

#include "core/session_identity.h"
#include "gui/animation.h"
#include "gui/text/text.h"
#include "gui/twidget.h"

class ChatViewsHub;
class FlatButton;
class ImageButton;
class PlainShadow;
class ScrollArea;
class SideHistoryInner;
class WaitingLabel;

class TopicBar : public TWidget, public Animated {
	Q_OBJECT

public:
	explicit TopicBar(QWidget *parent);

	void setTopic(const QString &topic);
	QString topic() const { return _topic; }

	bool animStep(double ms) override;

signals:
	void goBack();
	void exportTopic();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;

private:
	void layoutTopic();
	void startHover(double to);

	QString _topic;
	Text _text;
	QRect _backArea;
	FlatButton *_export = nullptr;
	PlainShadow *_shadow = nullptr;
	anim::FloatValue _hover;
};

class SideBarWidget : public TWidget {
	Q_OBJECT

public:
	// Over the hub (views: not owned, outlives the bar) the bar shows the hub's chat background.
	explicit SideBarWidget(QWidget *parent, ChatViewsHub *views = nullptr);
	~SideBarWidget() override;

	// The peer whose messages are listed, empty when closed.
	PeerName peer() const;
	QString topic() const;
	SideHistoryInner *list() const { return _inner; }
	ScrollArea *scrollArea() const { return _scroll; }
	void clear();
	// Lays out again only when the area or the layout changed.
	void setAreaGeometry(const QRect &area, bool wide);
	void slideIn();
	void slideOut();
	// Lists one member's messages of a group, or one topic's; empty ids close the list.
	void showMember(const PeerName &group, const PeerName &member);
	void showTopic(const PeerName &peer, const QString &topic);
	// A listed message is gone.
	void itemRemoved(const QString &uid);

public slots:
	void onScrolled();
	void onSideBarClose();
	void onGoBack();
	void onExportTopic();
	void onHeightChangeOffset(int offset);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void placeInArea();

	QRect _area;
	bool _wide = false;
	ScrollArea *_scroll = nullptr;
	SideHistoryInner *_inner = nullptr;
	PlainShadow *_shadow = nullptr;
	ImageButton *_close = nullptr;
	TopicBar *_topicBar = nullptr;
	WaitingLabel *_exporting = nullptr;
	ChatViewsHub *_views = nullptr;
};
