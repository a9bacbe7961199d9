// The scrolled view of the attention panel: a tree view without native decorations over the chat
// background and the group's water mark, with the overlay scroller, text selection in text rows,
// per-row cursors, clicks and context menus. The delegate lets every row paint itself.
#pragma once

#include <QPixmap>
#include <QRegion>
#include <QStyledItemDelegate>
#include <QTreeView>

class HistoryItemBase;
class HistoryItemText;
class HistoryTreeScrollerBar;

class HistoryTreeView : public QTreeView {
	Q_OBJECT

public:
	explicit HistoryTreeView(QWidget *parent = nullptr);
	~HistoryTreeView() override;

	HistoryTreeScrollerBar *scroller() const {
		return _scroller;
	}
	// "%1  %2": the user's name and the last four characters of the id after its last "u".
	static QString waterMarkText(const QString &userId, const QString &name);

signals:
	void scrolled();
	void rangeChanged(int min, int max);
	void widthChanged(int width);
	void updateItemBase(HistoryItemBase *item);

public slots:
	void onSupportGroupWaterMarkChanged();

protected:
	void paintEvent(QPaintEvent *e) override;
	void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;

private:
	HistoryItemBase *rowAt(const QPoint &pos) const;
	// pos where the row at index was last painted, as its hit areas expect it.
	QPoint rowPoint(HistoryItemBase *row, const QModelIndex &index, const QPoint &pos) const;
	void updateBackground(const QRect &rect);

	HistoryTreeScrollerBar *_scroller = nullptr;
	QRegion _paintRegion; // of the paint under way
	HistoryItemBase *_hoveredRow = nullptr; // compared only, never used
	bool _waterMarkOn = false;
	QString _waterMarkText;
	QPixmap _waterMark;
	bool _selecting = false;
	ushort _selectionStart = 0;
	ushort _selectionEnd = 0;
	HistoryItemText *_selectionRow = nullptr;
};

class HistoryDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	explicit HistoryDelegate(QObject *parent = nullptr);

	void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
	QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
	// A row that counts as read when seen was painted for the first time.
	void itemRead(QString key) const;
};
