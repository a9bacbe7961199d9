/*
 * Turns mouse, keyboard and touch events over the rows into one drag state, dragAction, which a
 * press sets up, each move advances and a release resolves into a click, a toggled row, a text
 * range or a range of rows. Every step first runs dragActionUpdate, which finds the row and link
 * under the pointer, so that press and release work on fresh hover state. Hovered and pressed rows
 * are kept as ids in the App globals and looked up again at each use, while the geometry comes
 * from the virtual methods of the concrete list. During a drag over several rows the range is just
 * a preview; the release hands it to applyDragSelection. Touch input reuses the same press, move
 * and release methods for taps and long presses, and has its own timer-driven scrolling for
 * swipes.
 */
#include "chatscreen/historyinner.h"

#include "core/navigation.h"
#include "model/appregistry.h"
#include "model/conversations.h"
#include "boxes/confirmbox.h"
#include "model/history.h"
#include "model/history/history_media.h"
#include "chatscreen/historywidgetbase.h"
#include "lang/lang.h"
#include "model/shellhost.h"

#include "core/settings.h"
#include "gui/popupmenu.h"
#include "gui/scrollarea.h"
#include "gui/text/text_options.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QToolTip>
#include <QWindow>
#include <QTouchEvent>

// The selection is keyed by message id, so a row without one could not be held in it or found
// again.
bool isSelectableItem(const HistoryItem *item) {
	return item && item->type() == HistoryItemMessage && !item->isServiceMessage() && !item->id().isEmpty();
}

namespace {

HistoryItem *itemOfId(const QString &id) {
	return id.isEmpty() ? nullptr : App::itemByMessageId(id);
}

// The y of an item among its history's blocks, for ordering two items.
int blockY(const HistoryItem *item) {
	// Block offset plus row offset: a row at 40 in a block at 1000 gives 1040. A row without a
	// block gives 0, which is no real position.
	return (item && item->block()) ? (item->block()->y + item->y()) : 0;
}

// The links of the cards a message shows; a shared-link card is one of them as well, so that a
// click on it toggles the selection as on the others.
bool isMediaLinkType(const QLatin1String &type) {
	return type == QLatin1String("PhotoLink") || type == QLatin1String("VideoOpenLink")
		|| type == QLatin1String("AudioOpenLink") || type == QLatin1String("DocumentOpenLink")
		|| type == QLatin1String("GroupVoteOpenLink") || type == QLatin1String("GroupReviewOpenLink")
		|| type == QLatin1String("ShareMsgOpenLink");
}

} // namespace

HistoryInnerBase::HistoryInnerBase(HistoryWidgetBase *parent, ScrollArea *scrollArea, History *history)
: TWidget(parent)
, history(history)
, historyTop(int(st::historyPadding))
, chatScreen(parent)
, scrollArea(scrollArea) {
	setAttribute(Qt::WA_AcceptTouchEvents);
	// Without tracking Qt sends moves just while a button is held, and hover, link and cursor
	// updates would stop between clicks.
	setMouseTracking(true);

	// The two scroll timers repeat until something stops them; the others fire once per start.
	// tripleClickTimer has no slot: the press code just asks whether it is still active.
	scrollTimer.setSingleShot(false);
	linkTipTimer.setSingleShot(true);
	touchSelectTimer.setSingleShot(true);
	touchScrollTimer.setSingleShot(false);
	tripleClickTimer.setSingleShot(true);

	if (scrollArea) {
		// Rows can move under a pointer that stays still, so scrolling and geometry changes must
		// refresh the hover and drag state as a mouse move does.
		connect(scrollArea, SIGNAL(geometryChanged()), this, SLOT(onScrollerGeometryChanged()));
		connect(scrollArea, SIGNAL(scrolled()), this, SLOT(onScrollerScrolled()));
	}
	// The native window handle may not exist yet; in that case no visibility connection is made.
	if (const auto window = boxLayerHost().mainWindowWidget(); window && window->windowHandle()) {
		connect(window->windowHandle(), &QWindow::visibleChanged, this, [this] { onVisibleChanged(); });
	}
	connect(&scrollTimer, SIGNAL(timeout()), this, SLOT(onScrollTimer()));
	connect(&touchSelectTimer, SIGNAL(timeout()), this, SLOT(onTouchSelectTimer()));
	connect(&touchScrollTimer, SIGNAL(timeout()), this, SLOT(onTouchScrollTimer()));
	connect(&linkTipTimer, SIGNAL(timeout()), this, SLOT(onShowLinkTip()));
}

HistoryInnerBase::~HistoryInnerBase() {
	// The id globals may still name rows of this list; the rows outlive it, so only the drag goes.
	dragAction = NoDrag;
}

HistoryItem *HistoryInnerBase::hoveredItem() {
	return itemOfId(App::hoverItemId());
}

HistoryItem *HistoryInnerBase::pressedItem() {
	return itemOfId(App::pressItemId());
}

HistoryItem *HistoryInnerBase::hoverLinkItem() {
	return itemOfId(App::hoverLinkItemId());
}

HistoryItem *HistoryInnerBase::pressLinkItem() {
	return itemOfId(App::pressLinkItemId());
}

bool HistoryInnerBase::selectionIsWholeItems() const {
	// One value speaks for the whole map, because a selection is either all FullSelection or a
	// single text range. Code that adds entries has to keep the two kinds apart, or this test and
	// selectionIsText give wrong answers.
	return !selected.isEmpty() && selected.cbegin().value() == FullSelection;
}

bool HistoryInnerBase::selectionIsText() const {
	return !selected.isEmpty() && selected.cbegin().value() != FullSelection;
}

