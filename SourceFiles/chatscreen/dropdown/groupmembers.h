#pragma once

// The member popup of a group chat: a panel that slides down over the message list with the
// group's members as tiles (owner, managers, then the rest), and the small card of a clicked
// member with one action (settings, send a message, add to contacts).

#include "gui/animation.h"
#include "gui/flatbutton.h"
#include "gui/text/text.h"
#include "gui/twidget.h"
#include "records/peerimage.h"

#include <QLabel>
#include <QMap>
#include <QStringList>

class ScrollArea;

namespace Xmpp {
class Group;
} // namespace Xmpp

class GroupMemberInner : public TWidget {
	Q_OBJECT

public:
	struct memberInfo {
		QString id;
		QString name;
		Text nameText;
		int gender = 0; // Xmpp::User::Gender
		QString alias;
		QString nickname;
		QString remark;
		bool isContact = false;
		Xmpp::PeerImagePtr photo;
	};

	explicit GroupMemberInner(QWidget *parent = nullptr);
	~GroupMemberInner() override;

	void setGroup(Xmpp::Group *group);
	void clearGroup();
	int countHeight(int width) const;
	int memberIndexAt(const QPoint &pos) const;
	void chooseAt(const QPoint &pos);

	const QStringList &orderedIds() const { return _orderedIds; }
	memberInfo *record(const QString &id) const { return _records.value(id); }
	int columns() const { return _columns; }
	int count() const { return _count; }

signals:
	void chosen(GroupMemberInner::memberInfo *member);

public slots:
	void onParentGeometryChanged();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;

private:
	void paintMember(QPainter &p, const memberInfo *member, int x, int y, bool hovered);

	Xmpp::Group *_group = nullptr;
	QStringList _orderedIds;
	QMap<QString, memberInfo*> _records;
	int _columns = 0;
	int _count = 0;
	int _hoveredRow = -1;
};

// A member's card: photo, nickname and gender, alias, signature and one action.
class QuickMemberInfo : public TWidget, public Animated {
	Q_OBJECT

public:
	explicit QuickMemberInfo(QWidget *parent = nullptr);

	void setMember(GroupMemberInner::memberInfo *member);
	void showStart();
	void hideStart();
	void hideFinish();
	void hideNow();
	bool animStep(double ms) override;

	QString memberId() const { return _memberId; }
	QString buttonText() const { return _buttonText.originalText(); }
	QRect buttonRect() const { return _buttonRect; }
	bool waitingForContact() const { return _waitingForContact; }
	bool isHiding() const { return _hiding; }
	bool aliasShown() const;
	// The gender mark beside the nickname.
	QPixmap genderMark() const { return _gender.pixmap() ? *_gender.pixmap() : QPixmap(); }

signals:
	void chosen(QString name);

public slots:
	void onNewContactAdded(QString name);

protected:
	void paintEvent(QPaintEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;

private:
	void updateCursor(const QPoint &pos);
	void centerName();
	void showChildren();
	void hideChildren();

	QString _memberId;
	bool _isSelf = false;
	Xmpp::PeerImagePtr _photo;
	QLabel _name;
	QLabel _gender;
	QLabel _aliasCaption;
	QLabel _alias;
	QLabel _signatureCaption;
	QLabel _signature;
	PlainShadow _divider;
	Text _buttonText;
	QRect _buttonRect;
	bool _waitingForContact = false;
	QPixmap _cache;
	anim::FloatValue _opacity;
	bool _hiding = false;
};

class GroupMemberInnerToggle : public FlatButton {
	Q_OBJECT

public:
	explicit GroupMemberInnerToggle(QWidget *parent);

protected:
	void paintEvent(QPaintEvent *e) override;
};

class GroupMemberDropdown : public TWidget, public Animated {
	Q_OBJECT

public:
	explicit GroupMemberDropdown(QWidget *parent);
	~GroupMemberDropdown() override;

	void setGroup(Xmpp::Group *group);
	Xmpp::Group *group() const { return _group; }
	void clearGroup();
	void recountHeight(bool resetScroll);

	GroupMemberInner *grid() { return _inner; }
	ScrollArea *scrollArea() { return _scroll; }
	QuickMemberInfo *card() { return &_card; }
	GroupMemberInnerToggle *toggle() { return _toggle; }
	bool isHiding() const { return _hiding; }

	bool eventFilter(QObject *obj, QEvent *e) override;
	bool animStep(double ms) override;

signals:
	void chosen(QString name);

public slots:
	void showStart();
	void hideStart();
	void hideFinish();
	void onMemberChosen(GroupMemberInner::memberInfo *memberInfo);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void hideEvent(QHideEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;

private:
	int innerWidth() const;
	void grabCache();

	QPixmap _cache;
	ScrollArea *_scroll = nullptr;
	GroupMemberInner *_inner = nullptr;
	GroupMemberInnerToggle *_toggle = nullptr;
	QuickMemberInfo _card;
	Xmpp::Group *_group = nullptr;
	bool _hiding = false;
	anim::FloatValue _opacity;
};
