/*
 * Draws the rows of the attention panel over a prepared background and turns mouse input into
 * calls on the row under the pointer. A row is reached through the internal pointer of its model
 * index. The delegate records where each row was painted, and the view uses that record to
 * translate mouse positions before it asks a row about cursors, clicks, text positions or menus.
 * The background and water mark are drawn into one pixmap that becomes the palette's base brush,
 * so they are rebuilt on a resize or a settings change and not on a scroll.
 */
#include "historyUI/historytreeview.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/popupmenu.h"
#include "gui/text/text_links.h"
#include "gui/text/text_options.h"
#include "historyUI/attentionhost.h"
#include "historyUI/historymodel.h"
#include "historyUI/historytreescrollerbar.h"
#include "historyUI/items/historyitemtext.h"
#include "xmppmanager.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppuser.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

int scaled(int value) {
	return convertScale(value);
}

} // namespace

HistoryTreeView::HistoryTreeView(QWidget *parent) : QTreeView(parent) {
	_waterMarkOn = Xmpp::server()->supportGroupWatermark;
	header()->hide();
	setRootIsDecorated(false);
	setIndentation(0);
	setItemsExpandable(false);
	setFrameStyle(0);
	connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { emit scrolled(); });
	setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
	setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
	// Only the display of the native bars is switched off. verticalScrollBar() still holds the
	// range and value, and the overlay scroller and both forwarded signals depend on it.
	setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	// The view is the parent and deletes the scroller. The width set here stays: resizeEvent reads
	// it back to find the x position and changes only place and height.
	_scroller = new HistoryTreeScrollerBar(verticalScrollBar(), this);
	_scroller->resize(scaled(6), _scroller->height());
	connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &HistoryTreeView::rangeChanged);
	setAutoFillBackground(true);
	updateBackground(rect());
	_scroller->raise();
	// The host keeps this id outside the view, so it is cleared here and in the destructor; an id
	// from an earlier view would otherwise outlive its menu.
	attentionHost().setContextMenuItemId(QString());
	// With no session there is nothing to connect, and the flag keeps the value read at the top.
	if (const auto session = Xmpp::xmppManager()) {
		connect(session, &Xmpp::XmppManager::serverSupportGroupWaterMarkChange, this,
			&HistoryTreeView::onSupportGroupWaterMarkChanged);
	}
}

HistoryTreeView::~HistoryTreeView() {
	attentionHost().setContextMenuItemId(QString());
}

QString HistoryTreeView::waterMarkText(const QString &userId, const QString &name) {
	// Without a "u" lastIndexOf gives -1, and mid(0) keeps the whole id. For "ab12u345678" the
	// tail is "345678" and "5678" is shown; a tail shorter than four characters is shown whole.
	const auto tail = userId.mid(userId.lastIndexOf('u') + 1);
	// Both arguments go into one arg call, so a "%2" inside the name is not replaced by the id.
	return QStringLiteral("%1  %2").arg(name, tail.right(4));
}

void HistoryTreeView::onSupportGroupWaterMarkChanged() {
	_waterMarkOn = Xmpp::server()->supportGroupWatermark;
	updateBackground(rect());
}

void HistoryTreeView::updateBackground(const QRect &rect) {
	// At least 1 x 1, because a painter cannot begin on a null pixmap while the view has no size
	// yet.
	QPixmap picture(rect.size().expandedTo(QSize(1, 1)));
	{
		// The inner block ends the painter before the pixmap is copied into the brush below.
		QPainter p(&picture);
		const QRect target(0, 0, width(), height());
		// The host's cached picture comes first. Otherwise the order is the window colour when
		// there is no background image, then tiles, then one picture scaled to cover the view.
		if (!attentionHost().paintCachedBackground(p, target)) {
			const auto background = cChatBackground();
			if (!background || background->isNull()) {
				p.fillRect(target, palette().window());
			} else if (cTileBackground()) {
				const auto ratio = background->devicePixelRatio();
				// Tile sizes are in logical pixels: a 200 px wide image with ratio 2 covers 100.
				// The minimum of 1 keeps the divisions below from dividing by zero. With tiles of
				// 100 and a right edge of 249, columns 0, 1 and 2 are drawn.
				const auto tileW = qMax(1, int(background->width() / ratio));
				const auto tileH = qMax(1, int(background->height() / ratio));
				for (auto i = rect.left() / tileW; i * tileW < rect.right() + 1; ++i) {
					for (auto j = rect.top() / tileH; j * tileH < rect.bottom() + 1; ++j) {
						p.drawPixmap(i * tileW, j * tileH, *background);
					}
				}
			} else {
				// Filled with the aspect ratio kept, cropped at the centre.
				const auto ratio = background->devicePixelRatio();
				const QSizeF source = QSizeF(background->size()) / ratio;
				// The larger factor makes the picture cover both directions. A 1000 x 500 source
				// on a 400 x 400 target gives max(0.4, 0.8) = 0.8, so a 500 x 500 part is shown,
				// starting at x = 250 and y = 0. The source rectangle is multiplied by the ratio
				// because drawPixmap takes it in the image's own pixels.
				const auto scale = qMax(target.width() / source.width(), target.height() / source.height());
				const QSizeF shown(target.width() / scale, target.height() / scale);
				const QRectF from(((source.width() - shown.width()) / 2) * ratio,
					((source.height() - shown.height()) / 2) * ratio, shown.width() * ratio, shown.height() * ratio);
				const auto smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
				p.setRenderHint(QPainter::SmoothPixmapTransform);
				p.drawPixmap(QRectF(target), *background, from);
				p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
			}
		}
		const auto self = Xmpp::self();
		const auto user = (_waterMarkOn && !self.isEmpty()) ? Xmpp::peerData()->user(self) : nullptr;
		if (user) {
			const auto text = waterMarkText(self, user->nicknameWithOrganization());
			const auto factor = cRetina() ? 2 : 1;
			const auto wanted = size() * factor;
			// The mark is rendered again only for a new text or size. The size is compared in
			// device pixels: a 400 x 300 view with factor 2 needs 800 x 600.
			if (text != _waterMarkText || wanted != _waterMark.size()) {
				_waterMarkText = text;
				_waterMark = QPixmap(wanted.expandedTo(QSize(1, 1)));
				_waterMark.setDevicePixelRatio(factor);
				_waterMark.fill(Qt::transparent);
				attentionHost().paintWaterMark(_waterMark, text);
			}
			p.drawPixmap(0, 0, _waterMark);
		} else {
			// A real mark text holds at least the two spaces, so it never equals the cleared
			// string, and the mark is rendered afresh when it comes back.
			_waterMarkText.clear();
		}
	}
	auto pal = palette();
	// The viewport fills itself with the base brush before the rows are drawn over it.
	pal.setBrush(QPalette::Base, QBrush(picture));
	setPalette(pal);
}