HistoryItem *HistoryInnerBase::selectedItem(const QString &id) const {
	return (history && !id.isEmpty()) ? App::itemById(history->peerName(), id) : nullptr;
}

HistoryItem *HistoryInnerBase::textSelectionItem() const {
	return selectionIsText() ? selectedItem(selected.cbegin().key()) : nullptr;
}

// Pulls a point outside the visible part to its nearest edge, so a drag that leaves the view still
// resolves to a row there. With the view scrolled to 500 and 400 high, y 950 becomes 899 and y 480
// becomes 500.
QPoint HistoryInnerBase::clampToViewport(const QPoint &localPos) const {
	const auto top = scrollArea ? scrollArea->scrollPosition() : 0;
	const auto w = scrollArea ? scrollArea->width() : width();
	const auto h = scrollArea ? scrollArea->height() : height();
	return QPoint(qMax(0, qMin(localPos.x(), w - 1)), qMax(top, qMin(localPos.y(), top + h - 1)));
}

void HistoryInnerBase::setCursorShape(int shape) {
	cursorShape = shape;
	setCursor(Qt::CursorShape(shape));
}

void HistoryInnerBase::dragActionUpdate(const QPoint &screenPos) {
	lastMousePos = screenPos;
	dragActionUpdate();
}

// Also runs without a new position, after a scroll or resize, and then resolves lastMousePos
// against the rows as they lie now.
void HistoryInnerBase::dragActionUpdate() {
	if (!history || !chatScreen) {
		return;
	}
	const auto mousePos = mapFromGlobal(lastMousePos);
	// The clamped point picks the row; the raw mousePos is kept for checkAutoScroll, which needs
	// to know how far outside the view the pointer is.
	const auto point = clampToViewport(mousePos);
	const auto item = itemAt(point);
	App::setMouseItemId(item ? item->id() : QString());

	QPoint m;
	if (item) {
		m = mapPointToItem(point, item);
		// The pointer can be level with a row yet beside its contents. The row is then the mouse
		// item but not the hover item, and the press code treats the two cases differently.
		if (item->containsPoint(m.x(), m.y())) {
			if (const auto old = hoveredItem(); old && old != item) {
				repaintItem(old);
			}
			App::setHoverItemId(item->id());
			repaintItem(item);
		} else if (const auto old = hoveredItem()) {
			repaintItem(old);
			App::setHoverItemId(QString());
		}
	} else if (const auto old = hoveredItem()) {
		repaintItem(old);
		App::setHoverItemId(QString());
	}
	// The pressed row may have left the chat since the press, so the drag is given up before
	// anything below measures against it.
	if (dragItem && (dragItem->isDetached() || !dragItem->history())) {
		dragActionCancel();
	}

	TextLinkPtr link;
	int32 cursorState = HistoryDefaultCursorState;
	if (item && point.y() >= historyTop) {
		item->linkStateAt(link, cursorState, m.x(), m.y());
	}
	auto linkChanged = false;
	// The old link row is repainted before the globals change and the new one after, since
	// hoverLinkItem reads the id that is being replaced.
	if (link != hoveredTextLink()) {
		if (const auto old = hoverLinkItem()) {
			repaintItem(old);
		}
		setHoveredTextLink(link);
		QToolTip::hideText();
		App::setHoverLinkItemId((link && item) ? item->id() : QString());
		if (const auto now = hoverLinkItem()) {
			repaintItem(now);
		}
		linkChanged = true;
	}
	if (link || cursorState == HistoryInDateCursorState) {
		// Starting a running timer restarts it, so the tip comes a second after the last update
		// over the link or date.
		linkTipTimer.start(1000);
	}
	if (dragCursorState == HistoryInDateCursorState && cursorState != HistoryInDateCursorState) {
		QToolTip::hideText();
	}

	auto cursor = int(Qt::ArrowCursor);
	// dragCursorState is frozen while a drag is on, so it still tells what the pointer was over
	// before the drag began.
	if (dragAction == NoDrag) {
		dragCursorState = cursorState;
		if (link) {
			cursor = Qt::PointingHandCursor;
		} else if (cursorState == HistoryInTextCursorState && !selectionIsWholeItems()) {
			cursor = Qt::IBeamCursor;
		}
	} else if (item) {
		// Another row counts as movement at once. The distance is compared just within the pressed
		// row, because m and dragStartPos are relative to their own rows and could not be compared
		// across two.
		if (item != dragItem || (m - dragStartPos).manhattanLength() >= QApplication::startDragDistance()) {
			if (dragAction == PrepareDrag) {
				dragAction = Dragging;
				// Left to the event loop, so that this update finishes before the drag is run.
				QTimer::singleShot(1, this, SLOT(onDragExec()));
			} else if (dragAction == PrepareSelect) {
				dragAction = Selecting;
			}
		}
		cursor = pressedTextLink() ? Qt::PointingHandCursor : Qt::ArrowCursor;
		if (dragAction == Selecting) {
			// Text is selected while the pointer stays on the pressed row and a text range is
			// held. Once it leaves that row, the branch below builds a range of whole rows; coming
			// back returns to text.
			if (item == dragItem && item == hoveredItem() && selectionIsText()) {
				uint16 second = 0;
				bool after = false, upon = false;
				item->textPositionAt(second, after, upon, m.x(), m.y());
				// With single symbols, a hit past a symbol includes it: a press at 5 and a pointer
				// after symbol 8 give the ends 5 and 9. For double and triple clicks
				// adjustTextSelection widens the range instead. The smaller end goes first, so
				// dragging backwards works too.
				if (after && dragSelType == 1) {
					++second;
				}
				const auto value = item->adjustTextSelection(qMin(second, dragSymbol), qMax(second, dragSymbol),
					SelectionUnit(dragSelType));
				selected.clear();
				selected.insert(dragItem->id(), value);
				// Takes the focus once per drag, when the first non-empty range appears, so that
				// the copy key reaches this widget. A range such as 7 to 7 does not count.
				if (!_wasSelectedText && (value == FullSelection || (value >> 16) != (value & 0xFFFF))) {
					_wasSelectedText = true;
					setFocus();
				}
				repaintItem(dragItem);
				// Clears a row range left from when the pointer was over another row; otherwise
				// the release would apply it instead of the text.
				updateDragSelection(nullptr, nullptr, false, false);
			} else {
				const auto down = isSelectingDown(dragItem, item);
				auto start = dragItem;
				auto end = item;
				const auto distance = QApplication::startDragDistance();
				// A press beside the row's contents does not take that row at once. For a downward
				// drag pressed at y 20 with a drag distance of 10, the pointer at y 29 of the same
				// row still skips it and y 30 takes it, unless the press was already in the bottom
				// margin.
				if (!dragItem->containsPoint(dragStartPos.x(), dragStartPos.y())) {
					const auto skip = down
						? (dragStartPos.y() >= dragItem->height() - st::msgMargin.bottom()
							|| (item == start && m.y() < dragStartPos.y() + distance))
						: (dragStartPos.y() < st::msgMargin.top()
							|| (item == start && m.y() >= dragStartPos.y() - distance));
					if (skip) {
						// Skipping the one row of the range leaves null, which stands for an empty
						// range.
						start = (start == end) ? nullptr : (down ? itemAfter(start) : itemBefore(start));
					}
				}
				// The far row is left out while the pointer has merely entered its near margin. If
				// the start was skipped onto that same row, nothing remains and the end becomes
				// null.
				if (item != dragItem && start) {
					const auto back = down
						? (m.y() < st::msgMargin.top())
						: (m.y() >= item->height() - st::msgMargin.bottom());
					if (back) {
						end = (start == end) ? nullptr : (down ? itemBefore(end) : itemAfter(end));
					}
				}
				auto first = start;
				// Service rows and rows without an id cannot tell the direction of the drag, so
				// the first selectable row from the press side is looked for, up to the end of the
				// range.
				while (first && !isSelectableItem(first)) {
					if (first == end) {
						first = nullptr;
						break;
					}
					first = down ? itemAfter(first) : itemBefore(first);
				}
				auto selecting = false;
				if (first) {
					const auto i = selected.constFind(first->id());
					// That first row decides for the whole range: if it is already selected whole,
					// the drag deselects, otherwise it selects. A text range counts as not
					// selected.
					selecting = (i == selected.cend() || i.value() != FullSelection);
				}
				updateDragSelection(start, end, selecting, false);
			}
		}
		if (!pressedTextLink()) {
			if (dragAction == Selecting && selectionIsText() && (!dragSelFrom || !dragSelTo)) {
				cursor = Qt::IBeamCursor;
			}
		}
	}

	if (dragAction == Selecting) {
		checkAutoScroll(mousePos);
	} else {
		updateDragSelection(nullptr, nullptr, false, false);
		scrollTimer.stop();
	}
	if (linkChanged || cursor != cursorShape) {
		setCursorShape(cursor);
	}
}

