#include "overview/overviewwidget.h"

#include "core/navigation.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_item.h"
#include "overview/overviewinner.h"
#include "overview/overviewwidget_category.h"
#include "model/shellhost.h"

#include "boxes/confirmbox.h"
#include "core/settings.h"
#include "gui/inputs/flatinput.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "gui/slidepaint.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {

// Text margins of the category search field beside its edge and beside its icon.
constexpr auto kSearchTextLeft = 6;
constexpr auto kSearchTextRight = 32;

} // namespace

OverviewWidget::OverviewWidget(QWidget *parent, Xmpp::Peer *peer, int kind, OverviewCategory category)
: TWidget(parent)
, _scroll(new ScrollArea(this, st::historyScroll, false))
, _showAnimation(makeAnimationFunc(this, &OverviewWidget::animStep_show)) {
	_autoScrollTimer.setSingleShot(false);
	connect(&_autoScrollTimer, &QTimer::timeout, this, &OverviewWidget::onScrollTimer);
	_inner = new OverviewInner(this, _scroll, peer, kind, category);
	_scroll->setFocusPolicy(Qt::NoFocus);
	_scroll->setWidget(_inner);
	_scroll->move(0, 0);
	_inner->move(0, 0);
	_scroll->show();
	if (isCloudDisk()) {
		_categoryScroll = new ScrollArea(this, st::historyScroll, false);
		_categoryScroll->setFocusPolicy(Qt::NoFocus);
		_categories = new OverViewTypeInner(this, quint64(category));
		_categoryScroll->setWidget(_categories);
		_categoryScroll->move(0, int(st::overviewTypeInnerSearchHeight));
		_search = new FlatInput(this, st::dlgFilter, lang(lng_overview_type_search_ph));
		// The column is narrow: only the icon's side keeps its room, so that the placeholder shows
		// whole.
		const auto margins = st::dlgFilter.textMargins;
		_search->setTextMargins(QMargins(kSearchTextLeft, margins.top(), kSearchTextRight, margins.bottom()));
		_search->move(0, 0);
		connect(_search, SIGNAL(changed()), this, SLOT(onFilterUpdate()));
		_categoryScroll->show();
		_search->show();
	}
	connect(_scroll, SIGNAL(scrolled()), _inner, SLOT(onUpdateSelected()));
	connect(_scroll, SIGNAL(scrolled()), this, SLOT(onScroll()));
	// The main widget finds its page by these.
	setProperty("peer", peer ? peer->name() : QString());
	setProperty("kind", 3);
	setProperty("source", category);
	selectKind(3);
	selectCategory(category);
	connect(&App::allHistories(), &Histories::itemRepaint, this, [this](const QString &peer, const HistoryItem *item) {
		if (item) {
			repaintListItem(peer, const_cast<HistoryItem*>(item));
			update();
		}
	});
}

OverviewWidget::~OverviewWidget() {
	clearList();
	if (_categories) {
		const auto categories = _categories;
		_categories = nullptr;
		delete categories;
	}
	// The scroll area lets its widget go instead of deleting it: the list must not outlive the page.
	const auto inner = _inner;
	_inner = nullptr;
	delete inner;
}

Xmpp::Peer *OverviewWidget::peer() const {
	return _inner->peer();
}

int OverviewWidget::kind() const {
	return _inner->kind();
}

OverviewCategory OverviewWidget::category() const {
	return _inner->category();
}

int OverviewWidget::scrollTop() const {
	return _scroll->scrollPosition();
}

bool OverviewWidget::isCloudDisk() const {
	const auto record = peer();
	return category() != OverviewCleanFiles && record && record->isSelf();
}

void OverviewWidget::selectKind(int kind) {
	_selectedCount = 0;
	_inner->setSelectMode(false);
	_inner->setKind(kind);
	switch (kind) {
	case 0: _title = lang(lng_profile_photos_header); break;
	case 1: _title = lang(lng_profile_videos_header); break;
	case 2: _title = lang(lng_profile_songs_header); break;
	case 3: _title = lang(lng_profile_files_header); break;
	case 4: _title = lang(lng_profile_audios_header); break;
	case 5: _title = lang(lng_profile_shared_links_header); break;
	default: break;
	}
	if (isCloudDisk()) {
		_title = lang(lng_overview_type_title);
	} else if (category() == OverviewChannelHistory) {
		_title = lang(lng_media_type_channel_history);
	}
	setProperty("kind", kind);
	refreshSelectionState();
	_scroll->scrollToY(0);
	onScroll();
}

void OverviewWidget::selectCategory(OverviewCategory category) {
	_selectedCount = 0;
	_inner->setSelectMode(false);
	_inner->clearSelectedItems();
	_inner->setCategory(category);
	if (isCloudDisk()) {
		_title = lang(lng_overview_type_title);
	} else if (category == OverviewChannelHistory) {
		_title = lang(lng_media_type_channel_history);
	}
	setProperty("source", category);
	refreshSelectionState();
	_scroll->scrollToY(0);
	onScroll();
	if (_searching) {
		_inner->filter(_inner->searchText());
	}
}

