#include "downloadfile/downloadfiledelegate.h"

#include "downloadfile/downloadeventstruct.h"
#include "downloadfile/downloadfilemodel.h"
#include "pexichatwbconfigure.h"
#include "resource.h"

#include <QCursor>
#include <QDateTime>
#include <QPainter>
#include <QPixmap>

namespace {

QFont sizedFont(int pixels) {
	auto result = PexiChatWBConfigure::font();
	result.setPixelSize(pixels);
	return result;
}

ModelItemBase *itemAt(const QModelIndex &index) {
	return index.isValid() ? static_cast<ModelItemBase*>(index.internalPointer()) : nullptr;
}

QSizeF logicalSize(const QPixmap *pixmap) {
	if (!pixmap) {
		return QSizeF();
	}
	const auto ratio = pixmap->devicePixelRatio();
	return QSizeF(pixmap->width() / ratio, pixmap->height() / ratio);
}

const QColor kGrey(153, 153, 153);

} // namespace

DownloadFileDelegate::DownloadFileDelegate(QObject *parent)
: QStyledItemDelegate(parent)
, _defaultItemWidth(convertScale(300))
, _defaultDateItemHeight(convertScale(30))
, _defaultFileItemHeight(convertScale(120))
, _12Font(sizedFont(convertScale(12)))
, _12FontMetrics(_12Font)
, _14Font(sizedFont(convertScale(14)))
, _14FontMetrics(_14Font)
, _itemMarginLeft(convertScale(58))
, _itemMarginTop(convertScale(40))
, _progressWidth(convertScale(150))
, _progressPenWidth(convertScale(10))
, _progressToStatusSkip(convertScale(12) + _progressPenWidth / 2)
, _iconToNameSkip(convertScale(10))
, _nameMiniWidth(convertScale(150))
, _nameToSizeSkip(convertScale(16))
, _statusWidth(convertScale(120))
, _deleteIconTop(convertScale(14))
, _rightTextSkip(convertScale(5)) {
}

QSize DownloadFileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
	const auto item = itemAt(index);
	const auto file = item && item->itemType() == ModelItemTypeFile;
	return QSize(_defaultItemWidth, file ? _defaultFileItemHeight : _defaultDateItemHeight);
}

void DownloadFileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
	const auto item = itemAt(index);
	if (!item) {
		return;
	}
	if (item->itemType() == ModelItemTypeDate) {
		paintDate(painter, option, index);
	} else if (item->itemType() == ModelItemTypeFile) {
		paintFile(painter, option, index);
	}
}

void DownloadFileDelegate::paintDate(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
	const auto group = qobject_cast<ModelItemDate*>(itemAt(index));
	if (!group) {
		return;
	}
	const auto &r = option.rect;
	painter->save();
	painter->fillRect(r, QColor(238, 238, 238));
	painter->setFont(_12Font);
	painter->setPen(kGrey);
	const auto label = QDateTime::fromMSecsSinceEpoch(qint64(group->time()), Qt::LocalTime).toString(QStringLiteral("MM-dd"));
	painter->drawText(r.left() + _itemMarginLeft,
		r.top() + (r.height() - _12FontMetrics.height()) / 2 + _12FontMetrics.ascent(), label);
	painter->restore();
}

QRect DownloadFileDelegate::contentRect(const QRect &r) const {
	return QRect(QPoint(r.left() + _itemMarginLeft, r.top() + _itemMarginTop),
		QPoint(r.right() - _itemMarginLeft, r.bottom() - _itemMarginTop));
}

QRect DownloadFileDelegate::linkRect(const QRect &itemRect, const QString &text) const {
	const auto content = contentRect(itemRect);
	const auto right = content.right() - _rightTextSkip;
	const auto top = content.top() + (content.height() - _14FontMetrics.height()) / 2;
	return QRect(QPoint(right - _14FontMetrics.horizontalAdvance(text), top),
		QPoint(right, top + _14FontMetrics.height() - 1));
}