// Records the pending range for painting and for the release; selected itself is not touched here.
// The ends are stored top to bottom, so an upward drag from 1040 to 300 is kept as 300 to 1040.
void HistoryInnerBase::updateDragSelection(HistoryItem *from, HistoryItem *to, bool selecting, bool force) {
	if (dragSelFrom == from && dragSelTo == to && dragSelecting == selecting) {
		if (force) {
			update();
		}
		return;
	}
	if (from && to && blockY(to) < blockY(from)) {
		qSwap(from, to);
	}
	dragSelFrom = from;
	dragSelTo = to;
	dragSelecting = selecting;
	if (!_wasSelectedText && dragSelFrom && dragSelTo && dragSelecting) {
		_wasSelectedText = true;
		setFocus();
	}
	update();
}

// Sets scrollDelta to the signed distance outside the view. With the view at 500 and 400 high, y
// 480 gives -20, y 899 gives 0 and y 900 gives 1.
void HistoryInnerBase::checkAutoScroll(const QPoint &localPos) {
	if (!scrollArea) {
		return;
	}
	const auto top = scrollArea->scrollPosition();
	const auto h = scrollArea->height();
	if (localPos.y() < top) {
		scrollDelta = localPos.y() - top;
	} else if (localPos.y() < top + h) {
		scrollDelta = 0;
	} else {
		scrollDelta = localPos.y() - top - h + 1;
	}
	if (scrollDelta) {
		// A running timer is left alone: restarting it on each mouse move would keep putting off
		// its next tick.
		if (!scrollTimer.isActive()) {
			scrollTimer.start(15);
		}
	} else {
		scrollTimer.stop();
	}
}

void HistoryInnerBase::onScrollTimer() {
	if (!scrollArea) {
		return;
	}
	// Faster the further out the pointer is, and at least one pixel: a delta of 1 moves 1, 20
	// moves 4, and from 240 on the step stays at 37. The scroll comes back through
	// onScrollerScrolled, which extends the selection and works out the delta anew.
	const auto step = (scrollDelta > 0) ? qMin(scrollDelta * 3 / 20 + 1, 37) : qMax(scrollDelta * 3 / 20 - 1, -37);
	scrollArea->scrollToY(scrollArea->scrollPosition() + step);
}

