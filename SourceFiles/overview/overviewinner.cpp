#include "overview/overviewinner.h"

#include "core/navigation.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_item.h"
#include "overview/overviewwidget.h"
#include "overview/overviewwidget_category.h"
#include "model/shellhost.h"

#include "boxes/selectcategorybox.h"

#include "core/settings.h"
#include "gui/painter.h"
#include "gui/popupmenu.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QDateTime>
#include <QTouchEvent>

namespace {

constexpr int kVerticalMargin = 10;

// Case-sensitive: the characters of text occur in name in the same order.
bool matchesInOrder(const QString &name, const QString &text) {
	auto from = 0;
	for (const auto ch : text) {
		const auto found = name.indexOf(ch, from);
		if (found < 0) {
			return false;
		}
		from = found + 1;
	}
	return true;
}

} // namespace

OverviewInner::OverviewInner(OverviewWidget *overview, ScrollArea *scroll, Xmpp::Peer *peer, int kind,
	OverviewCategory category)
: QWidget(nullptr)
, _overview(overview)
, _scroll(scroll)
, _peer(peer)
, _peerName(peer ? peer->name() : QString())
, _kind(kind)
, _category(category)
, _history(_peerName.isEmpty() ? nullptr : App::historyForPeer(_peerName))
, _width(int(st::wndMinWidth)) {
	ensureModel(_category);
	boxLayerHost().followImageLoaded(this, [this] { update(); });
	// A downloaded file's picture decoded since its row was made: the rows take it.
	connect(overviewPictureEvents(), &OverviewPictureEvents::arrived, this, [this] {
		const auto shown = model(_category);
		for (auto i = 0, count = shown ? shown->count() : 0; i != count; ++i) {
			if (const auto node = shown->nodeAt(i); node->kind == OverviewNodeFile) {
				node->refresh();
			}
		}
		update();
	});
	resize(_width, height());
	App::setContextMenuItemId(QString());
	setMouseTracking(true);
	setFocusPolicy(Qt::StrongFocus);
	setAttribute(Qt::WA_AcceptTouchEvents);
	_longPressTimer.setSingleShot(true);
	connect(&_longPressTimer, &QTimer::timeout, this, &OverviewInner::onTouchSelect);
	connect(&_kineticTimer, &QTimer::timeout, this, &OverviewInner::onTouchScrollTimer);

	_pageTimer.setSingleShot(true);
	connect(&_pageTimer, &QTimer::timeout, this, [this] {
		// The session gave no outcome at all: let the next scroll ask again.
		for (auto &[category, model] : _models) {
			Q_UNUSED(category);
			if (!model->pendingRequest().isEmpty()) {
				unlock(model.get());
			}
		}
	});
	if (const auto session = Xmpp::xmppManager()) {
		connect(session, &Xmpp::XmppManager::sessionFileQueryReceived, this, &OverviewInner::onSessionFileQueryReceived);
		connect(session, &Xmpp::XmppManager::sessionFileQueryFailed, this,
			[this](QString id, int, QString) { onPageFailed(id); });
		connect(session, &Xmpp::XmppManager::singleFileQueryReceived, this, &OverviewInner::onSingleFileQueryReceived);
		connect(session, &Xmpp::XmppManager::singleFileQueryFailed, this,
			[this](QString id, int, QString) { onPageFailed(id); });
		connect(session, &Xmpp::XmppManager::queryPexiCloudCategoryMsgResult, this,
			&OverviewInner::onPexiCloudMsgQueryReceived);
		connect(session, &Xmpp::XmppManager::queryChannelArticleHistoryResult, this,
			&OverviewInner::onQueryChannelArticleHistoryReceived);
	}
}

OverviewInner::~OverviewInner() {
	if (_menu) {
		_menu->deleteLater();
	}
}

OverviewModel *OverviewInner::ensureModel(OverviewCategory category) {
	auto &slot = _models[category];
	if (!slot) {
		slot.reset(category == OverviewCleanFiles ? static_cast<OverviewModel*>(new OverviewCleanFileModel())
			: new OverviewModel());
	}
	return slot.get();
}

OverviewModel *OverviewInner::model(OverviewCategory category) const {
	const auto i = _models.find(category);
	return (i == _models.end()) ? nullptr : i->second.get();
}

OverviewModel *OverviewInner::activeModel() const {
	if (_searchModel && _overview && _overview->isSearching()) {
		return _searchModel.get();
	}
	return model(_category);
}

QString OverviewInner::pendingRequest() const {
	const auto shown = model(_category);
	return shown ? shown->pendingRequest() : QString();
}

void OverviewInner::setKind(int kind) {
	if (_kind != kind) {
		_kind = kind;
		update();
	}
}

