#pragma once

// The popup above the composer that completes what is typed after "@" (the group's members) or
// "#" (the known topics). The composer keeps the focus; the popup watches its keys.

#include "gui/animation.h"
#include "gui/twidget.h"

#include <QList>
#include <QStringList>

class ScrollArea;
class MentionsDropdown;

namespace Xmpp {
class Group;
class Peer;
class User;
} // namespace Xmpp

class MentionsInner : public QWidget {
	Q_OBJECT

public:
	MentionsInner(MentionsDropdown *parent, QList<Xmpp::User*> *rows, QStringList *hashtagRows);

	void resetSelection();
	bool moveSelection(int direction);
	bool chooseSelected();
	QString selectedText() const;
	int selectedRow() const { return _selected; }
	int rowCount() const;

signals:
	void chosen(QString mentionOrHashtag, QString mentionJid = QString());
	void mustScrollTo(int scrollToTop, int scrollToBottom);

public slots:
	void onParentGeometryChanged();
	void onUpdateSelected(bool force = false);

protected:
	void paintEvent(QPaintEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;

private:
	void setSelection(int row, bool scroll = false);
	QString memberName(Xmpp::User *user) const;

	MentionsDropdown *_parent = nullptr;
	QList<Xmpp::User*> *_rows = nullptr;
	QStringList *_hashtagRows = nullptr;
	int _selected = -1;
	bool _mouseSelects = false;
	QPoint _pointer;
};

class MentionsDropdown : public TWidget, public Animated {
	Q_OBJECT

public:
	explicit MentionsDropdown(QWidget *parent);
	~MentionsDropdown() override;

	void showFor(Xmpp::Peer *peer, QString word);
	void setBounds(QRect bounds);
	QString selectedText() const;
	// Emits chosen() for the selected row; false without one.
	bool chooseSelected();
	bool overlaps(const QRect &globalRect) const;

	QString filterText() const { return _filter; }
	Xmpp::Group *group() const { return _group; }
	int visibleTop() const;
	int visibleBottom() const;
	MentionsInner *inner() { return _inner; }
	ScrollArea *scrollArea() { return _scroll; }
	const QList<Xmpp::User*> &memberRows() const { return _rows; }
	const QStringList &hashtagRows() const { return _hashtagRows; }
	bool isHiding() const { return _hiding; }

	bool eventFilter(QObject *obj, QEvent *e) override;
	bool animStep(double ms) override;

signals:
	void chosen(QString mentionOrHashtag, QString mentionJid = QString());

public slots:
	void hideStart();
	void hideFinish();
	void showStart();

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	void rebuildRows(bool reset);
	void fitToRows(bool reset);

	QPixmap _cache;
	QList<Xmpp::User*> _rows;
	QStringList _hashtagRows;
	ScrollArea *_scroll = nullptr;
	MentionsInner *_inner = nullptr;
	Xmpp::Group *_group = nullptr;
	QString _filter;
	QRect _bounds;
	bool _hiding = false;
	anim::FloatValue _opacity;
};