void DownloadFileDelegate::paintFile(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
	const auto file = qobject_cast<ModelItemFile*>(itemAt(index));
	if (!file) {
		return;
	}
	const auto &r = option.rect;
	const auto content = contentRect(r);
	const auto CL = content.left();
	const auto CT = content.top();
	const auto CR = content.right();
	const auto CH = content.height();
	const auto TR = CR - _rightTextSkip;
	const auto H14 = _14FontMetrics.height();
	const auto A14 = _14FontMetrics.ascent();

	if (option.state & QStyle::State_Selected) {
		painter->fillRect(r, Qt::gray);
	} else if (option.state & QStyle::State_MouseOver) {
		painter->fillRect(r, QColor(250, 250, 250));
	} else {
		painter->fillRect(r, Qt::white);
	}

	const auto icon = file->icon();
	const auto iconSize = logicalSize(icon);
	const auto iconTop = int(CT + (CH - iconSize.height()) / 2.);
	if (icon) {
		painter->drawPixmap(CL, iconTop, *icon);
	}
	const auto NL = int(CL + _iconToNameSkip + iconSize.width());

	const auto remove = Resource::ShareInstance()->fileHistoryDeleteIcon();
	const auto DX = int(CR - logicalSize(remove).width());
	painter->drawPixmap(DX, r.top() + _deleteIconTop, *remove);

	const auto status = file->status();
	const auto ready = (status == ModelItemFile::ModelItemStatusReady);
	const auto missing = ready && !file->fileExists();
	const auto pointer = option.widget ? option.widget->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
	auto NR = DX;
	auto linked = false;
	if (status == ModelItemFile::ModelItemStatusDownloading) {
		const auto text = file->downloadOffsetText();
		const auto textWidth = _14FontMetrics.horizontalAdvance(text);
		painter->save();
		painter->setFont(_14Font);
		painter->setPen(kGrey);
		painter->drawText(TR - textWidth, CT + (CH - H14) / 2 + A14, text);
		const auto PR = TR - textWidth - _progressToStatusSkip;
		const auto PL = PR - _progressWidth;
		const auto y = CT + CH / 2;
		painter->setRenderHint(QPainter::Antialiasing);
		painter->setPen(QPen(QColor(194, 194, 194), _progressPenWidth, Qt::SolidLine, Qt::RoundCap));
		painter->drawLine(PL, y, PR, y);
		painter->setPen(QPen(QColor(108, 165, 209), _progressPenWidth, Qt::SolidLine, Qt::RoundCap));
		painter->drawLine(QPointF(PL, y), QPointF(PL + file->downloadPercent() / 100. * _progressWidth, y));
		painter->restore();
		NR = PL;
	} else if ((ready && !missing) || status == ModelItemFile::ModelItemStatusFailed) {
		const auto text = ready ? PexiChatWBConfigure::WebFileOpenInFolderText()
			: PexiChatWBConfigure::WebFileRedownloadText();
		const auto link = linkRect(r, text);
		painter->save();
		auto font = _14Font;
		font.setUnderline(link.contains(pointer));
		painter->setFont(font);
		painter->setPen(kGrey);
		painter->drawText(link.left(), link.top() + A14, text);
		painter->restore();
		NR = link.left();
		linked = true;
	}

	painter->save();
	painter->setFont(_14Font);
	painter->setPen(missing ? kGrey : QColor(Qt::black));
	painter->drawText(NL, iconTop + A14, file->nameText(NR - NL + 1, _14FontMetrics));
	const auto second = iconTop + H14 + _nameToSizeSkip + A14;
	if (status == ModelItemFile::ModelItemStatusFailed) {
		painter->setPen(Qt::red);
		painter->drawText(NL, second, PexiChatWBConfigure::WebFileFailedText());
	} else if (missing) {
		painter->setPen(kGrey);
		painter->drawText(NL, second, PexiChatWBConfigure::WebFileMissedText());
	} else {
		painter->setPen(kGrey);
		painter->drawText(NL, second, file->fileSizeText());
	}
	painter->restore();

	// Files of one day are parted by lines; the last of a day is followed by the next day's row.
	const auto group = qobject_cast<ModelItemBase*>(file->parent());
	const auto root = group ? qobject_cast<ModelItemBase*>(group->parent()) : nullptr;
	const auto skip = group && root && group->isLastChild(file) && !root->isLastChild(group);
	if (!skip) {
		painter->save();
		const QPen pen(QColor(226, 226, 226), 1);
		painter->setPen(pen);
		const auto y = r.bottom() - pen.width();
		painter->drawLine(CL, y, linked ? TR : CR, y);
		painter->restore();
	}
}

void DownloadFileDelegate::getState(QPoint mousePos, QRect itemRect, const QModelIndex &index,
	Qt::CursorShape &mouseShape, ILink *&link) const {
	const auto file = qobject_cast<ModelItemFile*>(itemAt(index));
	if (!file) {
		return;
	}
	const auto remove = logicalSize(Resource::ShareInstance()->fileHistoryDeleteIcon());
	const auto right = itemRect.right() - _itemMarginLeft;
	const auto top = itemRect.top() + _deleteIconTop;
	const QRect removeArea(QPoint(int(right - remove.width()), top), QPoint(right, int(top + remove.height())));
	if (removeArea.contains(mousePos)) {
		link = new RemoveLink(file->key());
		mouseShape = Qt::PointingHandCursor;
		return;
	}
	mouseShape = Qt::ArrowCursor;
	if (file->status() == ModelItemFile::ModelItemStatusFailed) {
		if (linkRect(itemRect, PexiChatWBConfigure::WebFileRedownloadText()).contains(mousePos)) {
			link = new RedownloadLink(file->key());
			mouseShape = Qt::PointingHandCursor;
		}
	} else if (file->status() == ModelItemFile::ModelItemStatusReady) {
		if (linkRect(itemRect, PexiChatWBConfigure::WebFileOpenInFolderText()).contains(mousePos)) {
			link = new OpenInFolderLink(file->key());
			mouseShape = Qt::PointingHandCursor;
		}
	}
}