void OverviewInner::setCategory(OverviewCategory category) {
	ensureModel(category);
	if (_category != category) {
		_category = category;
		updateHeight();
	}
	update();
}

// Paging.

void OverviewInner::loadMore() {
	const auto shown = model(_category);
	const auto session = Xmpp::xmppManager();
	if (!shown || !session || shown->fetchLocked() || shown->complete() || !cSecurityMode()) {
		return;
	}
	const auto index = shown->received();
	QString id;
	switch (_category) {
	case OverviewChatFiles:
		id = session->querySessionFiles(_peerName, 4, index, kPageSize, QString());
		break;
	case OverviewCleanFiles:
		id = session->querySingleFile(_peerName, index + 1, kPageSize, QString());
		break;
	case OverviewChannelHistory:
		id = session->queryChannelArticleHistory(_peerName, index + 1, kPageSize);
		break;
	default:
		id = session->queryPexiCloudCategoryMsg(quint64(_category), index, kPageSize);
		break;
	}
	if (id.isEmpty()) {
		// Not sent: the next scroll may try again.
		return;
	}
	shown->setFetchLocked(true);
	shown->setPendingRequest(id);
	_pageTimer.start(kPageTimeoutMs);
}

OverviewModel *OverviewInner::modelOfRequest(const QString &id, OverviewCategory *category) const {
	if (id.isEmpty()) {
		return nullptr;
	}
	for (const auto &[key, model] : _models) {
		if (model->pendingRequest() == id) {
			if (category) {
				*category = key;
			}
			return model.get();
		}
	}
	return nullptr;
}

void OverviewInner::unlock(OverviewModel *model) {
	model->setPendingRequest(QString());
	update(); // an answer, empty or not, changes what the page says
	model->setFetchLocked(false);
}

void OverviewInner::onPageFailed(QString id) {
	// The count stays; the next scroll asks for the same page again.
	if (const auto model = modelOfRequest(id)) {
		unlock(model);
	}
}

void OverviewInner::takePage(OverviewModel *model, OverviewCategory category, const Xmpp::MessageRefs &msgs,
		qulonglong total, bool toTitle) {
	model->setPendingRequest(QString());
	model->addReceived(quint64(msgs.size()));
	if (msgs.size() >= kPageSize) {
		model->setFetchLocked(false);
	} else {
		model->setComplete(true);
	}
	for (const auto &message : msgs) {
		if (!message) {
			continue;
		}
		if (!App::itemById(message->with(), message->uniqueId())) {
			const auto history = App::historyForPeer(message->with());
			if (!history || !history->peer() || !history->createItem(nullptr, message.data())) {
				continue;
			}
		}
		model->addNode(OverviewModel::createNode(message.data(), category));
	}
	if (_overview) {
		if (toTitle) {
			_overview->setTitleCount(QString::number(total));
		} else {
			_overview->setCategoryCount(category, total);
		}
	}
	if (!_searchText.isEmpty() && category == _category) {
		filter(_searchText);
	}
	updateHeight();
	update(); // an empty page keeps its height but now says it is empty
}

void OverviewInner::onSessionFileQueryReceived(Xmpp::MessageRefs msgs, qulonglong total, QString, QString id) {
	OverviewCategory category = 0;
	const auto model = modelOfRequest(id, &category);
	if (!model || category != OverviewChatFiles) {
		return;
	}
	if (!cSecurityMode()) {
		unlock(model);
		return;
	}
	takePage(model, category, msgs, total, true);
}

void OverviewInner::onSingleFileQueryReceived(Xmpp::MessageRefs msgs, qulonglong total, QString, QString id) {
	OverviewCategory category = 0;
	const auto model = modelOfRequest(id, &category);
	if (!model || category != OverviewCleanFiles) {
		return;
	}
	takePage(model, category, msgs, total, true);
}

void OverviewInner::onPexiCloudMsgQueryReceived(bool flag, qulonglong categoryId, Xmpp::MessageRefs msgs,
		qulonglong total, QString, int, QString id) {
	OverviewCategory category = 0;
	const auto model = modelOfRequest(id, &category);
	if (!model || quint64(category) != categoryId) {
		return;
	}
	if (!flag || !cSecurityMode()) {
		unlock(model);
		return;
	}
	takePage(model, category, msgs, total, false);
}

void OverviewInner::onQueryChannelArticleHistoryReceived(QString id, QString channelName, QStringList articleContent,
		qulonglong total, int errorcode, QString) {
	OverviewCategory category = 0;
	const auto model = modelOfRequest(id, &category);
	if (!model || category != OverviewChannelHistory) {
		return;
	}
	if (errorcode != 0 || channelName != _peerName) {
		unlock(model);
		return;
	}
	model->setPendingRequest(QString());
	model->addReceived(quint64(articleContent.size()));
	if (articleContent.size() >= kPageSize) {
		model->setFetchLocked(false);
	} else {
		model->setComplete(true);
	}
	for (const auto &entry : articleContent) {
		model->addNode(OverviewModel::createArticleHistoryNode(entry));
	}
	if (_overview) {
		_overview->setTitleCount(QString::number(total));
	}
	updateHeight();
}