void HistoryInnerBase::dragActionStart(const QPoint &screenPos, Qt::MouseButton button) {
	dragActionUpdate(screenPos);
	// Other buttons refresh the hover state and stop here, so a right press leaves the selection
	// as it is for the context menu.
	if (button != Qt::LeftButton) {
		return;
	}
	if (App::pressItemId() != App::hoverItemId()) {
		if (const auto old = pressedItem()) {
			repaintItem(old);
		}
		App::setPressItemId(App::hoverItemId());
		if (const auto now = pressedItem()) {
			repaintItem(now);
		}
	}
	if (pressedTextLink() != hoveredTextLink()) {
		if (const auto old = pressLinkItem()) {
			repaintItem(old);
		}
		setPressedTextLink(hoveredTextLink());
		App::setPressLinkItemId(App::hoverLinkItemId());
		if (const auto now = pressLinkItem()) {
			repaintItem(now);
		}
		if (const auto pressed = pressedItem()) {
			repaintItem(pressed);
		}
	}

	dragAction = NoDrag;
	// Taken from the mouse item, not the hover item, so a press beside a row's contents still has
	// a row to start from.
	dragItem = itemOfId(App::mouseItemId());
	dragStartPos = dragItem ? mapPointToItem(mapFromGlobal(screenPos), dragItem) : QPoint();
	dragWasInactive = false;
	// The order of the cases matters: a pressed link comes first, then a selection of whole rows,
	// and just when neither has set an action is text selection tried.
	if (pressedTextLink()) {
		dragAction = PrepareDrag;
	} else if (selectionIsWholeItems()) {
		// A press on a selected row prepares to drag the selection out; a press anywhere else
		// prepares to select more rows.
		if (dragItem && selected.contains(dragItem->id()) && hoveredItem()) {
			dragAction = PrepareDrag;
		} else if (!dragWasInactive) {
			dragAction = PrepareSelect;
		}
	}
	if (dragAction == NoDrag && dragItem) {
		const auto distance = QApplication::startDragDistance();
		auto tripled = false;
		// A third press counts when it comes within the double-click interval and close to the
		// double click that started the timer.
		if (tripleClickTimer.isActive() && (screenPos - tripleClickPoint).manhattanLength() < distance) {
			uint16 symbol = 0;
			bool after = false, upon = false;
			dragItem->textPositionAt(symbol, after, upon, dragStartPos.x(), dragStartPos.y());
			if (upon && symbol != 0xFFFF && !selectionIsWholeItems()) {
				tripled = true;
				if (const auto old = textSelectionItem()) {
					repaintItem(old);
				}
				selected.clear();
				// Both halves hold the same position, so symbol 7 is stored as 0x00070007, an
				// empty range that starts there.
				selected.insert(dragItem->id(), (uint32(symbol) << 16) | symbol);
				dragSymbol = symbol;
				dragAction = Selecting;
				dragSelType = 3;
				// The fields above must be set first: this nested update sees Selecting with type
				// 3 and widens the empty range around dragSymbol.
				dragActionUpdate(lastMousePos);
				tripleClickTimer.start(QApplication::doubleClickInterval());
			}
		}
		if (!tripled && pressedItem()) {
			uint16 symbol = 0;
			bool after = false, upon = false;
			dragItem->textPositionAt(symbol, after, upon, dragStartPos.x(), dragStartPos.y());
			if (dragSelType != 3) {
				dragSymbol = symbol;
				auto onSelected = false;
				if (upon && selectionIsText() && selected.cbegin().key() == dragItem->id()) {
					const auto value = selected.cbegin().value();
					// The range includes its start and excludes its end: with 5 to 9 selected, a
					// press on 8 prepares to drag the text and a press on 9 starts a new
					// selection.
					onSelected = (symbol >= (value >> 16)) && (symbol < (value & 0xFFFF));
				}
				if (onSelected) {
					dragAction = PrepareDrag;
				} else if (!dragWasInactive) {
					// A press on the date prepares a drag instead of placing a text position.
					if (dragCursorState == HistoryInDateCursorState) {
						dragAction = PrepareDrag;
					} else {
						if (after) {
							++dragSymbol;
						}
						if (dragSymbol != 0xFFFF && !selectionIsWholeItems()) {
							if (const auto old = textSelectionItem()) {
								repaintItem(old);
							}
							selected.clear();
							selected.insert(dragItem->id(), (uint32(dragSymbol) << 16) | dragSymbol);
							dragAction = Selecting;
							repaintItem(dragItem);
						} else {
							// Whole rows are already selected, or the press gave no usable text
							// position, so the drag goes on by rows.
							dragAction = PrepareSelect;
						}
					}
				}
			}
		} else if (!tripled && !dragWasInactive) {
			dragAction = PrepareSelect;
		}
	}
	// After a press, a null dragItem and NoDrag go together, so an active drag has a row.
	if (!dragItem) {
		dragAction = NoDrag;
	} else if (dragAction == NoDrag) {
		dragItem = nullptr;
	}
}

// Drops the pending row range without applying it; selected keeps what it already held.
void HistoryInnerBase::dragActionCancel() {
	dragItem = nullptr;
	dragAction = NoDrag;
	dragStartPos = QPoint();
	dragSelFrom = dragSelTo = nullptr;
	_wasSelectedText = false;
	scrollTimer.stop();
}

