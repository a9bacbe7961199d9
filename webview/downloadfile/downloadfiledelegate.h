#pragma once

// Draws the rows of the download view (day rows and file rows with icon, name, size or progress,
// status texts and links) and tells the view what lies under the pointer.

#include <QFont>
#include <QFontMetrics>
#include <QStyledItemDelegate>

class ILink;
class ModelItemFile;

class DownloadFileDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	explicit DownloadFileDelegate(QObject *parent = nullptr);

	QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
	void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
	void paintDate(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
	void paintFile(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

	// For the row index drawn in itemRect: the cursor shape for the pointer at mousePos and, on the
	// remove icon or a link text, a new link object (the caller deletes it). A day row changes
	// nothing; link must be null on entry.
	void getState(QPoint mousePos, QRect itemRect, const QModelIndex &index, Qt::CursorShape &mouseShape,
		ILink *&link) const;

	int fileRowHeight() const { return _defaultFileItemHeight; }
	int dateRowHeight() const { return _defaultDateItemHeight; }

private:
	// The rectangle of the right-hand link text of a file row.
	QRect linkRect(const QRect &itemRect, const QString &text) const;
	QRect contentRect(const QRect &itemRect) const;

	qint32 _defaultItemWidth;
	qint32 _defaultDateItemHeight;
	qint32 _defaultFileItemHeight;
	QFont _12Font;
	QFontMetrics _12FontMetrics;
	QFont _14Font;
	QFontMetrics _14FontMetrics;
	qint32 _itemMarginLeft;
	qint32 _itemMarginTop;
	qint32 _progressWidth;
	qint32 _progressPenWidth;
	qint32 _progressToStatusSkip;
	qint32 _iconToNameSkip;
	qint32 _nameMiniWidth;
	qint32 _nameToSizeSkip;
	qint32 _statusWidth;
	qint32 _deleteIconTop;
	qint32 _rightTextSkip;
};