void OverviewWidget::showAtOnce(bool back, int lastScrollTop) {
	Q_UNUSED(back);
	resizeEvent(nullptr);
	// The list runs newest first: a new page opens at its top, where the newest rows are.
	_scrollToApply = (lastScrollTop >= 0) ? lastScrollTop : 0;
	show();
	finishShow();
}

void OverviewWidget::showAnimated(const QPixmap &underCache, const QPixmap &underTopBarCache, bool back,
		int lastScrollTop) {
	(back ? _overCache : _underCache) = underCache;
	(back ? _overTopBarCache : _underTopBarCache) = underTopBarCache;
	resizeEvent(nullptr);
	_scrollToApply = (lastScrollTop >= 0) ? lastScrollTop : 0;
	_scroll->scrollToY(_scrollToApply);
	show();
	(back ? _underCache : _overCache) = grabWidget(this);
	const auto bar = navigationHost().topBar(this);
	if (bar) {
		navigationHost().setTopBarAnimating(this, false);
		(back ? _underTopBarCache : _overTopBarCache) = grabWidget(bar);
		navigationHost().setTopBarAnimating(this, true);
	}
	_scroll->hide();
	if (_categories) {
		_categoryScroll->hide();
		_search->hide();
	}
	_slide.start(back, width());
	_showAnimation.start();
	if (bar) {
		bar->update();
	}
	setFocus();
}

bool OverviewWidget::animStep_show(double ms) {
	const auto dt = ms / double(st::slideDuration);
	const auto bar = navigationHost().topBar(this);
	auto result = true;
	if (dt >= 1.) {
		_showAnimation.stop();
		_slide.finish();
		_underCache = _overCache = _underTopBarCache = _overTopBarCache = QPixmap();
		if (bar) {
			navigationHost().setTopBarAnimating(this, false);
		}
		if (_categories) {
			_categoryScroll->show();
			_search->show();
		}
		finishShow();
		result = false;
	} else {
		_slide.update(dt);
	}
	update();
	if (bar) {
		bar->update();
	}
	return result;
}

QPoint OverviewWidget::clampToVisible(const QPoint &point) const {
	const auto top = _scroll->scrollPosition();
	return QPoint(qBound(0, point.x(), qMax(_scroll->width() - 1, 0)),
		qBound(top, point.y(), qMax(top + _scroll->height() - 1, top)));
}

void OverviewWidget::autoScrollTowards(const QPoint &point) {
	const auto top = _scroll->scrollPosition();
	if (point.y() < top) {
		_autoScrollDistance = point.y() - top;
	} else if (point.y() >= top + _scroll->height()) {
		_autoScrollDistance = point.y() - top - _scroll->height() + 1;
	} else {
		_autoScrollDistance = 0;
	}
	if (_autoScrollDistance) {
		if (!_autoScrollTimer.isActive()) {
			_autoScrollTimer.start(15);
		}
	} else {
		_autoScrollTimer.stop();
	}
}

void OverviewWidget::stopAutoScroll() {
	_autoScrollTimer.stop();
}

void OverviewWidget::onScrollTimer() {
	const auto d = _autoScrollDistance;
	const auto step = (d > 0) ? qMin(d * 3 / 20 + 1, 37) : qMax(d * 3 / 20 - 1, -37);
	_scroll->scrollToY(_scroll->scrollPosition() + step);
}

bool OverviewWidget::scrollByTouch(const QPoint &delta) {
	const auto now = _scroll->scrollPosition();
	const auto wanted = qBound(0, now - delta.y(), _scroll->maxScrollPosition());
	if (wanted == now) {
		return false;
	}
	_scroll->scrollToY(wanted);
	return true;
}

void OverviewWidget::finishShow() {
	_scroll->show();
	_scroll->scrollToY(qMax(_scrollToApply, 0));
	activate();
	_shownOnce = true;
	// The first page: an empty list is always "near its end".
	_inner->loadMore();
	onScroll();
	if (_categories) {
		_categories->startLoading();
	}
}

void OverviewWidget::activate() {
	if (_scroll->isHidden()) {
		setFocus();
	} else {
		_inner->activate();
	}
}

void OverviewWidget::onScroll() {
	if (!_shownOnce) {
		return;
	}
	// More only near the end: within five screens of the bottom.
	const auto visibleBottom = _scroll->scrollPosition() + _scroll->height();
	if (visibleBottom > _inner->height() - 5 * _scroll->height()) {
		_inner->loadMore();
	}
}