// Search.

void OverviewInner::filter(const QString &text) {
	_searchText = text;
	if (text.isEmpty()) {
		if (_searchModel) {
			_searchModel->clear();
		}
		for (auto &[category, model] : _models) {
			Q_UNUSED(category);
			model->relayoutFrom(0);
		}
		updateHeight();
		return;
	}
	if (!_searchModel) {
		_searchModel = std::make_unique<OverviewModel>();
	}
	// The selection lives in the category's model by message id: the result rows carry none.
	_searchModel->clear();
	if (const auto shown = model(_category)) {
		for (auto i = 0, count = shown->count(); i != count; ++i) {
			const auto node = shown->sharedAt(i);
			if (node && node->isMessageRow() && matchesInOrder(node->name, text)) {
				_searchModel->addNode(node);
			}
		}
	}
	updateHeight();
}

// Layout.

void OverviewInner::updateHeight() {
	const auto active = activeModel();
	const auto content = kVerticalMargin + (active ? active->totalHeight() : 0) + kVerticalMargin;
	resize(width(), qMax(content, _minHeight));
	update();
}

int OverviewInner::fitWidth(int width, int scrollTop, int minHeight) {
	if (width == this->width() && minHeight == _minHeight) {
		return scrollTop;
	}
	_minHeight = minHeight;
	resize(width, qMax(minHeight, height()));
	updateHeight();
	return qMin(scrollTop, qMax(0, height() - minHeight));
}

void OverviewInner::resizeEvent(QResizeEvent *e) {
	QWidget::resizeEvent(e);
	_width = width();
	const auto side = (_width - int(st::overviewNodeNormalFileWidth)) / 2;
	_margins = QMargins(side, kVerticalMargin, side, kVerticalMargin);
	update();
}

QPoint OverviewInner::contentPoint(const QPoint &widgetPoint) const {
	return widgetPoint - QPoint(_margins.left(), _margins.top());
}

void OverviewInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.setClipRect(e->rect());
	const auto active = activeModel();
	const auto searching = _overview && _overview->isSearching();
	const auto rows = (active && (searching || _kind == 3)) ? active->count() : 0;
	if (!rows) {
		const auto &dog = st::msgDogImg;
		const auto top = (height() - dog.height()) * 4 / 9;
		p.drawPixmap(QPoint((width() - dog.width()) / 2, top), spriteSheet(), dog);
		// Said only once the answer came: a page still loading is not empty yet.
		if (!active || active->pendingRequest().isEmpty()) {
			p.setFont(st::normalFont->qfont);
			p.setPen(st::contactsStatusFg->pen);
			p.drawText(QRect(0, top + dog.height() + st::normalFont->height, width(), st::normalFont->height * 2),
				Qt::AlignHCenter | Qt::AlignTop,
				lang(searching ? lng_public_load_empty
					: !isCloudList() ? lng_profile_no_media
					: (_overview && _overview->categories() && _overview->categories()->noCategory())
					? lng_overview_cloud_no_category
					: lng_overview_cloud_empty));
		}
		return;
	}
	const auto shown = model(_category);
	const auto hideSender = searching
		|| (_category != OverviewCleanFiles && _peer && _peer->isSelf());
	const auto hover = active->hoverNode();
	p.translate(_margins.left(), _margins.top());
	// Only the rows in the exposed strip: the list may hold thousands.
	const auto bottom = e->rect().bottom() - _margins.top();
	for (auto i = active->firstEndingBelow(e->rect().top() - _margins.top()); i < rows; ++i) {
		const auto node = active->nodeAt(i);
		if (node->top > bottom) {
			break;
		}
		if (!node->height) {
			continue;
		}
		const auto next = active->nodeAt(i + 1);
		const auto separator = node->isMessageRow() ? (next && next->isMessageRow()) : (i > 0);
		// The selection lives in the category's model, by message id; a sweep shows its range.
		auto selected = shown && shown->isSelected(node->id);
		if (node->isMessageRow() && inSelectRange(i)) {
			selected = _rangeSelects;
		}
		// Rows set their own pen and font before drawing: moving the origin is all they need.
		p.translate(0, node->top);
		node->paint(p, separator, node == hover, selected, hideSender);
		p.translate(0, -node->top);
	}
}

// Pointer.

bool OverviewInner::isCloudList() const {
	return _peer && _peer->isSelf() && _category != OverviewCleanFiles;
}

