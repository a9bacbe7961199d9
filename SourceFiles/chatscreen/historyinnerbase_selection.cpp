// The message list's selection: counts and summaries, clearing and adding, its text for the
// clipboard and for drags, keeping it valid when rows go away, and dragging rows out.
#include "chatscreen/historyinner.h"

#include "model/appregistry.h"
#include "model/history.h"
#include "chatscreen/historywidgetbase.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "core/settings.h"
#include "gui/scrollarea.h"
#include "gui/text/text_options.h"
#include "records/xmppmessageobject.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QDebug>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace {

int positionOf(const HistoryItem *item) {
	return (item && item->block()) ? (item->block()->y + item->y()) : 0;
}

bool isDownloadedDocumentLink(const TextLinkPtr &link, QString *path) {
	const auto document = dynamic_cast<DocumentLink*>(link.data());
	if (!document || !document->document()) {
		return false;
	}
	const auto location = document->document()->downloadedPath(true);
	if (location.isEmpty()) {
		return false;
	}
	*path = location;
	return true;
}

} // namespace

void HistoryInnerBase::countSelection(int &forForward, int &forDelete) const {
	forForward = forDelete = 0;
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto item = selectedItem(i.key());
		if (i.value() == FullSelection && item && item->type() == HistoryItemMessage) {
			++forForward;
			++forDelete;
		}
	}
	if (!forForward && !forDelete && !selected.isEmpty()) {
		forForward = -1;
	}
}

bool HistoryInnerBase::selectionHasBurnAfterRead() const {
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto item = (i.value() == FullSelection) ? selectedItem(i.key()) : nullptr;
		if (item && item->type() == HistoryItemMessage && item->message()
			&& item->message()->burnType() == Xmpp::Message::BurnShould) {
			return true;
		}
	}
	return false;
}

bool HistoryInnerBase::selectionHasVoteOrReview() const {
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto item = (i.value() == FullSelection) ? selectedItem(i.key()) : nullptr;
		const auto message = item ? item->message() : nullptr;
		if (message && item->type() == HistoryItemMessage
			&& (message->type() == Xmpp::Message::GroupVote || message->type() == Xmpp::Message::GroupReview)) {
			return true;
		}
	}
	return false;
}

void HistoryInnerBase::selectionPermissions(int &storeState, int &forwardState) const {
	int counted = 0, canStore = 0, canForward = 0;
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto item = (i.value() == FullSelection) ? selectedItem(i.key()) : nullptr;
		if (!item || item->type() != HistoryItemMessage) {
			continue;
		}
		++counted;
		canStore += item->canStoreToCloud() ? 1 : 0;
		canForward += item->canForward() ? 1 : 0;
	}
	const auto state = [&](int allowing) {
		return !counted ? -1 : (allowing == counted) ? 0 : allowing ? 1 : 2;
	};
	storeState = state(canStore);
	forwardState = state(canForward);
}

void HistoryInnerBase::clearSelectedItems(bool onlyTextSelection) {
	if (selected.isEmpty() || (onlyTextSelection && selectionIsWholeItems())) {
		return;
	}
	selected.clear();
	chatScreen->updateSelection();
	chatScreen->update();
	update();
}

void HistoryInnerBase::deselectContextItem(bool onlyTextSelection) {
	if (selected.isEmpty() || (onlyTextSelection && selectionIsWholeItems())) {
		return;
	}
	const auto id = App::contextMenuItemId();
	if (!id.isEmpty() && selected.remove(id)) {
		chatScreen->updateSelection();
		chatScreen->update();
		update();
	}
}

void HistoryInnerBase::selectItem(HistoryItem *item) {
	if (!item) {
		return;
	}
	if (selectionIsText()) {
		selected.clear();
	}
	if (selected.size() >= MaxSelectedItems && !selected.contains(item->id())) {
		return;
	}
	selected.insert(item->id(), FullSelection);
	chatScreen->updateSelection();
	chatScreen->update();
	update();
}

void HistoryInnerBase::fillSelectedItems(SelectedItemSet &sel, bool forDelete) const {
	Q_UNUSED(forDelete);
	if (!selectionIsWholeItems()) {
		return;
	}
	for (auto i = selected.cbegin(); i != selected.cend(); ++i) {
		const auto item = selectedItem(i.key());
		if (item && item->toHistoryMessage() && !item->id().isEmpty() && item->type() == HistoryItemMessage) {
			sel.insert(item->id(), item);
			qDebug() << __FILE__ << __LINE__ << "want to forward selected msg" << item->id();
		}
	}
}