int OverviewWidget::categoryColumnWidth(int pageWidth) {
	const auto minimum = double(st::overviewTypeInnerMinWidth);
	const auto wanted = minimum + (pageWidth - minimum - double(st::overviewNodeNormalFileWidth)) * 0.2;
	return int(qBound(minimum, wanted, double(st::overviewTypeInnerMaxWidth)));
}

void OverviewWidget::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	const auto top = _scroll->scrollPosition();
	const auto column = _categories ? categoryColumnWidth(width()) : 0;
	_scroll->setGeometry(column, 0, width() - column, height());
	const auto wanted = _inner->fitWidth(width() - column, top, height());
	if (_categories) {
		const auto searchHeight = int(st::overviewTypeInnerSearchHeight);
		_categoryScroll->setGeometry(0, searchHeight, column, height() - searchHeight);
		_categories->fitWidth(column, height() - searchHeight);
		const auto skip = int(st::overviewTypeInnerSearchLeft);
		_search->resize(qMax(column - 2 * skip, 0), _search->height());
		_search->move((column - _search->width()) / 2, (searchHeight - _search->height()) / 2);
	}
	// The list keeps its place: a resize does not send the user back to the top.
	const auto add = navigationHost().scrollAddAfterResize(this);
	if (wanted + add != _scroll->scrollPosition()) {
		_scroll->scrollToY(wanted + add);
	}
}

void OverviewWidget::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	if (_showAnimation.isRunning()) {
		paintSlidePages(p, _underCache, _overCache, _slide, height());
		return;
	}
	p.fillRect(e->rect(), st::white->brush);
	if (_categories) {
		const auto column = _categoryScroll->width();
		const auto line = int(st::lineWidth);
		p.setPen(st::dlgActBG->pen);
		p.drawLine(column, 0, column, height());
		const auto y = int(st::overviewTypeInnerSearchHeight) - line;
		p.drawLine(0, y, column, y);
	}
}

void OverviewWidget::onFilterUpdate() {
	setSearchText(_search ? _search->lastText() : QString());
	if (_categories) {
		_categories->update();
	}
}

void OverviewWidget::contextMenuEvent(QContextMenuEvent *e) {
	Q_UNUSED(e);
}

void OverviewWidget::paintInTopBar(QPainter &p, double over, int decreaseWidth) {
	Q_UNUSED(decreaseWidth);
	if (_showAnimation.isRunning()) {
		paintSlideTopBar(p, _underTopBarCache, _overTopBarCache, _slide, int(st::topBarHeight));
		return;
	}
	p.setOpacity(double(st::topBarBackAlpha) + (1. - double(st::topBarBackAlpha)) * over);
	const auto &back = st::topBarBackImg;
	p.drawPixmap(QPoint(st::topBarBackPadding.left(), (int(st::topBarHeight) - back.height()) / 2), spriteSheet(),
		back);
	p.setFont(st::topBarBackFont->qfont);
	p.setPen(st::topBarBackColor->pen);
	const auto x = st::topBarBackPadding.left() + back.width() + st::topBarBackPadding.right();
	const auto y = (int(st::topBarHeight) - st::topBarBackFont->height) / 2 + st::topBarBackFont->ascent;
	p.drawText(x, y, _title + _titleCount);
	p.setOpacity(1.);
}

void OverviewWidget::titleClicked() {
	navigation().goBack();
}

void OverviewWidget::refreshSelectionState() {
	const auto [forForward, forDelete] = _inner->selectionState();
	_selectedCount = forForward ? forForward : forDelete;
	_inner->setSelectMode(_selectedCount > 0);
	const auto cleaning = kind() == 3 && category() == OverviewCleanFiles;
	navigationHost().showTopBarSelection(this, qMax(_selectedCount, 0), forDelete == forForward && !cleaning);
	if (boxLayerHost().hasMainWindow() && !boxLayerHost().isBoxShown()) {
		_inner->activate();
	}
	update();
}

void OverviewWidget::setTitleCount(const QString &count) {
	_titleCount = QStringLiteral("(") + count + QStringLiteral(")");
	if (const auto bar = navigationHost().topBar(this)) {
		bar->update();
	}
}

void OverviewWidget::setCategoryCount(OverviewCategory category, quint64 count) {
	if (_categories && category >= 0) {
		_categories->setCategoryCount(quint64(category), count);
	}
}

void OverviewWidget::reduceCategoryCount(OverviewCategory category, int count) {
	if (_categories && category >= 0 && count > 0) {
		_categories->reduceCategoryCount(quint64(category), quint64(count));
	}
}

void OverviewWidget::setSearchText(const QString &text) {
	_searching = !text.isEmpty();
	_inner->filter(text);
}

QMap<QString, QVector<QString>> OverviewWidget::idsByChat(const QStringList &ids) const {
	QMap<QString, QVector<QString>> result;
	for (const auto &id : ids) {
		const auto message = Xmpp::messageData()->message(id);
		if (message && !message->with().isEmpty()) {
			result[message->with()].append(id);
		}
	}
	return result;
}