int OverviewInner::nearestIndex(const QPoint &contentPoint) const {
	const auto active = activeModel();
	const auto total = active ? active->totalHeight() : 0;
	if (!active || total <= 0) {
		return -1;
	}
	// Above the rows is the first row, below them the last.
	const auto y = qBound(0, contentPoint.y(), total - 1);
	const auto node = active->nodeByPoint(QPoint(qMax(contentPoint.x(), 0), y));
	return node ? active->indexOf(node) : -1;
}

void OverviewInner::updateDragState(const QPoint &screenPos) {
	_dragPos = screenPos;
	onUpdateSelected();
}

void OverviewInner::onUpdateSelected() {
	const auto active = activeModel();
	if (!active || !isVisible()) {
		return;
	}
	const auto local = mapFromGlobal(_dragPos);
	auto point = _overview ? _overview->clampToVisible(local) : local;
	if (_dragAction == 2 && isCloudList()) {
		point.setX(local.x());
	}
	const auto content = contentPoint(point);
	const auto node = active->nodeByPoint(content);
	const auto inside = point.x() >= _margins.left() && point.x() <= width() - _margins.right()
		&& point.y() >= _margins.top() && point.y() <= height() - _margins.bottom();
	auto cursor = QCursor(Qt::ArrowCursor);
	if (inside && node) {
		const auto hover = node->isMessageRow() ? node : nullptr;
		if (hover != active->hoverNode()) {
			active->setHoverNode(hover);
			update();
		}
		cursor = node->cursorAt(content - QPoint(0, node->top));
	} else if (!inside && active->hoverNode()) {
		active->setHoverNode(nullptr);
		update();
	}

	// Sweeping out to the category column turns the selection into a drag of the selected rows.
	if (isCloudList() && (_dragAction == 3 || _dragAction == 4) && local.y() > 0 && local.y() < height()
		&& local.x() < 0 && _scroll && local.x() > -_scroll->x()) {
		if (_dragAction == 3) {
			setSelectRange(_rangeFrom, _rangeFrom, true);
		}
		applySelectRange();
		refreshPageSelection();
		_dragAction = 1;
	}
	if ((_dragAction == 1 || _dragAction == 3)
		&& (point - _dragStartPos).manhattanLength() >= QApplication::startDragDistance()) {
		if (_dragAction == 1) {
			_dragAction = 2;
			QTimer::singleShot(1, this, &OverviewInner::onDragExec);
		} else {
			_dragAction = 4;
		}
	}
	if (_dragAction == 4) {
		const auto nearest = nearestIndex(content);
		if (nearest >= 0) {
			setSelectRange(_rangeFrom, nearest, true);
		}
		if (_overview) {
			_overview->autoScrollTowards(local);
		}
	} else if (_overview) {
		_overview->stopAutoScroll();
	}
	if (cursor.shape() != this->cursor().shape()) {
		setCursor(cursor);
	}
}

void OverviewInner::setSelectRange(int from, int to, bool selects) {
	if (from == _rangeFrom && to == _rangeTo && selects == _rangeSelects) {
		return;
	}
	_rangeFrom = from;
	_rangeTo = to;
	_rangeSelects = selects;
	update();
}

bool OverviewInner::inSelectRange(int index) const {
	return _rangeFrom >= 0 && _rangeTo >= 0 && index >= qMin(_rangeFrom, _rangeTo)
		&& index <= qMax(_rangeFrom, _rangeTo);
}

void OverviewInner::applySelectRange() {
	const auto active = activeModel();
	const auto shown = model(_category);
	if (_rangeFrom < 0 || _rangeTo < 0 || !active || !shown) {
		return;
	}
	// The range runs over the rows shown (search results too); the selection is kept by message id.
	for (auto i = qMin(_rangeFrom, _rangeTo); i <= qMax(_rangeFrom, _rangeTo); ++i) {
		const auto row = active->nodeAt(i);
		if (!row || !row->isMessageRow() || !shown->nodeById(row->id)) {
			continue;
		}
		_rangeSelects ? shown->select(row->id) : shown->unselect(row->id);
	}
}

void OverviewInner::dragActionStart(const QPoint &screenPos, Qt::MouseButton button) {
	_dragAction = 0;
	_pressId.clear();
	setSelectRange(-1, -1, false);
	updateDragState(screenPos);
	const auto active = activeModel();
	if (button != Qt::LeftButton || !active) {
		return;
	}
	const auto local = mapFromGlobal(screenPos);
	const auto node = active->nodeByPoint(contentPoint(local));
	if (!node) {
		return;
	}
	_rangeFrom = active->indexOf(node);
	_pressId = node->id;
	_dragStartPos = _overview ? _overview->clampToVisible(local) : local;
	const auto shown = model(_category);
	if (isCloudList() && shown && node->isMessageRow() && shown->isSelected(node->id)) {
		_dragAction = 1;
	} else if (_category == OverviewChannelHistory) {
		_dragAction = 0;
	} else {
		_dragAction = 3;
	}
}