QString HistoryInnerBase::getSelectedText() const {
	auto sel = selected;
	if (dragAction == Selecting && dragSelFrom && dragSelTo) {
		const_cast<HistoryInnerBase*>(this)->applyDragSelection(sel);
	}
	if (sel.isEmpty()) {
		return QString();
	}
	if (sel.cbegin().value() != FullSelection) {
		const auto item = selectedItem(sel.cbegin().key());
		return item ? item->selectedText(sel.cbegin().value()) : QString();
	}
	QVector<QPair<int, QString>> blocks;
	int length = 0;
	for (auto i = sel.cbegin(); i != sel.cend(); ++i) {
		const auto item = selectedItem(i.key());
		if (!item || item->isDetached() || !item->history()) {
			continue;
		}
		if (item->message() && item->message()->type() == Xmpp::Message::Card) {
			continue;
		}
		const auto sender = item->from() ? item->from()->displayName() : item->senderId();
		const auto block = sender + item->date().toString(QStringLiteral(", [yyyy.MM.dd hh:mm]\n"))
			+ item->selectedText(FullSelection);
		length += block.size();
		blocks.append({ positionOf(item), block });
	}
	std::stable_sort(blocks.begin(), blocks.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
	QString result;
	result.reserve(length + 2 * qMax(0, blocks.size() - 1));
	for (const auto &block : qAsConst(blocks)) {
		if (!result.isEmpty()) {
			result.append(QStringLiteral("\n\n"));
		}
		result.append(block.second);
	}
	return result;
}

void HistoryInnerBase::itemRemoved(HistoryItem *item) {
	if (item && selected.remove(item->id())) {
		chatScreen->updateSelection();
	}
	if (dragAction == NoDrag) {
		if (dragItem == item) {
			dragItem = nullptr;
		}
		return;
	}
	if (dragItem == item) {
		dragActionCancel();
	}
	dragActionUpdate();
	auto from = (dragSelFrom == item) ? nullptr : dragSelFrom;
	auto to = (dragSelTo == item) ? nullptr : dragSelTo;
	dragSelFrom = dragSelTo = nullptr;
	updateDragSelection(from, to, dragSelecting, true);
}

void HistoryInnerBase::itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	if (dragItem == oldItem) {
		dragItem = newItem;
	}
	const auto i = selected.find(oldItem->id());
	if (i != selected.end() && oldItem->id() != newItem->id()) {
		const auto value = i.value();
		selected.erase(i);
		selected.insert(newItem->id(), value);
	}
	if (dragSelFrom == oldItem) {
		dragSelFrom = newItem;
	}
	if (dragSelTo == oldItem) {
		dragSelTo = newItem;
	}
}

void HistoryInnerBase::onDragExec() {
	if (dragAction != Dragging || !dragItem) {
		return;
	}
	auto onSelection = false;
	if (selectionIsWholeItems()) {
		onSelection = selected.contains(dragItem->id());
	} else if (selectionIsText() && selected.cbegin().key() == dragItem->id()) {
		uint16 symbol = 0;
		bool after = false, upon = false;
		dragItem->textPositionAt(symbol, after, upon, dragStartPos.x(), dragStartPos.y());
		const auto value = selected.cbegin().value();
		onSelection = upon && symbol >= (value >> 16) && symbol < (value & 0xFFFF);
	}
	const auto link = pressedTextLink();
	const auto text = onSelection ? getSelectedText() : (link ? link->encoded() : QString());
	const auto window = boxLayerHost().mainWindowWidget();
	if (!text.isEmpty()) {
		updateDragSelection(nullptr, nullptr, false, false);
		scrollTimer.stop();
		auto drag = new QDrag(window ? static_cast<QObject*>(window) : static_cast<QObject*>(this));
		auto mime = new QMimeData();
		mime->setText(text);
		if (onSelection && selectionIsWholeItems() && cWideMode()) {
			mime->setData(QStringLiteral("application/x-mw-forward-selected"), "1");
		}
		drag->setMimeData(mime);
		execDrag(drag);
		return;
	}
	const auto linkItem = link ? pressLinkItem() : nullptr;
	auto mediaLink = false;
	if (link && linkItem) {
		mediaLink = dynamic_cast<PhotoLink*>(link.data()) || dynamic_cast<VideoLink*>(link.data())
			|| dynamic_cast<AudioLink*>(link.data()) || dynamic_cast<DocumentLink*>(link.data())
			|| (link->type() == QLatin1String("PeerLink") && linkItem->message()
				&& linkItem->message()->type() == Xmpp::Message::Card);
	}
	auto mime = new QMimeData();
	if (mediaLink) {
		mime->setData(QStringLiteral("application/x-mw-forward-pressed-link"), "1");
		QString path;
		if (isDownloadedDocumentLink(link, &path)) {
			mime->setUrls({ QUrl::fromLocalFile(path) });
		}
	} else if (dragCursorState == HistoryInDateCursorState) {
		mime->setData(QStringLiteral("application/x-mw-forward-pressed"), "1");
	} else {
		delete mime;
		return;
	}
	auto drag = new QDrag(window ? static_cast<QObject*>(window) : static_cast<QObject*>(this));
	drag->setMimeData(mime);
	execDrag(drag);
}

void HistoryInnerBase::execDrag(QDrag *drag) {
	// The drag runs a nested loop in which rows and even this list may go: nothing of them is
	// touched after it, only the list's own state when the list is still there.
	QPointer<HistoryInnerBase> guard(this);
	dragItem = dragSelFrom = dragSelTo = nullptr;
	drag->exec(Qt::CopyAction);
	if (guard) {
		dragAction = NoDrag;
	}
	navigationHost().repaintMainWidget();
}