void HistoryInnerBase::dragActionFinish(const QPoint &screenPos, Qt::MouseButton button) {
	TextLinkPtr activated;
	dragActionUpdate(screenPos);
	// A click needs the same link under the pointer at press and release, and no drag begun in
	// between.
	if (hoveredTextLink() && pressedTextLink() == hoveredTextLink() && dragAction != Dragging) {
		activated = hoveredTextLink();
		const auto &type = activated->type();
		auto media = isMediaLinkType(type);
		// A peer link counts as media when it belongs to a contact card, and then toggles the row
		// as the other cards do.
		if (!media && type == QLatin1String("PeerLink")) {
			const auto owner = pressLinkItem();
			const auto ownerMedia = owner ? owner->media() : nullptr;
			media = ownerMedia && ownerMedia->type() == MediaTypeContact;
		}
		// While messages are selected, a click on their media toggles the selection instead.
		if (media && dragAction == PrepareDrag && !dragWasInactive && selectionIsWholeItems()
			&& button != Qt::RightButton) {
			activated.reset();
		}
	}
	if (pressedTextLink()) {
		if (const auto item = pressLinkItem()) {
			repaintItem(item);
		}
		setPressedTextLink(TextLinkPtr());
		App::setPressLinkItemId(QString());
		if (!hoveredTextLink() && cursorShape != Qt::ArrowCursor) {
			setCursorShape(Qt::ArrowCursor);
		}
	}
	if (const auto item = pressedItem()) {
		repaintItem(item);
	}
	App::setPressItemId(QString());
	_wasSelectedText = false;

	if (activated) {
		qDebug() << __FILE__ << __LINE__ << "Clicked link:" << activated->text() << activated->readable()
				 << activated->encoded();
		// The drag is reset before onClick, so whatever the link opens finds none in progress. The
		// local pointer keeps the link after the pressed one was cleared.
		dragActionCancel();
		activated->onClick(button);
		return;
	}
	if (dragAction == PrepareSelect && !dragWasInactive && selectionIsWholeItems() && dragItem) {
		// PrepareSelect that never became Selecting is a plain click, which toggles the row. At
		// MaxSelectedItems new rows are ignored, while removing still works.
		if (selected.contains(dragItem->id())) {
			selected.remove(dragItem->id());
		} else if (isSelectableItem(dragItem) && selected.size() < MaxSelectedItems) {
			selected.insert(dragItem->id(), FullSelection);
		}
		repaintItem(dragItem);
	} else if (dragAction == PrepareDrag && !dragWasInactive && button != Qt::RightButton && dragItem) {
		// The prepared drag never started, so this too was a click. With whole rows selected it
		// toggles the row within the same limit; otherwise, as on a click inside selected text,
		// the selection is dropped.
		const auto i = selected.find(dragItem->id());
		if (i != selected.end() && i.value() == FullSelection) {
			selected.erase(i);
			repaintItem(dragItem);
		} else if (i == selected.end() && isSelectableItem(dragItem) && selectionIsWholeItems()) {
			if (selected.size() < MaxSelectedItems) {
				selected.insert(dragItem->id(), FullSelection);
				repaintItem(dragItem);
			}
		} else {
			selected.clear();
			update();
		}
	} else if (dragAction == Selecting) {
		// A row range replaces or extends the selection through applyDragSelection; a selection
		// inside one row is already in selected and just needs the check below.
		if (dragSelFrom && dragSelTo) {
			applyDragSelection(selected);
			dragSelFrom = dragSelTo = nullptr;
		} else if (!selected.isEmpty() && !dragWasInactive) {
			const auto value = selected.cbegin().value();
			// A press and release without movement leaves an empty range such as 7 to 7, which
			// would pass for selected text if kept.
			if (value != FullSelection && (value >> 16) == (value & 0xFFFF)) {
				selected.clear();
				boxLayerHost().setMainWindowInnerFocus();
			}
		}
	}
	// dragItem and dragStartPos stay set here, because a double click arrives after this release
	// and reads both. The selection unit goes back to 1, so a double or triple click lasts for one
	// press.
	dragAction = NoDrag;
	dragSelType = 1;
	scrollTimer.stop();
	chatScreen->updateSelection();
}

bool HistoryInnerBase::canSendMessages() {
	return history && Conversations::mayWrite(history->peer(), chatScreen && chatScreen->isAttentionPanelShown());
}

void HistoryInnerBase::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Escape) {
		if (chatScreen) {
			chatScreen->cancelOrClearSelection();
		}
	} else if (e == QKeySequence::Copy && !selected.isEmpty()) {
		copySelectedText();
	} else if (e == QKeySequence::Delete) {
		int forForward = 0, forDelete = 0;
		countSelection(forForward, forDelete);
		// The key acts just when both counts agree: 3 and 3 deletes, 3 and 2 does nothing.
		if (!selected.isEmpty() && forForward == forDelete) {
			deleteMultiMessage();
		}
	} else {
		e->ignore();
	}
}

// Returns true when the press is used up, in which case no drag starts. It steps aside while
// anything is selected, so that the card can be selected like other rows.
bool HistoryInnerBase::pressOnCardMessage(QMouseEvent *e) {
	const auto item = itemOfId(App::mouseItemId());
	if (e->button() != Qt::LeftButton || !selected.isEmpty() || !item || item->type() != HistoryItemMessage) {
		return false;
	}
	const auto message = item->message();
	if (!message || message->type() != Xmpp::Message::Card) {
		return false;
	}
	const auto m = mapPointToItem(e->pos(), item);
	if (!item->containsPoint(m.x(), m.y())) {
		return false;
	}
	// Content that is not valid JSON yields an empty name here instead of an error.
	const auto id = QJsonDocument::fromJson(message->content().toUtf8()).object().value("name").toString();
	if (id == Xmpp::self()) {
		navigationHost().showSelfCardMessage();
		return true;
	}
	// The id comes from a peer's message: only the known id forms become requests.
	const auto manager = Xmpp::xmppManager();
	if (Xmpp::isUserPeerName(id)) {
		if (manager) {
			manager->searchUsers(id);
		}
	} else if (Xmpp::isGroupPeerName(id)) {
		if (manager) {
			manager->searchGroupsForCardMsg(id);
		}
	} else if (Xmpp::isBotPeerName(id)) {
		if (manager) {
			manager->searchBotFromCard(id);
		}
	} else if (Xmpp::isChannelPeerName(id)) {
		if (manager) {
			manager->searchChannelFromCard(id);
		}
	} else {
		return true;
	}
	// The search above goes out whether or not the peer is known here. For an unknown one the
	// press ends with that search, as there is no profile to open yet.
	const auto peer = Xmpp::peerData()->peer(id);
	if (!peer) {
		return true;
	}
	if (message->dir() == Xmpp::Message::Send && message->chatType() == Xmpp::Message::GroupChat
		&& message->readState() == Xmpp::Message::groupSomeoneRead) {
		// The read-state mark at the bubble's right side keeps its own click.
		const auto band = width() - st::msgMargin.right();
		if (e->pos().x() >= band && e->pos().x() < width()) {
			return false;
		}
	}
	if (!peer->isGroup()) {
		navigation().showPeerProfile(id);
	} else if (Xmpp::peerData()->isRemovedGroup(id)) {
		if (boxLayerHost().hasMainWindow()) {
			boxLayerHost().showBox(new InformBox(lang(lng_group_not_found), QString(), st::defaultBoxButton));
		}
	} else {
		navigation().showPeerProfile(id);
	}
	return true;
}