HistoryItemBase *HistoryTreeView::rowAt(const QPoint &pos) const {
	const auto index = indexAt(pos);
	return index.isValid() ? static_cast<HistoryItemBase*>(index.internalPointer()) : nullptr;
}

QPoint HistoryTreeView::rowPoint(HistoryItemBase *row, const QModelIndex &index, const QPoint &pos) const {
	if (!row || !row->isPainted() || !index.isValid()) {
		return pos;
	}
	// A row painted at top 100 that has since scrolled to 60 gets 40 added: the mouse at y 70
	// becomes 110, still 10 px into the row. A row not painted yet has no such place, and pos is
	// returned as it is.
	return pos + QPoint(0, row->paintedTop() - visualRect(index).top());
}

void HistoryTreeView::paintEvent(QPaintEvent *e) {
	// drawRow is not given the region, so it is kept here for the length of the paint. It is
	// emptied afterwards, so a drawRow outside a paint event draws the whole row.
	_paintRegion = e->region();
	QTreeView::paintEvent(e);
	_paintRegion = QRegion();
}

void HistoryTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
	// Every scroll step repaints the column under the overlay scroller at the right edge. A row
	// that drew nothing there keeps its pixels; a highlight fills the whole row.
	const auto row = static_cast<HistoryItemBase*>(index.internalPointer());
	if (row && !_paintRegion.isEmpty()) {
		const auto dirty = _paintRegion.intersected(option.rect).boundingRect();
		// With ink ending at 500 and a dirty strip starting at 590 the row is skipped. This also
		// bypasses the delegate, so the painted top still belongs to the hit areas of the last
		// paint. A row that has not told its ink has the largest int here and is not skipped.
		if (dirty.left() > row->inkRight() && !attentionHost().highlightElapsed(row->key())) {
			return;
		}
		if (!dirty.isEmpty() && dirty != option.rect) {
			// Texts lay out and draw only the lines a clip lets through: a row partly uncovered
			// by a scroll step draws that part.
			painter->save();
			painter->setClipRect(dirty, Qt::IntersectClip);
			QTreeView::drawRow(painter, option, index);
			painter->restore();
			return;
		}
	}
	QTreeView::drawRow(painter, option, index);
}

void HistoryTreeView::resizeEvent(QResizeEvent *e) {
	QTreeView::resizeEvent(e);
	_scroller->setGeometry(width() - _scroller->width() - scaled(3), scaled(3), _scroller->width(),
		height() - scaled(6));
	emit widthChanged(width());
	updateBackground(rect());
}

void HistoryTreeView::enterEvent(QEvent *e) {
	QTreeView::enterEvent(e);
	// Tracking delivers moves without a pressed button, which the hover and cursor handling in
	// mouseMoveEvent needs; it is on only while the pointer is inside.
	setMouseTracking(true);
	_scroller->showTemporarily();
}

void HistoryTreeView::leaveEvent(QEvent *e) {
	QTreeView::leaveEvent(e);
	setMouseTracking(false);
	setHoveredTextLink(TextLinkPtr());
	// No move follows a leave, so the old row is announced here a last time.
	if (_hoveredRow) {
		emit updateItemBase(_hoveredRow);
		_hoveredRow = nullptr;
	}
}