void OverviewInner::dragActionFinish(const QPoint &screenPos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
	updateDragState(screenPos);
	const auto active = activeModel();
	const auto shown = model(_category);
	const auto point = contentPoint(mapFromGlobal(screenPos));
	const auto node = active ? active->nodeByPoint(point) : nullptr;
	// A click counts on the row it was pressed on.
	const auto clicked = (node && node->isMessageRow() && node->id == _pressId) ? node : nullptr;
	const auto click = [&] {
		if (!clicked) {
			return;
		}
		App::setContextMenuItemId(clicked->id);
		if (button == Qt::LeftButton) {
			clicked->clickedAt(point - QPoint(0, clicked->top));
		} else if (button == Qt::RightButton) {
			clicked->rightClickedAt(point - QPoint(0, clicked->top));
		}
	};
	switch (_dragAction) {
	case 0:
		if (_category == OverviewChannelHistory) {
			click();
		}
		break;
	case 1:
	case 3:
		if ((_selectMode || (modifiers & Qt::ControlModifier)) && clicked && shown) {
			const auto index = active->indexOf(clicked);
			setSelectRange(index, index, !shown->isSelected(clicked->id));
			applySelectRange();
		} else {
			click();
		}
		break;
	case 4:
		applySelectRange();
		break;
	default:
		break;
	}
	_dragAction = 0;
	_pressId.clear();
	setSelectRange(-1, -1, false);
	if (_overview) {
		_overview->stopAutoScroll();
	}
	refreshPageSelection();
}

void OverviewInner::dragActionCancel() {
	_dragAction = 0;
	_dragStartPos = QPoint();
	_pressId.clear();
	setSelectRange(-1, -1, false);
	if (_overview) {
		_overview->stopAutoScroll();
	}
}

void OverviewInner::onDragExec() {
	if (_dragAction != 2) {
		return;
	}
	if (_overview) {
		_overview->stopAutoScroll();
	}
	const auto data = new QMimeData();
	data->setData(QLatin1String(kOverviewMoveMime), QByteArray("1"));
	const auto drag = new QDrag(this);
	drag->setMimeData(data);
	drag->exec(Qt::CopyAction | Qt::MoveAction);
	_dragAction = 0;
	_pressId.clear();
	setSelectRange(-1, -1, false);
}

void OverviewInner::mouseMoveEvent(QMouseEvent *e) {
	if (!(e->buttons() & (Qt::LeftButton | Qt::MiddleButton)) && _dragAction != 0) {
		// The release went elsewhere (another window took it).
		dragActionFinish(e->globalPos(), Qt::LeftButton, e->modifiers());
	}
	updateDragState(e->globalPos());
}

void OverviewInner::leaveEvent(QEvent *e) {
	if (const auto active = activeModel()) {
		active->setHoverNode(nullptr);
		update();
	}
	setCursor(Qt::ArrowCursor);
	QWidget::leaveEvent(e);
}

void OverviewInner::mousePressEvent(QMouseEvent *e) {
	if (_menu) {
		e->accept();
		return;
	}
	activate();
	dragActionStart(e->globalPos(), e->button());
}

void OverviewInner::mouseReleaseEvent(QMouseEvent *e) {
	dragActionFinish(e->globalPos(), e->button(), e->modifiers());
	if (!rect().contains(e->pos())) {
		leaveEvent(e);
	}
}

// Touch: a tap clicks, a move scrolls (and coasts on), a long press selects and shows the menu.

bool OverviewInner::event(QEvent *e) {
	switch (e->type()) {
	case QEvent::TouchBegin:
	case QEvent::TouchUpdate:
	case QEvent::TouchEnd:
	case QEvent::TouchCancel: {
		const auto touch = static_cast<QTouchEvent*>(e);
		if (touch->device() && touch->device()->type() == QTouchDevice::TouchScreen) {
			touchEvent(touch);
			return true;
		}
	} break;
	default:
		break;
	}
	return QWidget::event(e);
}

