#include "chatscreen/sidehistoryinner.h"

#include "model/appregistry.h"
#include "model/history.h"

#include "core/logs.h"
#include "core/settings.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "model/history/history_item.h"
#include "model/history/history_message.h"
#include "model/history/history_service.h"
#include "style/style.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmppmessagetasks.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppresulthandler.h"

#include <QMouseEvent>
#include <QPaintEvent>

namespace {

constexpr int kQueueStopTimeout = 10000;

} // namespace

SideHistoryInner::SideHistoryInner(QWidget *parent, ScrollArea *scroll)
: TWidget(parent)
, _scroll(scroll)
, _contentHeight(int(st::historyPadding))
, _queue(this, kQueueStopTimeout) {
	setAttribute(Qt::WA_OpaquePaintEvent, false);
	setMouseTracking(true);
}

SideHistoryInner::~SideHistoryInner() {
	for (const auto task : { &_exportTask, &_firstTask, &_moreTask }) {
		if (*task) {
			_queue.cancelTask(*task);
			*task = nullptr;
		}
	}
}

QStringList SideHistoryInner::shownIds() const {
	QStringList result;
	for (const auto &id : _order) {
		const auto item = _items.value(id).get();
		result.append((item && item->type() == HistoryItemDate) ? QString() : id);
	}
	return result;
}

QString SideHistoryInner::subject() const {
	return _topic.mid(1).trimmed();
}

void SideHistoryInner::cancelPages() {
	for (const auto task : { &_moreTask, &_firstTask }) {
		if (*task) {
			_queue.cancelTask(*task);
			*task = nullptr;
		}
	}
}

void SideHistoryInner::setTopic(const PeerName &peer, const QString &topic) {
	const auto record = (peer.isEmpty() || topic.isEmpty()) ? nullptr : Xmpp::peerData()->peer(peer);
	if (!record) {
		return;
	}
	_peer = peer;
	_topic = topic;
	_mode = Topic;
	_startId = record->lastMessage();
	_morePages = true;
	cancelPages();
	_firstTask = _queue.addTask(new TopicMessageLoadTask(_peer, subject(), _startId, kPageSize,
		Xmpp::taskReply(this, &SideHistoryInner::topicFirstMsgsCallback)));
	resizeToWidth(_width);
	update();
}

void SideHistoryInner::setMemberHistory(const PeerName &group, const PeerName &member) {
	const auto record = (group.isEmpty() || member.isEmpty()) ? nullptr : Xmpp::peerData()->group(group);
	if (!record) {
		return;
	}
	_peer = group;
	_member = member;
	_mode = MemberHistory;
	_startId = record->lastMessage();
	resizeToWidth(_width);
}

void SideHistoryInner::clear() {
	_peer.clear();
	_member.clear();
	_topic.clear();
	_mousePosition = QPoint();
	_hovered = nullptr;
	_startId.clear();
	_order.clear();
	// Items going tell the hub, which asks the list again: they go once the list is empty.
	const auto gone = std::exchange(_items, {});
	_morePages = true;
	_mode = Empty;
	// A page asked for before may not fill the list of the next chat or topic.
	cancelPages();
	resizeToWidth(_width);
	update();
}

void SideHistoryInner::loadMore() {
	if (_firstTask || _moreTask || !_morePages || _mode == Empty) {
		return;
	}
	_moreTask = _queue.addTask(new TopicMessageLoadTask(_peer, subject(), _startId, kPageSize,
		Xmpp::taskReply(this, &SideHistoryInner::topicMoreMsgsCallback)));
}

void SideHistoryInner::topicFirstMsgsCallback(QString peer, QVector<QString> ids, TaskId task) {
	Q_UNUSED(peer);
	pageArrived(_firstTask, task, ids);
}

void SideHistoryInner::topicMoreMsgsCallback(QString peer, QVector<QString> ids, TaskId task) {
	Q_UNUSED(peer);
	pageArrived(_moreTask, task, ids);
}

void SideHistoryInner::pageArrived(TaskId &pending, TaskId task, const QVector<QString> &ids) {
	// Only the page asked for last of its kind is taken.
	if (!task || task != pending) {
		return;
	}
	pending = nullptr;
	if (ids.size() < kPageSize) {
		_morePages = false;
	}
	addMessages(ids);
}

void SideHistoryInner::putFirst(HistoryItem *item) {
	_order.prepend(item->id());
	_items.insert(item->id(), std::shared_ptr<HistoryItem>(item));
}