void HistoryInnerBase::mousePressEvent(QMouseEvent *e) {
	// While the context menu is open a press is swallowed, so it cannot change the selection the
	// menu refers to.
	if (menu) {
		e->accept();
		return;
	}
	const auto item = itemAt(e->pos());
	// Must come before pressOnCardMessage, which reads the row from this id.
	App::setMouseItemId(item ? item->id() : QString());
	if (pressOnCardMessage(e)) {
		return;
	}
	dragActionStart(e->globalPos(), e->button());
}

void HistoryInnerBase::mouseMoveEvent(QMouseEvent *e) {
	// No button is down although a press or drag is still recorded, so the release went elsewhere;
	// it is made up for here, before the move is handled.
	if (!(e->buttons() & (Qt::LeftButton | Qt::MiddleButton)) && (pressedTextLink() || dragAction != NoDrag)) {
		mouseReleaseEvent(e);
	}
	const auto item = itemAt(e->pos());
	if (item && item->message() && item->message()->type() == Xmpp::Message::Card && dragAction == NoDrag) {
		const auto m = mapPointToItem(e->pos(), item);
		const auto shape = item->containsPoint(m.x(), m.y()) ? Qt::PointingHandCursor : Qt::ArrowCursor;
		if (shape != cursorShape) {
			setCursorShape(shape);
		}
	}
	dragActionUpdate(e->globalPos());
}

void HistoryInnerBase::mouseReleaseEvent(QMouseEvent *e) {
	if (!rect().contains(e->pos())) {
		leaveEvent(e);
	}
	dragActionFinish(e->globalPos(), e->button());
}

void HistoryInnerBase::mouseDoubleClickEvent(QMouseEvent *e) {
	if (!history) {
		return;
	}
	// A double click starts selecting by unit 2 over text or with nothing dragged, but not while
	// whole rows are selected. dragItem is the row left from the first click.
	const auto mayStart = (dragAction == Selecting && selectionIsText()) || (dragAction == NoDrag && !selectionIsWholeItems());
	if (mayStart && dragSelType == 1 && dragItem) {
		uint16 symbol = 0;
		bool after = false, upon = false;
		dragItem->textPositionAt(symbol, after, upon, dragStartPos.x(), dragStartPos.y());
		if (!upon) {
			return;
		}
		dragSymbol = symbol;
		dragSelType = 2;
		if (dragAction == NoDrag) {
			dragAction = Selecting;
			if (const auto old = textSelectionItem()) {
				repaintItem(old);
			}
			selected.clear();
			selected.insert(dragItem->id(), (uint32(symbol) << 16) | symbol);
		}
		// Run as a move, so that dragActionUpdate widens the empty range with the new unit right
		// away.
		mouseMoveEvent(e);
		tripleClickPoint = e->globalPos();
		tripleClickTimer.start(QApplication::doubleClickInterval());
	} else {
		// Handled as an ordinary press, so quick clicks in a selection of rows each toggle.
		mousePressEvent(e);
	}
}

void HistoryInnerBase::enterEvent(QEvent *e) {
	TWidget::enterEvent(e);
}

void HistoryInnerBase::leaveEvent(QEvent *e) {
	if (hoveredTextLink()) {
		if (const auto item = hoveredItem()) {
			repaintItem(item);
		}
		if (const auto item = hoverLinkItem()) {
			repaintItem(item);
		}
		setHoveredTextLink(TextLinkPtr());
		App::setHoverItemId(QString());
		App::setHoverLinkItemId(QString());
		// While a link is still pressed the cursor stays; dragActionFinish resets it.
		if (!pressedTextLink() && cursorShape != Qt::ArrowCursor) {
			setCursorShape(Qt::ArrowCursor);
		}
	}
	TWidget::leaveEvent(e);
}

void HistoryInnerBase::resizeEvent(QResizeEvent *e) {
	dragActionUpdate();
}

void HistoryInnerBase::onScrollerScrolled() {
	onListScroll();
	dragActionUpdate();
}

void HistoryInnerBase::onScrollerGeometryChanged() {
	// The pointer position is taken anew just when it matters: during a drag or touch scroll, or
	// with the pointer over the list.
	if (dragAction != NoDrag || touchScroll || rect().contains(mapFromGlobal(QCursor::pos()))) {
		dragActionUpdate(QCursor::pos());
	}
}

void HistoryInnerBase::onVisibleChanged() {
	// Posted to the event loop, so the window finishes changing its visibility before the list
	// reacts.
	QTimer::singleShot(0, this, SLOT(onListScroll()));
}