void OverviewInner::touchEvent(QTouchEvent *e) {
	const auto now = QDateTime::currentMSecsSinceEpoch();
	if (e->type() == QEvent::TouchCancel) {
		if (_touchActive) {
			_touchActive = _touchSelecting = _touchScrolling = false;
			_longPressTimer.stop();
			_kineticState = 0;
			dragActionCancel();
		}
		return;
	}
	if (!e->touchPoints().isEmpty()) {
		_touchLastPos = _touchPos;
		_touchPos = e->touchPoints().first().screenPos().toPoint();
	}
	switch (e->type()) {
	case QEvent::TouchBegin:
		if (_touchActive || e->touchPoints().isEmpty()) {
			return;
		}
		_touchActive = true;
		if (_kineticState == 1) {
			_kineticState = 2;
			_refingerPending = true;
			_refingerTime = now;
			touchUpdateSpeed();
		} else {
			_touchScrolling = false;
			_longPressTimer.start(QApplication::startDragTime());
		}
		_touchSelecting = false;
		_touchStartPos = _touchLastPos = _touchPos;
		break;
	case QEvent::TouchUpdate:
		if (!_touchActive) {
			return;
		}
		if (_touchSelecting) {
			updateDragState(_touchPos);
		} else if (!_touchScrolling
			&& (_touchPos - _touchStartPos).manhattanLength() >= QApplication::startDragDistance()) {
			_longPressTimer.stop();
			_touchScrolling = true;
			touchUpdateSpeed();
		}
		if (_touchScrolling) {
			if (_kineticState == 0) {
				if (_overview) {
					_overview->scrollByTouch(_touchPos - _touchLastPos);
				}
				touchUpdateSpeed();
			} else if (_kineticState == 2) {
				touchUpdateSpeed();
				_refingerTime = now;
				if (_touchSpeed.isNull()) {
					_kineticState = 0;
				}
			}
		}
		break;
	case QEvent::TouchEnd:
		if (!_touchActive) {
			return;
		}
		_touchActive = false;
		if (_touchSelecting) {
			dragActionFinish(_touchPos, Qt::RightButton, Qt::NoModifier);
			QContextMenuEvent menu(QContextMenuEvent::Mouse, mapFromGlobal(_touchPos), _touchPos);
			showContextMenu(&menu, true);
			_touchScrolling = false;
		} else if (_touchScrolling) {
			if (_kineticState == 0) {
				_kineticState = 1;
				_speedSampleValid = false;
				_kineticTimer.start(15);
				_coastTime = now;
			} else if (_kineticState == 2) {
				_kineticState = 1;
				_refingerPending = _speedSampleValid = false;
			}
		} else {
			dragActionStart(_touchPos, Qt::LeftButton);
			dragActionFinish(_touchPos, Qt::LeftButton, Qt::NoModifier);
		}
		_longPressTimer.stop();
		_touchSelecting = false;
		break;
	default:
		break;
	}
}

void OverviewInner::onTouchSelect() {
	_touchSelecting = true;
	dragActionStart(_touchPos, Qt::LeftButton);
}

void OverviewInner::touchUpdateSpeed() {
	const auto now = QDateTime::currentMSecsSinceEpoch();
	if (_speedSampleValid) {
		const auto elapsed = now - _speedSampleTime;
		if (elapsed) {
			auto fresh = (_touchPos - _touchLastPos) * int(1000 / elapsed);
			if (qAbs(fresh.x()) <= 3) {
				fresh.setX(0);
			}
			if (qAbs(fresh.y()) <= 3) {
				fresh.setY(0);
			}
			if (_touchSpeed.isNull()) {
				_touchSpeed = fresh;
			} else {
				const auto mix = [](int was, int now) {
					return qBound(-kMaxTouchSpeed, was / 4 + now * 3 / 4, kMaxTouchSpeed);
				};
				_touchSpeed = QPoint(mix(_touchSpeed.x(), fresh.x()), mix(_touchSpeed.y(), fresh.y()));
			}
		}
	} else {
		_speedSampleValid = true;
	}
	_speedSampleTime = now;
	_touchLastPos = _touchPos;
}

void OverviewInner::onTouchScrollTimer() {
	const auto now = QDateTime::currentMSecsSinceEpoch();
	if (_kineticState == 2 && _refingerPending && now - _refingerTime > 40) {
		_kineticState = 0;
		_touchSpeed = QPoint();
		_speedSampleValid = false;
		return;
	}
	if (_kineticState != 1 && _kineticState != 2) {
		return;
	}
	const auto elapsed = int(now - _coastTime);
	const auto delta = _touchSpeed * elapsed / 1000;
	const auto moved = _overview && !delta.isNull() && _overview->scrollByTouch(delta);
	if (_touchSpeed.isNull() || !moved) {
		_kineticState = 0;
		_touchScrolling = false;
		_kineticTimer.stop();
	} else {
		_coastTime = now;
	}
	// The speed falls toward rest by the time passed.
	const auto slow = [elapsed](int speed) {
		return (speed > 0) ? qMax(speed - elapsed, 0) : qMin(speed + elapsed, 0);
	};
	_touchSpeed = QPoint(slow(_touchSpeed.x()), slow(_touchSpeed.y()));
}