void HistoryTreeView::mousePressEvent(QMouseEvent *e) {
	QTreeView::mousePressEvent(e);
	_selecting = false;
	_selectionStart = _selectionEnd = 0;
	if (e->button() != Qt::LeftButton) {
		return;
	}
	const auto index = indexAt(e->pos());
	const auto row = rowAt(e->pos());
	const auto text = (row && row->type() == HistoryItemBase::TextItem) ? qobject_cast<HistoryItemText*>(row) : nullptr;
	if (!text) {
		return;
	}
	_selectionRow = text;
	text->setSelection(0, 0);
	emit updateItemBase(text);
	ushort symbol = 0;
	bool after = false, upon = false;
	if (text->textPositionAt(rowPoint(text, index, e->pos()), symbol, after, upon)) {
		_selecting = true;
		// Selection bounds lie between symbols: a press on symbol 4 starts at 4, or at 5 when the
		// position counts as after it.
		_selectionStart = after ? symbol + 1 : symbol;
	}
}

void HistoryTreeView::mouseMoveEvent(QMouseEvent *e) {
	QTreeView::mouseMoveEvent(e);
	const auto index = indexAt(e->pos());
	if (!index.isValid()) {
		return;
	}
	const auto row = static_cast<HistoryItemBase*>(index.internalPointer());
	if (row) {
		const auto at = rowPoint(row, index, e->pos());
		auto shape = int(Qt::ArrowCursor);
		row->cursorAt(at, &shape);
		viewport()->setCursor(Qt::CursorShape(shape));
		ushort symbol = 0;
		bool after = false, upon = false;
		// The selection stays within the row where it began; over another row it keeps its last
		// end. Dragging backwards from 5 to 2 still passes 2 and 5 in ascending order.
		if (_selecting && row == _selectionRow && _selectionRow->textPositionAt(at, symbol, after, upon)) {
			_selectionEnd = after ? symbol + 1 : symbol;
			_selectionRow->setSelection(qMin(_selectionStart, _selectionEnd), qMax(_selectionStart, _selectionEnd));
		}
	}
	update(index);
	if (_hoveredRow && _hoveredRow != row) {
		emit updateItemBase(_hoveredRow);
	}
	_hoveredRow = row;
}

void HistoryTreeView::mouseReleaseEvent(QMouseEvent *e) {
	QTreeView::mouseReleaseEvent(e);
	// Only the drag state ends here. The selection already given to the row stays until a press in
	// that row clears it.
	_selecting = false;
	_selectionStart = _selectionEnd = 0;
	if (e->button() != Qt::LeftButton) {
		return;
	}
	const auto index = indexAt(e->pos());
	if (const auto row = rowAt(e->pos())) {
		attentionHost().setMouseItemId(row->key());
		row->clickAt(rowPoint(row, index, e->pos()));
	}
}

void HistoryTreeView::contextMenuEvent(QContextMenuEvent *e) {
	QTreeView::contextMenuEvent(e);
	// Cleared before the lookups, so a click beside the rows, or on a row without a menu, leaves
	// no old id behind. The id is set again before the menu pops up.
	attentionHost().setContextMenuItemId(QString());
	e->accept();
	const auto index = indexAt(e->pos());
	const auto row = rowAt(e->pos());
	if (!row) {
		return;
	}
	if (const auto menu = row->contextMenuAt(rowPoint(row, index, e->pos()))) {
		attentionHost().setContextMenuItemId(row->key());
		menu->popup(e->globalPos());
	}
}

HistoryDelegate::HistoryDelegate(QObject *parent) : QStyledItemDelegate(parent) {
}

void HistoryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
	if (!index.isValid()) {
		return;
	}
	const auto row = static_cast<HistoryItemBase*>(index.internalPointer());
	HistoryItemBase::PaintOption paintOption;
	paintOption.rect = option.rect;
	row->setPaintedTop(option.rect.top());
	paintOption.cursorPos = option.widget ? option.widget->mapFromGlobal(QCursor::pos()) : QPoint();
	row->paint(painter, paintOption);
	// Tested before setPainted() below, so itemRead goes out once for a row. Audio, video and file
	// rows are not in the list: showing them does not emit it.
	if (!row->isPainted()) {
		switch (row->type()) {
		case HistoryItemBase::TextItem:
		case HistoryItemBase::ImageItem:
		case HistoryItemBase::CardItem:
		case HistoryItemBase::VoteItem:
		case HistoryItemBase::ReviewItem:
		case HistoryItemBase::ArticleItem:
		case HistoryItemBase::ShareItem: emit itemRead(row->key()); break;
		default: break;
		}
	}
	row->setPainted();
}

QSize HistoryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
	if (!index.isValid()) {
		return QSize(0, 0);
	}
	const auto row = static_cast<HistoryItemBase*>(index.internalPointer());
	// Measuring also lays the row out for this width, so the row is ready when it is painted.
	return QSize(option.rect.width(), row->resize(option.rect.width()));
}