void HistoryInnerBase::onShowLinkTip() {
	const auto link = hoveredTextLink();
	const auto distance = QApplication::startDragDistance();
	const auto center = mapFromGlobal(lastMousePos);
	// Qt hides the tip once the pointer leaves this square; a distance of 10 gives 20 by 20 pixels
	// around it.
	const QRect hot(center.x() - distance, center.y() - distance, 2 * distance, 2 * distance);
	// A link whose full text is already on screen gets no tip.
	if (link && !link->isFullyDisplayed()) {
		QToolTip::showText(lastMousePos, link->readable(), this, hot);
	} else if (dragCursorState == HistoryInDateCursorState && dragAction == NoDrag) {
		if (const auto item = hoveredItem()) {
			// A row's date may carry a fixed offset: the zone's own name is shown.
			QToolTip::showText(lastMousePos, QLocale::system().toString(item->date().toLocalTime(), QLocale::LongFormat), this, hot);
		}
	}
}


// Touch screens over the message list: a tap clicks, a long press selects and ends in the
// context menu, a swipe scrolls and coasts on after the finger is lifted.

namespace {

// Kinetic speed limits in pixels per second: while coasting, and while the finger drives.
constexpr int kMaxCoastSpeed = 4000;
constexpr int kMaxFingerSpeed = 2500;
// Slower speed samples are noise.
constexpr int kMinSpeedComponent = 4;
// Affects smoothness alone: each tick moves by the time that really passed, so a late tick does
// not slow the list.
constexpr int kTouchScrollStepMs = 15;
// A touch during coasting that stays still this long stops the coasting.
constexpr int kAccelerationWaitMs = 40;

} // namespace

bool HistoryInnerBase::event(QEvent *e) {
	switch (e->type()) {
	case QEvent::TouchBegin:
	case QEvent::TouchUpdate:
	case QEvent::TouchEnd:
	case QEvent::TouchCancel: {
		const auto touch = static_cast<QTouchEvent*>(e);
		// Touches from other devices, such as a touch pad, go on to the base class.
		if (touch->device() && touch->device()->type() == QTouchDevice::TouchScreen) {
			touchEvent(touch);
			return true;
		}
	} break;
	default: break;
	}
	return TWidget::event(e);
}

void HistoryInnerBase::touchEvent(QTouchEvent *e) {
	if (e->type() == QEvent::TouchCancel) {
		if (!touchInProgress) {
			return;
		}
		touchInProgress = false;
		touchSelectTimer.stop();
		touchScroll = touchSelect = false;
		touchScrollState = TouchScrollManual;
		dragActionCancel();
		return;
	}
	// The first finger alone is followed. An event without points keeps the last known position
	// for the code below.
	if (!e->touchPoints().isEmpty()) {
		touchPrevPos = touchPos;
		touchPos = e->touchPoints().cbegin()->screenPos().toPoint();
	}
	switch (e->type()) {
	case QEvent::TouchBegin: {
		if (menu) {
			e->accept();
			return;
		}
		if (touchInProgress || e->touchPoints().isEmpty()) {
			return;
		}
		touchInProgress = true;
		// A touch on a coasting list does not stop it at once: a further swipe can change its
		// speed, and the timer stops it if the finger rests. No long press is timed in this case.
		if (touchScrollState == TouchScrollAuto) {
			touchScrollState = TouchScrollAcceleration;
			touchWaitingAcceleration = true;
			touchAccelerationTime = getms();
			touchUpdateSpeed();
			touchStart = touchPos;
		} else {
			touchScroll = false;
			touchSelectTimer.start(QApplication::startDragTime());
		}
		touchSelect = false;
		touchStart = touchPrevPos = touchPos;
	} break;

	case QEvent::TouchUpdate: {
		if (!touchInProgress) {
			return;
		}
		if (touchSelect) {
			// After a long press the finger extends the selection and does not scroll.
			dragActionUpdate(touchPos);
		} else if (!touchScroll && (touchPos - touchStart).manhattanLength() >= QApplication::startDragDistance()) {
			// Moving past the drag distance makes this a swipe, so the pending long press is
			// called off.
			touchSelectTimer.stop();
			touchScroll = true;
			touchUpdateSpeed();
		}
		if (touchScroll) {
			if (touchScrollState == TouchScrollManual) {
				touchScrollUpdated(touchPos);
			} else if (touchScrollState == TouchScrollAcceleration) {
				touchUpdateSpeed();
				touchAccelerationTime = getms();
				// Once the averaged speed falls to zero the finger takes over and moves the list
				// directly.
				if (touchSpeed.isNull()) {
					touchScrollState = TouchScrollManual;
				}
			}
		}
	} break;

	case QEvent::TouchEnd: {
		if (!touchInProgress) {
			return;
		}
		touchInProgress = false;
		if (touchSelect) {
			// Finishing as the right button skips the branches that toggle or clear on a click, so
			// the menu opens over what the long press selected.
			dragActionFinish(touchPos, Qt::RightButton);
			QContextMenuEvent contextEvent(QContextMenuEvent::Mouse, mapFromGlobal(touchPos), touchPos);
			showContextMenu(&contextEvent, true);
			touchScroll = false;
		} else if (touchScroll) {
			if (touchScrollState == TouchScrollManual) {
				// The lift hands the last finger speed to the timer. touchTime starts now, so the
				// first tick counts from the lift.
				touchScrollState = TouchScrollAuto;
				touchPrevPosValid = false;
				touchScrollTimer.start(kTouchScrollStepMs);
				touchTime = getms();
			} else if (touchScrollState == TouchScrollAuto) {
				touchScrollState = TouchScrollManual;
				touchScroll = false;
				touchResetSpeed();
			} else if (touchScrollState == TouchScrollAcceleration) {
				// Lifted after a swipe during coasting: it goes on at the new speed, on the timer
				// that is already running.
				touchScrollState = TouchScrollAuto;
				touchWaitingAcceleration = false;
				touchPrevPosValid = false;
			}
		} else {
			// A tap is a left click.
			dragActionStart(touchPos);
			dragActionFinish(touchPos);
		}
		touchSelectTimer.stop();
		touchSelect = false;
	} break;

	default: break;
	}
}