// Only text rows act on a double click (their message opens in its chat), in any list.
void OverviewInner::mouseDoubleClickEvent(QMouseEvent *e) {
	const auto active = activeModel();
	const auto point = contentPoint(e->pos());
	if (const auto node = active ? active->nodeByPoint(point) : nullptr) {
		node->doubleClickedAt(point - QPoint(0, node->top));
	}
}

// Escape clears a selection first and then goes back, as Back does; Delete asks for the selection.
void OverviewInner::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Escape && _selectMode) {
		clearSelectedItems();
	} else if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
		navigation().goBack();
	} else if (e->key() == Qt::Key_Delete && _selectMode) {
		onDeleteSelected();
	} else {
		QWidget::keyPressEvent(e);
	}
}

void OverviewInner::contextMenuEvent(QContextMenuEvent *e) {
	showContextMenu(e, false);
}

void OverviewInner::showContextMenu(QContextMenuEvent *e, bool fromTouch) {
	if (!rect().contains(mapFromGlobal(e->globalPos()))) {
		return;
	}
	if (!fromTouch) {
		updateDragState(e->globalPos());
	}
	if (_menu) {
		_menu->deleteLater();
		_menu = nullptr;
	}
	const auto active = activeModel();
	const auto point = contentPoint(e->pos());
	const auto node = active ? active->nodeByPoint(point) : nullptr;
	if (!node || _category == OverviewChannelHistory) {
		return;
	}
	const auto shown = model(_category);
	OverviewMenuState state;
	state.pos = point;
	state.category = _category;
	state.selecting = _selectMode;
	state.rowSelected = _selectMode && shown && shown->isSelected(node->id);
	state.peerIsSelf = _peer && _peer->isSelf();
	state.noDelete = (_category == OverviewCleanFiles);
	_contextId = node->id;
	if (node->isMessageRow()) {
		App::setContextMenuItemId(node->id);
	}
	const auto menu = new PopupMenu();
	if (!node->fillContextMenu(menu, this, state) || menu->actions().isEmpty()) {
		delete menu;
		return;
	}
	_menu = menu;
	menu->setSelfDeleting(true);
	menu->popup(e->globalPos());
	e->accept();
}

OverviewModelNode *OverviewInner::contextNode() const {
	const auto active = activeModel();
	return (active && !_contextId.isEmpty()) ? active->nodeById(_contextId) : nullptr;
}

// Selection.

QPair<int, int> OverviewInner::selectionState() const {
	const auto shown = model(_category);
	const auto count = shown ? shown->selectedCount() : 0;
	return { count, count };
}

QStringList OverviewInner::selectedIds() const {
	const auto shown = model(_category);
	return shown ? shown->selectedIds() : QStringList();
}

void OverviewInner::clearSelectedItems() {
	if (const auto shown = model(_category)) {
		shown->clearSelection();
	}
	refreshPageSelection();
}

void OverviewInner::refreshPageSelection() {
	if (_overview) {
		_overview->refreshSelectionState();
	}
	update();
}

void OverviewInner::selectMessage() {
	const auto node = contextNode();
	const auto shown = model(_category);
	if (!node || !shown) {
		return;
	}
	if (node->isMessageRow()) {
		shown->select(node->id);
	} else {
		// A day row selects its day.
		const auto active = activeModel();
		for (auto i = active->indexOf(node) + 1; i < active->count(); ++i) {
			const auto row = active->nodeAt(i);
			if (!row || !row->isMessageRow()) {
				break;
			}
			shown->select(row->id);
		}
	}
	refreshPageSelection();
}

void OverviewInner::onClearSelected() {
	clearSelectedItems();
}

void OverviewInner::storeToPexiCloud() {
	const auto ids = _selectMode ? selectedIds() : QStringList{ _contextId };
	if (!ids.isEmpty()) {
		navigationHost().storeToCloud(hubPage(), ids);
	}
}

void OverviewInner::setToCategory() {
	QVector<Xmpp::SeqNo> seqNos;
	const auto ids = _selectMode ? selectedIds() : QStringList{ _contextId };
	for (const auto &id : ids) {
		if (const auto message = Xmpp::messageData()->message(id); message && message->seqNo() > 0) {
			seqNos.append(Xmpp::SeqNo(message->seqNo()));
		}
	}
	if (seqNos.isEmpty() || !boxLayerHost().hasMainWindow()) {
		return;
	}
	// Moved out of the shown category, or filed from a chat's files (no source).
	const auto source = (_peer && _peer->isSelf() && _category >= 0) ? quint64(_category) : kOverviewNoCategory;
	const auto selection = _selectMode;
	const QPointer<OverviewInner> list(this);
	const auto chosen = [=](quint64 category) {
		// Filing into the category shown would only ask the service to change nothing.
		if (category == source) {
			return;
		}
		if (const auto session = Xmpp::xmppManager()) {
			session->setPexiCloudCategoryMsg(category, seqNos, source);
		}
		if (selection && list) {
			list->clearSelectedItems();
		}
	};
	// The cloud disk's column already holds the categories; elsewhere the chooser asks for them.
	const auto column = _overview ? _overview->categories() : nullptr;
	boxLayerHost().showBox(column ? new SelectCategoryBox(column->chooserRows(), chosen) : new SelectCategoryBox(chosen));
}