void OverviewWidget::onForwardSelected() {
	navigationHost().showForwardBox(this, 1);
}

void OverviewWidget::onDeleteSelected() {
	const auto count = _inner->selectedIds().size();
	if (!count || !boxLayerHost().hasMainWindow() || category() == OverviewCleanFiles) {
		return;
	}
	const auto box = new ConfirmBox(lng_selected_delete_sure(lt_count, count), lang(lng_box_delete));
	connect(box, &ConfirmBox::confirmed, this, &OverviewWidget::onDeleteSelectedSure);
	boxLayerHost().showBox(box);
}

void OverviewWidget::onDeleteSelectedSure() {
	const auto ids = _inner->selectedIds();
	_inner->clearSelectedItems();
	const auto hub = navigationHost().hasHub(this);
	// One deletion per chat: the request names no sender.
	for (const auto &[chat, uids] : idsByChat(ids).toStdMap()) {
		// A chat that cannot be found gets no deletion, so nothing is removed here either.
		if (const auto record = Xmpp::peerData()->peer(chat); record && hub) {
			navigationHost().deleteMessages(this, record, uids);
			_inner->removeRows(uids);
		}
	}
	boxLayerHost().hideBox();
	refreshSelectionState();
}

void OverviewWidget::deleteContextMessage(const QString &id) {
	if (!boxLayerHost().hasMainWindow() || id.isEmpty() || category() == OverviewCleanFiles) {
		return;
	}
	const auto box = new ConfirmBox(lang(lng_selected_delete_sure_this), lang(lng_box_delete));
	connect(box, &ConfirmBox::confirmed, this, [this, id] {
		const auto message = Xmpp::messageData()->message(id);
		const auto record = message ? Xmpp::peerData()->peer(message->with()) : nullptr;
		if (record && navigationHost().hasHub(this)) {
			navigationHost().deleteMessages(this, record, { id });
			_inner->removeRows({ id });
		}
		boxLayerHost().hideBox();
		refreshSelectionState();
	});
	boxLayerHost().showBox(box);
}

void OverviewWidget::onMoveToCategorySelected() {
	_inner->setToCategory();
}

void OverviewWidget::onClearSelected() {
	_inner->clearSelectedItems();
}

void OverviewWidget::onCleanFileSelected() {
	auto chosen = _inner->selectedIds();
	if (chosen.isEmpty() && !App::contextMenuItemId().isEmpty()) {
		chosen.append(App::contextMenuItemId());
	}
	// Only messages that carry a file are cleaned.
	QStringList ids;
	for (const auto &id : qAsConst(chosen)) {
		if (const auto message = Xmpp::messageData()->message(id); message && message->isFileMessage()) {
			ids.append(id);
		}
	}
	if (ids.isEmpty() || !boxLayerHost().hasMainWindow()) {
		return;
	}
	// Destroying files on the server cannot be undone: ask as deleting does.
	const auto text = (ids.size() == 1) ? lang(lng_selected_remote_destroy_sure_this)
		: lng_selected_remote_destroy_sure(lt_count, ids.size());
	const auto box = new ConfirmBox(text, lang(lng_box_remote_destroy));
	connect(box, &ConfirmBox::confirmed, this, [this, ids] {
		if (navigationHost().hasHub(this)) {
			// One request per chat: the request names no sender.
			for (const auto &[chat, uids] : idsByChat(ids).toStdMap()) {
				navigationHost().remoteDestroyMessages(this, chat, QStringList(uids.begin(), uids.end()));
				// The cleaned files leave the list at once.
				_inner->removeRows(uids);
			}
		}
		_inner->clearSelectedItems();
		boxLayerHost().hideBox();
	});
	boxLayerHost().showBox(box);
}

void OverviewWidget::repaintListItem(const QString &peerName, HistoryItem *item) {
	if (peer() && peerName == peer()->name()) {
		_inner->repaintItem(item);
	}
}

void OverviewWidget::listItemRemoved(HistoryItem *item) {
	_inner->itemRemoved(item);
}

void OverviewWidget::fillSelectedItems(QMap<QString, HistoryItem*> &items) {
	for (const auto &id : _inner->selectedIds()) {
		const auto message = Xmpp::messageData()->message(id);
		if (const auto item = message ? App::itemById(message->with(), id) : nullptr) {
			items.insert(id, item);
		}
	}
}

void OverviewWidget::moveCategoryMessages(const QVector<qint64> &seqNos, OverviewCategory target,
		OverviewCategory source) {
	_inner->moveCategoryMessages(seqNos, target, source);
}

void OverviewWidget::clearList() {
	if (_inner) {
		_inner->clear();
	}
}