// The finger has rested long enough: this acts as a left press at its place, which later updates
// extend and the lift ends with the menu.
void HistoryInnerBase::onTouchSelectTimer() {
	touchSelect = true;
	dragActionStart(touchPos);
}

void HistoryInnerBase::touchScrollUpdated(const QPoint &screenPos) {
	touchPos = screenPos;
	// Must come before touchUpdateSpeed, which sets touchPrevPos to touchPos and would leave no
	// distance to scroll.
	touchScrollBy(touchPos - touchPrevPos);
	touchUpdateSpeed();
}

void HistoryInnerBase::touchUpdateSpeed() {
	const auto now = getms();
	if (touchPrevPosValid) {
		const auto elapsed = int(now - touchSpeedTime);
		// Two events in the same millisecond give no sample, as the division below would be by
		// zero.
		if (elapsed) {
			const auto delta = touchPos - touchPrevPos;
			// Pixels per second in whole numbers: 5 pixels in 16 ms give 5 * 62 = 310. More than a
			// second between events gives 0.
			auto sample = delta * (1000 / elapsed);
			if (qAbs(sample.x()) < kMinSpeedComponent) {
				sample.setX(0);
			}
			if (qAbs(sample.y()) < kMinSpeedComponent) {
				sample.setY(0);
			}
			if (touchScrollState == TouchScrollAuto) {
				const auto oldX = touchSpeed.x(), oldY = touchSpeed.y();
				const auto newX = sample.x(), newY = sample.y();
				if ((oldY <= 0 && newY <= 0) || ((oldY >= 0 && newY >= 0) && ((oldX <= 0 && newX <= 0) || (oldX >= 0 && newX >= 0)))) {
					touchSpeed.setY(qBound(-kMaxCoastSpeed, oldY + (newY / 4), kMaxCoastSpeed));
					touchSpeed.setX(qBound(-kMaxCoastSpeed, oldX + (newX / 4), kMaxCoastSpeed));
				} else {
					touchSpeed = QPoint();
				}
			} else {
				// Averaged, so that one jerk does not throw the list.
				if (touchSpeed.isNull()) {
					touchSpeed = sample;
				} else {
					// A quarter of the old speed and three quarters of the new: 400 followed by
					// 800 gives 700.
					touchSpeed.setX(qBound(-kMaxFingerSpeed, touchSpeed.x() / 4 + sample.x() * 3 / 4, kMaxFingerSpeed));
					touchSpeed.setY(qBound(-kMaxFingerSpeed, touchSpeed.y() / 4 + sample.y() * 3 / 4, kMaxFingerSpeed));
				}
			}
		}
	} else {
		// The first call after a reset has nothing to compare with and just records time and
		// place.
		touchPrevPosValid = true;
	}
	touchSpeedTime = now;
	touchPrevPos = touchPos;
}

void HistoryInnerBase::touchResetSpeed() {
	touchSpeed = QPoint();
	touchPrevPosValid = false;
}

bool HistoryInnerBase::touchScrollBy(const QPoint &delta) {
	if (!scrollArea) {
		return false;
	}
	const auto was = scrollArea->scrollPosition();
	// The list follows the finger: moving 20 down from position 300 goes to 280. False means
	// nothing moved, as at either end, and the coasting timer takes that as its sign to stop.
	const auto now = qBound(0, was - delta.y(), scrollArea->maxScrollPosition());
	if (now == was) {
		return false;
	}
	scrollArea->scrollToY(now);
	return true;
}

void HistoryInnerBase::onTouchScrollTimer() {
	const auto now = getms();
	// Each move of the finger renews touchAccelerationTime, so this is reached when it has rested
	// on the coasting list.
	if (touchScrollState == TouchScrollAcceleration && touchWaitingAcceleration
		&& (now - touchAccelerationTime) > uint64(kAccelerationWaitMs)) {
		touchScrollState = TouchScrollManual;
		touchResetSpeed();
	} else if (touchScrollState == TouchScrollAuto || touchScrollState == TouchScrollAcceleration) {
		const auto elapsed = int(now - touchTime);
		const QPoint delta(qRound(touchSpeed.x() * elapsed / 1000.), qRound(touchSpeed.y() * elapsed / 1000.));
		const auto scrolled = touchScrollBy(delta);
		// A step that rounds to no pixels also ends the coasting: in 15 ms a speed of 34 still
		// moves one pixel, 33 moves none.
		if (touchSpeed.isNull() || !scrolled) {
			touchScrollState = TouchScrollManual;
			touchScroll = false;
			touchScrollTimer.stop();
		} else {
			touchTime = now;
		}
		// Slows by a pixel per second for every elapsed millisecond, never past standing still.
		const auto slow = [&](int speed) {
			// Over 15 ms a speed of 1000 drops to 985, and a speed of 10 to 0, not to -5, which
			// would turn the list around.
			return (speed > 0) ? qMax(0, speed - elapsed) : (speed < 0) ? qMin(0, speed + elapsed) : 0;
		};
		touchSpeed = QPoint(slow(touchSpeed.x()), slow(touchSpeed.y()));
	}
}