void OverviewInner::cleanFileSelectedItems() {
	if (_overview) {
		_overview->onCleanFileSelected();
	}
}

void OverviewInner::goToMessage() {
	if (const auto node = contextNode()) {
		const auto message = Xmpp::messageData()->message(node->id);
		if (message) {
			navigation().showPeerHistory(message->with(), node->id);
		}
	}
}

void OverviewInner::openContextFile() {
	if (const auto node = contextNode()) {
		node->openFile();
	}
}

void OverviewInner::showContextInFolder() {
	if (const auto node = contextNode()) {
		node->showInFolder();
	}
}

void OverviewInner::saveContextFile() {
	if (const auto node = contextNode()) {
		node->saveFileAs();
	}
}

void OverviewInner::downloadContextFile() {
	if (const auto node = contextNode()) {
		node->download(false);
		update();
	}
}

void OverviewInner::cancelContextDownload() {
	if (const auto node = contextNode()) {
		node->cancelDownload();
		update();
	}
}

void OverviewInner::onForwardSelected() {
	if (_overview) {
		_overview->onForwardSelected();
	}
}

void OverviewInner::onDeleteSelected() {
	if (_overview) {
		_overview->onDeleteSelected();
	}
}

void OverviewInner::forwardMessage() {
	if (navigationHost().hasHub(hubPage()) && contextNode()) {
		App::setContextMenuItemId(_contextId);
		navigationHost().showForwardBox(hubPage(), 0);
	}
}

void OverviewInner::deleteMessage() {
	if (_overview && contextNode()) {
		_overview->deleteContextMessage(_contextId);
	}
}

void OverviewInner::activate() {
	setFocus();
}

// Item notices.

void OverviewInner::repaintItem(const HistoryItem *item) {
	if (!item || item->history() != _history) {
		return;
	}
	const auto shown = model(_category);
	if (const auto node = shown ? shown->nodeById(item->id()) : nullptr) {
		node->refresh();
		update(0, _margins.top() + node->top, width(), node->height);
	}
}

void OverviewInner::itemRemoved(HistoryItem *item) {
	const auto message = item ? item->message() : nullptr;
	if (!message) {
		return;
	}
	const auto ours = message->with() == _peerName || (_peer && _peer->isSelf() && _category == OverviewCleanFiles);
	if (!ours) {
		return;
	}
	const auto id = message->uniqueId();
	if (_contextId == id && _menu) {
		_menu->deleteLater();
		_menu = nullptr;
	}
	removeRows({ id });
}

void OverviewInner::moveCategoryMessages(const QVector<qint64> &seqNos, OverviewCategory target,
		OverviewCategory source) {
	if (const auto from = model(source)) {
		// The rows are found by their messages' numbers: a message may be stored under another chat.
		QVector<QString> moved;
		for (auto i = 0; i != from->count(); ++i) {
			const auto node = from->nodeAt(i);
			const auto message = node->isMessageRow() ? Xmpp::messageData()->message(node->id) : nullptr;
			if (message && message->seqNo() > 0 && seqNos.contains(message->seqNo())) {
				moved.append(node->id);
			}
		}
		for (const auto &id : moved) {
			from->removeNode(id);
			if (_searchModel) {
				_searchModel->removeNode(id);
			}
		}
	}
	if (const auto to = model(target)) {
		// Filled again from the start, so that the moved rows take their places.
		to->clear();
		if (_searchModel && target == _category) {
			_searchModel->clear();
		}
		if (target == _category) {
			loadMore();
		}
	}
	updateHeight();
	refreshPageSelection();
}

const QWidget *OverviewInner::hubPage() const {
	return _overview;
}

void OverviewInner::removeRows(const QVector<QString> &ids) {
	auto removed = false;
	for (const auto &id : ids) {
		for (auto &[category, model] : _models) {
			if (model->removeNode(id)) {
				removed = true;
				if (_overview) {
					_overview->reduceCategoryCount(category, 1);
				}
			}
		}
		if (_searchModel) {
			_searchModel->removeNode(id);
		}
	}
	if (removed) {
		updateHeight();
		refreshPageSelection();
	}
}

void OverviewInner::clear() {
	if (_menu) {
		_menu->deleteLater();
		_menu = nullptr;
	}
}