void SideHistoryInner::addMessages(const QVector<QString> &ids) {
	const auto history = _peer.isEmpty() ? nullptr : App::historyForPeer(_peer);
	if (!history || !history->peer()) {
		return;
	}
	QDate carried;
	if (!_order.isEmpty()) {
		const auto first = _items.value(_order.front());
		if (first && first->type() == HistoryItemDate) {
			carried = first->date().date();
			_order.pop_front();
			_items.remove(first->id());
		}
	}
	const auto separator = [&](const QDate &date) {
		const auto item = new HistoryDateMsg(history, nullptr, date);
		item->computeLayout();
		if (_width > 0) {
			item->resize(_width);
		}
		putFirst(item);
	};
	const auto messages = Xmpp::messageData();
	for (const auto &id : ids) {
		const auto message = id.isEmpty() ? nullptr : messages->message(id);
		if (!message || _items.contains(id)) {
			continue;
		}
		_startId = message->prev();
		// A member's history lists only what that member wrote.
		if (_mode == MemberHistory && message->src() != _member) {
			continue;
		}
		const auto item = (message->type() == Xmpp::Message::Tips)
			? static_cast<HistoryItem*>(new HistoryTipsMsg(history, nullptr, message))
			: new HistoryMessage(history, nullptr, message);
		item->computeLayout();
		if (_width > 0) {
			item->resize(_width);
		}
		if (carried.isValid() && carried != item->date().date()) {
			separator(carried);
		}
		putFirst(item);
		carried = item->date().date();
	}
	if (carried.isValid()) {
		separator(carried);
	}
	resizeToWidth(_width);
	update();
	emit msgLoaded();
}

void SideHistoryInner::removeAt(int index) {
	// Kept until the list is consistent again: a deleted item reports back through the hub.
	const auto keep = _items.take(_order[index]);
	_order.removeAt(index);
}

void SideHistoryInner::itemRemoved(const QString &uid) {
	const auto index = _order.indexOf(uid);
	if (index >= 0) {
		const auto isSeparator = [&](int i) {
			const auto item = (i >= 0 && i < _order.size()) ? _items.value(_order[i]).get() : nullptr;
			return item && item->type() == HistoryItemDate;
		};
		// The day's separator goes with the day's last message.
		if (isSeparator(index - 1) && (index + 1 >= _order.size() || isSeparator(index + 1))) {
			if (_hovered == _items.value(_order[index - 1]).get()) {
				_hovered = nullptr;
			}
			removeAt(index - 1);
		}
		const auto at = _order.indexOf(uid);
		if (_hovered == _items.value(uid).get()) {
			_hovered = nullptr;
		}
		removeAt(at);
		resizeToWidth(_width);
		update();
	}
	const auto keep = _items.take(uid);
}

void SideHistoryInner::resizeToWidth(int width) {
	_width = width;
	const auto old = qMax(_contentHeight, _visibleHeight);
	_contentHeight = int(st::historyPadding);
	for (const auto &id : qAsConst(_order)) {
		if (const auto item = _items.value(id).get()) {
			if (width > 0) {
				item->resize(width);
			}
			_contentHeight += item->height();
		}
	}
	const auto now = qMax(_contentHeight, _visibleHeight);
	resize(width, now);
	if (now != old) {
		emit heightChangeOffset(now - old);
	}
}

void SideHistoryInner::setVisibleHeight(int height) {
	_visibleHeight = height;
	if (this->height() < height) {
		resize(width(), height);
	}
}

void SideHistoryInner::exportTopicTo(const QString &path) {
	if (path.isEmpty() || _topic.isEmpty() || _peer.isEmpty()) {
		return;
	}
	if (_exportTask) {
		PEXI_LOG_WARN(QStringLiteral("export topic busy:%1").arg(quintptr(_exportTask)));
		return;
	}
	QPointer<SideHistoryInner> guard(this);
	_exportTask = _queue.addTask(new TopicMessageExportTask(_peer, subject(), path, lang(lng_group_export_history_time), [guard](QString written, TaskId task) {
		if (guard) {
			guard->exportFinished(written, task);
		}
	}));
	emit startExportTopic();
}

void SideHistoryInner::exportFinished(QString path, TaskId task) {
	Q_UNUSED(path);
	if (!task || task != _exportTask) {
		return;
	}
	_exportTask = nullptr;
	emit finishExportTopic();
}

HistoryItem *SideHistoryInner::itemAt(const QPoint &point) const {
	auto bottom = 0;
	for (const auto &id : _order) {
		const auto item = _items.value(id).get();
		if (!item) {
			continue;
		}
		bottom += item->height();
		if (bottom > point.y()) {
			return item;
		}
	}
	return nullptr;
}

void SideHistoryInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (_order.isEmpty()) {
		if (const auto dog = cChatDogImage(); dog && !dog->isNull()) {
			const auto w = dog->width() / cIntRetinaFactor();
			const auto h = dog->height() / cIntRetinaFactor();
			p.drawPixmap((width() - w) / 2, ((height() - h) * 4) / 9, *dog);
		}
		return;
	}
	p.translate(0, int(st::historyPadding));
	for (const auto &id : qAsConst(_order)) {
		if (const auto item = _items.value(id).get()) {
			item->draw(p, 0);
			p.translate(0, item->height());
		}
	}
}

void SideHistoryInner::resizeEvent(QResizeEvent *e) {
	if (width() != _width) {
		resizeToWidth(width());
	}
}

void SideHistoryInner::mouseMoveEvent(QMouseEvent *e) {
	_mousePosition = e->pos();
	_hovered = itemAt(_mousePosition);
}
